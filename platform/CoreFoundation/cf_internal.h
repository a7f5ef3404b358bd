// Shared internals of the Core Foundation library: the built-in type IDs,
// object construction for C++ payloads, and the string helpers the other types
// use.
#ifndef COREFOUNDATION_CF_INTERNAL_H_
#define COREFOUNDATION_CF_INTERNAL_H_

#include <CoreFoundation/CFRuntime.h>
#include <CoreFoundation/CoreFoundation.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace cf_internal {

// Built-in types have fixed IDs so that static constants can carry them before
// any code runs; registered types follow.
enum BuiltinTypeID : CFTypeID {
  kNullTypeID = 1,
  kBooleanTypeID,
  kNumberTypeID,
  kStringTypeID,
  kDataTypeID,
  kDateTypeID,
  kTimeZoneTypeID,
  kURLTypeID,
  kArrayTypeID,
  kDictionaryTypeID,
  kSetTypeID,
  kBagTypeID,
  kUUIDTypeID,
  kCharacterSetTypeID,
  kBundleTypeID,
  kAttributedStringTypeID,
  kErrorTypeID,
  kRunLoopTypeID,
  kFirstRegisteredTypeID
};

// _cfinfo layout: the low 30 bits hold the retain count.
constexpr uint32_t kInfoImmortal = 1u << 31;  // retain and release do nothing
constexpr uint32_t kInfoUncounted =
    1u << 30;  // owned by the runtime, not in live counts
constexpr uint32_t kInfoCountMask = kInfoUncounted - 1;

// Header of a statically allocated constant.
constexpr CFRuntimeBase StaticHeader(CFTypeID type_id) {
  return CFRuntimeBase{type_id, kInfoImmortal | kInfoUncounted};
}

// The runtime class of every built-in type, defined beside its type.
extern const CFRuntimeClass kNullClass, kBooleanClass, kNumberClass,
    kStringClass, kDataClass, kDateClass, kTimeZoneClass, kURLClass,
    kArrayClass, kDictionaryClass, kSetClass, kBagClass, kUUIDClass,
    kCharacterSetClass, kBundleClass, kAttributedStringClass, kErrorClass,
    kRunLoopClass;

// True when cf is a live object of the type.
inline bool IsType(CFTypeRef cf, CFTypeID type_id) {
  return cf != nullptr &&
         static_cast<const CFRuntimeBase *>(cf)->_cfisa == type_id;
}

// Turns a new object into a constant: never freed, not in live counts.
void MakeImmortal(CFTypeRef cf);
// Takes a new object out of the live counts while keeping its retain count.
void MakeUncounted(CFTypeRef cf);

// Makes an object whose struct T starts with a CFRuntimeBase `base` and may
// hold C++ members; its class's finalize must call Destroy<T>. Returns NULL on
// failure.
template <typename T, typename... Args>
T *NewObject(CFTypeID type_id, Args &&...args) {
  void *memory = const_cast<void *>(_CFRuntimeCreateInstance(
      nullptr, type_id, static_cast<CFIndex>(sizeof(T) - sizeof(CFRuntimeBase)),
      nullptr));
  if (memory == nullptr) return nullptr;
  CFRuntimeBase header = *static_cast<CFRuntimeBase *>(memory);
  T *object = new (memory) T(std::forward<Args>(args)...);
  object->base = header;
  return object;
}

template <typename T>
void Destroy(CFTypeRef cf) {
  static_cast<T *>(const_cast<void *>(cf))->~T();
}

template <typename T>
const T *As(CFTypeRef cf, CFTypeID type_id) {
  return IsType(cf, type_id) ? static_cast<const T *>(cf) : nullptr;
}
template <typename T>
T *AsMutable(CFTypeRef cf, CFTypeID type_id) {
  return IsType(cf, type_id) ? static_cast<T *>(const_cast<void *>(cf))
                             : nullptr;
}

// A hash of raw bytes under the process's random key, for the types that hash
// their contents: keys from a file cannot be made to share a hash.
CFHashCode HashBytes(const void *bytes, size_t length);

// What making each immutable built-in value takes from the heap, defined
// beside its type (see _CFRuntimeHeapCost).
uint64_t StringHeapCost(uint64_t units, uint64_t utf8_bytes);
uint64_t DataHeapCost(uint64_t bytes);
uint64_t NumberHeapCost();
uint64_t DateHeapCost();
uint64_t ArrayHeapCost(uint64_t count);
uint64_t DictionaryHeapCost(uint64_t pairs);

// Strings as the other types need them.
CFStringRef CreateStringFromUTF8(std::string_view utf8);  // NULL if not UTF-8
CFStringRef CreateStringFromUTF16(std::u16string text);
std::string StringToUTF8(
    CFStringRef string);  // "" for NULL; U+FFFD for a lone surrogate
const std::u16string *StringChars(CFStringRef string);  // NULL if not a string

}  // namespace cf_internal

#endif  // COREFOUNDATION_CF_INTERNAL_H_
