// What the two property-list readers share: the fault of a load that holds too
// much, and the widths that integers are made with.
#include "plist_reader.h"

namespace iokit {

std::string TooMuchHeld(const HeldBytes& held) {
  return "too large: the values would take more than " + std::to_string(held.limit() >> 20) +
         " MiB (a shared value counts once)";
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
