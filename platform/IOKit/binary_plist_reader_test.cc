// Tests of the binary property-list reader: files built here object by object,
// read through ReadBinaryPropertyList as the registry loader reads them.
#include <CoreFoundation/cf_test_fixture.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "binary_plist_test_writer.h"
#include "plist_reader.h"

namespace iokit {
namespace {

using bplist_test::Array;
using bplist_test::Ascii;
using bplist_test::BigEndian;
using bplist_test::BinaryPlist;
using bplist_test::Data;
using bplist_test::Dictionary;
using bplist_test::Integer;
using bplist_test::Marker;
using bplist_test::NestedArrays;
using bplist_test::Ref;
using bplist_test::Trailer;
using bplist_test::Utf16;

// What one read gave: the top value (released with the result) and the
// fault, "" on success.
struct Result {
  CFTypeRef top = nullptr;
  std::string fault;
  ~Result() {
    if (top != nullptr) CFRelease(top);
  }
};

// Reads `file` as the registry loader does.
void Read(const std::string& file, Result* result, HeldBytes* held) {
  result->top = ReadBinaryPropertyList(file, held, &result->fault);
  if (result->top != nullptr) result->fault.clear();
}

// Prints bytes for a failed assertion, each as two hex digits.
std::string Hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < 96; ++i) {
    out += kHex[static_cast<uint8_t>(bytes[i]) >> 4];
    out += kHex[bytes[i] & 0xF];
    out += ' ';
  }
  return bytes.size() > 96 ? out + "..." : out;
}

CFStringRef NewUnits(const std::u16string& units) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(units.data()),
                                      static_cast<CFIndex>(units.size()));
}

std::u16string UnitsOf(CFStringRef string) {
  std::u16string units(CFStringGetLength(string), u'\0');
  CFStringGetCharacters(string, CFRangeMake(0, units.size()),
                        reinterpret_cast<UniChar*>(units.data()));
  return units;
}

using BinaryPlistReaderTest = CFLiveCountTest;

TEST_F(BinaryPlistReaderTest, IntegersKeepTheirValueAtTheirWidth) {
  static const struct {
    std::string object;
    CFNumberType type;
    CFSInt128Struct value;
  } kCases[] = {
      {Integer(0, 0xFF), kCFNumberSInt32Type, {0, 255}},  // 1 to 4 bytes are unsigned
      {Integer(1, 0xFFFF), kCFNumberSInt32Type, {0, 65535}},
      {Integer(2, 0x7FFFFFFF), kCFNumberSInt32Type, {0, INT32_MAX}},
      {Integer(2, 0xFFFFFFFF), kCFNumberSInt64Type, {0, 0xFFFFFFFF}},
      {Integer(3, INT64_MAX), kCFNumberSInt64Type, {0, INT64_MAX}},
      {Integer(3, ~uint64_t{0}), kCFNumberSInt32Type, {-1, ~uint64_t{0}}},  // 8 bytes are signed
      {Integer(3, uint64_t{1} << 63), kCFNumberSInt64Type, {-1, uint64_t{1} << 63}},
      // 16 bytes are 128-bit two's complement, always kept at that width.
      {"\x14" + BigEndian(0, 8) + BigEndian(uint64_t{1} << 63, 8),
       kCFNumberSInt128Type,
       {0, uint64_t{1} << 63}},
      {"\x14" + BigEndian(0, 8) + BigEndian(~uint64_t{0}, 8),
       kCFNumberSInt128Type,
       {0, ~uint64_t{0}}},
      {"\x14" + BigEndian(1, 8) + BigEndian(0, 8), kCFNumberSInt128Type, {1, 0}},
      {"\x14" + BigEndian(~uint64_t{0}, 8) + BigEndian(~uint64_t{0}, 8),
       kCFNumberSInt128Type,
       {-1, ~uint64_t{0}}},
  };
  for (const auto& c : kCases) {
    HeldBytes held;
    Result result;
    Read(BinaryPlist({c.object}), &result, &held);
    ASSERT_EQ("", result.fault) << Hex(c.object);
    ASSERT_EQ(CFNumberGetTypeID(), CFGetTypeID(result.top)) << Hex(c.object);
    auto number = static_cast<CFNumberRef>(result.top);
    EXPECT_EQ(c.type, CFNumberGetType(number)) << Hex(c.object);
    CFSInt128Struct value{};
    EXPECT_TRUE(CFNumberGetValue(number, kCFNumberSInt128Type, &value)) << Hex(c.object);
    EXPECT_EQ(c.value.high, value.high) << Hex(c.object);
    EXPECT_EQ(c.value.low, value.low) << Hex(c.object);
  }
}

TEST_F(BinaryPlistReaderTest, RealsAndDatesKeepTheirBits) {
  static const struct {
    std::string object;
    CFTypeID (*type)();
    uint64_t bits;  // of the double, or of the float for 4-byte reals
  } kCases[] = {
      {"\x23" + BigEndian(0x3FF8000000000000, 8), CFNumberGetTypeID, 0x3FF8000000000000},  // 1.5
      {"\x23" + BigEndian(0x8000000000000000, 8), CFNumberGetTypeID, 0x8000000000000000},  // -0.0
      {"\x23" + BigEndian(0xFFF0000000000000, 8), CFNumberGetTypeID, 0xFFF0000000000000},  // -inf
      {"\x23" + BigEndian(0x7FF8000000000123, 8), CFNumberGetTypeID, 0x7FF8000000000123},  // NaN
      {"\x22" + BigEndian(0x80000000, 4), CFNumberGetTypeID, 0x80000000},                  // -0.0f
      {"\x22" + BigEndian(0x7FC00042, 4), CFNumberGetTypeID, 0x7FC00042},                  // NaN
      {"\x22" + BigEndian(0x3FC00000, 4), CFNumberGetTypeID, 0x3FC00000},                  // 1.5f
      {"\x33" + BigEndian(0x7FF8000000000123, 8), CFDateGetTypeID, 0x7FF8000000000123},
      {"\x33" + BigEndian(0x7FF0000000000000, 8), CFDateGetTypeID, 0x7FF0000000000000},
      {"\x33" + BigEndian(0xBFE0000000000000, 8), CFDateGetTypeID, 0xBFE0000000000000},  // -0.5
      {"\x33" + BigEndian(0x43ABC16D674EC800, 8), CFDateGetTypeID, 0x43ABC16D674EC800},  // 1e18
  };
  for (const auto& c : kCases) {
    HeldBytes held;
    Result result;
    Read(BinaryPlist({c.object}), &result, &held);
    ASSERT_EQ("", result.fault) << Hex(c.object);
    ASSERT_EQ(c.type(), CFGetTypeID(result.top)) << Hex(c.object);
    uint64_t bits = 0;
    if (c.type() == CFDateGetTypeID()) {
      const double time = CFDateGetAbsoluteTime(static_cast<CFDateRef>(result.top));
      memcpy(&bits, &time, sizeof time);
    } else if (c.object[0] == '\x22') {
      float value = 0;
      auto number = static_cast<CFNumberRef>(result.top);
      EXPECT_EQ(kCFNumberFloat32Type, CFNumberGetType(number)) << Hex(c.object);
      CFNumberGetValue(number, kCFNumberFloat32Type, &value);
      uint32_t narrow = 0;
      memcpy(&narrow, &value, sizeof value);
      bits = narrow;
    } else {
      double value = 0;
      CFNumberGetValue(static_cast<CFNumberRef>(result.top), kCFNumberFloat64Type, &value);
      memcpy(&bits, &value, sizeof value);
    }
    EXPECT_EQ(c.bits, bits) << Hex(c.object);
  }
}

// Values that CFEqual compares whole: strings, data, booleans, containers.
TEST_F(BinaryPlistReaderTest, EveryOtherKindLoadsAsItsValue) {
  Owned<CFStringRef> name(NewString("IOName")), e_acute(NewString("\xC3\xA9")),
      empty(NewString(""));
  Owned<CFStringRef> surrogate(NewUnits(u"a\xD800z"));
  const UInt8 raw[] = {0, 1, 0xFF};
  Owned<CFDataRef> data(CFDataCreate(nullptr, raw, 3));
  Owned<CFDataRef> no_data(CFDataCreate(nullptr, raw, 0));
  const int seven = 7;
  Owned<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &seven));
  const void* items[] = {kCFBooleanTrue, name.get(), number.get(), kCFBooleanFalse};
  Owned<CFArrayRef> array(CFArrayCreate(nullptr, items, 4, &kCFTypeArrayCallBacks));
  Owned<CFArrayRef> no_array(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  const void* keys[] = {name.get(), e_acute.get()};
  const void* values[] = {array.get(), data.get()};
  Owned<CFDictionaryRef> dictionary(CFDictionaryCreate(
      nullptr, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  Owned<CFDictionaryRef> no_dictionary(CFDictionaryCreate(nullptr, nullptr, nullptr, 0,
                                                          &kCFTypeDictionaryKeyCallBacks,
                                                          &kCFTypeDictionaryValueCallBacks));
  const std::string long_text(300, 'x');
  Owned<CFStringRef> long_string(NewString(long_text.c_str()));

  const struct {
    std::vector<std::string> objects;
    CFTypeRef expected;
  } kCases[] = {
      {{"\x09"}, kCFBooleanTrue},
      {{"\x08"}, kCFBooleanFalse},
      {{Ascii("IOName")}, name},
      {{Ascii("\xE9")}, e_acute},  // a byte above 0x7F is read as Latin-1
      {{Ascii("")}, empty},
      {{Ascii(long_text)}, long_string},  // the size follows the marker
      {{Utf16(u"\xE9")}, e_acute},
      {{Utf16(u"a\xD800z")}, surrogate},
      {{Data(std::string("\x00\x01\xFF", 3))}, data},
      {{Data("")}, no_data},
      {{Array({1, 2, 3, 4}), "\x09", Ascii("IOName"), Integer(0, 7), "\x08"}, array},
      {{Array({})}, no_array},
      {{Dictionary({1, 2}, {3, 7}), Ascii("IOName"), Utf16(u"\xE9"), Array({4, 1, 5, 6}), "\x09",
        Integer(2, 7), "\x08", Data(std::string("\x00\x01\xFF", 3))},
       dictionary},
      {{Dictionary({}, {})}, no_dictionary},
  };
  for (const auto& c : kCases) {
    HeldBytes held;
    Result result;
    const std::string file = BinaryPlist(c.objects);
    Read(file, &result, &held);
    ASSERT_EQ("", result.fault) << Hex(file);
    EXPECT_TRUE(CFEqual(c.expected, result.top)) << Hex(file);
    if (CFGetTypeID(c.expected) == CFStringGetTypeID()) {
      EXPECT_EQ(UnitsOf(static_cast<CFStringRef>(c.expected)),
                UnitsOf(static_cast<CFStringRef>(result.top)))
          << Hex(file);
    }
  }
}

// Keys keep their units: a lone surrogate, "" and "é" are three keys.
TEST_F(BinaryPlistReaderTest, KeysKeepTheirUnits) {
  const std::string file =
      BinaryPlist({Dictionary({1, 2, 3}, {4, 5, 6}), Utf16(u"\xD800"), Ascii(""), Utf16(u"\xE9"),
                   Integer(0, 1), Integer(0, 2), Integer(0, 3)});
  HeldBytes held;
  Result result;
  Read(file, &result, &held);
  ASSERT_EQ("", result.fault);
  auto dictionary = static_cast<CFDictionaryRef>(result.top);
  ASSERT_EQ(3, CFDictionaryGetCount(dictionary));
  const std::u16string kKeys[] = {u"\xD800", u"", u"\xE9"};
  for (int i = 0; i < 3; ++i) {
    Owned<CFStringRef> key(NewUnits(kKeys[i]));
    int value = 0;
    auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(dictionary, key));
    ASSERT_NE(nullptr, number) << i;
    CFNumberGetValue(number, kCFNumberIntType, &value);
    EXPECT_EQ(i + 1, value) << i;
  }
  const void* keys[3];
  CFDictionaryGetKeysAndValues(dictionary, keys, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kKeys[i], UnitsOf(static_cast<CFStringRef>(keys[i]))) << i;
}

// Nesting counts containers: kMaxNesting of them load, one more is refused.
TEST_F(BinaryPlistReaderTest, NestingUpToTheLimitLoads) {
  HeldBytes held;
  Result result;
  Read(NestedArrays(kMaxNesting), &result, &held);
  ASSERT_EQ("", result.fault);
  CFTypeRef inner = result.top;
  for (int level = 0; level < kMaxNesting; ++level) {
    ASSERT_EQ(CFArrayGetTypeID(), CFGetTypeID(inner)) << level;
    inner = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(inner), 0);
  }
  EXPECT_EQ(kCFBooleanTrue, inner);
}

TEST_F(BinaryPlistReaderTest, MalformedAndUnholdableFilesAreRefused) {
  const std::string kObjects = "bplist00\x09";  // one true at offset 8
  const std::string kTrailerWrong = "not a property list: its trailer is wrong";
  const std::string kOffsetOutside =
      "not a property list: an object's offset lies outside the objects";
  const std::string kRunsPast = "not a property list: an object runs past the objects";
  const struct {
    const char* label;
    std::string file;
    std::string fault;
  } kCases[] = {
      {"not binary", "<?xml version=\"1.0\"?>" + std::string(40, ' '),
       "not a property list: it does not start with bplist00"},
      {"other version", "bplist15" + std::string(40, '\0'),
       "not a property list: it does not start with bplist00"},
      {"too short", "bplist00" + std::string(31, '\0'), "not a property list: too short"},
      {"offset size 0", kObjects + "\x08" + Trailer(0, 1, 1, 0, 9), kTrailerWrong},
      {"reference size 9", kObjects + "\x08" + Trailer(1, 9, 1, 0, 9), kTrailerWrong},
      {"no objects", kObjects + "\x08" + Trailer(1, 1, 0, 0, 9), kTrailerWrong},
      {"top outside", kObjects + "\x08" + Trailer(1, 1, 1, 1, 9), kTrailerWrong},
      {"table in header", kObjects + "\x08" + Trailer(1, 1, 1, 0, 7), kTrailerWrong},
      {"table in trailer", kObjects + "\x08" + Trailer(1, 1, 1, 0, 11), kTrailerWrong},
      {"count past file", kObjects + "\x08" + Trailer(1, 1, 2, 0, 9), kTrailerWrong},
      {"more objects than bytes", kObjects + "\x08\x08" + Trailer(1, 1, 2, 0, 9), kTrailerWrong},
      {"count times size wraps", kObjects + "\x08" + Trailer(8, 1, uint64_t{1} << 61, 0, 9),
       kTrailerWrong},
      {"offset into header", kObjects + "\x07" + Trailer(1, 1, 1, 0, 9), kOffsetOutside},
      {"offset at table", kObjects + "\x09" + Trailer(1, 1, 1, 0, 9), kOffsetOutside},
      {"offset past table", kObjects + "\xFF" + Trailer(1, 1, 1, 0, 9), kOffsetOutside},
      {"reference outside", BinaryPlist({Array({1})}),
       "not a property list: a reference lies outside its table"},
      {"holds itself", BinaryPlist({Array({0})}), "not a property list: an object holds itself"},
      {"holds its parent", BinaryPlist({Dictionary({1}, {2}), Ascii("k"), Array({3, 0}), "\x09"}),
       "not a property list: an object holds itself"},
      {"string past table", BinaryPlist({Marker(0x5, 127) + "ab"}), kRunsPast},
      {"data past table", BinaryPlist({Data("abc").substr(0, 3)}), kRunsPast},
      {"integer past table", BinaryPlist({Integer(3, 1).substr(0, 5)}), kRunsPast},
      {"2^32 elements", BinaryPlist({Marker(0xA, uint64_t{1} << 32) + Ref(0)}), kRunsPast},
      {"2^63 entries", BinaryPlist({Marker(0xD, uint64_t{1} << 63) + Ref(0)}), kRunsPast},
      {"size cut short", BinaryPlist({"\x5F\x13\x00"}), kRunsPast},
      {"size not an integer", BinaryPlist({"\x5F\x23" + BigEndian(1, 8)}),
       "not a property list: an object's size is not an integer of 1 to 8 bytes"},
      {"size of 16 bytes", BinaryPlist({"\x5F\x14" + std::string(15, '\0') + "\x01" + "a"}),
       "not a property list: an object's size is not an integer of 1 to 8 bytes"},
      {"unknown marker", BinaryPlist({"\x70"}),
       "not a property list: an object has the unknown marker 0x70"},
      {"real of 2 bytes", BinaryPlist({"\x21\x00\x00"}),
       "not a property list: an object has the unknown marker 0x21"},
      {"date of 4 bytes", BinaryPlist({"\x32\x00\x00\x00\x00"}),
       "not a property list: an object has the unknown marker 0x32"},
      {"integer of 32 bytes", BinaryPlist({"\x15" + std::string(32, '\0')}),
       "wrong types: an integer of 32 bytes or more"},
      {"null", BinaryPlist({Array({1}), std::string(1, '\0')}),
       "wrong types: a null object, which the registry cannot hold"},
      {"fill", BinaryPlist({Array({1}), "\x0F"}),
       "wrong types: a fill byte where an object should be"},
      {"UID", BinaryPlist({Array({1}), "\x80\x01"}),
       "wrong types: a UID, which the registry cannot hold"},
      {"set", BinaryPlist({Array({1}), "\xC1" + Ref(2), "\x09"}),
       "wrong types: a set, which the registry cannot hold"},
      {"number key", BinaryPlist({Dictionary({1}, {1}), Integer(0, 1)}),
       "wrong types: a dictionary key is an integer, not a string"},
      {"array key", BinaryPlist({Dictionary({1}, {2}), Array({2}), "\x09"}),
       "wrong types: a dictionary key is an array, not a string"},
      {"made array as key", BinaryPlist({Array({1, 2}), Array({}), Dictionary({1}, {1})}),
       "wrong types: a dictionary key is an array, not a string"},
      {"U+0000 in ASCII key",
       BinaryPlist({Dictionary({1}, {2}), Ascii(std::string("ab\0", 3)), "\x09"}),
       "wrong types: a dictionary key holds the character U+0000"},
      {"U+0000 in UTF-16 key",
       BinaryPlist({Dictionary({1}, {2}), Utf16(std::u16string(u"\xE9\0", 2)), "\x09"}),
       "wrong types: a dictionary key holds the character U+0000"},
      {"U+0000 in a value made first",
       BinaryPlist({Array({1, 2}), Ascii(std::string("a\0b", 3)), Dictionary({1}, {1})}),
       "wrong types: a dictionary key holds the character U+0000"},
      {"nested too deep", NestedArrays(kMaxNesting + 1), "wrong shape: nested more than 1024 deep"},
  };
  for (const auto& c : kCases) {
    HeldBytes held;
    Result result;
    Read(c.file, &result, &held);
    EXPECT_EQ(nullptr, result.top) << c.label;
    EXPECT_EQ(c.fault, result.fault) << c.label << ": " << Hex(c.file);
  }
}

// An array of `count` references to object 1, and `shared` as object 1.
std::string SharedMany(uint32_t count, const std::string& shared, std::vector<std::string> more) {
  more.insert(more.begin(), {Array(std::vector<uint32_t>(count, 1)), shared});
  return BinaryPlist(more);
}

// `depth` arrays, each holding the next twice, around a true: 2^depth places.
std::string Doubling(uint32_t depth) {
  std::vector<std::string> objects;
  for (uint32_t i = 0; i < depth; ++i) objects.push_back(Array({i + 1, i + 1}));
  objects.push_back("\x09");
  return BinaryPlist(objects);
}

// An object referenced from many places is made once, shared by all of them,
// and held once.
TEST_F(BinaryPlistReaderTest, SharedObjectsAreMadeAndHeldOnce) {
  const std::string mebibyte(1 << 20, '\x5A');
  const struct {
    const char* label;
    std::string file;
    int levels;  // arrays from the top down to the shared value
    uint64_t most_held;
  } kCases[] = {
      {"100000 references to a dictionary",
       SharedMany(100000, Dictionary({2}, {3}), {Ascii("IOName"), "\x09"}), 1, 500000},
      {"2000 references to 1 MiB of data", SharedMany(2000, Data(mebibyte), {}), 1,
       (1 << 20) + 10000},
      {"an array in 2^40 places", Doubling(40), 40, 2000},
  };
  for (const auto& c : kCases) {
    HeldBytes held;
    Result result;
    Read(c.file, &result, &held);
    ASSERT_EQ("", result.fault) << c.label;
    EXPECT_LE(held.used(), c.most_held) << c.label;
    CFTypeRef level = result.top;
    for (int i = 0; i < c.levels; ++i) {
      ASSERT_EQ(CFArrayGetTypeID(), CFGetTypeID(level)) << c.label << " level " << i;
      auto array = static_cast<CFArrayRef>(level);
      level = CFArrayGetValueAtIndex(array, 0);
      for (CFIndex k = 1; k < CFArrayGetCount(array); ++k) {
        ASSERT_EQ(level, CFArrayGetValueAtIndex(array, k)) << c.label << " level " << i;
      }
    }
    EXPECT_NE(CFArrayGetTypeID(), CFGetTypeID(level)) << c.label;
  }
}

// Every value made is charged once, its payload being string units * 2, data
// bytes, 4 per array element and 8 per dictionary entry: a file loads within
// exactly what it holds and is refused one byte below.
TEST_F(BinaryPlistReaderTest, HeldBytesCountEachValueOnce) {
  const uint64_t kValue = kValueOverheadBytes;
  std::vector<uint32_t> hundred;
  std::vector<std::string> strings;
  for (uint32_t i = 0; i < 100; ++i) {
    hundred.push_back(i + 1);
    strings.push_back(Ascii(std::string(99, 'a') + static_cast<char>(i)));
  }
  strings.insert(strings.begin(), Array(hundred));
  const struct {
    const char* label;
    std::string file;
    uint64_t held;
  } kCases[] = {
      {"strings, one shared", BinaryPlist({Array({1, 2, 1}), Ascii("ab"), Utf16(u"\xE9")}),
       kValue + 12 + kValue + 4 + kValue + 2},
      {"100 strings", BinaryPlist(strings), kValue + 400 + 100 * (kValue + 200)},
      {"scalars",
       BinaryPlist({Array({1, 2, 3, 4, 5}), "\x09", Integer(0, 1), "\x33" + BigEndian(0, 8),
                    "\x23" + BigEndian(0, 8), Data("abc")}),
       kValue + 20 + 4 * kValue + kValue + 3},
      {"dictionary", BinaryPlist({Dictionary({1, 2}, {3, 3}), Ascii("a"), Ascii("b"), "\x09"}),
       kValue + 16 + kValue + 2 + kValue + 2 + kValue},
      {"shared arrays", Doubling(3), 3 * (kValue + 8) + kValue},
  };
  for (const auto& c : kCases) {
    for (uint64_t limit : {c.held, c.held - 1}) {
      HeldBytes held(limit);
      Result result;
      Read(c.file, &result, &held);
      const std::string fault = limit < c.held ? TooMuchHeld(held) : "";
      EXPECT_EQ(fault, result.fault) << c.label << " within " << limit;
      EXPECT_EQ(c.held, held.used()) << c.label << " within " << limit;
    }
  }
}

// When memory runs out at any point, the reader says so and leaves nothing
// alive.
TEST_F(BinaryPlistReaderTest, RunningOutOfMemoryLeavesNothing) {
  const std::string file =
      BinaryPlist({Dictionary({1, 2, 3, 4}, {5, 6, 7, 5}), Ascii("IOName"), Utf16(u"\xE9"),
                   Ascii("d"), Ascii("a"), Array({8, 9, 10, 11, 8, 12}), Data("xy"),
                   "\x33" + BigEndian(0, 8), Integer(3, 7), "\x14" + std::string(16, '\0'),
                   "\x23" + BigEndian(0, 8), "\x09", Dictionary({}, {})});
  const CFIndex before = CFTestLiveObjectCount();
  CFIndex failures = 0;
  for (;; ++failures) {
    CFTestFailAllocationsAfter(failures);
    HeldBytes held;
    std::string fault;
    CFTypeRef top = ReadBinaryPropertyList(file, &held, &fault);
    CFTestFailAllocationsAfter(-1);
    if (top != nullptr) {
      CFRelease(top);
      break;
    }
    EXPECT_EQ("out of memory", fault) << "after " << failures;
    EXPECT_EQ(before, CFTestLiveObjectCount()) << "after " << failures;
  }
  EXPECT_GE(failures, 12);  // every object could fail to be made
}

// The fuzz seeds, written by other tools and by hand, load as registries: a
// dictionary on top.
TEST_F(BinaryPlistReaderTest, SeedFilesLoad) {
  static const char* const kSeeds[] = {
      "deep_nesting.bplist",    "keys.bplist",
      "numbers.bplist",         "repeated_values.bplist",
      "sample_registry.bplist", "shared_arrays.bplist",
      "shared_children.bplist",
  };
  for (const char* seed : kSeeds) {
    std::ifstream in(std::string(IOKIT_SOURCE_DIR "/fuzz_seeds/") + seed, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty()) << seed;
    HeldBytes held;
    Result result;
    Read(file, &result, &held);
    ASSERT_EQ("", result.fault) << seed;
    EXPECT_EQ(CFDictionaryGetTypeID(), CFGetTypeID(result.top)) << seed;
  }
}

}  // namespace
}  // namespace iokit
