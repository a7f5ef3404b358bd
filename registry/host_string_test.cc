// Host strings against the framework's host at every host version that changes
// the calls: building from bytes, UTF-16, UTF-32 and CF strings, out of memory,
// and reading strings back as UTF-8 through dnText.
#include "registry/host_string.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "registry/host_test_fixture.h"

namespace brackwell_test {
namespace {

// A threshold that no finite host version reaches, so `version() < kAlways` holds at every
// version. In the case tables it marks a behaviour seen at all hosts, while 0 as a "below" bound
// marks one seen at none.
constexpr double kAlways = INFINITY;

// The host functions that strings use.
const char *const kStringFunctions[] = {
    "DornBuildString",       "DornBuildStringWithEncoding",
    "DornSetStringEncoding", "DornGetStringEncoding",
    "DornConvertString",     "StringGetCString",
    "PluginGetStringData",   "PluginDisposeStringData",
    "DornLoadGlobalMethod",  "DornLockString",
    "DornUnlockString",      "PluginNewInstance",
    "RuntimeRaiseException",
};

// How often the resolver has been asked for any of them.
int StringFunctionLookups() {
  // Sums the resolver's counts over every name in kStringFunctions, so 0 shows that none of these
  // host functions was resolved since SetUp reset the counts.
  int calls = 0;
  for (const char *name : kStringFunctions) calls += dorn_test::HostResolveCalls(name);
  return calls;
}

// Packs each unit into four bytes in the processor's byte order by copying the uint32_t as it lies
// in memory, so {'A'} gives one 4-byte unit and {'A', 'B'} gives eight bytes.
std::string Utf32(std::initializer_list<uint32_t> units) {
  std::string bytes(units.size() * 4, '\0');
  size_t i = 0;
  for (uint32_t u : units) memcpy(&bytes[4 * i++], &u, 4);
  return bytes;
}

// As Utf32, with two bytes per unit in the processor's order, which is the order
// DornBuildUnicodeStringUTF16 expects; {0xD83D, 0xDE00} gives four bytes forming one surrogate
// pair.
std::string Utf16(std::initializer_list<uint16_t> units) {
  std::string bytes(units.size() * 2, '\0');
  size_t i = 0;
  for (uint16_t u : units) memcpy(&bytes[2 * i++], &u, 2);
  return bytes;
}

// Joins `times` copies of `s`; a count of 0 or less gives the empty string.
std::string Repeat(const std::string &s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The text of a host string, its length bytes exactly.
std::string TextOf(DornString s) { return std::string(RuntimeStringText(s), s->length); }

// DornBuildUnicodeString of all of `bytes`.
DornString Build(const std::string &bytes, uint32_t encoding) {
  return DornBuildUnicodeString(bytes.data(), static_cast<int64_t>(bytes.size()), encoding);
}

// Makes a host string through the runtime, not through the library. Its bytes and encoding stay
// exactly as given, so raw ASCII keeps kEncodingNone instead of being marked ASCII as Build would
// mark it.
DornString NewString(const std::string &bytes, uint32_t encoding) {
  return RuntimeNewString(bytes.data(), static_cast<int32_t>(bytes.size()), encoding);
}

// Host functions that a test puts in front of the framework's: LenB fetches
// are counted, the lengths handed to DornBuildStringWithEncoding recorded.
int g_global_method_loads = 0;
// Every call of RecordingBuildWithEncoding appends to it, so a test clears it before the build it
// inspects.
std::vector<int32_t> g_built_lengths;

// Counts the fetch, then forwards to the framework's own DornLoadGlobalMethod, so the library sees
// the same result it would get without the counter.
void *CountingLoadGlobalMethod(void *module, const char *declaration) {
  ++g_global_method_loads;
  using Load = void *(*)(void *, const char *);
  return reinterpret_cast<Load>(RuntimeResolveHostFunction("DornLoadGlobalMethod"))(module,
                                                                                    declaration);
}

// Records the length before forwarding, so the vector shows exactly what the library handed the
// host, whatever the host then does with it.
DornString RecordingBuildWithEncoding(const char *bytes, int32_t length, uint32_t encoding) {
  g_built_lengths.push_back(length);
  using Build = DornString (*)(const char *, int32_t, uint32_t);
  return reinterpret_cast<Build>(RuntimeResolveHostFunction("DornBuildStringWithEncoding"))(
      bytes, length, encoding);
}

// A test installs this as gResolver. It answers the two observed names with the wrappers above and
// every other name with the framework's function, so only those two calls are seen.
void *ObservingResolver(const char *name) {
  if (strcmp(name, "DornLoadGlobalMethod") == 0) {
    return reinterpret_cast<void *>(&CountingLoadGlobalMethod);
  }
  if (strcmp(name, "DornBuildStringWithEncoding") == 0) {
    return reinterpret_cast<void *>(&RecordingBuildWithEncoding);
  }
  return RuntimeResolveHostFunction(name);
}

// Runs every test once per host version in kHostVersions. The fixture checks at teardown that no
// string, object or allocation was leaked and that no exception is left pending.
class HostStringTest : public HostVersionTest {
 protected:
  // Builds a string and checks its UTF-8 text and encoding; releases it.
  void ExpectBuilds(const std::string &bytes, uint32_t encoding, const std::string &text,
                    uint32_t result_encoding) {
    DornString s = Build(bytes, encoding);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(text, TextOf(s));
    EXPECT_EQ(result_encoding, s->encoding);
    // The release is needed because teardown compares the host's live strings with their count
    // before the test.
    RuntimeUnlockString(s);
  }

  // Taking the exception also clears it, which teardown requires. The message must be the header's
  // constant, marked ASCII, with error number 0.
  void ExpectOutOfMemoryRaised() {
    RaisedException raised;
    ASSERT_TRUE(TakeRaised(&raised));
    EXPECT_EQ("OutOfMemoryException", raised.class_name);
    EXPECT_EQ(kStringOutOfMemoryMessage, raised.message);
    EXPECT_EQ(kEncodingASCII, raised.message_encoding);
    EXPECT_EQ(0, raised.error_number);
  }
};

// Mac Roman, Windows Latin-1 and raw bytes become ASCII only when every byte is below 0x80; one
// high byte, such as \xE9 or \x80, keeps the given encoding. UTF-8 stays UTF-8 even when all
// ASCII. The bytes themselves are stored unchanged.
TEST_P(HostStringTest, AsciiBytesAreMarkedAscii) {
  static const struct {
    const char *bytes;
    uint32_t encoding;
    uint32_t result;
  } kCases[] = {
      {"abc", kEncodingMacRoman, kEncodingASCII},
      {"ab\xE9", kEncodingMacRoman, kEncodingMacRoman},
      {"abc", kEncodingWindowsLatin1, kEncodingASCII},
      {"a\x80", kEncodingWindowsLatin1, kEncodingWindowsLatin1},
      {"abc", kEncodingNone, kEncodingASCII},
      {"ab\x80", kEncodingNone, kEncodingNone},
      {"abc", kEncodingUTF8, kEncodingUTF8},
      {"Gr\xC3\xBCn", kEncodingUTF8, kEncodingUTF8},
      {"abc", kEncodingASCII, kEncodingASCII},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "bytes \"" << c.bytes << "\" encoding " << std::hex << c.encoding);
    ExpectBuilds(c.bytes, c.encoding, c.bytes, c.result);
  }
}

// The cases are zero, -1, 2^31 (one past the largest accepted length), INT64_MIN and null bytes
// with a valid length. Each must give nil for every encoding.
TEST_P(HostStringTest, BadLengthsGiveNilWithoutHostCall) {
  static const struct {
    const char *bytes;
    int64_t length;
  } kCases[] = {
      {"abc", 0}, {"abc", -1}, {"abc", 2147483648LL}, {"abc", INT64_MIN}, {nullptr, 3},
  };
  for (uint32_t encoding : {kEncodingMacRoman, kEncodingUTF8, kEncodingUTF16, kEncodingUTF32}) {
    for (const auto &c : kCases) {
      SCOPED_TRACE(testing::Message()
                   << "length " << c.length << " bytes " << (c.bytes ? "given" : "null")
                   << " encoding " << std::hex << encoding);
      EXPECT_EQ(nullptr, DornBuildUnicodeString(c.bytes, c.length, encoding));
    }
  }
  // No host lookups at all, so every rejection above happens before the library asks the host for
  // anything.
  EXPECT_EQ(0, StringFunctionLookups());
  // The low end of the accepted range: a single byte builds normally.
  ExpectBuilds("a", kEncodingUTF8, "a", kEncodingUTF8);  // one byte is enough
}

// Covers plain ASCII, one BMP unit (0xE9 becomes two UTF-8 bytes) and a surrogate pair that must
// combine into one four-byte UTF-8 character, not two three-byte halves.
TEST_P(HostStringTest, Utf16BuildsUtf8) {
  static const struct {
    std::string bytes;
    const char *text;
  } kCases[] = {
      {Utf16({'h', 'i'}), "hi"},
      {Utf16({0xE9}), "\xC3\xA9"},
      {Utf16({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "expecting " << c.text);
    ExpectBuilds(c.bytes, kEncodingUTF16, c.text, kEncodingUTF8);
  }
  // Hosts before 2012.0 cannot build with an encoding: the encoding is set after.
  EXPECT_EQ(version() >= 2012.0, dorn_test::HostResolveCalls("DornBuildStringWithEncoding") > 0);
  // Exactly one of the two host calls is used at any version, so the split at 2012.0 is exact.
  EXPECT_EQ(version() < 2012.0, dorn_test::HostResolveCalls("DornSetStringEncoding") > 0);
}

TEST_P(HostStringTest, Utf32BuildsUtf8) {
  // Ends with U+10FFFF, the largest code point, whose UTF-8 form is F4 8F BF BF. The literal is
  // split so that the \x80 escape does not absorb the following 'A'.
  ExpectBuilds(Utf32({0x1F600, 'A', 0xE9, 0x10FFFF}), kEncodingUTF32,
               "\xF0\x9F\x98\x80"
               "A\xC3\xA9\xF4\x8F\xBF\xBF",
               kEncodingUTF8);
}

// From 2013.0 the host builds UTF-32 itself, from every byte given: a trailing
// part of a unit is the host's to judge.
TEST_P(HostStringTest, Utf32GoesToTheHostWithItsWholeLength) {
  gResolver = &ObservingResolver;
  g_built_lengths.clear();
  // Seven bytes: one whole 4-byte unit for 'A' and a 3-byte remainder.
  const std::string bytes = Utf32({'A'}) + std::string("B\0\0", 3);
  // Only the lengths handed to the host are checked here, so the result is released at once.
  RuntimeUnlockString(Build(bytes, kEncodingUTF32));
  if (version() >= 2013.0) {
    // From 2013.0 the whole 7 is passed on. Below that, the UTF-16 path reads 7 / 4 = 1 unit,
    // giving a 2-byte build that is recorded only where DornBuildStringWithEncoding is used.
    EXPECT_EQ(std::vector<int32_t>{7}, g_built_lengths);
  } else {
    // Through UTF-16: one unit, two bytes, built with an encoding from 2012.0.
    EXPECT_EQ(version() >= 2012.0 ? std::vector<int32_t>{2} : std::vector<int32_t>{},
              g_built_lengths);
  }
}

// Hosts before 2013.0 cannot read UTF-32: the library converts it to UTF-16.
class OldHostUtf32Test : public HostStringTest {};

// Lone surrogates are dropped and values above U+10FFFF become U+FFFD (EF BF BD). A 0 unit ends
// the text, and a trailing partial unit is ignored. 199 units plus 3 bytes is 799 bytes, the most
// that stays off the heap.
TEST_P(OldHostUtf32Test, GoesThroughUtf16) {
  static const struct {
    const char *what;
    std::string bytes;
    std::string text;
  } kCases[] = {
      {"supplementary as a pair", Utf32({0x1F600}), "\xF0\x9F\x98\x80"},
      {"high surrogate dropped", Utf32({'A', 0xD800, 'B'}), "AB"},
      {"low surrogate dropped", Utf32({0xDFFF, 'A'}), "A"},
      {"beyond U+10FFFF", Utf32({0x110000, 'A'}),
       "\xEF\xBF\xBD"
       "A"},
      {"0 unit ends the text", Utf32({'A', 0, 'B'}), "A"},
      {"7 bytes read as one unit", Utf32({'A'}) + std::string("B\0\0", 3), "A"},
      {"199 units and 3 bytes", Repeat(Utf32({'x'}), 199) + "yyy", Repeat("x", 199)},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    ExpectBuilds(c.bytes, kEncodingUTF32, c.text, kEncodingUTF8);
  }
  EXPECT_TRUE(AllocationSizes().empty()) << "inputs up to 799 bytes use the local buffer";
}

// 200 units is 800 bytes, one past the local buffer's limit. Each expected heap request is the
// input's byte count plus 2: 800 gives 802, and 400 × 4 = 1600 gives 1602.
TEST_P(OldHostUtf32Test, LongInputUsesHeap) {
  static const struct {
    int units;
    uint32_t unit;
    const char *utf8;
    int64_t heap_bytes;
  } kCases[] = {
      {200, 'a', "a", 802},
      {400, 0x1F600, "\xF0\x9F\x98\x80", 1602},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.units << " units of U+" << std::hex << c.unit);
    // Clears the allocation record so each case sees only its own requests.
    AllocationReset();
    const std::string input = Repeat(Utf32({c.unit}), c.units);
    ExpectBuilds(input, kEncodingUTF32, Repeat(c.utf8, c.units), kEncodingUTF8);
    EXPECT_EQ(std::vector<int64_t>{c.heap_bytes}, AllocationSizes());

    // With allocation made to fail, the heap path gives nil.
    FailAllocations(0);
    EXPECT_EQ(nullptr, Build(input, kEncodingUTF32));
  }
}

// Fails the step-th host string build, clears the failure, and stops at the first success. Success
// by step 3 shows that each path makes at most three failable builds. Every failure must raise
// out-of-memory and release every intermediate string.
TEST_P(HostStringTest, OutOfMemoryAtEveryStepRaisesAndLeaksNothing) {
  static const struct {
    const char *what;
    std::string bytes;
    uint32_t encoding;
  } kCases[] = {
      {"ASCII", "IOService", kEncodingMacRoman},
      {"UTF-16", Utf16({'h', 'i'}), kEncodingUTF16},
      {"UTF-32", Utf32({0x1F600}), kEncodingUTF32},
      {"UTF-32 through the heap", Repeat(Utf32({0x1F600}), 400), kEncodingUTF32},
  };
  for (const auto &c : kCases) {
    // Fail the first build or conversion, then the second, ... until one succeeds.
    for (int step = 0;; ++step) {
      SCOPED_TRACE(testing::Message() << c.what << ", failing call " << step);
      ASSERT_LT(step, 4);
      dorn_test::HostFailStringBuilds(step);
      DornString s = Build(c.bytes, c.encoding);
      // Cleared before the checks, so building the exception's message or other later host calls
      // are not failed too.
      dorn_test::HostFailStringBuilds(-1);
      if (s != nullptr) {
        RuntimeUnlockString(s);
        break;
      }
      ExpectOutOfMemoryRaised();
      // The live-string count back at its starting value shows that strings built before the
      // failing step were released.
      EXPECT_EQ(live_strings_at_start(), dorn_test::HostLiveStrings());
    }
  }
}

TEST_P(HostStringTest, Utf16BuilderRaisesOutOfMemory) {
  const std::string bytes = Utf16({'h', 'i'});
  // Length 4 is two UTF-16 units; the first build is left to succeed.
  dorn_test::HostFailStringBuilds(1);  // the conversion
  EXPECT_EQ(nullptr, DornBuildUnicodeStringUTF16(bytes.data(), 4));
  ExpectOutOfMemoryRaised();
}

TEST_P(HostStringTest, LastingOutOfMemoryRaisesOnceWithoutMessage) {
  // With string builds still failing, even the exception's message string cannot be built. The
  // exception must be raised exactly once, with a nil Message, and must not recurse into further
  // raises.
  dorn_test::HostFailStringBuilds(0, 1000);
  EXPECT_EQ(nullptr, DornBuildUnicodeString("abc", 3, kEncodingASCII));
  dorn_test::HostFailStringBuilds(-1);
  EXPECT_EQ(1, dorn_test::HostRaiseCount());
  RaisedException raised;
  ASSERT_TRUE(TakeRaised(&raised));
  EXPECT_EQ("OutOfMemoryException", raised.class_name);
  EXPECT_TRUE(raised.message_is_nil);
}

TEST_P(HostStringTest, MissingHostFunctionGivesNil) {
  static const struct {
    const char *withheld;
    std::string bytes;
    uint32_t encoding;
  } kCases[] = {
      {"DornBuildString", "abc", kEncodingUTF8},
      {"DornConvertString", Utf16({'h', 'i'}), kEncodingUTF16},
      {"DornConvertString", Utf32({'h', 'i'}), kEncodingUTF32},
  };
  // Each withheld function makes the build give nil at every host version, and teardown confirms
  // that no exception is left pending.
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.withheld);
    dorn_test::HostWithhold(c.withheld);
    EXPECT_EQ(nullptr, Build(c.bytes, c.encoding));
    // Restores the function so the next case and teardown see a complete host.
    dorn_test::HostWithhold(c.withheld, false);
  }
}

// One-, two- and four-byte UTF-8 characters all come back byte for byte, marked UTF-8.
TEST_P(HostStringTest, CFStringBuildsUtf8) {
  static const char *const kCases[] = {"IOService", "Gr\xC3\xBCn", "\xF0\x9F\x98\x80 smile"};
  for (const char *text : kCases) {
    SCOPED_TRACE(text);
    CFStringRef cf = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    DornString s = CFString2DNString(cf);
    CFRelease(cf);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(text, TextOf(s));
    EXPECT_EQ(kEncodingUTF8, s->encoding);
    RuntimeUnlockString(s);
  }
}

TEST_P(HostStringTest, NullEmptyOrUnconvertibleCFStringGivesNil) {
  EXPECT_EQ(nullptr, CFString2DNString(nullptr));
  CFStringRef empty = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
  EXPECT_EQ(nullptr, CFString2DNString(empty));
  CFRelease(empty);
  // A lone high surrogate after 'a' has no UTF-8 form, so Core Foundation cannot convert the
  // string.
  const UniChar lone[] = {'a', 0xD800};
  CFStringRef unconvertible = CFStringCreateWithCharacters(nullptr, lone, 2);
  EXPECT_EQ(nullptr, CFString2DNString(unconvertible));
  CFRelease(unconvertible);
  // All three nil results come before any host string function is looked up.
  EXPECT_EQ(0, StringFunctionLookups());
}

// The heap decision follows the CF string's UTF-16 length, not its UTF-8 size. 99 euro signs (297
// UTF-8 bytes) stay local, while 100 'a's (100 bytes) take the heap. Each request is 6 bytes per
// unit: 100 gives 600 and 1000 gives 6000.
TEST_P(HostStringTest, LongCFStringsUseTheHeap) {
  static const struct {
    int units;
    const char *unit;
    std::vector<int64_t> allocations;
  } kCases[] = {
      {99, "\xE2\x82\xAC", {}},  // 297 bytes of UTF-8 in the local buffer
      {100, "a", {600}},
      {1000, "\xE2\x82\xAC", {6000}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.units << " units of " << c.unit);
    const std::string text = Repeat(c.unit, c.units);
    CFStringRef cf = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    AllocationReset();
    DornString s = CFString2DNString(cf);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(text, TextOf(s));
    EXPECT_EQ(c.allocations, AllocationSizes());
    RuntimeUnlockString(s);

    FailAllocations(0);
    s = CFString2DNString(cf);
    // An allocation failure can only affect the heap cases; the local-buffer case still builds,
    // and no exception is expected either way.
    EXPECT_EQ(c.allocations.empty(), s != nullptr) << "only the heap buffer can fail";
    RuntimeUnlockString(s);
    CFRelease(cf);
  }
}

TEST_P(HostStringTest, NilAdapterReadsEmptyAndCallsNothing) {
  {
    dnText text(nullptr);
    const char *utf8 = text.GetUTF8();
    ASSERT_NE(nullptr, utf8);
    EXPECT_STREQ("", utf8);
  }
  EXPECT_EQ(0, StringFunctionLookups());
}

// own_bytes_below is the version below which GetUTF8 returns the string's own bytes. Raw ASCII is
// read in place at every host. Raw high bytes come out as they would from Mac Roman (compare the
// two \xA5 cases). UTF-16 is always converted.
TEST_P(HostStringTest, AdapterReadsUtf8) {
  static const struct {
    const char *bytes;
    uint32_t encoding;
    const char *utf8;
    double own_bytes_below;  // host versions below this read the string's own bytes
  } kCases[] = {
      {"IOService", kEncodingNone, "IOService", kAlways},
      {"", kEncodingNone, "", kAlways},
      {"\xA5 item", kEncodingNone, "\xE2\x80\xA2 item", 0},
      {"caf\x8E", kEncodingNone, "caf\xC3\xA9", 0},
      {"IOService", kEncodingASCII, "IOService", 2015.03},
      {"Gr\xC3\xBCn", kEncodingUTF8, "Gr\xC3\xBCn", 2015.03},
      {"\xA5", kEncodingMacRoman, "\xE2\x80\xA2", 0},
      {"\x80", kEncodingWindowsLatin1, "\xE2\x82\xAC", 0},
      {"h\0i\0", kEncodingUTF16, "hi", 0},
      {"", kEncodingUTF8, "", 2015.03},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "bytes \"" << c.bytes << "\" encoding " << std::hex << c.encoding);
    // The UTF-16 case holds NUL bytes, so strlen would cut it to one byte; its length is fixed at
    // 4.
    const std::string bytes(c.bytes, c.encoding == kEncodingUTF16 ? 4 : strlen(c.bytes));
    DornString s = NewString(bytes, c.encoding);
    {
      dnText text(s);
      const char *utf8 = text.GetUTF8();
      EXPECT_STREQ(c.utf8, utf8);
      // Pointer equality separates reading in place from reading a converted or copied buffer.
      EXPECT_EQ(version() < c.own_bytes_below, utf8 == RuntimeStringText(s));
    }
    // After the adapter is gone, the count is back to the single reference from NewString, so
    // whatever reference the adapter took it dropped.
    EXPECT_EQ(1, s->ref_count);
    RuntimeUnlockString(s);
  }
  // Host bytes that already end in a terminator never cost an allocation.
  EXPECT_TRUE(AllocationSizes().empty()) << "terminated host bytes are never copied";
}

// GetUTF8 caches its result: a second call must return the same pointer without touching the host.
TEST_P(HostStringTest, AdapterComputesOnce) {
  static const struct {
    const char *bytes;
    uint32_t encoding;
  } kCases[] = {
      {"IOService", kEncodingNone},
      {"\xA5", kEncodingNone},
      {"Gr\xC3\xBCn", kEncodingUTF8},
      {"\xA5", kEncodingMacRoman},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "bytes \"" << c.bytes << "\" encoding " << std::hex << c.encoding);
    DornString s = NewString(c.bytes, c.encoding);
    {
      dnText text(s);
      const char *first = text.GetUTF8();
      // Emptied slots would be looked up again by any host call.
      ResetHostSlots();
      // Taken after the slots were emptied, so any host call made by the second GetUTF8 would
      // raise the count.
      const int calls = StringFunctionLookups();
      EXPECT_EQ(first, text.GetUTF8());
      EXPECT_EQ(calls, StringFunctionLookups());
    }
    RuntimeUnlockString(s);
  }
}

// Inside the host range [from, below) that needs the withheld function, GetUTF8 gives "", not
// null. Outside that range it reads the text normally. This shows which host versions depend on
// each function.
TEST_P(HostStringTest, AdapterWithoutHostFunctionReadsEmpty) {
  static const struct {
    const char *withheld;
    const char *bytes;
    uint32_t encoding;
    const char *utf8;
    double from, below;  // host versions that need the withheld function
  } kCases[] = {
      {"StringGetCString", "IOService", kEncodingNone, "IOService", 2012.0, kAlways},
      {"PluginGetStringData", "\xA5", kEncodingMacRoman, "\xE2\x80\xA2", 2012.0, kAlways},
      {"PluginGetStringData", "abc", kEncodingUTF8, "abc", 2015.03, kAlways},
      {"DornConvertString", "\xA5", kEncodingMacRoman, "\xE2\x80\xA2", 0, 2012.0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.withheld);
    dorn_test::HostWithhold(c.withheld);
    DornString s = NewString(c.bytes, c.encoding);
    {
      dnText text(s);
      const char *utf8 = text.GetUTF8();
      ASSERT_NE(nullptr, utf8);
      const bool needed = version() >= c.from && version() < c.below;
      EXPECT_STREQ(needed ? "" : c.utf8, utf8);
    }
    RuntimeUnlockString(s);
    dorn_test::HostWithhold(c.withheld, false);
    // Empties the slots so a lookup made while the function was withheld is not reused by the next
    // case.
    ResetHostSlots();
  }
}

// Raw bytes are measured with LenB from 2016.0 and read from the host-private
// layout before. A host without LenB shows which: from 2016.0 the length counts
// as 0 and the string's own byte A5 is read as it stands; below, the layout
// gives one byte, read as Mac Roman (a bullet).
TEST_P(HostStringTest, AdapterMeasuresRawBytesWithLenBFrom2016) {
  dorn_test::HostWithhold("DornLoadGlobalMethod");
  DornString s = NewString("\xA5", kEncodingNone);
  {
    dnText text(s);
    EXPECT_STREQ(version() >= 2016.0 ? "\xA5" : "\xE2\x80\xA2", text.GetUTF8());
  }
  RuntimeUnlockString(s);
}

// LenB is fetched from the host once and kept, whatever number of strings is read.
TEST_P(HostStringTest, LenBIsFetchedOnce) {
  gResolver = &ObservingResolver;
  g_global_method_loads = 0;
  // The loop reads three raw strings, but LenB must be fetched at most once in all.
  for (const char *bytes : {"IOService", "IOAccelerator", "\xA5"}) {
    DornString s = NewString(bytes, kEncodingNone);
    {
      dnText text(s);
      EXPECT_NE(nullptr, text.GetUTF8());
    }
    RuntimeUnlockString(s);
  }
  // Direct reads use LenB from 2012.0.
  EXPECT_EQ(version() >= 2012.0 ? 1 : 0, g_global_method_loads);
}

TEST_P(HostStringTest, AdapterWithoutLockBorrowsTheString) {
  dorn_test::HostWithhold("DornLockString");
  for (uint32_t encoding : {kEncodingNone, kEncodingUTF8}) {
    SCOPED_TRACE(testing::Message() << "encoding " << std::hex << encoding);
    DornString s = NewString("IOService", encoding);
    RuntimeLockString(s);  // a second reference keeps the record readable in any case
    {
      dnText text(s);
      EXPECT_STREQ("IOService", text.GetUTF8());
    }
    EXPECT_EQ(2, s->ref_count) << "a reference never taken is never dropped";
    // Two releases: one for NewString's reference and one for the test's own lock.
    RuntimeUnlockString(s);
    RuntimeUnlockString(s);
  }
}

// A raw high byte needs a rebuilt host string. Failing that first build raises out-of-memory, and
// GetUTF8 falls back to "".
TEST_P(HostStringTest, AdapterRebuildOutOfMemoryRaisesAndReadsEmpty) {
  DornString s = NewString("\xA5", kEncodingNone);
  dorn_test::HostFailStringBuilds(0);
  {
    dnText text(s);
    EXPECT_STREQ("", text.GetUTF8());
  }
  ExpectOutOfMemoryRaised();
  RuntimeUnlockString(s);
}

TEST_P(HostStringTest, AdapterConversionOutOfMemoryReadsEmpty) {
  DornString s = NewString("\xA5", kEncodingMacRoman);
  {
    dnText text(s);
    // Set after construction, so only the work that GetUTF8 does can fail.
    dorn_test::HostFailStringBuilds(0);
    // Only hosts before 2012.0 convert through DornConvertString.
    EXPECT_STREQ(version() < 2012.0 ? "" : "\xE2\x80\xA2", text.GetUTF8());
    dorn_test::HostFailStringBuilds(-1);
  }
  RuntimeUnlockString(s);
}

TEST_P(HostStringTest, AdapterCopiesUnterminatedBytes) {
  static const struct {
    const char *what;
    uint32_t encoding;
    int32_t length;
    const char *utf8;
    double below;  // host versions that read the layout (others ask the host)
    std::vector<int64_t> allocations;
  } kCases[] = {
      {"UTF-8 read in place", kEncodingUTF8, 3, "abc", 2015.03, {7}},
      {"raw ASCII read in place", kEncodingNone, 3, "abc", 2012.0, {7}},
      {"negative length", kEncodingUTF8, -5, "", 2015.03, {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // From `below` on, the host is asked for the bytes instead of the layout being read, so the
    // case does not apply.
    if (version() >= c.below) continue;
    // A string record of the host-private layout whose text has no terminator.
    char buffer[] =
        "\x03"
        "abcX";
    // A stack record, not a host string: a reference count of 1, the buffer, and a length of 3
    // that leaves "abc" followed by X with no terminator.
    DornstringStruct record = {1, buffer, 0, c.length, c.encoding, 0};
    AllocationReset();
    {
      dnText text(&record);
      EXPECT_STREQ(c.utf8, text.GetUTF8());
    }
    // An unterminated 3-byte text costs one 7-byte allocation, while a negative length gives ""
    // and allocates nothing.
    EXPECT_EQ(c.allocations, AllocationSizes());
    // The count is still 1, so the adapter kept its references balanced on a record the host never
    // made.
    EXPECT_EQ(1, record.ref_count);
  }
}

INSTANTIATE_TEST_SUITE_P(HostVersions, HostStringTest, testing::ValuesIn(kHostVersions),
                         HostVersionName);
// Only versions below 2013.0, where the library itself converts UTF-32 to UTF-16.
INSTANTIATE_TEST_SUITE_P(HostVersions, OldHostUtf32Test, testing::Values(2011.0, 2012.0, 2012.99),
                         HostVersionName);

}  // namespace
}  // namespace brackwell_test
