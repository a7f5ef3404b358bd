// Tests of CFNumber: stored widths, float types, lossy reads and values beyond
// the 64-bit range.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cf_test_fixture.h"

namespace {

using NumberTest = CFLiveCountTest;

// Makes a number of `type` from a value given as a double or an integer.
CFNumberRef MakeNumber(CFNumberType type, int64_t integer, double real) {
  // The buffer is zeroed and holds 8 bytes, the widest type made here. Integers go in as 64 bits,
  // so narrower types pick up their low bytes only on a little-endian machine.
  unsigned char bytes[8] = {};
  switch (type) {
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
    case kCFNumberCGFloatType: {
      // Single-precision types, CGFloat included as the table below expects, get a float's four
      // bytes.
      float f = static_cast<float>(real);
      std::memcpy(bytes, &f, sizeof(f));
      break;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      std::memcpy(bytes, &real, sizeof(real));
      break;
    default:
      std::memcpy(bytes, &integer,
                  sizeof(integer));  // little-endian: low bytes first
      break;
  }
  return CFNumberCreate(nullptr, type, bytes);
}

// The expected sizes hold for a build where long, CFIndex, NSInteger and CGFloat are all 4 bytes.
// The width-dependent rows follow that build.
TEST_F(NumberTest, ByteSizeAndFloatnessFollowTheMadeType) {
  struct Case {
    CFNumberType type;
    CFIndex byte_size;
    bool is_float;
  };
  const Case kCases[] = {
      {kCFNumberSInt8Type, 1, false},     {kCFNumberCharType, 1, false},
      {kCFNumberSInt16Type, 2, false},    {kCFNumberShortType, 2, false},
      {kCFNumberSInt32Type, 4, false},    {kCFNumberIntType, 4, false},
      {kCFNumberLongType, 4, false},      {kCFNumberCFIndexType, 4, false},
      {kCFNumberNSIntegerType, 4, false}, {kCFNumberSInt64Type, 8, false},
      {kCFNumberLongLongType, 8, false},  {kCFNumberFloat32Type, 4, true},
      {kCFNumberFloatType, 4, true},      {kCFNumberCGFloatType, 4, true},
      {kCFNumberFloat64Type, 8, true},    {kCFNumberDoubleType, 8, true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message() << "CFNumberType " << c.type);
    // 1 and 1.0 fit every type, so creation never fails on range.
    Owned number(MakeNumber(c.type, 1, 1.0));
    ASSERT_NE(number.get(), nullptr);
    EXPECT_EQ(CFNumberGetByteSize(number), c.byte_size);
    EXPECT_EQ(CFNumberIsFloatType(number), c.is_float);
  }
}

TEST_F(NumberTest, ReadsReportWhetherTheyAreExact) {
  struct Case {
    const char *what;
    CFNumberType made_as;
    int64_t integer;
    double real;
    CFNumberType read_as;
    bool exact;
    int64_t expected_integer;  // for integer reads
    double expected_real;      // for float reads
  };
  // Worked expectations: 2^40 read into a 4-byte long clamps to INT32_MAX. INT64_MAX as a double
  // rounds up to 2^63 and so is inexact. 2^53 converts exactly, but 2^53+1 rounds down to it.
  const Case kCases[] = {
      {"300 into 8 bits", kCFNumberSInt32Type, 300, 0, kCFNumberSInt8Type,
       false, 127, 0},
      {"-300 into 8 bits", kCFNumberSInt32Type, -300, 0, kCFNumberSInt8Type,
       false, -128, 0},
      {"2^40 into long", kCFNumberSInt64Type, int64_t{1} << 40, 0,
       kCFNumberLongType, false, INT32_MAX, 0},
      {"64-bit 1 into long", kCFNumberSInt64Type, 1, 0, kCFNumberLongType, true,
       1, 0},
      {"8-bit -5 into long long", kCFNumberSInt8Type, -5, 0,
       kCFNumberLongLongType, true, -5, 0},
      {"3.5 into int", kCFNumberDoubleType, 0, 3.5, kCFNumberIntType, false, 3,
       0},
      {"-3.5 into int", kCFNumberDoubleType, 0, -3.5, kCFNumberIntType, false,
       -3, 0},
      {"3.0 into int", kCFNumberDoubleType, 0, 3.0, kCFNumberIntType, true, 3,
       0},
      {"1e30 into 64 bits", kCFNumberDoubleType, 0, 1e30, kCFNumberSInt64Type,
       false, INT64_MAX, 0},
      {"0.1 into float", kCFNumberDoubleType, 0, 0.1, kCFNumberFloatType, false,
       0, static_cast<float>(0.1)},
      {"0.5f into double", kCFNumberFloatType, 0, 0.5, kCFNumberDoubleType,
       true, 0, 0.5},
      {"2^53+1 into double", kCFNumberSInt64Type, (int64_t{1} << 53) + 1, 0,
       kCFNumberDoubleType, false, 0, 9007199254740992.0},
      {"2^53 into double", kCFNumberSInt64Type, int64_t{1} << 53, 0,
       kCFNumberDoubleType, true, 0, 9007199254740992.0},
      {"int max into double", kCFNumberSInt64Type, INT64_MAX, 0,
       kCFNumberDoubleType, false, 0, 9223372036854775808.0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Owned number(MakeNumber(c.made_as, c.integer, c.real));
    bool is_float =
        c.read_as == kCFNumberFloatType || c.read_as == kCFNumberDoubleType;
    if (is_float) {
      double d = 0;
      float f = 0;
      // A float read writes only four bytes, so it gets its own variable, which is widened
      // afterwards for a single comparison.
      bool exact = c.read_as == kCFNumberDoubleType
                       ? CFNumberGetValue(number, c.read_as, &d)
                       : CFNumberGetValue(number, c.read_as, &f);
      if (c.read_as == kCFNumberFloatType) d = f;
      EXPECT_EQ(exact, c.exact);
      EXPECT_EQ(d, c.expected_real);
      continue;
    }
    // Integer reads decode only as many bytes as the target type has, and long is taken as 32 bits
    // to match this build.
    unsigned char out[8] = {};
    EXPECT_EQ(CFNumberGetValue(number, c.read_as, out), c.exact);
    int64_t value = 0;
    switch (c.read_as) {
      case kCFNumberSInt8Type:
        value = static_cast<int8_t>(out[0]);
        break;
      case kCFNumberIntType:
      case kCFNumberLongType: {
        int32_t v;
        std::memcpy(&v, out, sizeof(v));
        value = v;
        break;
      }
      default:
        std::memcpy(&value, out, sizeof(value));
        break;
    }
    EXPECT_EQ(value, c.expected_integer);
  }
}

TEST_F(NumberTest, ValueBeyond64BitsFailsEveryIntegerRead) {
  // The value is 2^64 and positive, so each narrower read clamps to its type's maximum and fails,
  // while the double read is exact.
  Owned number(CFTestCreateNumberOutOfRange());
  ASSERT_NE(number.get(), nullptr);
  EXPECT_EQ(CFNumberGetByteSize(number), 16);
  EXPECT_FALSE(CFNumberIsFloatType(number));
  int8_t i8 = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  long l = 0;
  long long ll = 0;
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberSInt8Type, &i8));
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberSInt16Type, &i16));
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberSInt32Type, &i32));
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberLongType, &l));
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberLongLongType, &ll));
  EXPECT_EQ(i8, INT8_MAX);
  EXPECT_EQ(i16, INT16_MAX);
  EXPECT_EQ(i32, INT32_MAX);
  EXPECT_EQ(l, INT32_MAX);
  EXPECT_EQ(ll, INT64_MAX);
  double d = 0;
  EXPECT_TRUE(CFNumberGetValue(number, kCFNumberDoubleType, &d));
  // 18446744073709551616 is 2^64.
  EXPECT_EQ(d, 18446744073709551616.0);
}

// The private 128-bit type, as the property-list readers make it: values up
// to 2^64-1 and beyond, read back whole or clamped.
TEST_F(NumberTest, SInt128ValuesRoundTripAndClampInNarrowerReads) {
  // fits_in_64 marks which values survive a 64-bit read. 2^64-1 and 2^64 do not, and they clamp to
  // INT64_MAX.
  struct Case {
    CFSInt128Struct value;
    bool fits_in_64;
  } const cases[] = {
      {{0, UINT64_MAX}, false},        // 2^64 - 1
      {{1, 0}, false},                 // 2^64
      {{-1, uint64_t{1} << 63}, true},  // -2^63
      {{0, 5}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value.high << ":" << c.value.low);
    Owned number(CFNumberCreate(nullptr, kCFNumberSInt128Type, &c.value));
    ASSERT_NE(number.get(), nullptr);
    EXPECT_EQ(CFNumberGetType(number), kCFNumberSInt128Type);
    EXPECT_EQ(CFNumberGetByteSize(number), 16);
    CFSInt128Struct back{};
    // Every 128-bit value reads back unchanged through the 128-bit type.
    EXPECT_TRUE(CFNumberGetValue(number, kCFNumberSInt128Type, &back));
    EXPECT_EQ(back.high, c.value.high);
    EXPECT_EQ(back.low, c.value.low);
    int64_t narrow = 0;
    EXPECT_EQ(CFNumberGetValue(number, kCFNumberSInt64Type, &narrow), c.fits_in_64);
    if (!c.fits_in_64) {
      EXPECT_EQ(narrow, INT64_MAX);
    }
  }
  Owned big(CFTestCreateNumberOutOfRange());
  const CFSInt128Struct two_to_64{1, 0};
  Owned same(CFNumberCreate(nullptr, kCFNumberSInt128Type, &two_to_64));
  // A value made by the test helper and one made through CFNumberCreate compare equal by value.
  EXPECT_TRUE(CFEqual(big, same));
  Owned half(MakeNumber(kCFNumberDoubleType, 0, 2.5));
  CFSInt128Struct truncated{};
  // 2.5 is not integral, so the 128-bit read reports inexact after truncating to 2.
  EXPECT_FALSE(CFNumberGetValue(half, kCFNumberSInt128Type, &truncated));
  EXPECT_EQ(truncated.low, 2u);
}

TEST_F(NumberTest, EqualityAndHashGoByValueAcrossTypes) {
  Owned one32(MakeNumber(kCFNumberSInt32Type, 1, 0));
  Owned one64(MakeNumber(kCFNumberSInt64Type, 1, 0));
  Owned one_double(MakeNumber(kCFNumberDoubleType, 0, 1.0));
  Owned one_and_half(MakeNumber(kCFNumberDoubleType, 0, 1.5));
  Owned big(CFTestCreateNumberOutOfRange());
  EXPECT_TRUE(CFEqual(one32, one64));
  EXPECT_TRUE(CFEqual(one32, one_double));
  // Equal numbers of different types must hash alike, or dictionaries could not find one under the
  // other.
  EXPECT_EQ(CFHash(one32), CFHash(one64));
  EXPECT_EQ(CFHash(one32), CFHash(one_double));
  EXPECT_FALSE(CFEqual(one_double, one_and_half));
  // 1 against 1.5 compares through doubles, while 2^64 against 1 compares as 128-bit integers.
  EXPECT_EQ(CFNumberCompare(one32, one_and_half, nullptr), kCFCompareLessThan);
  EXPECT_EQ(CFNumberCompare(big, one64, nullptr), kCFCompareGreaterThan);
  // A number made as kCFNumberDoubleType reports its canonical type, Float64.
  EXPECT_EQ(CFNumberGetType(one_double), kCFNumberFloat64Type);
}

// A number of `type` from the raw bytes of `value`, for NaN payloads and
// signs that a conversion might not keep.
template <typename T>
CFNumberRef FromBits(CFNumberType type, T value) {
  // Passing the variable's address hands over its exact bits, unlike MakeNumber, which converts
  // through a double or float.
  return CFNumberCreate(nullptr, type, &value);
}

template <typename Float, typename Bits>
Float WithBits(Bits bits) {
  // memcpy reinterprets the integer bits as a floating value without breaking aliasing rules.
  Float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Numbers that CFEqual holds equal hash alike, so that a dictionary finds one
// under the other, small (searched in order) or large (indexed by hash).
TEST_F(NumberTest, NumbersThatAreEqualHashAlikeAndFindEachOther) {
  using Make = CFNumberRef (*)();
  // Each case builds its two numbers through factories, so every pass of the loop below gets fresh
  // objects. `equal` says whether CFEqual must hold.
  static const struct {
    const char *what;
    Make a, b;
    bool equal;
  } kCases[] = {
      {"NaN and NaN with the sign set",
       [] { return FromBits(kCFNumberFloat64Type, WithBits<double>(0x7FF8000000000000ull)); },
       [] { return FromBits(kCFNumberFloat64Type, WithBits<double>(0xFFF8000000000000ull)); },
       true},
      {"NaN and NaN with a payload",
       [] { return FromBits(kCFNumberFloat64Type, WithBits<double>(0x7FF8000000000000ull)); },
       [] { return FromBits(kCFNumberFloat64Type, WithBits<double>(0x7FF0000000000123ull)); },
       true},
      {"64-bit NaN and 32-bit NaN with a payload",
       [] { return FromBits(kCFNumberFloat64Type, WithBits<double>(0x7FF8000000000000ull)); },
       [] { return FromBits(kCFNumberFloat32Type, WithBits<float>(0xFFC00321u)); }, true},
      {"-0.0 and 0.0", [] { return MakeNumber(kCFNumberFloat64Type, 0, -0.0); },
       [] { return MakeNumber(kCFNumberFloat64Type, 0, 0.0); }, true},
      {"32-bit -0.0 and integer 0", [] { return MakeNumber(kCFNumberFloat32Type, 0, -0.0); },
       [] { return MakeNumber(kCFNumberSInt32Type, 0, 0); }, true},
      {"8-bit 5 and 32-bit float 5.0", [] { return MakeNumber(kCFNumberSInt8Type, 5, 0); },
       [] { return MakeNumber(kCFNumberFloat32Type, 0, 5.0); }, true},
      {"64-bit -2^53 and double -2^53",
       [] { return MakeNumber(kCFNumberSInt64Type, -(int64_t{1} << 53), 0); },
       [] { return MakeNumber(kCFNumberFloat64Type, 0, -0x1p53); }, true},
      {"32-bit and 64-bit float 1.5", [] { return MakeNumber(kCFNumberFloat32Type, 0, 1.5); },
       [] { return MakeNumber(kCFNumberFloat64Type, 0, 1.5); }, true},
      {"32-bit and 64-bit infinity", [] { return MakeNumber(kCFNumberFloat32Type, 0, HUGE_VAL); },
       [] { return MakeNumber(kCFNumberFloat64Type, 0, HUGE_VAL); }, true},
      // The largest 128-bit integer reads as the double 2^127, which it equals.
      {"128-bit maximum and double 2^127",
       [] {
         // The largest positive 128-bit integer.
         return FromBits(kCFNumberSInt128Type, CFSInt128Struct{INT64_MAX, UINT64_MAX});
       },
       [] { return MakeNumber(kCFNumberFloat64Type, 0, 0x1p127); }, true},
      {"32-bit 0.1 and 64-bit 0.1", [] { return MakeNumber(kCFNumberFloat32Type, 0, 0.1); },
       [] { return MakeNumber(kCFNumberFloat64Type, 0, 0.1); }, false},
      {"NaN and 0", [] { return MakeNumber(kCFNumberFloat64Type, 0, NAN); },
       [] { return MakeNumber(kCFNumberSInt32Type, 0, 0); }, false},
  };
  // With no other keys the dictionary stays small, and with 40 it is large. So each pair is
  // checked under both lookups described above.
  for (int others : {0, 40}) {
    for (const auto &c : kCases) {
      SCOPED_TRACE(testing::Message() << c.what << ", other keys: " << others);
      Owned a(c.a());
      Owned b(c.b());
      ASSERT_NE(a.get(), nullptr);
      ASSERT_NE(b.get(), nullptr);
      EXPECT_EQ(CFEqual(a, b), c.equal);
      if (c.equal) {
        // Hashes are compared only for equal pairs, because unequal numbers may still share a
        // hash.
        EXPECT_EQ(CFHash(a), CFHash(b));
      }
      Owned dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks));
      for (int i = 0; i < others; ++i) {
        // Keys 1000 to 1039 match no value in the table, so they cannot be mistaken for b.
        Owned other(MakeNumber(kCFNumberSInt32Type, 1000 + i, 0));
        CFDictionarySetValue(dict, other, kCFNull);
      }
      CFDictionarySetValue(dict, a, kCFBooleanTrue);
      // b finds a's entry only when the two are equal and hash alike.
      EXPECT_EQ(CFDictionaryGetValue(dict, b), c.equal ? kCFBooleanTrue : nullptr);
    }
  }
}

TEST_F(NumberTest, BadArgumentsGiveNullOrFalse) {
  int value = 1;
  // A NULL value pointer, type 0 and a type past kCFNumberSInt128Type are each refused.
  EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberIntType, nullptr), nullptr);
  EXPECT_EQ(CFNumberCreate(nullptr, 0, &value), nullptr);
  EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberSInt128Type + 1, &value), nullptr);
  Owned number(CFNumberCreate(nullptr, kCFNumberIntType, &value));
  // Reads refuse a NULL destination, an unknown type and a NULL number.
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberIntType, nullptr));
  EXPECT_FALSE(CFNumberGetValue(number, 99, &value));
  EXPECT_FALSE(CFNumberGetValue(nullptr, kCFNumberIntType, &value));
  EXPECT_EQ(CFNumberGetByteSize(nullptr), 0);
}

}  // namespace
