// What the two property-list readers share: the fault of a load that holds too
// much, what each value costs the heap, and the widths integers are made with.
#include "plist_reader.h"

#include <CoreFoundation/CFRuntime.h>

namespace iokit {

std::string TooMuchHeld(const HeldBytes& held) {
  return "too large: the values would take more than " + std::to_string(held.limit() >> 20) +
         " MiB (a value counts each time the file uses it)";
}

uint64_t HeapBlockCost(uint64_t requested) { return _CFRuntimeHeapBlockCost(requested); }

uint64_t StringCost(uint64_t utf16_units, uint64_t utf8_bytes) {
  return _CFRuntimeHeapCost(CFStringGetTypeID(), utf16_units, utf8_bytes);
}

// Valid UTF-8 (the string is not made otherwise): a unit per lead byte, two
// for a four-byte character.
uint64_t StringCost(std::string_view utf8) {
  uint64_t units = 0;
  bool zero = false;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
    zero |= byte == 0;
  }
  return StringCost(units, zero ? 0 : utf8.size());
}

uint64_t StringCost(const UniChar* units, uint64_t count) {
  return StringCostOfUnits(count, [units](uint64_t k) { return units[k]; });
}

uint64_t DataCost(uint64_t bytes) { return _CFRuntimeHeapCost(CFDataGetTypeID(), bytes, 0); }
uint64_t NumberCost() { return _CFRuntimeHeapCost(CFNumberGetTypeID(), 0, 0); }
uint64_t DateCost() { return _CFRuntimeHeapCost(CFDateGetTypeID(), 0, 0); }
uint64_t ArrayCost(uint64_t count) { return _CFRuntimeHeapCost(CFArrayGetTypeID(), count, 0); }
uint64_t DictionaryCost(uint64_t count) {
  return _CFRuntimeHeapCost(CFDictionaryGetTypeID(), count, 0);
}

CFNumberRef NewIntegerNumber(int64_t high, uint64_t low) {
  const auto whole = static_cast<int64_t>(low);
  if (high != (whole < 0 ? -1 : 0)) {
    const CFSInt128Struct value{high, low};
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt128Type, &value);
  }
  if (whole >= INT32_MIN && whole <= INT32_MAX) {
    const auto narrow = static_cast<int32_t>(whole);
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &narrow);
  }
  return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &whole);
}

}  // namespace iokit
