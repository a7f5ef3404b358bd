// Builds the in-memory registry from a property list read with libplist.
#include "registry_file.h"

#include <errno.h>
#include <fcntl.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

#include "one_line_text.h"

namespace iokit {
namespace {

using platform_text::IsValidUtf8;

constexpr int kMaxValueDepth = 128;
// libplist parses and frees containers by recursion, so text nested deeper than
// any registry is refused before it reaches the parser.
constexpr int kMaxNesting = 1024;
constexpr uint64_t kFirstEntryID = 0x100000100ull;
// Real dumps are a few MB with tens of thousands of values; these bounds keep a
// hostile file from blocking the program or filling its memory. A value that a
// binary file shares counts at every place it appears (the tree holds copies).
constexpr uint64_t kMaxValues = 1000000;
// What libplist's tree takes per value on i386 at most, measured: 40 to 70
// bytes for arrays and numbers, 140 for small dictionaries (key copies and
// tables), with room to spare.
constexpr uint64_t kPlistBytesPerValue = 192;
// The fault of a load that ran out of memory.
constexpr char kOutOfMemory[] = "out of memory";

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
  CFTypeRef NewValueOf(plist_t node, int depth, std::string* error);
  CFTypeRef NewDictionaryValue(plist_t node, int depth, std::string* error);

  std::string Where(const Entry* entry) const {
    std::string path;
    bool in_plane = registry_->PathOf(*entry, kServicePlane, &path);
    return std::string("entry ").append(in_plane ? path : "?");
  }
  // The text of a name, class, location or path; false when it holds a zero
  // character, which the I/O Kit API's C strings cannot carry.
  static bool NameText(plist_t node, std::string* text) {
    *text = StringOf(node);
    return text->find('\0') == std::string::npos;
  }
  bool ZeroIn(const std::string& where, const char* what) {
    return Fail("wrong types: " + where + ": " + what + " holds the character U+0000");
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
  if (!registry_->root()->properties) return Fail(kOutOfMemory);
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
    std::string text;
    if (!NameText(class_name, &text)) return ZeroIn(where_new(), "IOObjectClass");
    entry->class_id = registry_->classes().Intern(text);
    // A hint to the superclass of a class that the file does not declare.
    plist_t category = plist_dict_get_item(work.dict, "IOMatchCategory");
    if (IsType(category, PLIST_STRING)) {
      registry_->classes().NoteMatchCategory(entry->class_id,
                                             StringOf(category));
    }
  }
  if (name) {
    if (!NameText(name, &entry->name)) return ZeroIn(where_new(), "IORegistryEntryName");
  } else if (parent) {
    entry->name = registry_->classes().Name(entry->class_id);
  }
  if (location) {
    if (!NameText(location, &entry->location)) {
      return ZeroIn(where_new(), "IORegistryEntryLocation");
    }
    entry->has_location = true;
  }
  entry->id = kFirstEntryID + entry->index;
  if (parent) {
    registry_->Link(parent, entry, kServicePlane);
    entry->properties = CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
        &kCFTypeDictionaryValueCallBacks);
    if (!entry->properties) return Fail(kOutOfMemory);
  }

  std::vector<Work> children;
  bool ok = ForEachItem(work.dict, [&](const char* key, plist_t value) {
    if (IsObjectKey(key)) return ReadObjectKey(entry, key, value, &children);
    std::string error;
    CFTypeRef property = NewValue(value, 0, &error);
    if (!property && error == kOutOfMemory) return Fail(error);
    if (!property) {
      return Fail("wrong types: " + Where(entry) + ": property \"" + key +
                  "\": " + error);
    }
    CFStringRef cf_key = CFStringFromText(key);
    if (!cf_key) {
      CFRelease(property);
      if (IsValidUtf8(key)) return Fail(kOutOfMemory);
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
      std::string superclass;
      if (!NameText(item, &superclass)) return ZeroIn(Where(entry), "IOObjectSuperclasses");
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
      if (!NameText(name, &link.name)) return ZeroIn(where, "its name");
    }
    if (location) {
      link.has_location = true;
      if (!NameText(location, &link.location)) return ZeroIn(where, "its location");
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
      std::string text;
      if (!NameText(path, &text)) return ZeroIn(where, "IORegistryEntryParents");
      pending.parent_paths.push_back(std::move(text));
    }
    links_.push_back(std::move(pending));
    return true;
  });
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
                    link.parent_paths[link.next] + " in plane " + registry_->planes()[link.plane] +
                    " makes a cycle");
      }
      wake(link.entry, link.plane, kInPlane);
      wake(parent, link.plane, registry_->NameIn(*link.entry, link.plane));
    }
  }
  for (const PendingLink& link : links_) {
    if (link.next < link.parent_paths.size()) {
      return Fail("wrong shape: " + Where(link.entry) + ": no parent " +
                  link.parent_paths[link.next] + " in plane " +
                  registry_->planes()[link.plane]);
    }
  }
  links_.clear();
  return true;
}

// Adds the planes that the root's "IORegistryPlanes" names, then rewrites it
// to name every plane, as a Mac's root does.
bool Loader::FinishRoot() {
  Entry* root = registry_->root();
  CFStringRef key = CFStringFromText("IORegistryPlanes");
  if (!key) return Fail(kOutOfMemory);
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
  if (!planes) {
    CFRelease(key);
    return Fail(kOutOfMemory);
  }
  for (const std::string& plane : registry_->planes()) {
    CFStringRef text = CFStringFromText(plane);
    if (!text) {
      CFRelease(planes);
      CFRelease(key);
      if (IsValidUtf8(plane)) return Fail(kOutOfMemory);
      return Fail("wrong types: the plane name " + plane + " is not valid UTF-8");
    }
    CFDictionarySetValue(planes, text, text);
    CFRelease(text);
  }
  CFDictionaryRef frozen = CFDictionaryCreateCopy(kCFAllocatorDefault, planes);
  CFDictionarySetValue(root->properties, key, frozen);
  CFRelease(frozen);
  CFRelease(planes);
  CFRelease(key);
  return true;
}

// Core Foundation answers a failed allocation with NULL, which is all that a
// NULL without a reason can mean.
CFTypeRef Loader::NewValue(plist_t node, int depth, std::string* error) {
  CFTypeRef value = NewValueOf(node, depth, error);
  if (!value && error->empty()) *error = kOutOfMemory;
  return value;
}

CFTypeRef Loader::NewValueOf(plist_t node, int depth, std::string* error) {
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
      std::string_view view(text ? text : "", length);
      CFStringRef string = CFStringFromText(view);
      if (!string && !IsValidUtf8(view)) *error = "a string is not valid UTF-8";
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
      *error = IsValidUtf8(key) ? kOutOfMemory : "a key is not valid UTF-8";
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

std::string NestedTooDeeply(const std::string& where) {
  return "wrong shape: " + where + "nested more than " + std::to_string(kMaxNesting) + " deep";
}

std::string TooManyValues() {
  return "too large: more than " + std::to_string(kMaxValues) +
         " values (a shared value counts wherever it appears)";
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// True for a whole number in the signed 64-bit range, in decimal or 0x
// hexadecimal with an optional sign.
bool IsInteger64(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  uint64_t base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX};
  uint64_t magnitude = 0;
  for (char c : text) {
    char lower = static_cast<char>(c | 0x20);
    uint64_t digit = c >= '0' && c <= '9'           ? c - '0'
                     : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                    : base;
    if (digit >= base || magnitude > (limit - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  return !text.empty();
}

// What libplist would take badly from XML text: nesting deep enough to exhaust
// its recursion, more elements than kMaxValues, and integers that it clamps or
// cuts short without a word.
bool CheckXml(std::string_view text, uint64_t* values, std::string* fault) {
  // Comments, character data and declarations hold no elements.
  static constexpr std::pair<std::string_view, std::string_view> kSkipped[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
  auto line = [&](size_t at) {
    return "line " + std::to_string(1 + std::count(text.begin(), text.begin() + at, '\n')) + ": ";
  };
  int depth = 0;
  uint64_t elements = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::string_view tag = text.substr(at);
    auto skipped = std::find_if(std::begin(kSkipped), std::end(kSkipped),
                                [&](const auto& skip) { return tag.starts_with(skip.first); });
    size_t close =
        skipped != std::end(kSkipped) ? text.find(skipped->second, at + 2) : text.find('>', at);
    if (close == std::string_view::npos) break;
    if (skipped == std::end(kSkipped)) {
      bool ends = text[at + 1] == '/', empty = text[close - 1] == '/';
      if (ends) {
        depth = std::max(0, depth - 1);
      } else if (++elements > kMaxValues) {
        *fault = TooManyValues();
        return false;
      } else if (!empty && ++depth > kMaxNesting) {
        *fault = NestedTooDeeply(line(at));
        return false;
      }
      std::string_view name = tag.substr(1, tag.find_first_of(" \t\r\n/>", 1) - 1);
      if (!ends && name == "integer") {
        std::string_view content =
            empty ? std::string_view()
                  : Trimmed(text.substr(close + 1, text.find('<', close) - close - 1));
        if (!IsInteger64(content)) {
          *fault = "wrong types: " + line(at) + "\"" + std::string(content.substr(0, 40)) +
                   "\" is not a 64-bit integer";
          return false;
        }
      }
    }
    at = close;
  }
  *values = elements;
  return true;
}

// Walks a binary property list's objects from the top without recursion, each
// object once, and refuses what libplist would take badly: a malformed object
// table, an object that holds itself, nesting past kMaxNesting, more than
// kMaxValues values once shared objects count at every place they appear
// (libplist copies them there), and a dictionary key holding a zero
// character, which libplist's key accessor aborts on.
bool CheckBinary(std::string_view data, uint64_t* expanded, std::string* fault) {
  constexpr size_t kTrailerSize = 32;
  auto malformed = [&](const char* what) {
    *fault = std::string("not a property list: ") + what;
    return false;
  };
  if (data.size() < 8 + kTrailerSize) return malformed("too short");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  auto number_at = [&](uint64_t at, size_t width) {
    uint64_t value = 0;
    for (size_t k = 0; k < width; ++k) value = value << 8 | bytes[at + k];
    return value;
  };
  const size_t trailer = data.size() - kTrailerSize;
  const size_t offset_size = bytes[trailer + 6], ref_size = bytes[trailer + 7];
  const uint64_t count = number_at(trailer + 8, 8), top = number_at(trailer + 16, 8);
  const uint64_t table = number_at(trailer + 24, 8);
  if (offset_size == 0 || offset_size > 8 || ref_size == 0 || ref_size > 8 || table < 8 ||
      table > trailer || count > (trailer - table) / offset_size || top >= count) {
    return malformed("its trailer is wrong");
  }
  // Every object adds a value at least; writers keep no unreachable ones.
  if (count > kMaxValues) {
    *fault = TooManyValues();
    return false;
  }
  struct Object {
    uint64_t at;        // the marker byte
    uint64_t first;     // the first reference or character
    uint64_t size;      // references, or characters of a string
    unsigned kind;      // the marker's high nibble
  };
  // Reads an object's marker and size: arrays and sets list references,
  // dictionaries list keys then values, strings hold characters.
  auto read = [&](uint64_t object, Object* out) {
    uint64_t at = number_at(table + object * offset_size, offset_size);
    if (at < 8 || at >= table) return false;
    const unsigned kind = bytes[at] >> 4;
    uint64_t size = bytes[at] & 0xF;
    uint64_t first = at + 1;
    const bool sized = kind == 0x5 || kind == 0x6 || (kind >= 0xA && kind <= 0xD);
    if (!sized) size = 0;
    if (sized && size == 0xF) {  // the size follows as an integer object
      if (first >= table || bytes[first] >> 4 != 1 || (bytes[first] & 0xF) > 3) return false;
      size_t width = size_t{1} << (bytes[first] & 0xF);
      if (first + 1 + width > table) return false;
      size = number_at(first + 1, width);
      first += 1 + width;
    }
    const uint64_t unit = kind == 0x5 ? 1 : kind == 0x6 ? 2 : ref_size;
    if (kind == 0xD) {
      if (size > (table - first) / unit / 2) return false;
      size *= 2;
    } else if (size > (table - first) / unit) {
      return false;
    }
    *out = {at, first, size, kind};
    return true;
  };
  // A key holding a zero character (ASCII or UTF-16) is refused.
  auto zero_in_key = [&](const Object& key) {
    if (key.kind != 0x5 && key.kind != 0x6) return false;
    const uint64_t unit = key.kind == 0x5 ? 1 : 2;
    for (uint64_t k = 0; k < key.size; ++k) {
      if (number_at(key.first + k * unit, unit) == 0) return true;
    }
    return false;
  };
  struct Frame {
    uint64_t object;
    Object body;
    uint64_t next = 0;
    int deepest = 0;
    uint64_t values = 1;  // the object itself and what it holds, expanded
  };
  constexpr int kOpen = -1;
  std::vector<int> depth(count, 0);  // 0: not seen, kOpen: on the stack, else levels
  std::vector<uint64_t> values(count, 0);
  std::vector<bool> key_checked(count, false);
  auto too_many = [&] {
    *fault = TooManyValues();
    return false;
  };
  std::vector<Frame> stack;
  auto push = [&](uint64_t object) {
    Frame frame{object, {}};
    if (!read(object, &frame.body)) return false;
    if (frame.body.kind < 0xA) frame.body.size = 0;  // holds no references
    depth[object] = kOpen;
    stack.push_back(frame);
    return true;
  };
  if (!push(top)) return malformed("an object lies outside its table");
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.body.size) {
      int levels = depth[frame.object] = frame.deepest + 1;
      uint64_t total = values[frame.object] = frame.values;
      stack.pop_back();
      if (stack.empty()) *expanded = total;
      if (!stack.empty()) {
        Frame& parent = stack.back();
        parent.deepest = std::max(parent.deepest, levels);
        parent.values += total;
        if (parent.values > kMaxValues) return too_many();
      }
      continue;
    }
    const bool is_key = frame.body.kind == 0xD && frame.next < frame.body.size / 2;
    uint64_t child = number_at(frame.body.first + frame.next++ * ref_size, ref_size);
    if (child >= count) return malformed("a reference lies outside its table");
    if (depth[child] == kOpen) return malformed("an object holds itself");
    if (is_key && !key_checked[child]) {
      Object key;
      if (!read(child, &key)) return malformed("an object lies outside its table");
      if (zero_in_key(key)) {
        *fault = "wrong types: a dictionary key holds the character U+0000";
        return false;
      }
      key_checked[child] = true;
    }
    if (depth[child] > 0) {
      frame.deepest = std::max(frame.deepest, depth[child]);
      // No sum passes 2 * kMaxValues: every addend is at most kMaxValues.
      frame.values += values[child];
      if (frame.values > kMaxValues) return too_many();
    } else if (stack.size() == kMaxNesting) {
      *fault = NestedTooDeeply("");
      return false;
    } else if (!push(child)) {
      return malformed("an object lies outside its table");
    }
  }
  return true;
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
  bool binary = text.starts_with("bplist");
  uint64_t values = 0;
  if (!(binary ? CheckBinary(text, &values, fault) : CheckXml(text, &values, fault))) {
    return nullptr;
  }
  // libplist does not survive a failed allocation: it is only given a file
  // when the memory its tree needs could be had now.
  if (void* room = malloc(kPlistBytesPerValue * values + text.size())) {
    free(room);
  } else {
    *fault = kOutOfMemory;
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

std::unique_ptr<Registry> ParseRegistry(std::string_view text,
                                        std::string* fault) {
  return Guarded(fault, [&] { return Parse(text, fault); });
}

std::unique_ptr<Registry> ReadRegistryFile(const std::string& path,
                                           std::string* fault) {
  return Guarded(fault, [&]() -> std::unique_ptr<Registry> {
    std::string text;
    if (!ReadBounded(path, &text, fault)) return nullptr;
    return Parse(text, fault);
  });
}

}  // namespace iokit
