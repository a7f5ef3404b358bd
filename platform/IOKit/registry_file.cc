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

// Keys that describe the entry rather than hold a property, and the one
// property that the loader reads too.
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
struct ObjectKeyName {
  std::string_view name;
  ObjectKey key;
};
constexpr ObjectKeyName kObjectKeys[] = {
    {"IORegistryEntryName", ObjectKey::kName},
    {"IOObjectClass", ObjectKey::kClass},
    {"IORegistryEntryChildren", ObjectKey::kChildren},
    {"IOObjectSuperclasses", ObjectKey::kSuperclasses},
    {"IORegistryEntryLocation", ObjectKey::kLocation},
    {"IORegistryEntryPlanes", ObjectKey::kPlanes},
    {"IORegistryEntryID", ObjectKey::kID},
    {"IOObjectRetainCount", ObjectKey::kRetainCount},
    {"IOServiceBusyState", ObjectKey::kBusyState},
    {"IOServiceBusyTime", ObjectKey::kBusyTime},
    {"IOServiceState", ObjectKey::kServiceState},
    {"IOMatchCategory", ObjectKey::kMatchCategory},
};
static_assert(std::size(kObjectKeys) == static_cast<size_t>(ObjectKey::kNone),
              "every object key has a name");
static_assert(
    [] {
      for (size_t k = 0; k < std::size(kObjectKeys); ++k) {
        if (kObjectKeys[k].key != static_cast<ObjectKey>(k)) return false;
      }
      return true;
    }(),
    "kObjectKeys lists the keys in the order of ObjectKey");
constexpr size_t kLongestObjectKey = [] {
  size_t longest = 0;
  for (const ObjectKeyName& key : kObjectKeys) longest = std::max(longest, key.name.size());
  return longest;
}();

std::string_view NameOf(ObjectKey key) { return kObjectKeys[static_cast<size_t>(key)].name; }

// Which object key `key` is, compared by its characters, as every key of every
// entry is met here.
ObjectKey ObjectKeyOf(CFStringRef key) {
  const CFIndex length = CFStringGetLength(key);
  if (length > static_cast<CFIndex>(kLongestObjectKey)) return ObjectKey::kNone;
  UniChar units[kLongestObjectKey];
  CFStringGetCharacters(key, CFRangeMake(0, length), units);
  for (const ObjectKeyName& known : kObjectKeys) {
    if (static_cast<CFIndex>(known.name.size()) == length &&
        std::equal(known.name.begin(), known.name.end(), units)) {
      return known.key;
    }
  }
  return ObjectKey::kNone;
}

// What the loader's own records cost: a string's heap block when the text is
// too long for the string itself (libstdc++ keeps 15 bytes inside), a vector
// slot at twice its size as vectors double, and a hash-table node with its
// share of buckets.
uint64_t TextCost(size_t bytes) { return bytes > 15 ? HeapBlockCost(bytes + 1) : 0; }
template <typename T>
constexpr uint64_t SlotCost() {
  return 2 * sizeof(T);
}
template <typename Value>
uint64_t NodeCost() {
  return HeapBlockCost(sizeof(void*) + sizeof(Value) + sizeof(size_t)) + SlotCost<void*>();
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

// The key of what a wait awaits under `entry` in `plane`: a child of that
// name (with that location when one is given), or with no name the entry's
// own place in the plane. Names hold no U+0000, so keys never meet.
std::string WaitKey(const Entry& entry, int plane, std::string_view name = {},
                    const std::string_view* location = nullptr) {
  std::string key(reinterpret_cast<const char*>(&entry.index), sizeof entry.index);
  key.append(reinterpret_cast<const char*>(&plane), sizeof plane).append(name);
  if (location) key.append(1, '\0').append(*location);
  return key;
}

// A link made, as child, parent and plane, hashed under the process's key.
struct LinkKey {
  size_t child, parent;
  int plane;
  bool operator==(const LinkKey&) const = default;
};
struct LinkKeyHash {
  size_t operator()(const LinkKey& key) const {
    const uint32_t words[3] = {static_cast<uint32_t>(key.child), static_cast<uint32_t>(key.parent),
                               static_cast<uint32_t>(key.plane)};
    return static_cast<size_t>(platform_hash::KeyedHash(words, sizeof words));
  }
};

class Loader {
 public:
  // `file_bytes` bounds the references a file without shared containers can
  // make the loader follow.
  Loader(Registry* registry, HeldBytes* held, uint64_t file_bytes)
      : registry_(registry), held_(held), visits_left_(file_bytes) {}

  // Builds the registry from the file's top value; false with fault() set.
  bool Load(CFTypeRef top);
  const std::string& fault() const { return fault_; }

 private:
  // A parent path, walked once however many links name it.
  struct PathState {
    enum class Stage { kNew, kWaiting, kFound, kBad };
    std::string_view text;  // the key of its place in paths_
    Stage stage = Stage::kNew;
    Registry::PathWalk walk;    // walk.at is the parent once found
    std::vector<size_t> links;  // the links waiting for it
  };
  // The parents an entry names in one plane, made in turn.
  struct PendingLink {
    Entry* entry;
    int plane;
    std::vector<PathState*> parents;
    size_t next = 0;
  };
  struct Work {
    CFDictionaryRef dict;
    Entry* parent;
    size_t child_number;
  };
  // The property a value belongs to, for fault lines.
  struct Place {
    const Entry* entry;
    CFStringRef key;
  };

  bool LoadEntry(const Work& work, std::vector<Work>* pending);
  bool ReadObjectKey(Entry* entry, ObjectKey key, CFTypeRef value, std::vector<Work>* pending);
  bool ReadPlanes(Entry* entry, CFTypeRef planes);
  bool ResolveLinks();
  bool GoOn(size_t number);
  bool Advance(PathState* path);
  bool MakeLink(Entry* parent, Entry* child, int plane);
  template <typename Waiter>
  bool Await(TextMap<std::vector<Waiter>>* waits, std::string key, Waiter waiter);
  template <typename Waiter>
  std::vector<Waiter> Wake(TextMap<std::vector<Waiter>>* waits, const std::string& key);
  bool FailCycle(const std::vector<Registry::CycleLink>& cycle);
  bool FinishRoot();
  CFTypeRef PropertyValue(CFTypeRef value, int depth, const Place& place);
  CFTypeRef SizedNumber(CFDictionaryRef dict, const Place& place);

  bool Charge(uint64_t bytes) {
    if (held_->Charge(bytes)) return true;
    return Fail(TooMuchHeld(*held_));
  }
  // Counts references followed: a file whose containers are each held in one
  // place has no more of them than bytes.
  bool Visit(uint64_t count) {
    if (count <= visits_left_) {
      visits_left_ -= count;
      return true;
    }
    return Fail("wrong shape: the file holds one array or dictionary in more than one place");
  }
  // What linking a child named `name` at `location` in a plane costs: its slot
  // in the parent's children and in its own parents, and in the parent's two
  // indexes by name, which a path lookup may make.
  bool ChargeLink(const std::string& name, const std::string* location) {
    return Charge(2 * SlotCost<Entry*>() + 2 * NodeCost<std::pair<const std::string, Entry*>>() +
                  TextCost(name.size()) +
                  (location ? TextCost(name.size() + 1 + location->size()) : 0));
  }
  int AddPlane(const std::string& plane) {
    const int known = registry_->PlaneIndex(plane);
    if (known >= 0) return known;
    // Its name, its slot in the list and the index of planes, and the root's
    // place in it.
    if (!Charge(SlotCost<std::string>() + 2 * TextCost(plane.size()) +
                NodeCost<std::pair<const std::string, int>>() +
                SlotCost<std::pair<int, PlaneLink>>())) {
      return -1;
    }
    return registry_->AddPlane(plane);
  }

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
  // The one way faults travel: every step that fails sets fault_ and returns
  // false (or nullptr).
  bool Fail(std::string message) {
    fault_ = std::move(message);
    return false;
  }
  std::nullptr_t FailValue(const Place& place, std::string_view reason) {
    Fail("wrong types: " + Where(place.entry) + ": property \"" +
         CutMiddle(KeyName(place.key), kMaxNameInFault) + "\": " + std::string(reason));
    return nullptr;
  }

  Registry* registry_;
  HeldBytes* held_;
  uint64_t visits_left_;
  std::string fault_;
  std::vector<PendingLink> links_;
  TextMap<PathState> paths_;
  // Paths waiting for a child to be linked, and links waiting for a parent to
  // join their plane, by WaitKey.
  TextMap<std::vector<PathState*>> path_waits_;
  TextMap<std::vector<size_t>> place_waits_;
  std::deque<size_t> ready_;
  std::unordered_set<LinkKey, LinkKeyHash> made_;
  // The dictionaries that entries were made of: a set, and not the count of
  // references, since a file that made one dictionary two entries would have
  // them differ only by their place, and the loader refuses that whatever
  // the reader shares. Entries are few beside values.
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
  // An entry costs its record, its slot in the list of entries and its
  // properties dictionary.
  if (!Visit(static_cast<uint64_t>(count)) ||
      !Charge(HeapBlockCost(sizeof(Entry)) + SlotCost<std::unique_ptr<Entry>>() +
              (parent ? DictionaryCost(static_cast<uint64_t>(count)) : 0))) {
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
  if (!Charge(TextCost(entry->name.size()) + TextCost(entry->location.size()))) return false;
  entry->id = kFirstEntryID + entry->index;
  if (parent) {
    // Its place in the IOService plane, and the link to its parent there.
    if (!Charge(SlotCost<std::pair<int, PlaneLink>>()) ||
        !ChargeLink(entry->name, entry->has_location ? &entry->location : nullptr)) {
      return false;
    }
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
    CFTypeRef property = PropertyValue(items.values[i], 0, Place{entry, key});
    if (!property) return false;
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
    if (!Visit(static_cast<uint64_t>(count)) ||
        !Charge(static_cast<uint64_t>(count) * (SlotCost<Work>() + NodeCost<CFTypeRef>()))) {
      return false;
    }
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
    if (!Visit(static_cast<uint64_t>(count))) return false;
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
      return Fail("wrong types: " + Where(entry) + ": " + std::string(NameOf(key)) +
                  " is not an integer");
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
  if (!Visit(items.keys.size())) return false;
  // Records are made in plane order, so that each goes at the end.
  std::vector<std::pair<int, size_t>> order;  // plane, item
  std::vector<std::string> plane_names(items.keys.size());
  for (size_t i = 0; i < items.keys.size(); ++i) {
    if (!NameText(
            items.keys[i], [&] { return Where(entry); }, "a plane name", &plane_names[i]))
      return false;
    const int plane = AddPlane(plane_names[i]);
    if (plane < 0) return false;
    order.emplace_back(plane, i);
  }
  std::sort(order.begin(), order.end());
  if (!Charge(order.size() * SlotCost<std::pair<int, PlaneLink>>())) return false;
  for (const auto& [plane, i] : order) {
    // Only faults need it, and a path costs a walk to the root.
    auto where = [&, i = i] {
      return Where(entry) + ": plane " + CutMiddle(plane_names[i], kMaxNameInFault);
    };
    if (!IsDictionary(items.values[i])) {
      return Fail("wrong types: " + where() + " is not a dictionary");
    }
    CFDictionaryRef record = static_cast<CFDictionaryRef>(items.values[i]);
    if (!Visit(3)) return false;
    CFTypeRef name = Get(record, keys_.name);
    CFTypeRef location = Get(record, keys_.location);
    CFTypeRef parents = Get(record, keys_.parents);
    if ((name && !IsString(name)) || (location && !IsString(location))) {
      return Fail("wrong types: " + where() + ": its name and location must be strings");
    }
    PlaneLink& link = entry->Record(plane);
    if (name) {
      link.has_name = true;
      if (!NameText(name, where, "its name", &link.name)) return false;
    }
    if (location) {
      link.has_location = true;
      if (!NameText(location, where, "its location", &link.location)) return false;
    }
    if (!Charge(TextCost(link.name.size()) + TextCost(link.location.size()))) return false;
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
    CFArrayRef array = static_cast<CFArrayRef>(parents);
    const CFIndex count = CFArrayGetCount(array);
    if (!Visit(static_cast<uint64_t>(count)) ||
        !Charge(SlotCost<PendingLink>() + static_cast<uint64_t>(count) * SlotCost<PathState*>())) {
      return false;
    }
    PendingLink pending{entry, plane, {}};
    for (CFIndex k = 0; k < count; ++k) {
      CFTypeRef path = CFArrayGetValueAtIndex(array, k);
      if (!IsString(path)) {
        return Fail("wrong types: " + where() + ": IORegistryEntryParents holds a non-string");
      }
      std::string text;
      if (!NameText(path, where, "IORegistryEntryParents", &text)) return false;
      // A path named again is the same path, held and walked once.
      auto known = paths_.find(text);
      if (known == paths_.end()) {
        if (!Charge(NodeCost<std::pair<const std::string, PathState>>() +
                    TextCost(text.size()))) {
          return false;
        }
        known = paths_.try_emplace(std::move(text)).first;
        known->second.text = known->first;
      }
      pending.parents.push_back(&known->second);
    }
    links_.push_back(std::move(pending));
  }
  return true;
}

template <typename Waiter>
bool Loader::Await(TextMap<std::vector<Waiter>>* waits, std::string key, Waiter waiter) {
  auto found = waits->find(key);
  if (found == waits->end()) {
    if (!Charge(NodeCost<std::pair<const std::string, std::vector<Waiter>>>() +
                TextCost(key.size()))) {
      return false;
    }
    found = waits->try_emplace(std::move(key)).first;
  }
  if (!Charge(SlotCost<Waiter>())) return false;
  found->second.push_back(waiter);
  return true;
}

template <typename Waiter>
std::vector<Waiter> Loader::Wake(TextMap<std::vector<Waiter>>* waits, const std::string& key) {
  auto found = waits->find(key);
  if (found == waits->end()) return {};
  std::vector<Waiter> woken = std::move(found->second);
  waits->erase(found);
  return woken;
}

// Walks a path on from where it stopped: to its end, where the links waiting
// for it go on, or to the next child it lacks, which it then waits for.
bool Loader::Advance(PathState* path) {
  if (path->stage == PathState::Stage::kNew && !registry_->StartWalk(path->text, &path->walk)) {
    path->stage = PathState::Stage::kBad;
    return true;
  }
  Registry::Component missing;
  if (registry_->WalkOn(path->text, &path->walk, &missing)) {
    path->stage = PathState::Stage::kFound;
    ready_.insert(ready_.end(), path->links.begin(), path->links.end());
    path->links = std::vector<size_t>();
    return true;
  }
  path->stage = PathState::Stage::kWaiting;
  return Await(&path_waits_,
               WaitKey(*path->walk.at, path->walk.plane, missing.name,
                       missing.has_location ? &missing.location : nullptr),
               path);
}

// Makes a link's parents in turn, until one waits: for its path to lead to an
// entry, or for that entry to join the link's plane.
bool Loader::GoOn(size_t number) {
  PendingLink& link = links_[number];
  for (; link.next < link.parents.size(); ++link.next) {
    PathState* path = link.parents[link.next];
    if (path->stage == PathState::Stage::kNew && !Advance(path)) return false;
    if (path->stage == PathState::Stage::kBad) return true;  // reported at the end
    if (path->stage == PathState::Stage::kWaiting) {
      if (!Charge(SlotCost<size_t>())) return false;
      path->links.push_back(number);
      return true;
    }
    Entry* parent = path->walk.at;
    if (!parent->IsIn(link.plane)) {
      return Await(&place_waits_, WaitKey(*parent, link.plane), number);
    }
    if (!MakeLink(parent, link.entry, link.plane)) return false;
  }
  return true;
}

// Links child under parent once, however often the file names the link, and
// wakes what waited for it.
bool Loader::MakeLink(Entry* parent, Entry* child, int plane) {
  // The IOService parent that holds the entry among its children came first.
  if (plane == kServicePlane && child->In(plane)->parents.front() == parent) return true;
  const LinkKey key{child->index, parent->index, plane};
  if (made_.contains(key)) return true;
  const std::string& name = registry_->NameIn(*child, plane);
  const std::string* location = registry_->LocationIn(*child, plane);
  if (!Charge(NodeCost<LinkKey>()) || !ChargeLink(name, location)) return false;
  made_.insert(key);
  registry_->Link(parent, child, plane);
  for (size_t woken : Wake(&place_waits_, WaitKey(*child, plane))) ready_.push_back(woken);
  std::vector<PathState*> paths = Wake(&path_waits_, WaitKey(*parent, plane, name));
  if (location) {
    const std::string_view at = *location;
    std::vector<PathState*> located = Wake(&path_waits_, WaitKey(*parent, plane, name, &at));
    paths.insert(paths.end(), located.begin(), located.end());
  }
  for (PathState* path : paths) {
    if (!Advance(path)) return false;
  }
  return true;
}

// Links entries into other planes. Each parent path is walked once, stopping
// at a child not linked yet and going on when it is; each link waits for its
// path or for its parent to join its plane, and is woken by what it waits for,
// so the order of the file costs no repeated passes. Cycles are looked for
// once, after every link is made.
bool Loader::ResolveLinks() {
  for (size_t i = 0; i < links_.size(); ++i) ready_.push_back(i);
  while (!ready_.empty()) {
    const size_t number = ready_.front();
    ready_.pop_front();
    if (!GoOn(number)) return false;
  }
  if (std::vector<Registry::CycleLink> cycle = registry_->FindCycle(); !cycle.empty()) {
    return FailCycle(cycle);
  }
  for (const PendingLink& link : links_) {
    if (link.next < link.parents.size()) {
      return Fail("wrong shape: " + Where(link.entry) + ": no parent " +
                  CutMiddle(link.parents[link.next]->text, kMaxNameInFault) + " in plane " +
                  CutMiddle(registry_->planes()[link.plane], kMaxNameInFault));
    }
  }
  return true;
}

// Names the first link of the file that lies on the cycle (the IOService
// links of IORegistryEntryChildren make none of their own).
bool Loader::FailCycle(const std::vector<Registry::CycleLink>& cycle) {
  std::unordered_set<LinkKey, LinkKeyHash> on_cycle;
  for (const Registry::CycleLink& link : cycle) {
    on_cycle.insert({link.child->index, link.parent->index, link.plane});
  }
  for (const PendingLink& link : links_) {
    for (size_t k = 0; k < link.next; ++k) {
      if (on_cycle.contains({link.entry->index, link.parents[k]->walk.at->index, link.plane})) {
        return Fail("wrong shape: " + Where(link.entry) + ": its parent " +
                    CutMiddle(link.parents[k]->text, kMaxNameInFault) + " in plane " +
                    CutMiddle(registry_->planes()[link.plane], kMaxNameInFault) +
                    " makes a cycle");
      }
    }
  }
  return Fail("wrong shape: the links in plane " +
              CutMiddle(registry_->planes()[cycle.front().plane], kMaxNameInFault) +
              " make a cycle");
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
  uint64_t cost = DictionaryCost(registry_->planes().size());
  for (const std::string& plane : registry_->planes()) cost += StringCost(plane);
  if (!Charge(cost)) return false;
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
// numbers of that width. `depth` containers hold it; a container past
// kMaxValueDepth is refused. The value is walked as the tree it is. Core
// Foundation answers a failed allocation with NULL.
CFTypeRef Loader::PropertyValue(CFTypeRef value, int depth, const Place& place) {
  if (!Visit(1)) return nullptr;
  const bool is_array = IsArray(value);
  if (!is_array && !IsDictionary(value)) return CFRetain(value);
  if (depth >= kMaxValueDepth) return FailValue(place, "nested too deeply");
  if (!is_array && Get(static_cast<CFDictionaryRef>(value), keys_.number_bits)) {
    return SizedNumber(static_cast<CFDictionaryRef>(value), place);
  }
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
    CFTypeRef part = PropertyValue(element, depth + 1, place);
    if (!part) return nullptr;
    parts.Add(part);
    changed = changed || part != element;
  }
  if (!changed) return CFRetain(value);
  CFTypeRef made = nullptr;
  if (is_array) {
    if (!Charge(ArrayCost(values.size()))) return nullptr;
    made = CFArrayCreate(kCFAllocatorDefault, parts.data(), parts.size(), &kCFTypeArrayCallBacks);
  } else {
    if (!Charge(DictionaryCost(values.size()))) return nullptr;
    made = CFDictionaryCreate(kCFAllocatorDefault, keys.data(), parts.data(), parts.size(),
                              &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  }
  if (!made) Fail(kOutOfMemory);
  return made;
}

CFTypeRef Loader::SizedNumber(CFDictionaryRef dict, const Place& place) {
  CFTypeRef bits = Get(dict, keys_.number_bits);
  CFTypeRef value = Get(dict, keys_.number_value);
  int64_t width = 0;
  if (!IsInteger(bits) ||
      !CFNumberGetValue(static_cast<CFNumberRef>(bits), kCFNumberSInt64Type, &width) ||
      (width != 32 && width != 64) || !IsInteger(value) || CFDictionaryGetCount(dict) != 2) {
    return FailValue(place,
                     "a sized number needs IONumberBits 32 or 64 and an integer "
                     "IONumberValue, and nothing else");
  }
  if (!Charge(NumberCost())) return nullptr;
  CFTypeRef number = NewNumber(Low64Of(value), static_cast<int>(width));
  if (!number) Fail(kOutOfMemory);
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
    Loader loader(registry.get(), &held, text.size());
    loaded = loader.Load(top);
    if (!loaded) *fault = loader.fault();
  }
  CFRelease(top);
  if (!loaded) return nullptr;
  registry->set_held_bytes(held.used());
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
