// The I/O Kit C functions over the in-memory registry and the handle table.
#include <IOKit/IOKit.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "registry_state.h"

namespace iokit {
namespace {

using Lock = std::lock_guard<std::mutex>;

// Copies text into a fixed buffer, cut to fit as the kernel does.
template <size_t N>
void CopyOut(const std::string& text, char (&out)[N]) {
  // At most N - 1 bytes are copied and a terminator is always written. A 10-character text into
  // char[8] keeps 7 characters.
  size_t length = std::min(text.size(), N - 1);
  memcpy(out, text.data(), length);
  out[length] = '\0';
}
void CopyName(const std::string& text, char* out) {
  // The cast gives CopyOut the io_name_t size as N, so the caller's buffer must be at least that
  // large.
  CopyOut(text, *reinterpret_cast<io_name_t*>(out));
}

// The plane's number in the entry's registry; -1 for NULL, "" or unknown.
int PlaneOf(const Object& object, const char* plane) {
  // IORegistryEntryGetName passes a null plane, so NameIn receives -1 in that case.
  if (!plane || !*plane) return -1;
  return object.registry->PlaneIndex(plane);
}

// Resolves a handle that must name a registry entry.
struct EntryLookup {
  Object* object = nullptr;
  kern_return_t error = KERN_SUCCESS;
};
// A dead name gives MACH_SEND_INVALID_DEST, while a live iterator name gives kIOReturnBadArgument,
// so callers can tell the two apart.
EntryLookup FindEntry(RegistryState& state, io_object_t handle) {
  EntryLookup lookup;
  lookup.object = state.handles.Find(handle);
  if (!lookup.object) {
    lookup.error = MACH_SEND_INVALID_DEST;
  } else if (lookup.object->kind != Object::Kind::kEntry) {
    lookup.object = nullptr;
    lookup.error = kIOReturnBadArgument;
  }
  return lookup;
}

// Runs body(state, object) under the lock for the live entry that `handle`
// names; answers the lookup's error otherwise.
template <typename Body>
kern_return_t WithEntry(io_object_t handle, Body body) {
  // The mutex is a std::mutex and stays held while body runs. A body must not call an exported
  // function that takes the lock again; FirstRelative instead calls them with the lock released.
  RegistryState& state = State();
  Lock lock(state.mutex);
  EntryLookup lookup = FindEntry(state, handle);
  if (!lookup.object) return lookup.error;
  return body(state, *lookup.object);
}

Object* FindIterator(RegistryState& state, io_object_t handle) {
  Object* object = state.handles.Find(handle);
  return object && object->kind == Object::Kind::kIterator ? object : nullptr;
}

bool IsService(const Object& object) {
  const ClassTable& classes = object.registry->classes();
  return classes.ConformsTo(object.entry->class_id, classes.Find("IOService"));
}

// The services that a matching dictionary names; consumes the dictionary.
kern_return_t MatchServices(RegistryState& state, CFDictionaryRef matching,
                            std::shared_ptr<Registry>* registry,
                            std::vector<Entry*>* services) {
  // The dictionary is released on every return path below, including the argument errors and the
  // injected fault, so callers never release it themselves.
  struct Consume {
    CFDictionaryRef dictionary;
    ~Consume() {
      if (dictionary) CFRelease(dictionary);
    }
  } consume{matching};
  if (!matching || CFGetTypeID(matching) != CFDictionaryGetTypeID()) {
    return kIOReturnBadArgument;
  }
  // The injected fault is checked after the type check, so a bad dictionary still reports
  // kIOReturnBadArgument.
  if (state.matching_fault != kIOReturnSuccess) return state.matching_fault;
  CFTypeRef provider = CFDictionaryGetValue(matching, CFSTR(kIOProviderClassKey));
  if (provider && CFGetTypeID(provider) != CFStringGetTypeID()) {
    return kIOReturnBadArgument;
  }
  // With no provider class key, every IOService subclass is matched.
  std::string class_name = provider ? StringFromCF(provider) : "IOService";
  *registry = CurrentRegistry(state);
  *services = (*registry)->MatchClass((*registry)->classes().Find(class_name));
  return kIOReturnSuccess;
}

kern_return_t NewRelativesIterator(io_registry_entry_t handle,
                                   const char* plane, bool children,
                                   io_iterator_t* iterator) {
  if (!iterator) return kIOReturnBadArgument;
  *iterator = 0;
  return WithEntry(handle, [&](RegistryState& state, const Object& object) {
    int index = PlaneOf(object, plane);
    if (index < 0) return kIOReturnBadArgument;
    // An entry absent from the plane yields an empty iterator instead of an error, through this
    // shared empty link.
    static const PlaneLink kNowhere;
    const PlaneLink* in = object.entry->In(index);
    const PlaneLink& link = in ? *in : kNowhere;
    *iterator = state.handles.NewIterator(
        object.registry, children ? link.children : link.parents);
    return kIOReturnSuccess;
  });
}

// Must run without the lock held: NewRelativesIterator, IOIteratorNext and IOObjectRelease each
// lock on their own.
kern_return_t FirstRelative(io_registry_entry_t handle, const char* plane,
                            bool children, io_registry_entry_t* relative) {
  if (!relative) return kIOReturnBadArgument;
  *relative = 0;
  io_iterator_t iterator = 0;
  kern_return_t result =
      NewRelativesIterator(handle, plane, children, &iterator);
  if (result != kIOReturnSuccess) return result;
  *relative = IOIteratorNext(iterator);
  // The temporary iterator is dropped, while the returned relative keeps the reference
  // IOIteratorNext gave it.
  IOObjectRelease(iterator);
  // No relative leaves *relative at 0 and reports kIOReturnNoDevice.
  return *relative ? kIOReturnSuccess : kIOReturnNoDevice;
}

bool PropertiesFail(RegistryState& state, const Object& object,
                    IOReturn* error) {
  for (const auto& [target, code] : state.property_faults) {
    // A target containing ":/" is resolved as a path in the entry's own registry, and any other
    // target is compared with the entry's name. The first matching fault in property_faults
    // decides the code.
    bool is_path = target.find(":/") != std::string::npos;
    if (is_path ? object.registry->FromPath(target) == object.entry
                : object.entry->name == target) {
      *error = code;
      return true;
    }
  }
  return false;
}

// IOObjectGetClass reports the first name, and IOObjectConformsTo accepts any of the three.
constexpr const char* kIteratorClasses[] = {"IOUserIterator", "OSIterator",
                                            "OSObject"};

}  // namespace
}  // namespace iokit

using namespace iokit;

IOKIT_EXPORT kern_return_t IOMasterPort(mach_port_t, mach_port_t* mainPort) {
  if (!mainPort) return kIOReturnBadArgument;
  *mainPort = kIOMasterPortDefault;
  return KERN_SUCCESS;
}

IOKIT_EXPORT kern_return_t IOObjectRelease(io_object_t object) {
  // NULL and dead names get different codes. Dropping the last reference can free the registry
  // behind the handle.
  if (object == IO_OBJECT_NULL) return KERN_INVALID_ARGUMENT;
  RegistryState& state = State();
  Lock lock(state.mutex);
  return state.handles.Release(object) ? KERN_SUCCESS : KERN_INVALID_NAME;
}

IOKIT_EXPORT kern_return_t IOObjectRetain(io_object_t object) {
  if (object == IO_OBJECT_NULL) return KERN_INVALID_ARGUMENT;
  RegistryState& state = State();
  Lock lock(state.mutex);
  return state.handles.Retain(object) ? KERN_SUCCESS : KERN_INVALID_NAME;
}

IOKIT_EXPORT kern_return_t IOObjectGetClass(io_object_t handle,
                                            io_name_t className) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  Object* object = state.handles.Find(handle);
  if (!object) return MACH_SEND_INVALID_DEST;
  // The handle is checked first, so a dead handle reports MACH_SEND_INVALID_DEST even when the
  // buffer is null.
  if (!className) return kIOReturnBadArgument;
  if (object->kind == Object::Kind::kIterator) {
    CopyOut(kIteratorClasses[0], *reinterpret_cast<io_name_t*>(className));
  } else {
    CopyName(object->registry->classes().Name(object->entry->class_id),
             className);
  }
  return kIOReturnSuccess;
}

IOKIT_EXPORT boolean_t IOObjectConformsTo(io_object_t handle,
                                          const io_name_t className) {
  if (!className) return false;
  RegistryState& state = State();
  Lock lock(state.mutex);
  Object* object = state.handles.Find(handle);
  if (!object) return false;
  // Iterators only conform to the fixed names, compared exactly.
  if (object->kind == Object::Kind::kIterator) {
    return std::any_of(
        std::begin(kIteratorClasses), std::end(kIteratorClasses),
        [&](const char* name) { return strcmp(name, className) == 0; });
  }
  const ClassTable& classes = object->registry->classes();
  // An unknown class name gives -1 from Find, and ConformsTo turns that into false.
  return classes.ConformsTo(object->entry->class_id, classes.Find(className));
}

IOKIT_EXPORT boolean_t IOObjectIsEqualTo(io_object_t object,
                                         io_object_t anObject) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  // An object has one name while it is held, so equal objects share it.
  return object == anObject && state.handles.Find(object) != nullptr;
}

IOKIT_EXPORT uint32_t IOObjectGetRetainCount(io_object_t handle) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  Object* object = state.handles.Find(handle);
  if (!object) return 0;
  // Example: an entry with retain_count 2 held through one handle reference gives 3, and a fresh
  // iterator gives 1 + 1 = 2.
  uint32_t own = object->entry ? object->entry->retain_count : 1;
  return own + object->refs;
}

IOKIT_EXPORT uint32_t IOObjectGetUserRetainCount(io_object_t handle) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  Object* object = state.handles.Find(handle);
  return object ? object->refs : 0;
}

// Each returned entry carries one new handle reference that the caller must release. Once the
// items run out the result is NULL until IOIteratorReset.
IOKIT_EXPORT io_object_t IOIteratorNext(io_iterator_t iterator) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  Object* object = FindIterator(state, iterator);
  if (!object || object->next >= object->items.size()) return IO_OBJECT_NULL;
  Entry* entry = object->items[object->next++];
  return state.handles.RefEntry(object->registry, entry);
}

IOKIT_EXPORT void IOIteratorReset(io_iterator_t iterator) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  if (Object* object = FindIterator(state, iterator)) object->next = 0;
}

IOKIT_EXPORT boolean_t IOIteratorIsValid(io_iterator_t iterator) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  Object* object = FindIterator(state, iterator);
  // An iterator turns invalid once CurrentRegistry returns a registry other than the one it was
  // made over, though it can still be stepped through.
  return object && object->registry == CurrentRegistry(state);
}

IOKIT_EXPORT CFMutableDictionaryRef IOServiceMatching(const char* name) {
  if (!name) return nullptr;
  CFStringRef class_name = CFStringFromText(name);
  if (!class_name) return nullptr;
  CFMutableDictionaryRef matching = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
      &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(matching, CFSTR(kIOProviderClassKey), class_name);
  // The dictionary retains the value through the CFType callbacks, so the local reference is
  // dropped. The caller owns the returned dictionary.
  CFRelease(class_name);
  return matching;
}

IOKIT_EXPORT kern_return_t IOServiceGetMatchingServices(
    mach_port_t, CFDictionaryRef matching, io_iterator_t* existing) {
  // The dictionary is consumed even on this early error, the same as on MatchServices' paths.
  if (!existing) {
    if (matching) CFRelease(matching);
    return kIOReturnBadArgument;
  }
  *existing = 0;
  RegistryState& state = State();
  Lock lock(state.mutex);
  std::shared_ptr<Registry> registry;
  std::vector<Entry*> services;
  kern_return_t result = MatchServices(state, matching, &registry, &services);
  if (result != kIOReturnSuccess) return result;
  *existing = state.handles.NewIterator(registry, std::move(services));
  return kIOReturnSuccess;
}

IOKIT_EXPORT io_service_t
IOServiceGetMatchingService(mach_port_t, CFDictionaryRef matching) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  std::shared_ptr<Registry> registry;
  std::vector<Entry*> services;
  // A null or bad dictionary, an injected fault or no match all give IO_OBJECT_NULL. Otherwise the
  // first match comes back with one reference for the caller.
  if (MatchServices(state, matching, &registry, &services) !=
          kIOReturnSuccess ||
      services.empty()) {
    return IO_OBJECT_NULL;
  }
  return state.handles.RefEntry(registry, services.front());
}

IOKIT_EXPORT kern_return_t IOServiceGetBusyState(io_service_t service,
                                                 uint32_t* busyState) {
  return WithEntry(service, [&](RegistryState& state, const Object& object) {
    // An entry that does not conform to IOService is refused, as is a null out-pointer. The
    // injected fault applies only after both checks pass.
    if (!busyState || !IsService(object)) return kIOReturnBadArgument;
    if (state.busy_state_fault != kIOReturnSuccess) return state.busy_state_fault;
    *busyState = object.entry->busy_state;
    return kIOReturnSuccess;
  });
}

IOKIT_EXPORT io_registry_entry_t IORegistryGetRootEntry(mach_port_t) {
  RegistryState& state = State();
  Lock lock(state.mutex);
  std::shared_ptr<Registry> registry = CurrentRegistry(state);
  // The caller owns one reference to the root's handle and must release it.
  return state.handles.RefEntry(registry, registry->root());
}

IOKIT_EXPORT io_registry_entry_t
IORegistryEntryFromPath(mach_port_t, const io_string_t path) {
  if (!path) return IO_OBJECT_NULL;
  RegistryState& state = State();
  Lock lock(state.mutex);
  std::shared_ptr<Registry> registry = CurrentRegistry(state);
  Entry* entry = registry->FromPath(path);
  // The path is resolved against the current registry. An unknown path gives IO_OBJECT_NULL.
  return entry ? state.handles.RefEntry(registry, entry) : IO_OBJECT_NULL;
}

IOKIT_EXPORT kern_return_t IORegistryEntryGetName(io_registry_entry_t entry,
                                                  io_name_t name) {
  return IORegistryEntryGetNameInPlane(entry, nullptr, name);
}

IOKIT_EXPORT kern_return_t IORegistryEntryGetNameInPlane(
    io_registry_entry_t entry, const io_name_t plane, io_name_t name) {
  return WithEntry(entry, [&](RegistryState&, const Object& object) {
    if (!name) return kIOReturnBadArgument;
    // A null, empty or unknown plane reaches NameIn as -1.
    CopyName(object.registry->NameIn(*object.entry, PlaneOf(object, plane)),
             name);
    return kIOReturnSuccess;
  });
}

IOKIT_EXPORT kern_return_t IORegistryEntryGetLocationInPlane(
    io_registry_entry_t entry, const io_name_t plane, io_name_t location) {
  return WithEntry(entry, [&](RegistryState&, const Object& object) {
    if (!location) return kIOReturnBadArgument;
    const std::string* found =
        object.registry->LocationIn(*object.entry, PlaneOf(object, plane));
    // A missing location is kIOReturnNotFound, not an empty string.
    if (!found) return kIOReturnNotFound;
    CopyName(*found, location);
    return kIOReturnSuccess;
  });
}

IOKIT_EXPORT kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry,
                                                  const io_name_t plane,
                                                  io_string_t path) {
  return WithEntry(entry, [&](RegistryState&, const Object& object) {
    std::string text;
    // A path that does not fit is refused, unlike names, which are cut. A path whose length equals
    // the buffer size fails because its terminator would not fit.
    if (!path ||
        !object.registry->PathOf(*object.entry, PlaneOf(object, plane),
                                 &text) ||
        text.size() >= sizeof(io_string_t)) {
      return kIOReturnBadArgument;
    }
    // size() + 1 copies the terminator as well.
    memcpy(path, text.c_str(), text.size() + 1);
    return kIOReturnSuccess;
  });
}

IOKIT_EXPORT kern_return_t IORegistryEntryGetRegistryEntryID(
    io_registry_entry_t entry, uint64_t* entryID) {
  return WithEntry(entry, [&](RegistryState&, const Object& object) {
    if (!entryID) return kIOReturnBadArgument;
    *entryID = object.entry->id;
    return kIOReturnSuccess;
  });
}

IOKIT_EXPORT kern_return_t IORegistryEntryGetChildIterator(
    io_registry_entry_t entry, const io_name_t plane, io_iterator_t* iterator) {
  return NewRelativesIterator(entry, plane, true, iterator);
}

IOKIT_EXPORT kern_return_t IORegistryEntryGetParentIterator(
    io_registry_entry_t entry, const io_name_t plane, io_iterator_t* iterator) {
  return NewRelativesIterator(entry, plane, false, iterator);
}

IOKIT_EXPORT kern_return_t
IORegistryEntryGetChildEntry(io_registry_entry_t entry, const io_name_t plane,
                             io_registry_entry_t* child) {
  return FirstRelative(entry, plane, true, child);
}

IOKIT_EXPORT kern_return_t
IORegistryEntryGetParentEntry(io_registry_entry_t entry, const io_name_t plane,
                              io_registry_entry_t* parent) {
  return FirstRelative(entry, plane, false, parent);
}

IOKIT_EXPORT kern_return_t IORegistryEntryCreateCFProperties(
    io_registry_entry_t entry, CFMutableDictionaryRef* properties,
    CFAllocatorRef allocator, IOOptionBits) {
  // *properties is cleared before the lookup, so it stays null on every failure path, the injected
  // faults included.
  if (!properties) return kIOReturnBadArgument;
  *properties = nullptr;
  return WithEntry(entry, [&](RegistryState& state, const Object& object) {
    IOReturn error;
    if (PropertiesFail(state, object, &error)) return error;
    // A new dictionary of the values the registry keeps, which are immutable
    // and so shared.
    *properties =
        CFDictionaryCreateMutableCopy(allocator, 0, object.entry->properties);
    return kIOReturnSuccess;
  });
}

IOKIT_EXPORT CFTypeRef
IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key,
                                CFAllocatorRef, IOOptionBits) {
  if (!key) return nullptr;
  CFTypeRef copy = nullptr;
  // WithEntry's error is dropped, so a dead handle, an iterator handle and a missing key all give
  // nullptr. The allocator argument is not used.
  WithEntry(entry, [&](RegistryState&, const Object& object) {
    CFTypeRef value = CFDictionaryGetValue(object.entry->properties, key);
    // The caller owns the retained value and must release it.
    if (value) copy = CFRetain(value);  // immutable, so shared
    return kIOReturnSuccess;
  });
  return copy;
}
