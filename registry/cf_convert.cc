// Converts Core Foundation property trees into the framework's values, one
// value at a time, recursing through arrays and dictionaries.
#include "registry/cf_convert.h"

#include <CoreServices/CoreServices.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "registry/cf_wrapper.h"
#include "registry/host_exception.h"
#include "registry/host_string.h"

DornObject LastDictionary = nullptr;
void *LastDictionarySetter = nullptr;

namespace {

constexpr char kDictionarySetterDeclaration[] = "Value(key As Variant, Assigns _value As Variant)";
constexpr char kDateConstructorDeclaration[] =
    "Year as Integer, Month as Integer = 1, Day as Integer = 1, hour as Integer = 0, "
    "minute as Integer = 0, second as Integer = 0";
constexpr const char *kDateFields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};

constexpr int32_t kObjectArrayElementType = 4;
// From this host version on, array elements go through the host's set proc.
constexpr double kArrayProcsHostVersion = 2016.0;
// Older hosts publish an object array's element store at this byte.
constexpr size_t kElementStoreOffset = 28;
// The longest name an HFSUniStr255 holds, in UTF-16 units.
constexpr CFIndex kMaxNameUnits = 255;

typedef void (*DictionarySetter)(DornObject dictionary, DornObject key, DornObject value);
typedef void (*DateConstructor)(DornObject date, int32_t year, int32_t month, int32_t day,
                                int32_t hour, int32_t minute, int32_t second);

static_assert(sizeof(SInt32) == 4 && sizeof(long) == 4,
              "kCFNumberLongType reads a 32-bit integer on this target");

// Owners of one reference each, so that every exit path gives it back.
struct CFReleaser {
  void operator()(const void *ref) const { CFRelease(ref); }
};
using CFHolder = std::unique_ptr<const void, CFReleaser>;

// The collections being converted, outermost first. A collection that meets
// itself again, or one nested beyond the limit, converts to nil instead of
// recursing without end. One thread converts at a time (main thread only).
const void *g_open_collections[kMaxCollectionNesting];
int g_open_count = 0;

class NestingGuard {
 public:
  explicit NestingGuard(const void *collection) {
    if (g_open_count >= kMaxCollectionNesting) return;
    for (int i = 0; i < g_open_count; ++i) {
      if (g_open_collections[i] == collection) return;
    }
    g_open_collections[g_open_count++] = collection;
    entered_ = true;
  }
  ~NestingGuard() {
    if (entered_) --g_open_count;
  }
  NestingGuard(const NestingGuard &) = delete;
  NestingGuard &operator=(const NestingGuard &) = delete;

  bool entered() const { return entered_; }

 private:
  bool entered_ = false;
};

// Clears the setter cache when a fill ends, also when an exception unwinds it.
struct SetterCacheClearer {
  ~SetterCacheClearer() { LastDictionary = nullptr; }
};

// A string Variant holding `s` (taken over), or nil for a nil string.
DornObject StringAsVariant(DornString s) {
  ScopedDornString text(s);
  if (text.get() == nullptr) return nullptr;
  return DornNewVariantString(text.get());
}

// The FolderItem of an item that exists: from its parent folder and name, or
// from its FSSpec when that fails (a volume root has no parent).
DornObject FolderItemOfExistingItem(const FSRef &item) {
  FSCatalogInfo info;
  FSRef parent;
  if (FSGetCatalogInfo(&item, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent) == noErr) {
    if (info.nodeID == fsRtDirID) memset(&parent, 0, sizeof(parent));
    HFSUniStr255 name;
    const bool named =
        FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, &name, nullptr, nullptr) == noErr;
    const bool has_parent =
        FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr, nullptr) == noErr;
    if (named && has_parent) return DornFolderItemFromParentFSRef(&parent, &name);
  }
  FSSpec spec;
  if (FSGetCatalogInfo(&item, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr) != noErr) {
    return nullptr;
  }
  return DornFolderItemFromFSSpec(&spec);
}

// The FolderItem of an item that does not exist yet, in an existing folder:
// the folder plus the last path component in form D, at most 255 units.
DornObject FolderItemOfMissingItem(CFURLRef url) {
  CFHolder parent_url(CFURLCreateCopyDeletingLastPathComponent(nullptr, url));
  if (!parent_url) return nullptr;
  FSRef parent;
  if (!CFURLGetFSRef(static_cast<CFURLRef>(parent_url.get()), &parent)) return nullptr;
  CFHolder last(CFURLCopyLastPathComponent(url));
  if (!last) return nullptr;
  CFHolder normalized(CFStringCreateMutableCopy(nullptr, 0, static_cast<CFStringRef>(last.get())));
  if (normalized) {
    CFStringNormalize(static_cast<CFMutableStringRef>(const_cast<void *>(normalized.get())),
                      kCFStringNormalizationFormD);
  }
  CFStringRef text = static_cast<CFStringRef>(normalized ? normalized.get() : last.get());

  HFSUniStr255 name;
  memset(&name, 0, sizeof(name));
  const CFIndex length = CFStringGetLength(text);
  CFIndex units = length < 0 ? 0 : (length > kMaxNameUnits ? kMaxNameUnits : length);
  CFStringGetCharacters(text, CFRangeMake(0, units), name.unicode);
  // A cut between the halves of a surrogate pair would leave a name that no
  // file system accepts; end before the pair instead.
  if (units < length && units > 0 && (name.unicode[units - 1] & 0xFC00) == 0xD800) {
    name.unicode[--units] = 0;
  }
  name.length = static_cast<UInt16>(units);
  return DornFolderItemFromParentFSRef(&parent, &name);
}

// A FolderItem for a URL that leads to the file system, else a string Variant
// of the absolute URL's text; nil when even that cannot be made.
DornObject URLAsVariant(CFURLRef url) {
  FSRef item;
  DornObject folder_item =
      CFURLGetFSRef(url, &item) ? FolderItemOfExistingItem(item) : FolderItemOfMissingItem(url);
  if (folder_item != nullptr) return folder_item;

  CFHolder absolute(CFURLCopyAbsoluteURL(url));
  if (!absolute) return nullptr;
  DornString text = CFString2DNString(CFURLGetString(static_cast<CFURLRef>(absolute.get())));
  absolute.reset();
  return StringAsVariant(text);
}

// Doubles for floating-point numbers, then 32-bit integers for numbers of at
// most 4 bytes, then 64-bit integers; nil beyond the 64-bit range.
DornObject NumberAsVariant(CFNumberRef number) {
  if (CFNumberIsFloatType(number)) {
    double value;
    if (CFNumberGetValue(number, kCFNumberDoubleType, &value)) {
      return DornNewVariantDouble(value);
    }
  }
  if (CFNumberGetByteSize(number) <= 4) {
    SInt32 value;
    if (CFNumberGetValue(number, kCFNumberLongType, &value)) {
      return DornNewVariantInteger(value);
    }
  }
  SInt64 value;
  if (!CFNumberGetValue(number, kCFNumberLongLongType, &value)) return nullptr;
  return DornNewVariantInt64(value);
}

}  // namespace

DornObject *ElementStore(DornObject array) {
  if (dnversion_dnversion >= kArrayProcsHostVersion) return nullptr;
  uint32_t word;
  memcpy(&word, reinterpret_cast<const char *>(array) + kElementStoreOffset, sizeof(word));
  return reinterpret_cast<DornObject *>(static_cast<uintptr_t>(word));
}

namespace {

// An object array of the converted elements, nil where an element converts to
// nil. An index beyond the host array's upper bound raises OutOfBoundsException
// and leaves that element out.
DornObject ArrayAsVariant(CFArrayRef array) {
  NestingGuard guard(array);
  if (!guard.entered()) return nullptr;
  const CFIndex count = CFArrayGetCount(array);
  ScopedDornObject result(DornCreateArray(kObjectArrayElementType, static_cast<int32_t>(count - 1)));
  if (!result) return nullptr;
  for (CFIndex i = 0; i < count; ++i) {
    ScopedDornObject element(GetCFTypeAsVariant(CFArrayGetValueAtIndex(array, i)));
    const int32_t upper_bound = DornGetArrayUBound(result.get());
    if (upper_bound < i) {
      RaiseOutOfBoundsException(i, 0, static_cast<int64_t>(upper_bound) + 1, "index", "");
      continue;
    }
    if (DornObject *store = ElementStore(result.get())) {
      // The slot takes over the converter's reference to the element.
      DornObject previous = store[i];
      store[i] = nullptr;
      if (previous != nullptr) DornUnlockObject(previous);
      store[i] = element.release();
    } else if (DornArraySetProc set = DornSetArrayValueObject(result.get())) {
      set(result.get(), element.get(), static_cast<int32_t>(i));
    }
  }
  return result.release();
}

// The second of a Gregorian date truncated toward zero (59.9 gives 59).
int32_t WholeSeconds(double second) {
  if (!(second >= 0 && second < 61)) return 0;
  return static_cast<int32_t>(second);
}

// A Date of the GMT calendar fields, set by the Date constructor method, else
// field by field through the properties.
DornObject DateAsVariant(CFDateRef date) {
  const CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(CFDateGetAbsoluteTime(date), nullptr);
  const int32_t fields[] = {static_cast<int32_t>(g.year), g.month, g.day, g.hour, g.minute,
                            WholeSeconds(g.second)};
  DornObject result = DornnewInstance("Date");
  if (result == nullptr) return nullptr;
  if (auto construct = reinterpret_cast<DateConstructor>(
          DornLoadObjectMethod(result, kDateConstructorDeclaration))) {
    construct(result, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
  } else {
    for (size_t i = 0; i < std::size(kDateFields); ++i) {
      DornSetPropValueInteger(result, kDateFields[i], fields[i]);
    }
  }
  return result;
}

}  // namespace

namespace {

// The type IDs the conversion tests for, in the order it tests them. A type's
// ID stays the same for the life of the process, so they are asked for once.
struct ConvertedTypeIDs {
  CFTypeID url = CFURLGetTypeID();
  CFTypeID boolean = CFBooleanGetTypeID();
  CFTypeID number = CFNumberGetTypeID();
  CFTypeID array = CFArrayGetTypeID();
  CFTypeID null = CFNullGetTypeID();
  CFTypeID dictionary = CFDictionaryGetTypeID();
  CFTypeID string = CFStringGetTypeID();
  CFTypeID data = CFDataGetTypeID();
  CFTypeID date = CFDateGetTypeID();
};

}  // namespace

DornObject GetCFTypeAsVariant(const void *ref) {
  if (ref == nullptr || ref == kCFNull) return nullptr;
  static const ConvertedTypeIDs ids;
  const CFTypeID type = CFGetTypeID(ref);
  if (type == ids.url) return URLAsVariant(static_cast<CFURLRef>(ref));
  if (type == ids.boolean) {
    return DornNewVariantBoolean(CFBooleanGetValue(static_cast<CFBooleanRef>(ref)) != 0);
  }
  if (type == ids.number) return NumberAsVariant(static_cast<CFNumberRef>(ref));
  if (type == ids.array) return ArrayAsVariant(static_cast<CFArrayRef>(ref));
  if (type == ids.null) return nullptr;
  if (type == ids.dictionary) return FillDictionary(static_cast<CFDictionaryRef>(ref));
  if (type == ids.string) {
    return StringAsVariant(CFString2DNString(static_cast<CFStringRef>(ref)));
  }
  if (type == ids.data) {
    CFDataRef data = static_cast<CFDataRef>(ref);
    return StringAsVariant(
        DornBuildUnicodeString(CFDataGetBytePtr(data), CFDataGetLength(data), kEncodingNone));
  }
  if (type == ids.date) return DateAsVariant(static_cast<CFDateRef>(ref));
  return GetCFTypeAsWrapper(ref);
}

void MyCFDictionaryApplierFunction(const void *key, const void *value, void *context) {
  if (key == nullptr || context == nullptr) return;
  // Both conversions come before the cache is read: a nested dictionary fill
  // clears it, and the setter is then looked up again for this Dictionary.
  ScopedDornObject converted_value(GetCFTypeAsVariant(value));
  ScopedDornObject converted_key(GetCFTypeAsVariant(key));
  DornObject dictionary = static_cast<DornObject>(context);
  if (dictionary != LastDictionary) {
    LastDictionary = dictionary;
    LastDictionarySetter = DornLoadObjectMethod(dictionary, kDictionarySetterDeclaration);
  }
  if (LastDictionarySetter != nullptr) {
    reinterpret_cast<DictionarySetter>(LastDictionarySetter)(dictionary, converted_key.get(),
                                                             converted_value.get());
  }
  // The key, then the value, are released as the holders go (reverse order).
}

DornObject FillDictionary(CFDictionaryRef dictionary) {
  NestingGuard guard(dictionary);
  if (!guard.entered()) return nullptr;
  ScopedDornObject result(DornnewInstance("Dictionary"));
  if (!result) return nullptr;
  SetterCacheClearer clear_when_done;
  // A setter cached outside a fill may belong to an object since freed whose
  // address the new Dictionary now has.
  LastDictionary = nullptr;
  CFDictionaryApplyFunction(dictionary, MyCFDictionaryApplierFunction, result.get());
  return result.release();
}
