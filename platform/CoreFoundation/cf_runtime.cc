// The object runtime: the class table, retain counts, live counts, the generic
// CFType functions, and the CFNull and CFBoolean singletons.
#include <CoreFoundation/CFTestHelper.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "cf_internal.h"
#include "keyed_hash.h"

// CFNull carries no value, and its one instance is g_null.
struct __CFNull {
  CFRuntimeBase base;
};

struct __CFBoolean {
  CFRuntimeBase base;
  bool value;
};

namespace cf_internal {
namespace {

// Caps the built-in and registered type IDs together, and registration fails once the cap is
// reached.
constexpr CFTypeID kMaxTypes = 1024;

// Registered types only ever get added, so readers need no lock.
std::atomic<const CFRuntimeClass *> g_classes[kMaxTypes] = {
    nullptr,
    &kNullClass,
    &kBooleanClass,
    &kNumberClass,
    &kStringClass,
    &kDataClass,
    &kDateClass,
    &kTimeZoneClass,
    &kURLClass,
    &kArrayClass,
    &kDictionaryClass,
    &kSetClass,
    &kBagClass,
    &kUUIDClass,
    &kCharacterSetClass,
    &kBundleClass,
    &kAttributedStringClass,
    &kErrorClass,
    &kRunLoopClass};
// The next ID to hand out; it changes only under g_register_mutex.
std::atomic<CFTypeID> g_type_count{kFirstRegisteredTypeID};
std::mutex g_register_mutex;

// Objects made and not yet freed, leaving out those marked uncounted.
std::atomic<CFIndex> g_live_objects{0};
// Objects that may still be made before creation fails; negative: no limit.
std::atomic<CFIndex> g_allocations_left{-1};

// IDs past the table, or never registered, give NULL.
const CFRuntimeClass *ClassOf(CFTypeID type_id) {
  return type_id < kMaxTypes
             ? g_classes[type_id].load(std::memory_order_acquire)
             : nullptr;
}

CFRuntimeBase *Header(CFTypeRef cf) {
  return static_cast<CFRuntimeBase *>(const_cast<void *>(cf));
}

uint32_t Info(CFTypeRef cf) {
  return __atomic_load_n(&Header(cf)->_cfinfo, __ATOMIC_ACQUIRE);
}

void Deallocate(CFTypeRef cf) {
  // finalize runs before free, so C++ members torn down by Destroy<T> still have their memory.
  const CFRuntimeClass *cls = ClassOf(CFGetTypeID(cf));
  if (cls != nullptr && cls->finalize != nullptr) cls->finalize(cf);
  // The flag is read before free, since the header goes away with the block.
  bool counted = (Info(cf) & kInfoUncounted) == 0;
  std::free(const_cast<void *>(cf));
  if (counted) g_live_objects.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

void MakeImmortal(CFTypeRef cf) {
  // Marking the object uncounted first takes it out of the live count. The immortal bit then turns
  // retain and release into no-ops.
  MakeUncounted(cf);
  __atomic_or_fetch(&Header(cf)->_cfinfo, kInfoImmortal, __ATOMIC_RELEASE);
}

void MakeUncounted(CFTypeRef cf) {
  uint32_t before =
      __atomic_fetch_or(&Header(cf)->_cfinfo, kInfoUncounted, __ATOMIC_ACQ_REL);
  // fetch_or returns the old bits, so only the call that actually sets the flag lowers the live
  // count. A repeat call leaves the count alone.
  if ((before & kInfoUncounted) == 0) {
    g_live_objects.fetch_sub(1, std::memory_order_relaxed);
  }
}

CFHashCode HashBytes(const void *bytes, size_t length) {
  return static_cast<CFHashCode>(platform_hash::KeyedHash(bytes, length));
}

namespace {

Boolean BooleanEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFBoolean *>(a)->value ==
         static_cast<const __CFBoolean *>(b)->value;
}

CFHashCode BooleanHash(CFTypeRef cf) {
  // Hashing to 1 or 0 agrees with BooleanEqual.
  return static_cast<const __CFBoolean *>(cf)->value ? 1 : 0;
}

}  // namespace

// With no equal or hash, CFNull compares by pointer and hashes by address in CFEqual and CFHash.
const CFRuntimeClass kNullClass = {0,       "CFNull", nullptr, nullptr,
                                   nullptr, nullptr,  nullptr};
const CFRuntimeClass kBooleanClass = {
    0, "CFBoolean", nullptr, nullptr, nullptr, BooleanEqual, BooleanHash};

}  // namespace cf_internal

using namespace cf_internal;

namespace {

// The static singletons are immortal and uncounted, so retain and release never change them and
// they never enter the live counts.
const __CFNull g_null = {StaticHeader(kNullTypeID)};
const __CFBoolean g_true = {StaticHeader(kBooleanTypeID), true};
const __CFBoolean g_false = {StaticHeader(kBooleanTypeID), false};

}  // namespace

extern "C" {

// Both allocators are NULL, and every allocator argument shown here is ignored.
const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = nullptr;
const CFNullRef kCFNull = &g_null;
const CFBooleanRef kCFBooleanTrue = &g_true;
const CFBooleanRef kCFBooleanFalse = &g_false;

CFTypeID _CFRuntimeRegisterClass(const CFRuntimeClass *cls) {
  if (cls == nullptr) return _kCFRuntimeNotATypeID;
  // The lock serializes registrations so two callers cannot claim the same ID. Readers do not take
  // it.
  std::lock_guard<std::mutex> lock(g_register_mutex);
  CFTypeID type_id = g_type_count.load(std::memory_order_relaxed);
  if (type_id >= kMaxTypes) return _kCFRuntimeNotATypeID;
  // The class is published before the count moves past its ID.
  g_classes[type_id].store(cls, std::memory_order_release);
  g_type_count.store(type_id + 1, std::memory_order_relaxed);
  return type_id;
}

CFTypeRef _CFRuntimeCreateInstance(CFAllocatorRef, CFTypeID typeID,
                                   CFIndex extraBytes, unsigned char *) {
  const CFRuntimeClass *cls = ClassOf(typeID);
  if (cls == nullptr || extraBytes < 0) return nullptr;
  // Takes one from the remaining allowance unless it is negative, which means no limit.
  // compare_exchange_weak reloads `left` on failure and retries. With a limit of 2, the first two
  // creations take it to 1 and then 0, and the third sees 0 and fails.
  CFIndex left = g_allocations_left.load(std::memory_order_relaxed);
  while (left >= 0 && !g_allocations_left.compare_exchange_weak(
                          left, left > 0 ? left - 1 : 0, std::memory_order_relaxed)) {
  }
  if (left == 0) return nullptr;
  // calloc zeroes the payload, and the header starts with retain count 1 and no flags.
  void *memory =
      std::calloc(1, sizeof(CFRuntimeBase) + static_cast<size_t>(extraBytes));
  if (memory == nullptr) return nullptr;
  CFRuntimeBase *header = static_cast<CFRuntimeBase *>(memory);
  header->_cfisa = typeID;
  header->_cfinfo = 1;
  g_live_objects.fetch_add(1, std::memory_order_relaxed);
  // init sees the zeroed block after the header has been filled in.
  if (cls->init != nullptr) cls->init(memory);
  return memory;
}

uint64_t _CFRuntimeHeapBlockCost(uint64_t requested) {
  // glibc on i386: a 4-byte size word before each block, 16-byte steps, 16 at
  // least. Blocks from 128 KiB on are mapped whole pages at first (the
  // threshold moves up once such a block is freed; a heap block costs less).
  constexpr uint64_t kWord = 4, kStep = 16, kPage = 4096, kMapped = 128 << 10;
  // Worked: a 24-byte request plus the 4-byte word rounds up to 32, and any request up to 12 bytes
  // costs the 16-byte minimum.
  const uint64_t chunk = std::max(kStep, (requested + kWord + kStep - 1) / kStep * kStep);
  if (chunk < kMapped) return chunk;
  // Mapped blocks round up to whole pages. A 128 KiB request gives a chunk of 131088 bytes and
  // costs 33 pages, 135168 bytes.
  return (chunk + kWord + kStep - 1 + kPage - 1) / kPage * kPage;
}

// Types other than these report no cost.
uint64_t _CFRuntimeHeapCost(CFTypeID typeID, uint64_t count, uint64_t utf8_bytes) {
  switch (typeID) {
    case kStringTypeID:
      return StringHeapCost(count, utf8_bytes);
    case kDataTypeID:
      return DataHeapCost(count);
    case kNumberTypeID:
      return NumberHeapCost();
    case kDateTypeID:
      return DateHeapCost();
    case kArrayTypeID:
      return ArrayHeapCost(count);
    case kDictionaryTypeID:
      return DictionaryHeapCost(count);
    default:
      return 0;
  }
}

CFTypeRef CFRetain(CFTypeRef cf) {
  // NULL and immortal objects pass through unchanged. The increment needs no ordering, since the
  // caller already holds a reference.
  if (cf == nullptr || (Info(cf) & kInfoImmortal) != 0) return cf;
  __atomic_fetch_add(&Header(cf)->_cfinfo, 1, __ATOMIC_RELAXED);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  if (cf == nullptr || (Info(cf) & kInfoImmortal) != 0) return;
  // Acquire-release ordering makes earlier writes by other owners visible to whichever call frees
  // the object. If the old count, with the flag bits masked off, was 1, this call dropped the last
  // reference.
  uint32_t before =
      __atomic_fetch_sub(&Header(cf)->_cfinfo, 1, __ATOMIC_ACQ_REL);
  if ((before & kInfoCountMask) == 1) Deallocate(cf);
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  uint32_t info = Info(cf);
  // Immortal objects report 0x7fffffff whatever their stored count.
  if ((info & kInfoImmortal) != 0) return 0x7fffffff;
  return static_cast<CFIndex>(info & kInfoCountMask);
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  return cf == nullptr ? _kCFRuntimeNotATypeID
                       : static_cast<const CFRuntimeBase *>(cf)->_cfisa;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  // The same pointer is equal to itself unless it is NULL.
  if (cf1 == cf2) return cf1 != nullptr;
  if (cf1 == nullptr || cf2 == nullptr) return false;
  CFTypeID type_id = CFGetTypeID(cf1);
  if (type_id != CFGetTypeID(cf2)) return false;
  const CFRuntimeClass *cls = ClassOf(type_id);
  // Objects of a class with no equal function are equal only to themselves.
  return cls != nullptr && cls->equal != nullptr && cls->equal(cf1, cf2);
}

CFHashCode CFHash(CFTypeRef cf) {
  if (cf == nullptr) return 0;
  const CFRuntimeClass *cls = ClassOf(CFGetTypeID(cf));
  if (cls != nullptr && cls->hash != nullptr) return cls->hash(cf);
  // Without a hash function the hash comes from the address, which agrees with identity equality.
  return static_cast<CFHashCode>(reinterpret_cast<uintptr_t>(cf) >> 3);
}

CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  const CFRuntimeClass *cls = ClassOf(type_id);
  if (cls == nullptr || cls->className == nullptr) return nullptr;
  return CreateStringFromUTF8(cls->className);
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
  if (cf == nullptr) return nullptr;
  CFTypeID type_id = CFGetTypeID(cf);
  char text[96];
  // A string's description is a copy of the string.
  if (type_id == kStringTypeID) {
    return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(cf));
  }
  if (type_id == kBooleanTypeID) {
    return CreateStringFromUTF8(
        CFBooleanGetValue(static_cast<CFBooleanRef>(cf)) ? "true" : "false");
  }
  if (type_id == kNumberTypeID) {
    CFNumberRef number = static_cast<CFNumberRef>(cf);
    long long integer = 0;
    double real = 0;
    // Integers within 64 bits print exactly. Floats and larger integers print through a double
    // with 17 significant digits, enough to round-trip it.
    if (!CFNumberIsFloatType(number) &&
        CFNumberGetValue(number, kCFNumberLongLongType, &integer)) {
      std::snprintf(text, sizeof(text), "%lld", integer);
    } else {
      CFNumberGetValue(number, kCFNumberDoubleType, &real);
      std::snprintf(text, sizeof(text), "%.17g", real);
    }
    return CreateStringFromUTF8(text);
  }
  const CFRuntimeClass *cls = ClassOf(type_id);
  // Other types print their class name and address, or "CFType" when the class has no name.
  std::snprintf(
      text, sizeof(text), "<%s %p>",
      cls != nullptr && cls->className != nullptr ? cls->className : "CFType",
      cf);
  return CreateStringFromUTF8(text);
}

void CFShow(CFTypeRef obj) {
  CFStringRef description = CFCopyDescription(obj);
  std::fprintf(
      stderr, "%s\n",
      description != nullptr ? StringToUTF8(description).c_str() : "(null)");
  // CFRelease ignores a NULL description.
  CFRelease(description);
}

CFTypeID CFNullGetTypeID(void) { return kNullTypeID; }
CFTypeID CFBooleanGetTypeID(void) { return kBooleanTypeID; }

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  // Anything that is not a CFBoolean, NULL included, reads as false.
  return IsType(boolean, kBooleanTypeID) && boolean->value;
}

CFIndex CFTestLiveObjectCount(void) {
  return g_live_objects.load(std::memory_order_relaxed);
}

void CFTestFailAllocationsAfter(CFIndex count) {
  // Any negative count removes the limit, and 0 makes the next creation fail.
  g_allocations_left.store(count < 0 ? -1 : count, std::memory_order_relaxed);
}

}  // extern "C"
