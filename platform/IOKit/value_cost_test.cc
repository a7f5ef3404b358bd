// Tests that what a load is charged for each kind of value is what making the
// value really takes from the heap, as the allocator itself counts it
// (mallinfo2), for values made through the calls the two readers use.
#include <CoreFoundation/cf_test_fixture.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "plist_reader.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMallocIsGlibcs = false;
#else
constexpr bool kMallocIsGlibcs = true;
#endif

// glibc counts blocks in its per-thread cache as in use, and moves its mapping
// threshold up when a mapped block is freed; the test runs with the cache off
// and the threshold where a new process has it, and re-runs itself to ask.
constexpr char kTunables[] = "glibc.malloc.tcache_count=0:glibc.malloc.mmap_threshold=131072";

[[maybe_unused]] const bool g_tuned = [] {
  const char* set = getenv("GLIBC_TUNABLES");
  if (!kMallocIsGlibcs || (set != nullptr && strcmp(set, kTunables) == 0)) return true;
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<char*> args;
  for (size_t at = 0; at < line.size(); at += strlen(line.c_str() + at) + 1) {
    args.push_back(const_cast<char*>(line.c_str() + at));
  }
  args.push_back(nullptr);
  setenv("GLIBC_TUNABLES", kTunables, 1);
  execv("/proc/self/exe", args.data());
  return false;  // the test then fails on the cache's figures
}();

// Heap in use: blocks on the heap and mapped blocks.
uint64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// What making one value takes from the heap and keeps until it is released.
uint64_t Allocated(const std::function<CFTypeRef()>& make) {
  const uint64_t before = HeapInUse();
  CFTypeRef value = make();
  const uint64_t after = HeapInUse();
  EXPECT_NE(nullptr, value);
  CFRelease(value);
  return after - before;
}

std::u16string Repeat(const std::u16string& part, size_t times) {
  std::u16string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// UTF-8 of text without lone surrogates.
std::string ToUtf8(const std::u16string& text) {
  Owned<CFStringRef> string(CFStringCreateWithCharacters(
      nullptr, reinterpret_cast<const UniChar*>(text.data()), static_cast<CFIndex>(text.size())));
  return Utf8(string);
}

class ValueCostTest : public CFLiveCountTest {
 protected:
  void SetUp() override {
    CFLiveCountTest::SetUp();
    if (!kMallocIsGlibcs) {
      GTEST_SKIP() << "AddressSanitizer replaces malloc: glibc's figures (mallinfo2) do not "
                      "see its blocks, so what values take cannot be measured here";
    }
  }
};

// Texts of every length class: empty, inside the string's own room (7 units,
// 15 UTF-8 bytes), at each edge, past it, non-ASCII, four-byte characters,
// and large enough to be mapped.
TEST_F(ValueCostTest, StringsCostWhatTheyTake) {
  const std::vector<std::u16string> texts = {
      u"",
      u"abc",
      u"abcdefg",
      u"abcdefgh",
      u"abcdefghijklmno",
      u"abcdefghijklmnop",
      u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
      u"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
      Repeat(u"\u65e5", 5),
      Repeat(u"\u65e5", 100),
      Repeat(u"\U0001F600", 3),
      Repeat(u"\U0001F600", 40),
      Repeat(u"IOService ", 100),
      Repeat(u"x", 300000),
      Repeat(u"\u65e5", 100000),
  };
  for (const std::u16string& text : texts) {
    const std::string utf8 = ToUtf8(text);
    SCOPED_TRACE("units " + std::to_string(text.size()) + ", UTF-8 " + std::to_string(utf8.size()));
    // The XML reader's way: from the element's UTF-8 text.
    EXPECT_EQ(iokit::StringCost(utf8), Allocated([&] {
                return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(utf8.data()),
                                               static_cast<CFIndex>(utf8.size()),
                                               kCFStringEncodingUTF8, false);
              }));
    // The binary reader's way: from UTF-16 units.
    const auto* units = reinterpret_cast<const UniChar*>(text.data());
    EXPECT_EQ(iokit::StringCost(units, text.size()), Allocated([&] {
                return CFStringCreateWithCharacters(nullptr, units,
                                                    static_cast<CFIndex>(text.size()));
              }));
  }
}

// Units that keep no UTF-8 form (a binary file may hold them): U+0000 and lone
// surrogates, short and long.
TEST_F(ValueCostTest, StringsWithoutUtf8FormCostTheirUnits) {
  const std::vector<std::u16string> texts = {
      std::u16string(1, u'\0'),
      std::u16string(u"IOService") + u'\0' + u"IOService",
      std::u16string(1, static_cast<char16_t>(0xD800)) + u"abcdefghijklmnopq",
      u"abcdefghijklmnopq" + std::u16string(1, static_cast<char16_t>(0xDC00)),
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE("units " + std::to_string(text.size()));
    const auto* units = reinterpret_cast<const UniChar*>(text.data());
    EXPECT_EQ(iokit::StringCost(units, text.size()), Allocated([&] {
                return CFStringCreateWithCharacters(nullptr, units,
                                                    static_cast<CFIndex>(text.size()));
              }));
  }
}

TEST_F(ValueCostTest, DataCostWhatItTakes) {
  for (const size_t size : {0, 1, 12, 13, 1000, 1 << 20}) {
    SCOPED_TRACE("bytes " + std::to_string(size));
    const std::string bytes(size, 'd');
    EXPECT_EQ(iokit::DataCost(size), Allocated([&] {
                return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()),
                                    static_cast<CFIndex>(size));
              }));
  }
}

// Numbers of each width the readers make, and dates.
TEST_F(ValueCostTest, NumbersAndDatesCostWhatTheyTake) {
  const int32_t narrow = -5;
  const int64_t wide = int64_t{1} << 40;
  const CFSInt128Struct widest{1, 2};
  const double real = 1.5;
  const float single = 2.5F;
  const std::vector<std::pair<CFNumberType, const void*>> numbers = {
      {kCFNumberSInt32Type, &narrow},
      {kCFNumberSInt64Type, &wide},
      {kCFNumberSInt128Type, &widest},
      {kCFNumberFloat64Type, &real},
      {kCFNumberFloat32Type, &single}};
  for (const auto& [type, value] : numbers) {
    SCOPED_TRACE("number type " + std::to_string(type));
    EXPECT_EQ(iokit::NumberCost(), Allocated([&, type = type, value = value] {
                return CFNumberCreate(nullptr, type, value);
              }));
  }
  EXPECT_EQ(iokit::DateCost(), Allocated([] { return CFDateCreate(nullptr, 1e9); }));
}

// Containers of each size class: empty, small enough to be searched in order,
// indexed, and large; what they hold is made beforehand and not counted.
TEST_F(ValueCostTest, ContainersCostWhatTheyTake) {
  std::vector<CFTypeRef> keys;
  for (int i = 0; i < 70000; ++i) {
    keys.push_back(NewString(("key " + std::to_string(i)).c_str()));
  }
  const std::vector<const void*> values(keys.size(), kCFBooleanTrue);
  for (const size_t count : {0, 1, 8, 9, 10, 18, 19, 1000, 65536}) {
    SCOPED_TRACE("count " + std::to_string(count));
    EXPECT_EQ(iokit::ArrayCost(count), Allocated([&] {
                return CFArrayCreate(nullptr, const_cast<const void**>(keys.data()),
                                     static_cast<CFIndex>(count), &kCFTypeArrayCallBacks);
              }));
    EXPECT_EQ(iokit::DictionaryCost(count), Allocated([&] {
                return CFDictionaryCreate(
                    nullptr, const_cast<const void**>(keys.data()),
                    const_cast<const void**>(values.data()), static_cast<CFIndex>(count),
                    &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
              }));
  }
  for (CFTypeRef key : keys) CFRelease(key);
}

// The fault of a load past the default budget says the limit and how shared
// values count.
TEST(HeldBytesTest, TooLargeFaultNamesTheDefaultLimit) {
  iokit::HeldBytes held;
  EXPECT_TRUE(held.Charge(iokit::kMaxHeldBytes));
  EXPECT_FALSE(held.Charge(1));
  EXPECT_EQ(
      "too large: the values would take more than 256 MiB (a value counts each time the "
      "file uses it)",
      iokit::TooMuchHeld(held));
}

}  // namespace
