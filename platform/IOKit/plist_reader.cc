// What the two property-list readers share: the fault of a load that holds too
// much, and the widths that integers are made with.
#include "plist_reader.h"

namespace iokit {

std::string TooMuchHeld(const HeldBytes& held) {
  return "too large: the values would take more than " + std::to_string(held.limit() >> 20) +
         " MiB (a shared value counts at every place)";
}

// First estimates; each is to be measured against the CF stand-in's allocations.
uint64_t HeapBlockCost(uint64_t requested) { return (requested + 4 + 15) / 16 * 16; }
uint64_t StringCost(uint64_t utf16_units) { return kValueOverheadBytes + 2 * utf16_units; }
uint64_t DataCost(uint64_t bytes) { return kValueOverheadBytes + bytes; }
uint64_t NumberCost() { return kValueOverheadBytes; }
uint64_t DateCost() { return kValueOverheadBytes; }
uint64_t ArrayCost(uint64_t count) { return kValueOverheadBytes + 4 * count; }
uint64_t DictionaryCost(uint64_t count) { return kValueOverheadBytes + 8 * count; }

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
