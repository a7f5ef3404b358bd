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
      {"reference size 0", "bplist00\xA0\x08" + Trailer(1, 0, 1, 0, 9), kTrailerWrong},
      {"no objects", kObjects + "\x08" + Trailer(1, 1, 0, 0, 9), kTrailerWrong},
      {"top outside", kObjects + "\x08" + Trailer(1, 1, 1, 1, 9), kTrailerWrong},
      {"table in header", kObjects + "\x08" + Trailer(1, 1, 1, 0, 7), kTrailerWrong},
      {"table in trailer", kObjects + "\x08" + Trailer(1, 1, 1, 0, 11), kTrailerWrong},
      {"count past file", kObjects + "\x08" + Trailer(1, 1, 2, 0, 9), kTrailerWrong},
      {"more objects than bytes", kObjects + "\x08\x08" + Trailer(1, 1, 2, 0, 9), kTrailerWrong},
      {"count times size wraps", kObjects + "\x08" + Trailer(8, 1, uint64_t{1} << 61, 0, 9),
       kTrailerWrong},
      // 200 objects, but room for the offsets of 25: the last would lie past the file.
      {"offsets past the trailer",
       "bplist00" + std::string(200, '\x09') + BigEndian(8, 8) + Trailer(8, 1, 200, 199, 208),
       kTrailerWrong},
      {"one offset too many", "bplist00\x09\x09\x09\x08\x09" + Trailer(1, 1, 3, 0, 11),
       kTrailerWrong},
      {"offset into header", kObjects + "\x07" + Trailer(1, 1, 1, 0, 9), kOffsetOutside},
      {"offset at table", kObjects + "\x09" + Trailer(1, 1, 1, 0, 9), kOffsetOutside},
      {"offset past table", kObjects + "\xFF" + Trailer(1, 1, 1, 0, 9), kOffsetOutside},
      {"offset one past table, at a word's end, beside twins",  // a bit per byte of the objects
       "bplist00" + std::string(119, '\x09') + "\x80\x08\x08" + Trailer(1, 1, 3, 0, 127),
       kOffsetOutside},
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
      {"size missing", BinaryPlist({"\x5F"}), kRunsPast},
      {"UTF-16 past table", BinaryPlist({Marker(0x6, 2) + "ab"}), kRunsPast},
      {"dictionary past table", BinaryPlist({"\xD1" + Ref(0)}), kRunsPast},
      // Size integers whose last byte is the offset table's first.
      {"string size into the table", BinaryPlist({"\x5F\x13" + std::string(7, '\0')}), kRunsPast},
      {"data size into the table", BinaryPlist({"\x4F\x11\x00"}), kRunsPast},
      {"array size into the table", BinaryPlist({"\xAF\x10"}), kRunsPast},
      {"size ends at the table", BinaryPlist({"\xDF\x10\x01"}), kRunsPast},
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

// Offsets and references are 1 to 8 bytes wide; 9 to 16 are refused, as a
// wider number would not fit the reader's arithmetic.
TEST_F(BinaryPlistReaderTest, WidthsPastEightBytesAreRefused) {
  const std::string objects = "bplist00\x09" + std::string(16, '\0');
  for (int width = 9; width <= 16; ++width) {
    const std::string offset = std::string(width - 1, '\0') + "\x08";
    for (const std::string& file : {objects + offset + Trailer(width, 1, 1, 0, 25),
                                    objects + "\x08" + Trailer(1, width, 1, 0, 25)}) {
      HeldBytes held;
      Result result;
      Read(file, &result, &held);
      EXPECT_EQ("not a property list: its trailer is wrong", result.fault) << Hex(file);
    }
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

// A file of `bodies`, object i lying at bodies[at[i]]: several object numbers
// may name one body, as no writer does. 4-byte offsets, object 0 on top.
std::string Placed(const std::vector<std::string>& bodies, const std::vector<uint32_t>& at) {
  std::string objects = "bplist00", offsets;
  std::vector<uint64_t> where;
  for (const std::string& body : bodies) {
    where.push_back(objects.size());
    objects += body;
  }
  for (uint32_t body : at) offsets += BigEndian(where[body], 4);
  return objects + offsets + Trailer(4, 4, at.size(), 0, objects.size());
}

// An array of objects 1 to `twins`, all of them at the offset of `body`.
std::string OffsetTwins(uint32_t twins, const std::string& body) {
  std::vector<uint32_t> numbers;
  for (uint32_t i = 1; i <= twins; ++i) numbers.push_back(i);
  std::vector<uint32_t> at(twins + 1, 1);
  at[0] = 0;
  return Placed({Array(numbers), body}, at);
}

// A true padded to the size of `body`, to stand in its place in a file whose
// every other byte stays as it is.
std::string TrueInPlaceOf(const std::string& body) {
  return "\x09" + std::string(body.size() - 1, '\0');
}

// Values come out as trees: a container reached from two places, by one
// number or by two numbers at one offset, is refused, however deep.
TEST_F(BinaryPlistReaderTest, ContainersReachedTwiceAreRefused) {
  const struct {
    const char* label;
    std::string file;
    std::string fault;
  } kCases[] = {
      {"100000 references to a dictionary",
       SharedMany(100000, Dictionary({2}, {3}), {Ascii("IOName"), "\x09"}),
       "wrong shape: a dictionary (object 1) is reached from two places"},
      {"an array in 2^40 places", Doubling(40),
       "wrong shape: an array (object 39) is reached from two places"},
      {"met shallow, then deep", BinaryPlist({Array({1, 2}), Array({3}), Array({1}), "\x09"}),
       "wrong shape: an array (object 1) is reached from two places"},
      {"dictionary as value and as a dictionary's value",
       BinaryPlist({Dictionary({1, 2}, {3, 3}), Ascii("a"), Ascii("b"), Dictionary({}, {})}),
       "wrong shape: a dictionary (object 3) is reached from two places"},
      {"two numbers at one array", OffsetTwins(2, Array({})),
       "wrong shape: an array (objects 1 and 2 at one offset) is reached from two places"},
      {"two numbers at one dictionary", OffsetTwins(3, Dictionary({}, {})),
       "wrong shape: a dictionary (objects 1 and 2 at one offset) is reached from two places"},
  };
  for (const auto& c : kCases) {
    HeldBytes held;
    Result result;
    Read(c.file, &result, &held);
    EXPECT_EQ(nullptr, result.top) << c.label;
    EXPECT_EQ(c.fault, result.fault) << c.label;
  }
}

// A scalar referenced from many places, by one number or by several at one
// offset, is made once and shared by all of them, but each reference is
// charged all of it: the budget bounds what a walker of the values visits.
// The charge shows beside the same file with a true (which costs nothing) in
// the scalar's place.
TEST_F(BinaryPlistReaderTest, SharedScalarsAreMadeOnceAndChargedPerReference) {
  const std::string kibibyte(1 << 10, '\x5A');
  const struct {
    const char* label;
    std::string (*file)(const std::string& body);
    std::string body;
    uint32_t references;
    uint64_t each;  // what one reference costs
  } kCases[] = {
      {"100000 references to a string",
       [](const std::string& body) { return SharedMany(100000, body, {}); }, Ascii("IOName"),
       100000, StringCost("IOName")},
      {"2000 references to 1 KiB of data",
       [](const std::string& body) { return SharedMany(2000, body, {}); }, Data(kibibyte), 2000,
       DataCost(1 << 10)},
      {"250 numbers at 1 KiB of data",
       [](const std::string& body) { return OffsetTwins(250, body); }, Data(kibibyte), 250,
       DataCost(1 << 10)},
      {"250 numbers at one string", [](const std::string& body) { return OffsetTwins(250, body); },
       Utf16(u"\xE9t\xE9"), 250, StringCost("\xC3\xA9t\xC3\xA9")},
      // 200 units whose UTF-8 form, which the string keeps too, takes 400 bytes.
      {"250 numbers at a long string",
       [](const std::string& body) { return OffsetTwins(250, body); },
       Utf16(std::u16string(200, u'\xE9')), 250, StringCost(200, 400)},
      {"40 numbers at one date", [](const std::string& body) { return OffsetTwins(40, body); },
       "\x33" + BigEndian(0, 8), 40, DateCost()},
      {"40 numbers at one integer", [](const std::string& body) { return OffsetTwins(40, body); },
       Integer(3, 7), 40, NumberCost()},
  };
  for (const auto& c : kCases) {
    const std::string file = c.file(c.body);
    HeldBytes held, without;
    Result result, baseline;
    Read(file, &result, &held);
    Read(c.file(TrueInPlaceOf(c.body)), &baseline, &without);
    ASSERT_EQ("", result.fault) << c.label;
    ASSERT_EQ("", baseline.fault) << c.label;
    // Making it once may take a little more (a string's units while it is made).
    EXPECT_GE(held.used() - without.used(), c.references * c.each) << c.label;
    EXPECT_LT(held.used() - without.used(), (c.references + 1) * c.each) << c.label;
    auto array = static_cast<CFArrayRef>(result.top);
    ASSERT_EQ(static_cast<CFIndex>(c.references), CFArrayGetCount(array)) << c.label;
    const CFTypeRef shared = CFArrayGetValueAtIndex(array, 0);
    for (CFIndex i = 1; i < CFArrayGetCount(array); ++i) {
      ASSERT_EQ(shared, CFArrayGetValueAtIndex(array, i)) << c.label << " at " << i;
    }
  }
}

// Each body that several object numbers name is its own value, wherever the
// numbers lie in the table.
TEST_F(BinaryPlistReaderTest, OffsetTwinsKeepTheirOwnBody) {
  HeldBytes held;
  Result result;
  const std::u16string a(70, u'a');  // so that "b" lies in another 64 bytes
  Read(Placed({Array({1, 2, 3, 4, 5}), Utf16(a), Ascii("b"), Utf16(std::u16string(u"c\0", 2))},
              {0, 2, 2, 1, 1, 3}),
       &result, &held);
  ASSERT_EQ("", result.fault);
  auto array = static_cast<CFArrayRef>(result.top);
  ASSERT_EQ(5, CFArrayGetCount(array));
  const std::u16string kUnits[] = {u"b", u"b", a, a, std::u16string(u"c\0", 2)};
  for (CFIndex i = 0; i < 5; ++i) {
    EXPECT_EQ(kUnits[i], UnitsOf(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i)))) << i;
  }
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), CFArrayGetValueAtIndex(array, 1));
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), CFArrayGetValueAtIndex(array, 3));
  // A twin of a string holding U+0000 is no key either.
  Result key;
  Read(
      Placed({Array({1, 3}), Utf16(std::u16string(u"c\0", 2)), Dictionary({2}, {2})}, {0, 1, 1, 2}),
      &key, &held);
  EXPECT_EQ("wrong types: a dictionary key holds the character U+0000", key.fault);
}

// Many references to a large value pass any budget, whether the writer
// numbered it once or a hostile file numbers it many times.
TEST_F(BinaryPlistReaderTest, ALargeValueRepeatedPastTheBudgetIsRefused) {
  const std::string mebibyte(1 << 20, '\x5A');
  const struct {
    const char* label;
    std::string file;
    uint64_t limit;
  } kCases[] = {
      {"2000 references to 1 MiB", SharedMany(2000, Data(mebibyte), {}), kMaxHeldBytes},
      {"250 numbers at 1 MiB", OffsetTwins(250, Data(mebibyte)), uint64_t{64} << 20},
  };
  for (const auto& c : kCases) {
    HeldBytes held(c.limit);
    Result result;
    Read(c.file, &result, &held);
    EXPECT_EQ(TooMuchHeld(held), result.fault) << c.label;
  }
}

// What the reader holds is charged before it is taken: a file loads within
// what it was charged and is refused one byte below; a file of many objects
// is charged for the reader's working arrays (one pointer and one byte per
// object, a bit per byte of the objects) though it makes only one of them,
// and a long string for its units while it is made.
TEST_F(BinaryPlistReaderTest, EverythingHeldIsCharged) {
  std::vector<std::string> many(200000, "\x08");
  many[0] = "\x09";
  const struct {
    const char* label;
    std::string file;
    uint64_t least;  // what must be charged at least
  } kCases[] = {
      {"strings", BinaryPlist({Array({1, 2, 1}), Ascii("ab"), Utf16(u"\xE9")}),
       ArrayCost(3) + 2 * StringCost("ab") + StringCost("\xC3\xA9")},
      {"scalars",
       BinaryPlist({Array({1, 2, 3, 4, 5}), "\x09", Integer(0, 1), "\x33" + BigEndian(0, 8),
                    "\x23" + BigEndian(0, 8), Data("abc")}),
       ArrayCost(5) + 2 * NumberCost() + DateCost() + DataCost(3)},
      {"200000 objects, one made", BinaryPlist(many),
       200000 * (sizeof(CFTypeRef) + 1) + 200000 / 8},
      {"an array of 100000 trues", SharedMany(100000, "\x09", {}),
       ArrayCost(100000) + 100000 * sizeof(CFTypeRef)},
      {"a dictionary of 50000 entries",
       BinaryPlist({Dictionary(std::vector<uint32_t>(50000, 1), std::vector<uint32_t>(50000, 2)),
                    Ascii("k"), "\x09"}),
       DictionaryCost(50000) + 50000 * StringCost("k") + 100000 * sizeof(CFTypeRef)},
      {"a long string", BinaryPlist({Ascii(std::string(100000, 's'))}),
       StringCost(std::string(100000, 's')) + 100000 * sizeof(UniChar)},
  };
  for (const auto& c : kCases) {
    HeldBytes unlimited;
    Result loaded;
    Read(c.file, &loaded, &unlimited);
    ASSERT_EQ("", loaded.fault) << c.label;
    EXPECT_GE(unlimited.used(), c.least) << c.label;
    for (uint64_t limit : {unlimited.used(), unlimited.used() - 1, uint64_t{100}}) {
      HeldBytes held(limit);
      Result result;
      Read(c.file, &result, &held);
      const std::string fault = limit < unlimited.used() ? TooMuchHeld(held) : "";
      EXPECT_EQ(fault, result.fault) << c.label << " within " << limit;
    }
  }
}

// A dictionary of n entries costs what the cost functions say beside an array
// of the same 2n references in a file of the same shape.
TEST_F(BinaryPlistReaderTest, ContainersAreChargedAsTheirKind) {
  for (uint32_t n : {1u, 14u, 1000u}) {
    std::vector<uint32_t> keys, values, both;
    std::vector<std::string> objects(1);
    for (uint32_t i = 0; i < n; ++i) {
      keys.push_back(2 * i + 1);
      values.push_back(2 * i + 2);
      objects.push_back(Ascii(std::to_string(i)));
      objects.push_back("\x09");
    }
    both = keys;
    both.insert(both.end(), values.begin(), values.end());
    objects[0] = Dictionary(keys, values);
    HeldBytes as_dictionary, as_array;
    Result dictionary, array;
    Read(BinaryPlist(objects), &dictionary, &as_dictionary);
    objects[0] = Array(both);
    Read(BinaryPlist(objects), &array, &as_array);
    ASSERT_EQ("", dictionary.fault) << n;
    ASSERT_EQ("", array.fault) << n;
    EXPECT_EQ(DictionaryCost(n) - ArrayCost(2 * n), as_dictionary.used() - as_array.used()) << n;
  }
}

// When memory runs out at any point, the reader says so and leaves nothing
// alive.
TEST_F(BinaryPlistReaderTest, RunningOutOfMemoryLeavesNothing) {
  const std::string file =
      BinaryPlist({Dictionary({1, 2, 3, 4}, {5, 6, 7, 1}), Ascii("IOName"), Utf16(u"\xE9"),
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

// The fuzz seeds, written by other tools and by hand, load as registries (a
// dictionary on top), but for those that share a container, which stay as
// seeds of the refusal.
TEST_F(BinaryPlistReaderTest, SeedFilesLoadOrShareAContainer) {
  static const struct {
    const char* seed;
    bool loads;
  } kSeeds[] = {
      {"deep_nesting.bplist", true},
      {"keys.bplist", true},
      {"numbers.bplist", true},
      {"repeated_values.bplist", false},
      {"sample_registry.bplist", true},
      {"shared_arrays.bplist", false},
      {"shared_children.bplist", false},
      {"doubling_shared_arrays.bplist", false},
      {"wide_shared_children.bplist", false},
      {"scaled_edge_values.bplist", true},
      {"scaled_edge_values_64.bplist", true},
      {"scaled_nested.bplist", true},
      {"scaled_x2_first.bplist", true},
      {"scaled_x6_last.bplist", true},
  };
  for (const auto& c : kSeeds) {
    std::ifstream in(std::string(IOKIT_SOURCE_DIR "/fuzz_seeds/") + c.seed, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(file.empty()) << c.seed;
    HeldBytes held;
    Result result;
    Read(file, &result, &held);
    if (c.loads) {
      EXPECT_EQ("", result.fault) << c.seed;
      EXPECT_TRUE(result.top && CFGetTypeID(result.top) == CFDictionaryGetTypeID()) << c.seed;
    } else {
      EXPECT_TRUE(result.fault.starts_with("wrong shape: ") &&
                  result.fault.ends_with(" is reached from two places"))
          << c.seed << ": " << result.fault;
    }
  }
}

}  // namespace
}  // namespace iokit
