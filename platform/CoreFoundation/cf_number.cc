// CFNumber: integers up to 128 bits and floats, with Apple's types, widths and
// lossy-conversion reports.
#include <CoreFoundation/CFTestHelper.h>

#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

#include "cf_internal.h"

// An integer is kept sign-extended in high:low whatever its stored width, and a float is kept in
// real. The fields of the other kind stay zero from creation.
struct __CFNumber {
  CFRuntimeBase base;
  CFNumberType
      type;      // the fixed-width type stored: SInt8 to Float64, or SInt128
  int64_t high;  // an integer as the 128-bit two's complement high:low
  uint64_t low;
  double real;  // a Float32 or Float64 value
};

using namespace cf_internal;

namespace {

// Maps any CFNumberType to the fixed-width type it stores as, or 0 if unknown.
CFNumberType Canonical(CFNumberType type) {
  // Width-dependent names resolve by the build's sizes: long and NSInteger by sizeof(long),
  // CFIndex by its own size, and CGFloat by pointer width.
  constexpr CFNumberType kLong =
      sizeof(long) == 4 ? kCFNumberSInt32Type : kCFNumberSInt64Type;
  constexpr CFNumberType kIndex =
      sizeof(CFIndex) == 4 ? kCFNumberSInt32Type : kCFNumberSInt64Type;
  constexpr CFNumberType kCGFloat =
      sizeof(void *) == 4 ? kCFNumberFloat32Type : kCFNumberFloat64Type;
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
      return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      return kCFNumberFloat64Type;
    case kCFNumberLongType:
    case kCFNumberNSIntegerType:
      return kLong;
    case kCFNumberCFIndexType:
      return kIndex;
    case kCFNumberCGFloatType:
      return kCGFloat;
    case kCFNumberSInt128Type:
      return kCFNumberSInt128Type;
    // Unknown types give 0, which CFNumberCreate and CFNumberGetValue both reject.
    default:
      return 0;
  }
}

CFIndex ByteSizeOf(CFNumberType canonical) {
  switch (canonical) {
    case kCFNumberSInt8Type:
      return 1;
    case kCFNumberSInt16Type:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
      return 4;
    case kCFNumberSInt128Type:
      return 16;
    default:
      // Float64 and SInt64 fall here as 8 bytes.
      return 8;
  }
}

bool IsFloat(CFNumberType canonical) {
  return canonical == kCFNumberFloat32Type || canonical == kCFNumberFloat64Type;
}

bool FitsIn64(const __CFNumber *n) {
  // The value fits when high is just the sign extension of low. {-1, 2^63} is -2^63 and fits,
  // while {0, 2^64-1} fails because the top bit of low extends to -1, not 0.
  return n->high == (static_cast<int64_t>(n->low) >> 63);
}

// Splits an integral double below 2^127 in magnitude into high:low.
bool DoubleToInt128(double d, int64_t *high, uint64_t *low) {
  // The negated range test also rejects NaN, which fails every comparison, and the infinities.
  // Fractions fail the trunc check.
  if (!(d >= -0x1p127 && d < 0x1p127) || d != std::trunc(d)) return false;
  // Flooring keeps low non-negative for negative values, so -2^63 splits as high -1, low 2^63.
  double h = std::floor(d / 0x1p64);
  *high = static_cast<int64_t>(h);
  *low = static_cast<uint64_t>(d - h * 0x1p64);
  return true;
}

// The value as a double; returns whether that is exact.
bool ToDouble(const __CFNumber *n, double *out) {
  // A Float32 was widened when it was stored, so every stored float reads exactly.
  if (IsFloat(n->type)) {
    *out = n->real;
    return true;
  }
  if (FitsIn64(n)) {
    int64_t value = static_cast<int64_t>(n->low);
    *out = static_cast<double>(value);
    // INT64_MAX rounds up to 2^63, and the < test catches this before the cast back, whose result
    // would be out of range. 2^53+1 rounds to 2^53 and fails the comparison.
    return *out < 0x1p63 && static_cast<int64_t>(*out) == value;
  }
  *out = static_cast<double>(n->high) * 0x1p64 + static_cast<double>(n->low);
  int64_t high;
  uint64_t low;
  return DoubleToInt128(*out, &high, &low) && high == n->high && low == n->low;
}

// The value as a signed integer of `bytes` bytes, clamped; returns whether
// exact.
bool ToInteger(const __CFNumber *n, CFIndex bytes, int64_t *out) {
  // The 8-byte case is spelled out because shifting 1 left by 63 overflows int64_t. One byte gives
  // the range -128..127.
  const int64_t max =
      bytes == 8 ? INT64_MAX : (int64_t{1} << (bytes * 8 - 1)) - 1;
  const int64_t min = -max - 1;
  if (IsFloat(n->type)) {
    // Truncation is toward zero: 3.5 reads as 3 and -3.5 as -3, and both are reported inexact.
    double t = std::trunc(n->real);
    if (std::isnan(n->real)) {
      *out = 0;
      return false;
    }
    if (t < static_cast<double>(min)) {
      *out = min;
      return false;
    }
    // The upper bound is tested against 2^(bits-1) as a double, because INT64_MAX has no exact
    // double. 1e30 read into 64 bits clamps to INT64_MAX.
    if (t >= -static_cast<double>(min)) {
      *out = max;
      return false;
    }
    *out = static_cast<int64_t>(t);
    return t == n->real;
  }
  if (!FitsIn64(n)) {
    *out = n->high < 0 ? min : max;
    return false;
  }
  int64_t value = static_cast<int64_t>(n->low);
  *out = value < min ? min : (value > max ? max : value);
  return *out == value;
}

// Values travel through untyped pointers that need not be aligned.
template <typename T>
T Load(const void *from) {
  T value;
  std::memcpy(&value, from, sizeof(value));
  return value;
}

template <typename T>
void Store(T value, void *to) {
  std::memcpy(to, &value, sizeof(value));
}

__CFNumber *NewNumber(CFNumberType type) {
  // NewObject value-initializes the struct, so high, low and real start at zero.
  __CFNumber *number = NewObject<__CFNumber>(kNumberTypeID);
  if (number != nullptr) number->type = type;
  return number;
}

void SetInteger(__CFNumber *number, int64_t value) {
  number->high = value < 0 ? -1 : 0;
  number->low = static_cast<uint64_t>(value);
}

// The high words compare signed and then the low words unsigned, as two's complement requires.
int CompareInt128(int64_t high1, uint64_t low1, int64_t high2, uint64_t low2) {
  if (high1 != high2) return high1 < high2 ? -1 : 1;
  if (low1 != low2) return low1 < low2 ? -1 : 1;
  return 0;
}

// Orders by exact value: a float meets an integer as an integer when it is
// integral.
int Compare(const __CFNumber *a, const __CFNumber *b) {
  int64_t high_a = a->high, high_b = b->high;
  uint64_t low_a = a->low, low_b = b->low;
  // Integral floats within 128 bits join the exact integer comparison. So the 64-bit integer
  // 2^53+1 and the double 2^53 stay unequal, where comparing doubles alone would match them.
  bool integral_a =
      !IsFloat(a->type) || DoubleToInt128(a->real, &high_a, &low_a);
  bool integral_b =
      !IsFloat(b->type) || DoubleToInt128(b->real, &high_b, &low_b);
  if (integral_a && integral_b) {
    return CompareInt128(high_a, low_a, high_b, low_b);
  }
  // Both sides go through doubles only when one side has a fraction, is infinite or is NaN.
  double da, db;
  ToDouble(a, &da);
  ToDouble(b, &db);
  bool nan_a = std::isnan(da), nan_b = std::isnan(db);
  if (nan_a || nan_b) {
    // Every NaN equals every other NaN and sorts below all other numbers, which keeps the order
    // total.
    return nan_a == nan_b ? 0 : (nan_a ? -1 : 1);  // NaN sorts first
  }
  return da < db ? -1 : (da > db ? 1 : 0);
}

Boolean NumberEqual(CFTypeRef a, CFTypeRef b) {
  return Compare(static_cast<const __CFNumber *>(a),
                 static_cast<const __CFNumber *>(b)) == 0;
}

// Agrees with Compare: whole values within 128 bits hash as 128-bit integers
// whatever their type; other floats by their value, every NaN alike; an
// integer that reads as 2^127 (and so equals that double) as the double.
CFHashCode NumberHash(CFTypeRef cf) {
  const __CFNumber *n = static_cast<const __CFNumber *>(cf);
  int64_t parts[2] = {n->high, static_cast<int64_t>(n->low)};
  double real;
  ToDouble(n, &real);
  uint64_t low = n->low;
  // -0.0 splits to high 0, low 0, so it hashes as the integer 0, matching Compare.
  const bool whole = !IsFloat(n->type) || DoubleToInt128(n->real, &parts[0], &low);
  if (whole && real < 0x1p127) {
    parts[1] = static_cast<int64_t>(low);
    return HashBytes(parts, sizeof(parts));
  }
  // Each NaN is replaced by one quiet NaN, so its sign and payload bits cannot change the hash.
  if (std::isnan(real)) real = std::numeric_limits<double>::quiet_NaN();
  return HashBytes(&real, sizeof(real));
}

}  // namespace

namespace cf_internal {
// Only equal and hash are supplied. The struct holds only plain fields, so no finalize is needed.
const CFRuntimeClass kNumberClass = {0,       "CFNumber",  nullptr,   nullptr,
                                     nullptr, NumberEqual, NumberHash};
}  // namespace cf_internal

namespace cf_internal {
// The cost is one heap block holding the whole struct.
uint64_t NumberHeapCost() { return _CFRuntimeHeapBlockCost(sizeof(__CFNumber)); }
}  // namespace cf_internal

extern "C" {

CFTypeID CFNumberGetTypeID(void) { return kNumberTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType,
                           const void *valuePtr) {
  // The allocator argument is ignored. Unknown types and a NULL value give NULL before anything is
  // made.
  CFNumberType type = Canonical(theType);
  if (type == 0 || valuePtr == nullptr) return nullptr;
  __CFNumber *number = NewNumber(type);
  if (number == nullptr) return nullptr;
  // Each width is read from valuePtr at its own size, so the caller's buffer needs only that many
  // bytes.
  switch (type) {
    case kCFNumberSInt8Type:
      SetInteger(number, Load<int8_t>(valuePtr));
      break;
    case kCFNumberSInt16Type:
      SetInteger(number, Load<int16_t>(valuePtr));
      break;
    case kCFNumberSInt32Type:
      SetInteger(number, Load<int32_t>(valuePtr));
      break;
    case kCFNumberSInt64Type:
      SetInteger(number, Load<int64_t>(valuePtr));
      break;
    case kCFNumberFloat32Type:
      number->real = Load<float>(valuePtr);
      break;
    case kCFNumberSInt128Type: {
      const auto value = Load<CFSInt128Struct>(valuePtr);
      number->high = value.high;
      number->low = value.low;
      break;
    }
    // After Canonical, only Float64 reaches this case.
    default:
      number->real = Load<double>(valuePtr);
      break;
  }
  return number;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  // The reported type is the canonical one: a number made as kCFNumberDoubleType reports
  // kCFNumberFloat64Type.
  return IsType(number, kNumberTypeID) ? number->type : 0;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  return IsType(number, kNumberTypeID) ? ByteSizeOf(number->type) : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  return IsType(number, kNumberTypeID) && IsFloat(number->type);
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType,
                         void *valuePtr) {
  CFNumberType type = Canonical(theType);
  if (!IsType(number, kNumberTypeID) || valuePtr == nullptr || type == 0) {
    return false;
  }
  if (IsFloat(type)) {
    double value;
    bool exact = ToDouble(number, &value);
    if (type == kCFNumberFloat64Type) {
      Store(value, valuePtr);
      return exact;
    }
    // Finite values beyond float range clamp to ±FLT_MAX instead of overflowing to infinity. NaN
    // and the infinities convert as they are.
    float narrow = std::isfinite(value) && std::fabs(value) > FLT_MAX
                       ? (value > 0 ? FLT_MAX : -FLT_MAX)
                       : static_cast<float>(value);
    Store(narrow, valuePtr);
    // A NaN counts as exact. 0.1 narrowed to a float differs from the double and is reported
    // inexact.
    return exact && (std::isnan(value) || static_cast<double>(narrow) == value);
  }
  // The common read: a stored integer of at most 64 bits into 64 or 32 bits.
  if (!IsFloat(number->type) && FitsIn64(number)) {
    const auto whole = static_cast<int64_t>(number->low);
    if (type == kCFNumberSInt64Type) {
      Store(whole, valuePtr);
      return true;
    }
    if (type == kCFNumberSInt32Type && whole >= INT32_MIN && whole <= INT32_MAX) {
      Store(static_cast<int32_t>(whole), valuePtr);
      return true;
    }
  }
  if (type == kCFNumberSInt128Type) {
    CFSInt128Struct value{number->high, number->low};
    // An integral float fills value through the split. A stored integer is returned as it is and
    // reports exact.
    const bool integral =
        !IsFloat(number->type) || DoubleToInt128(number->real, &value.high, &value.low);
    if (!integral) {  // clamped, as the 64-bit reads are
      const double real = std::isnan(number->real) ? 0 : number->real;
      // For a non-integral value, NaN reads as 0 and fractions within range truncate (2.5 gives
      // 2). Infinities and finite values past 2^127 keep the signed extreme set here.
      value = real < 0 ? CFSInt128Struct{INT64_MIN, 0} : CFSInt128Struct{INT64_MAX, UINT64_MAX};
      if (std::fabs(real) < 0x1p127) DoubleToInt128(std::trunc(real), &value.high, &value.low);
    }
    Store(value, valuePtr);
    return integral;
  }
  int64_t value;
  // The general path clamps to the target width, then stores only that many bytes.
  CFIndex bytes = ByteSizeOf(type);
  bool exact = ToInteger(number, bytes, &value);
  if (bytes == 1) {
    Store(static_cast<int8_t>(value), valuePtr);
  } else if (bytes == 2) {
    Store(static_cast<int16_t>(value), valuePtr);
  } else if (bytes == 4) {
    Store(static_cast<int32_t>(value), valuePtr);
  } else {
    Store(value, valuePtr);
  }
  return exact;
}

CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber,
                                   void *) {
  // A non-number on either side makes the result equal. The context argument is unused.
  if (!IsType(number, kNumberTypeID) || !IsType(otherNumber, kNumberTypeID)) {
    return kCFCompareEqualTo;
  }
  return Compare(number, otherNumber);
}

// Makes 2^64 directly as high 1, low 0, a value that no 64-bit type can pass in.
CFNumberRef CFTestCreateNumberOutOfRange(void) {
  __CFNumber *number = NewNumber(kCFNumberSInt128Type);
  if (number == nullptr) return nullptr;
  number->high = 1;
  number->low = 0;
  return number;
}

}  // extern "C"
