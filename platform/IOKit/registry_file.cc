// Builds the in-memory registry from the Core Foundation values that the
// property-list readers make of a registry file.
#include "registry_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "one_line_text.h"
#include "plist_reader.h"

namespace iokit {
namespace {

using platform_text::CutMiddle;

constexpr int kMaxValueDepth = 128;
constexpr uint64_t kFirstEntryID = 0x100000100ull;
// The fault of a load that ran out of memory.
constexpr char kOutOfMemory[] = "out of memory";
// Names and paths longer than this are cut in the middle in fault lines.
constexpr size_t kMaxNameInFault = 120;

// Keys that describe the entry rather than hold a property, in the order of
// ObjectKey, and the one property that the loader reads too.
constexpr std::string_view kObjectKeys[] = {
    "IORegistryEntryName",  "IOObjectClass",           "IORegistryEntryChildren",
    "IOObjectSuperclasses", "IORegistryEntryLocation", "IORegistryEntryPlanes",
    "IORegistryEntryID",    "IOObjectRetainCount",     "IOServiceBusyState",
    "IOServiceBusyTime",    "IOServiceState",          "IOMatchCategory",
};
enum class ObjectKey {
  kName,
  kClass,
  kChildren,
  kSuperclasses,
  kLocation,
  kPlanes,
  kID,
  kRetainCount,
  kBusyState,
  kBusyTime,
  kServiceState,
  kMatchCategory,  // a property too, and a hint to the class's superclass
  kNone,           // a property
};

// Which object key `key` is, compared by its characters, as every key of every
// entry is met here.
ObjectKey ObjectKeyOf(CFStringRef key) {
  constexpr CFIndex kLongest = 23;
  const CFIndex length = CFStringGetLength(key);
  if (length > kLongest) return ObjectKey::kNone;
  UniChar units[kLongest];
  CFStringGetCharacters(key, CFRangeMake(0, length), units);
  for (size_t k = 0; k < std::size(kObjectKeys); ++k) {
    const std::string_view name = kObjectKeys[k];
    if (static_cast<CFIndex>(name.size()) == length &&
        std::equal(name.begin(), name.end(), units)) {
      return static_cast<ObjectKey>(k);
    }
  }
  return ObjectKey::kNone;
}

// The text of a CF string as UTF-8; false for anything else, and for strings
// that UTF-8 cannot carry (lone surrogates).
bool Utf8Of(CFTypeRef value, std::string* text) {
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return false;
  CFStringRef string = static_cast<CFStringRef>(value);
  const CFRange all = CFRangeMake(0, CFStringGetLength(string));
  // Most names fit a small buffer, which takes one conversion instead of two.
  UInt8 buffer[256];
  CFIndex size = 0;
  if (all.length <= static_cast<CFIndex>(sizeof buffer / 3)) {
    if (CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, buffer, sizeof buffer,
                         &size) != all.length) {
      return false;
    }
    text->assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    return true;
  }
  if (CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size) !=
      all.length) {
    return false;
  }
  text->resize(static_cast<size_t>(size));
  CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(text->data()), size, nullptr);
  return true;
}

// The name of a key, for fault lines.
std::string KeyName(CFTypeRef key) {
  std::string text;
  return Utf8Of(key, &text) ? text : std::string("(not valid Unicode)");
}

bool IsType(CFTypeRef value, CFTypeID type) { return value && CFGetTypeID(value) == type; }

bool IsString(CFTypeRef value) { return IsType(value, CFStringGetTypeID()); }
bool IsArray(CFTypeRef value) { return IsType(value, CFArrayGetTypeID()); }
bool IsDictionary(CFTypeRef value) { return IsType(value, CFDictionaryGetTypeID()); }
bool IsInteger(CFTypeRef value) {
  return IsType(value, CFNumberGetTypeID()) &&
         !CFNumberIsFloatType(static_cast<CFNumberRef>(value));
}

// The low 64 bits of an integer number, which is how wider values are cut.
int64_t Low64Of(CFTypeRef number) {
  CFSInt128Struct value{0, 0};
  CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt128Type, &value);
  return static_cast<int64_t>(value.low);
}

CFNumberRef NewNumber(int64_t value, int bits) {
  if (bits == 32) {
    int32_t narrow = static_cast<int32_t>(value);
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &narrow);
  }
  return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
}

CFTypeRef Get(CFDictionaryRef dict, CFStringRef key) { return CFDictionaryGetValue(dict, key); }

// A dictionary's keys and values in file order.
struct Items {
  explicit Items(CFDictionaryRef dict)
      : keys(static_cast<size_t>(CFDictionaryGetCount(dict))), values(keys.size()) {
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
  }
  std::vector<const void*> keys, values;
};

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

// The keys that the loader looks up. CFSTR can fail when memory runs out, so
// they are made (or found) at the start of each load.
struct LookupKeys {
  CFStringRef name = CFSTR("IORegistryEntryName");
  CFStringRef location = CFSTR("IORegistryEntryLocation");
  CFStringRef parents = CFSTR("IORegistryEntryParents");
  CFStringRef planes = CFSTR("IORegistryPlanes");
  CFStringRef number_bits = CFSTR("IONumberBits");
  CFStringRef number_value = CFSTR("IONumberValue");
  bool made() const { return name && location && parents && planes && number_bits && number_value; }
};

class Loader {
 public:
  Loader(Registry* registry, HeldBytes* held) : registry_(registry), held_(held) {}
  ~Loader() {
    for (auto& [original, converted] : converted_) CFRelease(converted.value);
  }

  bool Load(CFTypeRef top);
  const std::string& fault() const { return fault_; }

 private:
  struct PendingLink {
    Entry* entry;
    int plane;
    std::vector<std::string> parent_paths;
    size_t next = 0;
  };
  struct Work {
    CFDictionaryRef dict;
    Entry* parent;
    size_t child_number;
  };
  // A container's value as the registry holds it, and how deep it nests.
  struct Converted {
    CFTypeRef value;
    int height;
  };

  bool LoadEntry(const Work& work, std::vector<Work>* pending);
  bool ReadObjectKey(Entry* entry, ObjectKey key, CFTypeRef value, std::vector<Work>* pending);
  bool ReadPlanes(Entry* entry, CFTypeRef planes);
  bool ResolveLinks();
  bool FinishRoot();
  bool Charge(uint64_t bytes) {
    if (held_->Charge(bytes)) return true;
    return Fail(TooMuchHeld(*held_));
  }
  int AddPlane(const std::string& plane) {
    const size_t before = registry_->planes().size();
    int index = registry_->AddPlane(plane);
    // A new plane gives every entry a place in it.
    if (registry_->planes().size() != before &&
        !Charge(registry_->entries().size() * sizeof(PlaneLink) + plane.size())) {
      return -1;
    }
    return index;
  }
  CFTypeRef PropertyValue(CFTypeRef value, int depth, int* height, std::string* error);
  CFTypeRef SizedNumber(CFDictionaryRef dict, std::string* error);

  std::string Where(const Entry* entry) const {
    std::string path;
    bool in_plane = registry_->PathOf(*entry, kServicePlane, &path);
    return std::string("entry ").append(in_plane ? CutMiddle(path, kMaxNameInFault) : "?");
  }
  // The text of a name, class, location or path; false when it is not a
  // string of Unicode text without U+0000, which the I/O Kit API's C strings
  // cannot carry.
  template <typename Where>
  bool NameText(CFTypeRef value, const Where& where, const char* what, std::string* text) {
    if (!Utf8Of(value, text)) {
      return Fail("wrong types: " + where() + ": " + what + " is not valid Unicode");
    }
    if (text->find('\0') != std::string::npos) {
      return Fail("wrong types: " + where() + ": " + what + " holds the character U+0000");
    }
    return true;
  }
  bool Fail(std::string message) {
    fault_ = std::move(message);
    return false;
  }

  Registry* registry_;
  HeldBytes* held_;
  std::string fault_;
  std::vector<PendingLink> links_;
  // Containers met before: a binary file may share one from many places.
  std::unordered_map<CFTypeRef, Converted> converted_;
  // The dictionaries that entries were made of.
  std::unordered_set<CFTypeRef> entry_dicts_;
  LookupKeys keys_;
};

bool Loader::Load(CFTypeRef top) {
  if (!registry_->root()->properties || !keys_.made()) return Fail(kOutOfMemory);
  if (!IsDictionary(top)) {
    return Fail("wrong shape: the top level is not a dictionary");
  }
  entry_dicts_.insert(top);
  std::vector<Work> pending{{static_cast<CFDictionaryRef>(top), nullptr, 0}};
  while (!pending.empty()) {
    Work work = pending.back();
    pending.pop_back();
    if (!LoadEntry(work, &pending)) return false;
  }
  if (!ResolveLinks() || !FinishRoot()) return false;
  std::string culprit;
  if (!registry_->classes().Resolve(&culprit)) {
    return Fail("wrong types: the superclasses of class " + CutMiddle(culprit, kMaxNameInFault) +
                " form a cycle");
  }
  return true;
}

bool Loader::LoadEntry(const Work& work, std::vector<Work>* pending) {
  Entry* parent = work.parent;
  CFDictionaryRef dict = work.dict;
  const CFIndex count = CFDictionaryGetCount(dict);
  // An entry costs its record, its place in every plane and its property slots.
  if (!Charge(sizeof(Entry) + registry_->planes().size() * sizeof(PlaneLink) + 16 * count)) {
    return false;
  }
  Entry* entry = parent ? registry_->NewEntry() : registry_->root();
  // Only faults need a description, and a path costs a walk to the root.
  auto where_new = [&] {
    return parent ? Where(parent) + ", child " + std::to_string(work.child_number)
                  : std::string("the root entry");
  };

  // Name, class and location first, so that later faults can give a path.
  const Items items(dict);
  std::vector<ObjectKey> kinds(items.keys.size());
  CFTypeRef name = nullptr, class_name = nullptr, location = nullptr, category = nullptr;
  for (size_t i = 0; i < items.keys.size(); ++i) {
    if (!IsString(items.keys[i])) {
      return Fail("wrong types: " + where_new() + ": a key is not a string");
    }
    kinds[i] = ObjectKeyOf(static_cast<CFStringRef>(items.keys[i]));
    CFTypeRef* known = kinds[i] == ObjectKey::kName            ? &name
                       : kinds[i] == ObjectKey::kClass         ? &class_name
                       : kinds[i] == ObjectKey::kLocation      ? &location
                       : kinds[i] == ObjectKey::kMatchCategory ? &category
                                                               : nullptr;
    if (known) *known = items.values[i];
  }
  if (name && !IsString(name)) {
    return Fail("wrong types: " + where_new() + ": IORegistryEntryName is not a string");
  }
  if (class_name && !IsString(class_name)) {
    return Fail("wrong types: " + where_new() + ": IOObjectClass is not a string");
  }
  if (!class_name && parent) {
    return Fail("wrong shape: " + where_new() + ": IOObjectClass is missing");
  }
  if (location && !IsString(location)) {
    return Fail("wrong types: " + where_new() + ": IORegistryEntryLocation is not a string");
  }
  if (class_name) {
    std::string text;
    if (!NameText(class_name, where_new, "IOObjectClass", &text)) return false;
    entry->class_id = registry_->classes().Intern(text);
    // A hint to the superclass of a class that the file does not declare.
    if (std::string hint; Utf8Of(category, &hint)) {
      registry_->classes().NoteMatchCategory(entry->class_id, hint);
    }
  }
  if (name) {
    if (!NameText(name, where_new, "IORegistryEntryName", &entry->name)) return false;
  } else if (parent) {
    entry->name = registry_->classes().Name(entry->class_id);
  }
  if (location) {
    if (!NameText(location, where_new, "IORegistryEntryLocation", &entry->location)) {
      return false;
    }
    entry->has_location = true;
  }
  if (!Charge(entry->name.size() + entry->location.size())) return false;
  entry->id = kFirstEntryID + entry->index;
  if (parent) {
    registry_->Link(parent, entry, kServicePlane);
    entry->properties =
        CFDictionaryCreateMutable(kCFAllocatorDefault, count, &kCFTypeDictionaryKeyCallBacks,
                                  &kCFTypeDictionaryValueCallBacks);
    if (!entry->properties) return Fail(kOutOfMemory);
  }

  std::vector<Work> children;
  for (size_t i = 0; i < items.keys.size(); ++i) {
    CFStringRef key = static_cast<CFStringRef>(items.keys[i]);
    if (kinds[i] != ObjectKey::kNone && kinds[i] != ObjectKey::kMatchCategory) {
      if (!ReadObjectKey(entry, kinds[i], items.values[i], &children)) return false;
      continue;
    }
    std::string error;
    int height = 0;
    CFTypeRef property = PropertyValue(items.values[i], 0, &height, &error);
    if (!property && error == kOutOfMemory) return Fail(error);
    if (!property && !fault_.empty()) return false;
    if (!property) {
      return Fail("wrong types: " + Where(entry) + ": property \"" +
                  CutMiddle(KeyName(key), kMaxNameInFault) + "\": " + error);
    }
    CFDictionarySetValue(entry->properties, key, property);
    CFRelease(property);
  }
  // Last in, first out: push the children in reverse to load them in order.
  pending->insert(pending->end(), children.rbegin(), children.rend());
  return true;
}

bool Loader::ReadObjectKey(Entry* entry, ObjectKey key, CFTypeRef value,
                           std::vector<Work>* children) {
  if (key == ObjectKey::kChildren) {
    if (!IsArray(value)) {
      return Fail("wrong shape: " + Where(entry) + ": IORegistryEntryChildren is not an array");
    }
    CFArrayRef array = static_cast<CFArrayRef>(value);
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
      CFTypeRef child = CFArrayGetValueAtIndex(array, i);
      if (!IsDictionary(child)) {
        return Fail("wrong shape: " + Where(entry) + ": child " + std::to_string(i) +
                    " is not a dictionary");
      }
      // Each entry is a dictionary of its own (it has its own ID); one shared by
      // two places would make entries without end out of a small binary file.
      if (!entry_dicts_.insert(child).second) {
        return Fail("wrong shape: " + Where(entry) + ": child " + std::to_string(i) +
                    " is a dictionary that stands for another entry too");
      }
      children->push_back(Work{static_cast<CFDictionaryRef>(child), entry, static_cast<size_t>(i)});
    }
  } else if (key == ObjectKey::kSuperclasses) {
    if (!IsArray(value)) {
      return Fail("wrong types: " + Where(entry) + ": IOObjectSuperclasses is not an array");
    }
    ClassTable& classes = registry_->classes();
    std::string current = classes.Name(entry->class_id);
    CFArrayRef array = static_cast<CFArrayRef>(value);
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex i = 0; i < count; ++i) {
      CFTypeRef item = CFArrayGetValueAtIndex(array, i);
      if (!IsString(item)) {
        return Fail("wrong types: " + Where(entry) + ": IOObjectSuperclasses holds a non-string");
      }
      std::string superclass;
      if (!NameText(
              item, [&] { return Where(entry); }, "IOObjectSuperclasses", &superclass))
        return false;
      if (!classes.Declare(current, superclass)) {
        return Fail("wrong types: " + Where(entry) + ": class " +
                    CutMiddle(current, kMaxNameInFault) +
                    " is declared with two different superclasses");
      }
      current = std::move(superclass);
    }
  } else if (key == ObjectKey::kPlanes) {
    return ReadPlanes(entry, value);
  } else if (key == ObjectKey::kID || key == ObjectKey::kRetainCount ||
             key == ObjectKey::kBusyState) {
    if (!IsInteger(value)) {
      return Fail("wrong types: " + Where(entry) + ": " +
                  std::string(kObjectKeys[static_cast<int>(key)]) + " is not an integer");
    }
    const auto number = static_cast<uint64_t>(Low64Of(value));
    if (key == ObjectKey::kID) {
      entry->id = number;
    } else if (key == ObjectKey::kRetainCount) {
      entry->retain_count = static_cast<uint32_t>(number);
    } else {
      entry->busy_state = static_cast<uint32_t>(number);
    }
  }
  // Name, class and location were read first; ioreg's state keys are dropped.
  return true;
}

bool Loader::ReadPlanes(Entry* entry, CFTypeRef planes) {
  if (!IsDictionary(planes)) {
    return Fail("wrong types: " + Where(entry) + ": IORegistryEntryPlanes is not a dictionary");
  }
  const Items items(static_cast<CFDictionaryRef>(planes));
  for (size_t i = 0; i < items.keys.size(); ++i) {
    std::string plane_name;
    if (!NameText(
            items.keys[i], [&] { return Where(entry); }, "a plane name", &plane_name))
      return false;
    // Only faults need it, and a path costs a walk to the root.
    auto where = [&] { return Where(entry) + ": plane " + CutMiddle(plane_name, kMaxNameInFault); };
    if (!IsDictionary(items.values[i])) {
      return Fail("wrong types: " + where() + " is not a dictionary");
    }
    CFDictionaryRef record = static_cast<CFDictionaryRef>(items.values[i]);
    const int plane = AddPlane(plane_name);
    if (plane < 0) return false;
    PlaneLink& link = entry->planes[plane];
    CFTypeRef name = Get(record, keys_.name);
    CFTypeRef location = Get(record, keys_.location);
    CFTypeRef parents = Get(record, keys_.parents);
    if ((name && !IsString(name)) || (location && !IsString(location))) {
      return Fail("wrong types: " + where() + ": its name and location must be strings");
    }
    if (name) {
      link.has_name = true;
      if (!NameText(name, where, "its name", &link.name)) return false;
    }
    if (location) {
      link.has_location = true;
      if (!NameText(location, where, "its location", &link.location)) return false;
    }
    if (!Charge(link.name.size() + link.location.size())) return false;
    if (entry == registry_->root()) {
      if (parents) return Fail("wrong shape: the root entry has no parents");
      continue;
    }
    if (!parents && plane != kServicePlane) {
      return Fail("wrong shape: " + where() + ": IORegistryEntryParents is missing");
    }
    if (!parents) continue;
    if (!IsArray(parents)) {
      return Fail("wrong types: " + where() + ": IORegistryEntryParents is not an array");
    }
    PendingLink pending{entry, plane, {}};
    CFArrayRef array = static_cast<CFArrayRef>(parents);
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex k = 0; k < count; ++k) {
      CFTypeRef path = CFArrayGetValueAtIndex(array, k);
      if (!IsString(path)) {
        return Fail("wrong types: " + where() + ": IORegistryEntryParents holds a non-string");
      }
      std::string text;
      if (!NameText(path, where, "IORegistryEntryParents", &text)) return false;
      if (!Charge(text.size())) return false;
      pending.parent_paths.push_back(std::move(text));
    }
    links_.push_back(std::move(pending));
  }
  return true;
}

// Links entries into other planes. A link waits while the parent it names is
// not in the link's plane yet, or while its path stops at an entry that lacks
// the next child; a new link wakes only the links waiting for what it adds, so
// the order of the file costs no repeated passes.
bool Loader::ResolveLinks() {
  // Waits are keyed by entry, plane and awaited child name; kInPlane (no name
  // can hold a '/') awaits the entry's own place in the plane.
  constexpr char kInPlane[] = "/";
  std::map<std::tuple<size_t, int, std::string>, std::vector<size_t>> waiting;
  std::deque<size_t> ready;
  for (size_t i = 0; i < links_.size(); ++i) ready.push_back(i);
  auto wake = [&](const Entry* entry, int plane, const std::string& child) {
    auto it = waiting.find({entry->index, plane, child});
    if (it == waiting.end()) return;
    ready.insert(ready.end(), it->second.begin(), it->second.end());
    waiting.erase(it);
  };
  while (!ready.empty()) {
    size_t number = ready.front();
    ready.pop_front();
    PendingLink& link = links_[number];
    for (; link.next < link.parent_paths.size(); ++link.next) {
      Registry::PathStop stop;
      Entry* parent = registry_->FromPath(link.parent_paths[link.next], &stop);
      if (!parent) {
        if (stop.entry) waiting[{stop.entry->index, stop.plane, stop.child}].push_back(number);
        break;
      }
      if (!parent->planes[link.plane].present) {
        waiting[{parent->index, link.plane, kInPlane}].push_back(number);
        break;
      }
      if (!registry_->Link(parent, link.entry, link.plane)) {
        return Fail("wrong shape: " + Where(link.entry) + ": its parent " +
                    CutMiddle(link.parent_paths[link.next], kMaxNameInFault) + " in plane " +
                    CutMiddle(registry_->planes()[link.plane], kMaxNameInFault) + " makes a cycle");
      }
      wake(link.entry, link.plane, kInPlane);
      wake(parent, link.plane, registry_->NameIn(*link.entry, link.plane));
    }
  }
  for (const PendingLink& link : links_) {
    if (link.next < link.parent_paths.size()) {
      return Fail("wrong shape: " + Where(link.entry) + ": no parent " +
                  CutMiddle(link.parent_paths[link.next], kMaxNameInFault) + " in plane " +
                  CutMiddle(registry_->planes()[link.plane], kMaxNameInFault));
    }
  }
  links_.clear();
  return true;
}

// Adds the planes that the root's "IORegistryPlanes" names, then rewrites it
// to name every plane, as a Mac's root does.
bool Loader::FinishRoot() {
  Entry* root = registry_->root();
  CFStringRef key = keys_.planes;
  CFTypeRef named = CFDictionaryGetValue(root->properties, key);
  if (named && !IsDictionary(named)) {
    return Fail("wrong types: the root's IORegistryPlanes is not a dictionary");
  }
  if (named) {
    const Items items(static_cast<CFDictionaryRef>(named));
    for (const void* plane : items.keys) {
      std::string text;
      if (!NameText(
              plane, [] { return std::string("the root's IORegistryPlanes"); }, "a plane name",
              &text) ||
          AddPlane(text) < 0) {
        return false;
      }
    }
  }
  CFMutableDictionaryRef planes = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!planes) return Fail(kOutOfMemory);
  bool made = true;
  for (const std::string& plane : registry_->planes()) {
    CFStringRef text = CFStringFromText(plane);
    made = made && text;
    if (text) CFDictionarySetValue(planes, text, text);
    if (text) CFRelease(text);
  }
  CFDictionaryRef frozen = made ? CFDictionaryCreateCopy(kCFAllocatorDefault, planes) : nullptr;
  CFRelease(planes);
  if (!frozen) return Fail(kOutOfMemory);
  CFDictionarySetValue(root->properties, key, frozen);
  CFRelease(frozen);
  return true;
}

// The value as the registry holds it: the value itself where nothing in it
// changes, with sized numbers ({"IONumberBits", "IONumberValue"}) made into
// numbers of that width, and nesting past kMaxValueDepth refused. *height is
// how deep the value nests. Core Foundation answers a failed allocation with
// NULL, which is all that a NULL without a reason can mean.
CFTypeRef Loader::PropertyValue(CFTypeRef value, int depth, int* height, std::string* error) {
  *height = 0;
  if (depth > kMaxValueDepth) {
    *error = "nested too deeply";
    return nullptr;
  }
  const bool is_array = IsArray(value);
  if (!is_array && !IsDictionary(value)) return CFRetain(value);
  // Only a container that more than one place holds can be met again.
  const bool shared = CFGetRetainCount(value) > 1;
  if (auto known = shared ? converted_.find(value) : converted_.end(); known != converted_.end()) {
    *height = known->second.height;
    if (depth + *height > kMaxValueDepth) {
      *error = "nested too deeply";
      return nullptr;
    }
    return CFRetain(known->second.value);
  }
  CFTypeRef made = nullptr;
  if (!is_array && Get(static_cast<CFDictionaryRef>(value), keys_.number_bits)) {
    made = SizedNumber(static_cast<CFDictionaryRef>(value), error);
    if (!made) return nullptr;
  } else {
    std::vector<const void*> keys, values;
    if (is_array) {
      CFArrayRef array = static_cast<CFArrayRef>(value);
      values.resize(static_cast<size_t>(CFArrayGetCount(array)));
      CFArrayGetValues(array, CFRangeMake(0, static_cast<CFIndex>(values.size())), values.data());
    } else {
      Items items(static_cast<CFDictionaryRef>(value));
      keys = std::move(items.keys);
      values = std::move(items.values);
    }
    RefList parts;
    bool changed = false;
    for (const void* element : values) {
      int below = 0;
      CFTypeRef part = PropertyValue(element, depth + 1, &below, error);
      if (!part) return nullptr;
      parts.Add(part);
      changed = changed || part != element;
      *height = std::max(*height, below + 1);
    }
    if (!changed) {
      made = CFRetain(value);
    } else if (!Charge(8 * values.size())) {
      return nullptr;
    } else if (is_array) {
      made = CFArrayCreate(kCFAllocatorDefault, parts.data(), parts.size(), &kCFTypeArrayCallBacks);
    } else {
      made = CFDictionaryCreate(kCFAllocatorDefault, keys.data(), parts.data(), parts.size(),
                                &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    }
  }
  if (!made) {
    *error = kOutOfMemory;
    return nullptr;
  }
  if (shared) converted_.emplace(value, Converted{CFRetain(made), *height});
  return made;
}

CFTypeRef Loader::SizedNumber(CFDictionaryRef dict, std::string* error) {
  CFTypeRef bits = Get(dict, keys_.number_bits);
  CFTypeRef value = Get(dict, keys_.number_value);
  int64_t width = 0;
  if (!IsInteger(bits) ||
      !CFNumberGetValue(static_cast<CFNumberRef>(bits), kCFNumberSInt64Type, &width) ||
      (width != 32 && width != 64) || !IsInteger(value) || CFDictionaryGetCount(dict) != 2) {
    *error =
        "a sized number needs IONumberBits 32 or 64 and an integer "
        "IONumberValue, and nothing else";
    return nullptr;
  }
  if (!Charge(8)) return nullptr;
  CFTypeRef number = NewNumber(Low64Of(value), static_cast<int>(width));
  if (!number) *error = kOutOfMemory;
  return number;
}

std::string TooLarge(uint64_t bytes) {
  return "too large: " + std::to_string(bytes) + " bytes, more than " +
         std::to_string(kMaxRegistryFileBytes >> 20) + " MiB";
}

std::unique_ptr<Registry> Parse(std::string_view text, std::string* fault) {
  if (text.size() > kMaxRegistryFileBytes) {
    *fault = TooLarge(text.size());
    return nullptr;
  }
  HeldBytes held;
  CFTypeRef top = text.starts_with("bplist") ? ReadBinaryPropertyList(text, &held, fault)
                                             : ReadXmlPropertyList(text, &held, fault);
  if (!top) return nullptr;
  auto registry = std::make_unique<Registry>();
  bool loaded = false;
  {
    Loader loader(registry.get(), &held);
    loaded = loader.Load(top);
    if (!loaded) *fault = loader.fault();
  }
  CFRelease(top);
  if (!loaded) return nullptr;
  return registry;
}

// The whole of a regular file of at most kMaxRegistryFileBytes, or false with
// *fault set. The size is checked before reading, and the read stops past the
// limit should the file grow meanwhile.
bool ReadBounded(const std::string& path, std::string* text, std::string* fault) {
  // Without a writer a FIFO would block the open, so it does not wait.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *fault = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  // Only a regular file has an end to read to (/dev/zero has none).
  struct stat info;
  const char* unreadable = fstat(fd, &info) != 0    ? strerror(errno)
                           : S_ISDIR(info.st_mode)  ? strerror(EISDIR)
                           : !S_ISREG(info.st_mode) ? "not a regular file"
                                                    : nullptr;
  static_assert(sizeof info.st_size == 8, "file sizes past 4 GiB must show");
  if (unreadable) {
    *fault = std::string("cannot read: ") + unreadable;
  } else if (static_cast<uint64_t>(info.st_size) > kMaxRegistryFileBytes) {
    *fault = TooLarge(info.st_size);
  } else {
    text->reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
      ssize_t count = read(fd, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        *fault = std::string("cannot read: ") + strerror(errno);
        break;
      }
      if (count == 0) break;
      if (static_cast<size_t>(count) > kMaxRegistryFileBytes - text->size()) {
        *fault = TooLarge(text->size() + count);
        break;
      }
      text->append(buffer, static_cast<size_t>(count));
    }
  }
  close(fd);
  return fault->empty();
}

// Runs a load, turning a failed allocation into the fault "out of memory".
template <typename Load>
std::unique_ptr<Registry> Guarded(std::string* fault, Load load) {
  fault->clear();
  try {
    std::unique_ptr<Registry> registry = load();
    if (!registry && fault->empty()) *fault = kOutOfMemory;
    return registry;
  } catch (const std::bad_alloc&) {
    *fault = kOutOfMemory;
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<Registry> ParseRegistry(std::string_view text, std::string* fault) {
  return Guarded(fault, [&] { return Parse(text, fault); });
}

std::unique_ptr<Registry> ReadRegistryFile(const std::string& path, std::string* fault) {
  return Guarded(fault, [&]() -> std::unique_ptr<Registry> {
    std::string text;
    if (!ReadBounded(path, &text, fault)) return nullptr;
    return Parse(text, fault);
  });
}

}  // namespace iokit
