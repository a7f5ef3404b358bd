// The host plug-in API as a plug-in reaches it through the resolver: class
// registration, the exception pending during a call, object arrays, the
// Dictionary setter's keys and string conversion between encodings.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/program_test_fixture.h"
#include "tools/fnv_colliding_keys.h"

namespace {

using program_test::Object;

// Resolves a host function by name, as a plug-in does, and casts it to the caller's pointer type.
// A name that does not resolve is recorded as a test failure, and the null address is still cast
// and returned.
template <typename F>
F Host(const char *name) {
  void *address = RuntimeResolveHostFunction(name);
  EXPECT_NE(nullptr, address) << name;
  return reinterpret_cast<F>(address);
}

// Creates the instance through the resolved `PluginNewInstance` entry rather than a direct runtime
// call, so the plug-in path is the one under test.
DornObject NewInstance(const char *class_name) {
  return Host<DornObject (*)(const char *)>("PluginNewInstance")(class_name);
}

// These two globals are shared between `CountingDestructor` and the tests. `SetUp` resets both, so
// each test starts from zero calls and a quiet destructor.
int g_destructor_calls = 0;
bool g_destructor_raises = false;

// Counts each destruction of a registered instance. When `g_destructor_raises` is set, it also
// raises a `NilObjectException` through the host's raise entry, so a test can watch where an
// exception thrown from inside a destructor ends up.
void CountingDestructor(DornObject) {
  ++g_destructor_calls;
  if (g_destructor_raises) {
    Object e(RuntimeNewException("NilObjectException", "Destructor"));
    Host<void (*)(DornObject)>("RuntimeRaiseException")(e.get());
  }
}

// A class definition record of the current layout (116 bytes) with 8 bytes of
// instance data and a destructor.
struct ClassRecord {
  // The 29 words make up the 116-byte record, all zero except four: word 0 is 13, word 1 holds the
  // name, word 3 is the 8 bytes of instance data and word 6 holds the destructor. Both addresses
  // are narrowed to `uint32_t` to fit the record's words.
  uint32_t words[29] = {};
  explicit ClassRecord(const char *name) {
    words[0] = 13;
    words[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    words[3] = 8;
    words[6] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&CountingDestructor));
  }
  // Hands the word array itself to the host. A test may call this more than once on the same
  // record.
  void Register() { Host<void (*)(void *)>("PluginRegisterClass")(words); }
};

class PluginHostTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    g_destructor_calls = 0;
    g_destructor_raises = false;
  }
};

// Runs twice, once with a quiet destructor and once with a raising one. Each time an exception is
// raised and left pending, then the only reference to an instance is dropped so its destructor
// runs while that exception is pending.
TEST_F(PluginHostTest, DestructorLeavesTheCallsPendingExceptionPending) {
  ClassRecord record("PendingProbeQuor");
  record.Register();
  for (bool raises : {false, true}) {
    SCOPED_TRACE(raises ? "destructor raises" : "quiet destructor");
    g_destructor_raises = raises;
    // A plug-in call raises, then drops an instance of its own before it returns.
    DornObject instance = NewInstance("PendingProbeQuor");
    ASSERT_NE(nullptr, instance);
    Object raised(RuntimeNewException("OutOfBoundsException", "Out of Bounds"));
    Host<void (*)(DornObject)>("RuntimeRaiseException")(raised.get());
    testing::internal::CaptureStderr();
    // Dropping the last reference runs `CountingDestructor` here. When it raises, the host prints
    // that exception to stderr as unhandled instead of letting it replace the pending one.
    Host<void (*)(DornObject)>("DornUnlockObject")(instance);
    EXPECT_EQ(raises ? "Unhandled exception NilObjectException: Destructor\n" : "",
              testing::internal::GetCapturedStderr());
    // Taking the pending exception also clears it, so the second pass starts with nothing pending.
    Object pending(RuntimeTakePendingException());
    EXPECT_EQ(raised.get(), pending.get()) << "the caller sees the call's own exception";
  }
  // One destruction per pass, two passes.
  EXPECT_EQ(2, g_destructor_calls);
}

TEST_F(PluginHostTest, RegistrationNeverPullsAClassFromUnderItsInstances) {
  ClassRecord record("TwiceQuor");
  record.Register();
  Object first(NewInstance("TwiceQuor"));
  // Registering the same name again must leave `first` still described by, and destroyed through,
  // its class.
  record.Register();  // a second registration of the same name
  Object second(NewInstance("TwiceQuor"));
  EXPECT_STREQ("TwiceQuor", RuntimeObjectClassName(first.get()));
  // Only `first` is released here. `second` is still alive, so the count is 1, not 2.
  first.reset();
  EXPECT_EQ(1, g_destructor_calls);

  // A framework class keeps its name: the plug-in's record is refused.
  ClassRecord dictionary("Dictionary");
  testing::internal::CaptureStderr();
  dictionary.Register();
  EXPECT_EQ(
      "plug-in class [Dictionary] not registered: the framework or the program has a class of "
      "that name\n",
      testing::internal::GetCapturedStderr());
  // The instance made under the name `Dictionary` still answers the framework's `Value` setter,
  // which shows that the refused record did not replace the framework class.
  Object dict(NewInstance("Dictionary"));
  EXPECT_NE(nullptr, Host<void *(*)(DornObject, const char *)>("DornLoadObjectMethod")(
                         dict.get(), "Value(key As Variant, Assigns _value As Variant)"));
}

// The element count is `upper_bound` + 1. So -1 makes an empty array, 999 makes 1000 elements, and
// -2 and the very large bounds are refused. Asking the upper bound of a refused (null) array is
// also expected to give -1.
TEST_F(PluginHostTest, ArraysBeyondTheAddressSpaceAreRefused) {
  auto create = Host<DornObject (*)(int32_t, int32_t)>("RuntimeArrayCreateSingleDimBoundedArray");
  static const struct {
    int32_t upper_bound;
    bool made;
  } kCases[] = {
      {-2, false},      {-1, true},       {0, true},          {999, true},
      {1 << 29, false}, {1 << 30, false}, {INT32_MAX, false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.upper_bound);
    Object array(create(kDornArrayTypeObject, c.upper_bound));
    EXPECT_EQ(c.made, array != nullptr);
    EXPECT_EQ(c.made ? c.upper_bound : -1, RuntimeArrayUBound(array.get()));
  }
}

// Each case stores a key in one encoding with value 7, then looks it up with another. Keys match
// when their texts match, whatever the bytes: "caf" followed by the Mac Roman byte equals "caf"
// followed by the UTF-8 pair for the same letter. Identical UTF-16 bytes read with no encoding are
// other text, and do not match.
TEST_F(PluginHostTest, DictionaryKeysAreTheSameWhenTheirTextsAre) {
  static const struct {
    const char *what;
    std::string stored;
    uint32_t stored_encoding;
    std::string asked;
    uint32_t asked_encoding;
    bool found;
  } kCases[] = {
      {"same bytes and encoding", "vramFreeBytes", kDornEncodingUTF8, "vramFreeBytes",
       kDornEncodingUTF8, true},
      {"ASCII and UTF-8", "IOClass", kDornEncodingASCII, "IOClass", kDornEncodingUTF8, true},
      {"Mac Roman and UTF-8", "caf\x8E", kDornEncodingMacRoman, "caf\xC3\xA9", kDornEncodingUTF8,
       true},
      {"Windows Latin-1 and UTF-16", "\xE9t\xE9", kDornEncodingWindowsLatin1,
       std::string("\xE9\0t\0\xE9\0", 6), kDornEncodingUTF16, true},
      {"letter case counts", "vramFreeBytes", kDornEncodingUTF8, "VRAMFreeBytes", kDornEncodingUTF8,
       false},
      {"same bytes, other text", std::string("A\0B\0", 4), kDornEncodingUTF16,
       std::string("A\0B\0", 4), kDornEncodingNone, false},
      {"UTF-8 and Mac Roman", "caf\xC3\xA9", kDornEncodingUTF8, "caf\x8E", kDornEncodingMacRoman,
       true},
      // Bytes that do not convert equal only the same bytes of their encoding.
      {"unconvertible and its bytes read as UTF-8", "\xC3\x81", kDornEncodingWindowsLatin1,
       "\xC1", kDornEncodingWindowsLatin1, false},
      {"unconvertible and UTF-8 of its bytes", "\xC3\x81", kDornEncodingWindowsLatin1,
       "\xC3\x81", kDornEncodingUTF8, false},
      {"unconvertible, same bytes", "\xC3\x81", kDornEncodingWindowsLatin1, "\xC3\x81",
       kDornEncodingWindowsLatin1, true},
      {"UTF-16 odd and even length", "a", kDornEncodingUTF16, std::string("a\0", 2),
       kDornEncodingUTF16, false},
      {"UTF-16 odd length, other bytes", std::string("a\0b", 3), kDornEncodingUTF16,
       std::string("a\0c", 3), kDornEncodingUTF16, false},
  };
  // Small dictionaries are walked, larger ones hashed: both ways find the same keys.
  for (int others : {0, 40}) for (const auto &c : kCases) {
    SCOPED_TRACE(c.what + std::string(", with other keys: ") + std::to_string(others));
    Object dict(NewInstance("Dictionary"));
    auto setter = reinterpret_cast<void (*)(DornObject, DornObject, DornObject)>(
        Host<void *(*)(DornObject, const char *)>("DornLoadObjectMethod")(
            dict.get(), "Value(key As Variant, Assigns _value As Variant)"));
    // The filler keys are the integers 1000 to 1039, each mapped to itself, so they can never
    // equal a text key.
    for (int i = 0; i < others; ++i) {
      Object other(RuntimeInt32ToVariant(1000 + i));
      setter(dict.get(), other.get(), other.get());
    }
    // The size is passed explicitly, so the NULs inside the UTF-16 cases stay part of the string.
    // The `std::string(..., n)` forms in the table keep them as well.
    program_test::String stored(RuntimeNewString(
        c.stored.data(), static_cast<int32_t>(c.stored.size()), c.stored_encoding));
    program_test::String asked(
        RuntimeNewString(c.asked.data(), static_cast<int32_t>(c.asked.size()), c.asked_encoding));
    Object key(RuntimeStringToVariant(stored.get()));
    Object value(RuntimeInt32ToVariant(7));
    setter(dict.get(), key.get(), value.get());
    Object lookup(RuntimeStringToVariant(asked.get()));
    int found = 0;
    RuntimeDictionaryValue(dict.get(), lookup.get(), &found);
    EXPECT_EQ(c.found, found != 0);
    // Set again under the asked key: the stored key still finds its entry.
    Object second(RuntimeInt32ToVariant(8));
    // If the asked key matched, this overwrites the stored entry with 8. Otherwise it adds a
    // second entry, so the count is `others` + 1 or `others` + 2.
    setter(dict.get(), lookup.get(), second.get());
    EXPECT_EQ(others + (c.found ? 1 : 2), RuntimeDictionaryCount(dict.get()));
    for (DornObject k : {key.get(), lookup.get()}) {
      found = 0;
      // The returned value is borrowed, so it is not wrapped in an `Object` and not released.
      DornObject v = RuntimeDictionaryValue(dict.get(), k, &found);  // borrowed
      EXPECT_NE(0, found);
      // The stored key still reads 7 only when the asked key made an entry of its own. In every
      // other case both keys reach the single entry, which now holds 8.
      EXPECT_EQ(k == key.get() && !c.found ? 7 : 8, RuntimeVariantInt64(v))
          << (k == key.get() ? "stored key" : "asked key");
    }
  }
}

// The state of the Dictionary's former unkeyed hash (FNV-style mixing of
// 32-bit words) after the words of `block`, a whole number of words.
uint32_t WordHashStep(uint32_t state, std::string_view block) {
  // Only whole 4-byte words are mixed, so up to three trailing bytes are ignored. Each word is
  // read with `memcpy` in host byte order, and an 8-byte block takes two rounds.
  for (size_t at = 0; at + 4 <= block.size(); at += 4) {
    uint32_t word;
    memcpy(&word, block.data() + at, 4);
    state = (state ^ word) * 16777619u;
    state ^= state >> 15;
  }
  return state;
}

// Text keys made to share one hash under the former unkeyed hash hash apart,
// and the Dictionary finds each one.
TEST_F(PluginHostTest, DictionaryKeysMadeToCollideUnderAnUnkeyedHashHashApart) {
  constexpr int kPairs = 10;
  constexpr size_t kBlock = 8;
  // The start state folds in the total key length, 10 pairs × 8 bytes = 80.
  const uint32_t start = fnv_colliding_keys::kFnvStart ^ static_cast<uint32_t>(kPairs * kBlock);
  const std::vector<std::string> keys =
      fnv_colliding_keys::CollidingKeys(kPairs, kBlock, start, WordHashStep);
  std::set<uint32_t> unkeyed;
  for (const std::string &key : keys) unkeyed.insert(WordHashStep(start, key));
  // Every key must reach the same state under the unkeyed hash; otherwise the test would not probe
  // collisions at all.
  ASSERT_EQ(unkeyed.size(), 1u) << "the keys share one unkeyed hash";
  Object dict(NewInstance("Dictionary"));
  auto setter = reinterpret_cast<void (*)(DornObject, DornObject, DornObject)>(
      Host<void *(*)(DornObject, const char *)>("DornLoadObjectMethod")(
          dict.get(), "Value(key As Variant, Assigns _value As Variant)"));
  auto text_variant = [](const std::string &text) {
    return RuntimeStringToVariant(program_test::Text(text).get());
  };
  std::set<uint32_t> hashes;
  for (size_t i = 0; i < keys.size(); ++i) {
    Object key(text_variant(keys[i]));
    Object value(RuntimeInt32ToVariant(static_cast<int32_t>(i)));
    // Collects the Dictionary's own hash of each key. More than 1000 distinct values among the
    // keys means that hash does not share the unkeyed one's collisions.
    hashes.insert(dorn_test::HostDictionaryKeyHash(key.get()));
    setter(dict.get(), key.get(), value.get());
  }
  EXPECT_GT(hashes.size(), 1000u) << "the Dictionary's hash spreads the keys";
  // One entry per key: none of the colliding texts overwrote another.
  EXPECT_EQ(1024, RuntimeDictionaryCount(dict.get()));
  for (size_t i = 0; i < keys.size(); ++i) {
    // Each lookup builds a fresh variant from the text, so keys are found by their text and not by
    // object identity.
    Object key(text_variant(keys[i]));
    int found = 0;
    DornObject v = RuntimeDictionaryValue(dict.get(), key.get(), &found);  // borrowed
    EXPECT_NE(0, found) << keys[i];
    EXPECT_EQ(static_cast<int64_t>(i), RuntimeVariantInt64(v));
  }
}

TEST_F(PluginHostTest, DictionaryNumberKeysAreTheSameWhenTheirValuesAre) {
  Object dict(NewInstance("Dictionary"));
  auto setter = reinterpret_cast<void (*)(DornObject, DornObject, DornObject)>(
      Host<void *(*)(DornObject, const char *)>("DornLoadObjectMethod")(
          dict.get(), "Value(key As Variant, Assigns _value As Variant)"));
  // Forty large integer entries, 2^40 through 2^40 + 39 each mapped to itself. This is the same
  // count the text-key test uses for its larger dictionaries.
  for (int i = 0; i < 40; ++i) {
    Object key(RuntimeInt64ToVariant(int64_t{1} << 40 | i));
    setter(dict.get(), key.get(), key.get());
  }
  Object one(RuntimeInt32ToVariant(1));
  setter(dict.get(), one.get(), one.get());
  // 2^53 + 1 is stored as a 64-bit integer. A double cannot hold that value exactly, which the
  // last case relies on.
  Object beyond_double(RuntimeInt64ToVariant((int64_t{1} << 53) + 1));
  setter(dict.get(), beyond_double.get(), beyond_double.get());
  static const struct {
    const char *what;
    DornObject (*make)();
    bool found;
  } kCases[] = {
      {"32-bit 1", [] { return RuntimeInt32ToVariant(1); }, true},
      {"64-bit 1", [] { return RuntimeInt64ToVariant(1); }, true},
      {"double 1.0", [] { return RuntimeDoubleToVariant(1.0); }, true},
      {"double 1.5", [] { return RuntimeDoubleToVariant(1.5); }, false},
      {"boolean True", [] { return RuntimeBooleanToVariant(1); }, false},
      {"64-bit 2^40", [] { return RuntimeInt64ToVariant(int64_t{1} << 40); }, true},
      {"double 2^40", [] { return RuntimeDoubleToVariant(1099511627776.0); }, true},
      // 2^53 + 1 reads as the double 2^53, which it then equals.
      {"double 2^53 for 64-bit 2^53 + 1", [] { return RuntimeDoubleToVariant(0x1p53); }, true},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Object key(c.make());
    int found = 0;
    RuntimeDictionaryValue(dict.get(), key.get(), &found);
    EXPECT_EQ(c.found, found != 0);
  }
}

// A refused conversion returns null. A character the target encoding lacks becomes `?`. UTF-16 and
// UTF-32 bytes are little-endian, as the `A` cases show.
TEST_F(PluginHostTest, ConvertStringReadsEveryEncodingAndRefusesBadInput) {
  auto convert = Host<DornString (*)(DornString, uint32_t)>("DornConvertString");
  static const struct {
    const char *what;
    std::string in;
    uint32_t from, to;
    bool converted;
    std::string out;
  } kCases[] = {
      {"Mac Roman to UTF-8", "caf\x8E", kDornEncodingMacRoman, kDornEncodingUTF8, true,
       "caf\xC3\xA9"},
      {"raw bytes read as Mac Roman", "\xA5", kDornEncodingNone, kDornEncodingUTF8, true,
       "\xE2\x80\xA2"},
      {"UTF-8 to Windows Latin-1", "\xE2\x82\xAC", kDornEncodingUTF8, kDornEncodingWindowsLatin1,
       true, "\x80"},
      {"UTF-8 to UTF-16", "\xF0\x9F\x98\x80", kDornEncodingUTF8, kDornEncodingUTF16, true,
       std::string("\x3D\xD8\x00\xDE", 4)},
      {"UTF-16 to UTF-32", std::string("A\0", 2), kDornEncodingUTF16, kDornEncodingUTF32, true,
       std::string("A\0\0\0", 4)},
      {"UTF-32 to ASCII", std::string("\xE9\0\0\0z\0\0\0", 8), kDornEncodingUTF32,
       kDornEncodingASCII, true, "?z"},
      {"a character Mac Roman lacks", "\xE2\x82\xAC\xF0\x9F\x98\x80", kDornEncodingUTF8,
       kDornEncodingMacRoman, true, "\xDB?"},
      {"a character Windows Latin-1 lacks", "a\xCE\xA9", kDornEncodingUTF8,
       kDornEncodingWindowsLatin1, true, "a?"},
      {"invalid UTF-8", "a\xFF", kDornEncodingUTF8, kDornEncodingUTF16, false, ""},
      {"UTF-8 cut inside a character", "\xC3", kDornEncodingUTF8, kDornEncodingMacRoman, false, ""},
      {"odd UTF-16", "a", kDornEncodingUTF16, kDornEncodingUTF8, false, ""},
      {"lone UTF-16 surrogate", std::string("\x00\xD8", 2), kDornEncodingUTF16, kDornEncodingUTF8,
       false, ""},
      {"UTF-32 beyond Unicode", std::string("\x00\x00\x11\x00", 4), kDornEncodingUTF32,
       kDornEncodingUTF8, false, ""},
      {"ASCII with a high byte", "\xE9", kDornEncodingASCII, kDornEncodingUTF8, false, ""},
      {"an unknown encoding", "x", 0x1234, kDornEncodingUTF8, false, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    program_test::String in(
        RuntimeNewString(c.in.data(), static_cast<int32_t>(c.in.size()), c.from));
    program_test::String out(convert(in.get(), c.to));
    // `ASSERT` stops the case before a null result is dereferenced below.
    ASSERT_EQ(c.converted, out != nullptr);
    if (!out) continue;
    EXPECT_EQ(c.to, out->encoding);
    // `length` counts bytes: the UTF-16 result for the one four-byte UTF-8 character is 4 bytes
    // long.
    EXPECT_EQ(c.out, std::string(RuntimeStringText(out.get()), static_cast<size_t>(out->length)));
  }
}

}  // namespace
