// Builds the in-memory registry from a property list read with libplist.
#include "registry_file.h"

#include <errno.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace iokit {
namespace {

constexpr int kMaxValueDepth = 128;
constexpr uint64_t kFirstEntryID = 0x100000100ull;

// Keys that describe the entry rather than hold a property.
constexpr const char* kObjectKeys[] = {
    "IORegistryEntryName",     "IOObjectClass",
    "IORegistryEntryChildren", "IOObjectSuperclasses",
    "IORegistryEntryLocation", "IORegistryEntryPlanes",
    "IORegistryEntryID",       "IOObjectRetainCount",
    "IOServiceBusyState",      "IOServiceBusyTime",
    "IOServiceState",
};

bool IsObjectKey(const char* key) {
  for (const char* object_key : kObjectKeys) {
    if (strcmp(key, object_key) == 0) return true;
  }
  return false;
}

// Owns a plist tree.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Walks a dictionary's items in file order.
template <typename Visit>
bool ForEachItem(plist_t dict, Visit visit) {
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(dict, &iter);
  bool ok = true;
  while (ok) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iter, &key, &value);
    if (!value) {
      free(key);
      break;
    }
    ok = visit(key, value);
    free(key);
  }
  free(iter);
  return ok;
}

std::string StringOf(plist_t node) {
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return text ? std::string(text, length) : std::string();
}

bool IsType(plist_t node, plist_type type) {
  return node && plist_get_node_type(node) == type;
}

int64_t SignedOf(plist_t node) {
  uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return static_cast<int64_t>(value);
}

CFNumberRef NewNumber(int64_t value, int bits) {
  if (bits == 32) {
    int32_t narrow = static_cast<int32_t>(value);
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &narrow);
  }
  return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
}

// Holds CF references until they are handed on.
class RefList {
 public:
  ~RefList() {
    for (CFTypeRef ref : refs_) CFRelease(ref);
  }
  void Add(CFTypeRef ref) { refs_.push_back(ref); }
  const void** data() { return const_cast<const void**>(refs_.data()); }
  CFIndex size() const { return static_cast<CFIndex>(refs_.size()); }

 private:
  std::vector<CFTypeRef> refs_;
};

class Loader {
 public:
  explicit Loader(Registry* registry) : registry_(registry) {}

  bool Load(plist_t top);
  const std::string& fault() const { return fault_; }

 private:
  struct PendingLink {
    Entry* entry;
    int plane;
    std::vector<std::string> parent_paths;
    size_t next = 0;
  };
  struct Work {
    plist_t dict;
    Entry* parent;
    size_t child_number;
  };

  bool LoadEntry(const Work& work, std::vector<Work>* pending);
  bool ReadObjectKey(Entry* entry, const char* key, plist_t value,
                     std::vector<Work>* pending);
  bool ReadPlanes(Entry* entry, plist_t planes);
  bool ResolveLinks();
  bool FinishRoot();
  CFTypeRef NewValue(plist_t node, int depth, std::string* error);
  CFTypeRef NewDictionaryValue(plist_t node, int depth, std::string* error);

  std::string Where(const Entry* entry) const {
    std::string path;
    bool in_plane = registry_->PathOf(*entry, kServicePlane, &path);
    return std::string("entry ").append(in_plane ? path : "?");
  }
  bool Fail(std::string message) {
    fault_ = std::move(message);
    return false;
  }

  Registry* registry_;
  std::string fault_;
  std::vector<PendingLink> links_;
};

bool Loader::Load(plist_t top) {
  if (!IsType(top, PLIST_DICT)) {
    return Fail("wrong shape: the top level is not a dictionary");
  }
  std::vector<Work> pending{{top, nullptr, 0}};
  while (!pending.empty()) {
    Work work = pending.back();
    pending.pop_back();
    if (!LoadEntry(work, &pending)) return false;
  }
  if (!ResolveLinks() || !FinishRoot()) return false;
  std::string culprit;
  if (!registry_->classes().Resolve(&culprit)) {
    return Fail("wrong types: the superclasses of class " + culprit +
                " form a cycle");
  }
  return true;
}

bool Loader::LoadEntry(const Work& work, std::vector<Work>* pending) {
  Entry* parent = work.parent;
  Entry* entry = parent ? registry_->NewEntry() : registry_->root();
  // Only faults need a description, and a path costs a walk to the root.
  auto where_new = [&] {
    return parent
               ? Where(parent) + ", child " + std::to_string(work.child_number)
               : std::string("the root entry");
  };

  // Name, class and location first, so that later faults can give a path.
  plist_t name = plist_dict_get_item(work.dict, "IORegistryEntryName");
  plist_t class_name = plist_dict_get_item(work.dict, "IOObjectClass");
  plist_t location = plist_dict_get_item(work.dict, "IORegistryEntryLocation");
  if (name && !IsType(name, PLIST_STRING)) {
    return Fail("wrong types: " + where_new() +
                ": IORegistryEntryName is not a string");
  }
  if (class_name && !IsType(class_name, PLIST_STRING)) {
    return Fail("wrong types: " + where_new() +
                ": IOObjectClass is not a string");
  }
  if (!class_name && parent) {
    return Fail("wrong shape: " + where_new() + ": IOObjectClass is missing");
  }
  if (location && !IsType(location, PLIST_STRING)) {
    return Fail("wrong types: " + where_new() +
                ": IORegistryEntryLocation is not a string");
  }
  if (class_name) {
    entry->class_id = registry_->classes().Intern(StringOf(class_name));
  }
  if (name) {
    entry->name = StringOf(name);
  } else if (parent) {
    entry->name = registry_->classes().Name(entry->class_id);
  }
  if (location) {
    entry->location = StringOf(location);
    entry->has_location = true;
  }
  entry->id = kFirstEntryID + entry->index;
  if (parent) {
    registry_->Link(parent, entry, kServicePlane);
    entry->properties = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
        &kCFTypeDictionaryValueCallBacks);
  }

  std::vector<Work> children;
  bool ok = ForEachItem(work.dict, [&](const char* key, plist_t value) {
    if (IsObjectKey(key)) return ReadObjectKey(entry, key, value, &children);
    std::string error;
    CFTypeRef property = NewValue(value, 0, &error);
    if (!property) {
      return Fail("wrong types: " + Where(entry) + ": property \"" + key +
                  "\": " + error);
    }
    CFStringRef cf_key = CFStringFromText(key);
    if (!cf_key) {
      CFRelease(property);
      return Fail("wrong types: " + Where(entry) +
                  ": a property name is not valid UTF-8");
    }
    CFDictionarySetValue(entry->properties, cf_key, property);
    CFRelease(cf_key);
    CFRelease(property);
    return true;
  });
  if (!ok) return false;
  // Last in, first out: push the children in reverse to load them in order.
  pending->insert(pending->end(), children.rbegin(), children.rend());
  return true;
}

bool Loader::ReadObjectKey(Entry* entry, const char* key, plist_t value,
                           std::vector<Work>* children) {
  std::string_view name(key);
  if (name == "IORegistryEntryChildren") {
    if (!IsType(value, PLIST_ARRAY)) {
      return Fail("wrong shape: " + Where(entry) +
                  ": IORegistryEntryChildren is not an array");
    }
    uint32_t count = plist_array_get_size(value);
    for (uint32_t i = 0; i < count; ++i) {
      plist_t child = plist_array_get_item(value, i);
      if (!IsType(child, PLIST_DICT)) {
        return Fail("wrong shape: " + Where(entry) + ": child " +
                    std::to_string(i) + " is not a dictionary");
      }
      children->push_back(Work{child, entry, i});
    }
  } else if (name == "IOObjectSuperclasses") {
    if (!IsType(value, PLIST_ARRAY)) {
      return Fail("wrong types: " + Where(entry) +
                  ": IOObjectSuperclasses is not an array");
    }
    ClassTable& classes = registry_->classes();
    std::string current = classes.Name(entry->class_id);
    uint32_t count = plist_array_get_size(value);
    for (uint32_t i = 0; i < count; ++i) {
      plist_t item = plist_array_get_item(value, i);
      if (!IsType(item, PLIST_STRING)) {
        return Fail("wrong types: " + Where(entry) +
                    ": IOObjectSuperclasses holds a non-string");
      }
      std::string superclass = StringOf(item);
      if (!classes.Declare(current, superclass)) {
        return Fail("wrong types: " + Where(entry) + ": class " + current +
                    " is declared with two different superclasses");
      }
      current = superclass;
    }
  } else if (name == "IORegistryEntryPlanes") {
    return ReadPlanes(entry, value);
  } else if (name == "IORegistryEntryID" || name == "IOObjectRetainCount" ||
             name == "IOServiceBusyState") {
    if (!IsType(value, PLIST_UINT)) {
      return Fail("wrong types: " + Where(entry) + ": " + key +
                  " is not an integer");
    }
    uint64_t number = 0;
    plist_get_uint_val(value, &number);
    if (name == "IORegistryEntryID") {
      entry->id = number;
    } else if (name == "IOObjectRetainCount") {
      entry->retain_count = static_cast<uint32_t>(number);
    } else {
      entry->busy_state = static_cast<uint32_t>(number);
    }
  }
  // Name, class and location were read first; ioreg's state keys are dropped.
  return true;
}

bool Loader::ReadPlanes(Entry* entry, plist_t planes) {
  if (!IsType(planes, PLIST_DICT)) {
    return Fail("wrong types: " + Where(entry) +
                ": IORegistryEntryPlanes is not a dictionary");
  }
  return ForEachItem(planes, [&](const char* plane_name, plist_t record) {
    std::string where = Where(entry) + ": plane " + plane_name;
    if (!IsType(record, PLIST_DICT)) {
      return Fail("wrong types: " + where + " is not a dictionary");
    }
    int plane = registry_->AddPlane(plane_name);
    PlaneLink& link = entry->planes[plane];
    plist_t name = plist_dict_get_item(record, "IORegistryEntryName");
    plist_t location = plist_dict_get_item(record, "IORegistryEntryLocation");
    plist_t parents = plist_dict_get_item(record, "IORegistryEntryParents");
    if ((name && !IsType(name, PLIST_STRING)) ||
        (location && !IsType(location, PLIST_STRING))) {
      return Fail("wrong types: " + where +
                  ": its name and location must be strings");
    }
    if (name) {
      link.has_name = true;
      link.name = StringOf(name);
    }
    if (location) {
      link.has_location = true;
      link.location = StringOf(location);
    }
    if (entry == registry_->root()) {
      if (parents) return Fail("wrong shape: the root entry has no parents");
      return true;
    }
    if (!parents && plane != kServicePlane) {
      return Fail("wrong shape: " + where +
                  ": IORegistryEntryParents is missing");
    }
    if (!parents) return true;
    if (!IsType(parents, PLIST_ARRAY)) {
      return Fail("wrong types: " + where +
                  ": IORegistryEntryParents is not an array");
    }
    PendingLink pending{entry, plane, {}};
    uint32_t count = plist_array_get_size(parents);
    for (uint32_t i = 0; i < count; ++i) {
      plist_t path = plist_array_get_item(parents, i);
      if (!IsType(path, PLIST_STRING)) {
        return Fail("wrong types: " + where +
                    ": IORegistryEntryParents holds a non-string");
      }
      pending.parent_paths.push_back(StringOf(path));
    }
    links_.push_back(std::move(pending));
    return true;
  });
}

// Links entries into other planes. A parent named by a path has to be placed
// first, so passes repeat while they make progress.
bool Loader::ResolveLinks() {
  while (!links_.empty()) {
    bool progress = false;
    for (PendingLink& link : links_) {
      while (link.next < link.parent_paths.size()) {
        Entry* parent = registry_->FromPath(link.parent_paths[link.next]);
        if (!parent || !parent->planes[link.plane].present) break;
        if (!registry_->Link(parent, link.entry, link.plane)) {
          return Fail("wrong shape: " + Where(link.entry) + ": its parent " +
                      link.parent_paths[link.next] + " in plane " +
                      registry_->planes()[link.plane] + " makes a cycle");
        }
        ++link.next;
        progress = true;
      }
    }
    std::erase_if(links_, [](const PendingLink& link) {
      return link.next == link.parent_paths.size();
    });
    if (!progress && !links_.empty()) {
      const PendingLink& link = links_.front();
      return Fail("wrong shape: " + Where(link.entry) + ": no parent " +
                  link.parent_paths[link.next] + " in plane " +
                  registry_->planes()[link.plane]);
    }
  }
  return true;
}

// Adds the planes that the root's "IORegistryPlanes" names, then rewrites it
// to name every plane, as a Mac's root does.
bool Loader::FinishRoot() {
  Entry* root = registry_->root();
  CFStringRef key = CFStringFromText("IORegistryPlanes");
  CFTypeRef named = CFDictionaryGetValue(root->properties, key);
  if (named && CFGetTypeID(named) != CFDictionaryGetTypeID()) {
    CFRelease(key);
    return Fail("wrong types: the root's IORegistryPlanes is not a dictionary");
  }
  if (named) {
    CFDictionaryRef dict = static_cast<CFDictionaryRef>(named);
    CFIndex count = CFDictionaryGetCount(dict);
    std::vector<const void*> keys(count);
    CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
    for (const void* plane : keys) registry_->AddPlane(StringFromCF(plane));
  }
  CFMutableDictionaryRef planes = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
      &kCFTypeDictionaryValueCallBacks);
  for (const std::string& plane : registry_->planes()) {
    CFStringRef text = CFStringFromText(plane);
    CFDictionarySetValue(planes, text, text);
    CFRelease(text);
  }
  CFDictionarySetValue(root->properties, key, planes);
  CFRelease(planes);
  CFRelease(key);
  return true;
}

CFTypeRef Loader::NewValue(plist_t node, int depth, std::string* error) {
  if (depth > kMaxValueDepth) {
    *error = "nested too deeply";
    return nullptr;
  }
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse);
    }
    case PLIST_UINT: {
      int64_t value = SignedOf(node);
      bool fits = value >= std::numeric_limits<int32_t>::min() &&
                  value <= std::numeric_limits<int32_t>::max();
      return NewNumber(value, fits ? 32 : 64);
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value);
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      CFStringRef string =
          CFStringFromText(std::string_view(text ? text : "", length));
      if (!string) *error = "a string is not valid UTF-8";
      return string;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      return CFDataCreate(kCFAllocatorDefault,
                          reinterpret_cast<const UInt8*>(bytes),
                          static_cast<CFIndex>(length));
    }
    case PLIST_DATE: {
      int32_t seconds = 0, microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      return CFDateCreate(kCFAllocatorDefault, seconds + microseconds / 1e6);
    }
    case PLIST_ARRAY: {
      RefList elements;
      uint32_t count = plist_array_get_size(node);
      for (uint32_t i = 0; i < count; ++i) {
        CFTypeRef element =
            NewValue(plist_array_get_item(node, i), depth + 1, error);
        if (!element) return nullptr;
        elements.Add(element);
      }
      return CFArrayCreate(kCFAllocatorDefault, elements.data(),
                           elements.size(), &kCFTypeArrayCallBacks);
    }
    case PLIST_DICT:
      return NewDictionaryValue(node, depth, error);
    default:
      *error = "a value of a type that the registry cannot hold";
      return nullptr;
  }
}

CFTypeRef Loader::NewDictionaryValue(plist_t node, int depth,
                                     std::string* error) {
  if (plist_t bits = plist_dict_get_item(node, "IONumberBits")) {
    plist_t value = plist_dict_get_item(node, "IONumberValue");
    int64_t width = IsType(bits, PLIST_UINT) ? SignedOf(bits) : 0;
    if ((width != 32 && width != 64) || !IsType(value, PLIST_UINT) ||
        plist_dict_get_size(node) != 2) {
      *error =
          "a sized number needs IONumberBits 32 or 64 and an integer "
          "IONumberValue, and nothing else";
      return nullptr;
    }
    return NewNumber(SignedOf(value), static_cast<int>(width));
  }
  RefList keys, values;
  bool ok = ForEachItem(node, [&](const char* key, plist_t item) {
    CFTypeRef value = NewValue(item, depth + 1, error);
    if (!value) return false;
    values.Add(value);
    CFStringRef cf_key = CFStringFromText(key);
    if (!cf_key) {
      *error = "a key is not valid UTF-8";
      return false;
    }
    keys.Add(cf_key);
    return true;
  });
  if (!ok) return nullptr;
  return CFDictionaryCreate(kCFAllocatorDefault, keys.data(), values.data(),
                            keys.size(), &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

}  // namespace

std::unique_ptr<Registry> ParseRegistry(std::string_view text,
                                        std::string* fault) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    *fault = "not a property list: the file is too large";
    return nullptr;
  }
  plist_t top = nullptr;
  plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &top);
  PlistPtr owner(top);
  if (!top) {
    *fault = "not a property list";
    return nullptr;
  }
  auto registry = std::make_unique<Registry>();
  Loader loader(registry.get());
  if (!loader.Load(top)) {
    *fault = loader.fault();
    return nullptr;
  }
  return registry;
}

std::unique_ptr<Registry> ReadRegistryFile(const std::string& path,
                                           std::string* fault) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *fault = std::string("cannot open: ") + strerror(errno);
    return nullptr;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      *fault = std::string("cannot read: ") + strerror(errno);
      close(fd);
      return nullptr;
    }
    if (count == 0) break;
    text.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return ParseRegistry(text, fault);
}

}  // namespace iokit
