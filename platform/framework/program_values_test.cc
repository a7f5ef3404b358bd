// The value operations of the program: Variant conversions, joining and
// comparing strings, paired lock/unlock, and Dictionary.Value and Lookup.
#include <malloc.h>
#include <pthread.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/program_test_fixture.h"

namespace {

using program_test::Object;
using program_test::RaisedBy;
using program_test::String;
using program_test::Text;
using program_test::TextOf;

class ProgramValuesTest : public program_test::ProgramTest {};

// Each case checks that VariantToInt64 agrees with RuntimeVariantInt64. Doubles truncate toward
// zero (-2.9 gives -2) and saturate out of range (1e30 gives INT64_MAX). NaN and nil give 0, and
// the string "123" is parsed.
TEST_F(ProgramValuesTest, VariantToInt64AcceptsEveryNumber) {
  static const struct {
    const char *what;
    DornObject (*make)();
    int64_t expected;
  } kCases[] = {
      {"int32 -7", [] { return RuntimeInt32ToVariant(-7); }, -7},
      {"int64 2^40", [] { return RuntimeInt64ToVariant(int64_t{1} << 40); }, int64_t{1} << 40},
      {"double 1e9", [] { return RuntimeDoubleToVariant(1e9); }, 1000000000},
      {"double -2.9", [] { return RuntimeDoubleToVariant(-2.9); }, -2},
      {"double 1e30", [] { return RuntimeDoubleToVariant(1e30); }, INT64_MAX},
      {"double -1e30", [] { return RuntimeDoubleToVariant(-1e30); }, INT64_MIN},
      {"double NaN", [] { return RuntimeDoubleToVariant(std::nan("")); }, 0},
      {"boolean true", [] { return RuntimeBooleanToVariant(1); }, 1},
      {"string \"123\"", [] { return StringToVariant(Text("123").get()); }, 123},
      {"nil", []() -> DornObject { return nullptr; }, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    // Taking ownership unlocks each Variant at the end of its iteration; without this, the
    // fixture's leak check fails.
    Object v(c.make());
    EXPECT_EQ(c.expected, VariantToInt64(v.get()));
    EXPECT_EQ(c.expected, RuntimeVariantInt64(v.get()));
  }
  // 2^40 is 1099511627776, which a double holds exactly, so the comparison is exact.
  EXPECT_EQ(1099511627776.0, RuntimeCvtSInt64ToReal64(int64_t{1} << 40));
  EXPECT_EQ(-5.0, RuntimeCvtSInt64ToReal64(-5));
}

// "nil string" goes through StringToVariant's empty-string path. 2^33 shows that Int64 values are
// not cut to 32 bits. A Dictionary is an object that is not a Date, so it renders as empty text.
TEST_F(ProgramValuesTest, VariantToStringRendersEachType) {
  static const struct {
    const char *what;
    DornObject (*make)();
    const char *expected;
  } kCases[] = {
      {"string", [] { return StringToVariant(Text("NVDAResman").get()); }, "NVDAResman"},
      {"nil string", [] { return StringToVariant(nullptr); }, ""},
      {"int32", [] { return RuntimeInt32ToVariant(-42); }, "-42"},
      {"int64", [] { return RuntimeInt64ToVariant(int64_t{1} << 33); }, "8589934592"},
      {"double", [] { return RuntimeDoubleToVariant(0.25); }, "0.25"},
      {"boolean", [] { return RuntimeBooleanToVariant(0); }, "False"},
      {"nil", []() -> DornObject { return nullptr; }, ""},
      {"dictionary", [] { return RuntimeNewInstanceByName("Dictionary"); }, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Object v(c.make());
    String s(VariantToString(v.get()));
    // ASSERT rather than EXPECT, because VariantToString must return a string even for nil, and
    // TextOf would otherwise read nothing.
    ASSERT_NE(nullptr, s.get());
    EXPECT_EQ(c.expected, TextOf(s.get()));
  }
  // A string Variant gives its own string back, as a new reference.
  String text = Text("same");
  Object v(StringToVariant(text.get()));
  String back(VariantToString(v.get()));
  // Pointer equality shows the string was not copied; `back` releases the extra reference.
  EXPECT_EQ(text.get(), back.get());
}

// The three joins reach the same-encoding branch, the converting branch and the branch that keeps
// the right side's encoding.
TEST_F(ProgramValuesTest, AddStringJoinsAndKeepsOrConvertsTheEncoding) {
  String a = Text("VRAM: ");
  String b = Text("1024");
  String joined(RuntimeAddString(a.get(), b.get()));
  EXPECT_EQ("VRAM: 1024", TextOf(joined.get()));
  EXPECT_EQ(static_cast<uint32_t>(kDornEncodingUTF8), joined->encoding);

  const char latin1[] = "Gr\xFC\xDF";  // "Grüß" in Windows Latin 1
  String l(RuntimeNewString(latin1, 4, kDornEncodingWindowsLatin1));
  String mixed(RuntimeAddString(a.get(), l.get()));
  // Joining to a UTF-8 left side converts the Latin 1 bytes, so the expected bytes are UTF-8.
  EXPECT_EQ("VRAM: Gr\xC3\xBC\xC3\x9F", TextOf(mixed.get()));

  // With a nil left side, the right side's encoding is kept unconverted.
  String left(RuntimeAddString(nullptr, l.get()));
  EXPECT_EQ(static_cast<uint32_t>(kDornEncodingWindowsLatin1), left->encoding);
  String none(RuntimeAddString(nullptr, nullptr));
  EXPECT_EQ("", TextOf(none.get()));
}

// The cases cover equal texts, texts that differ only in letter case, a shorter prefix sorting
// first, and a first differing byte deciding the order.
TEST_F(ProgramValuesTest, StringCompareGivesZeroForEqualTexts) {
  static const struct {
    const char *a;
    const char *b;
    int sign;
  } kCases[] = {
      {"com.nvidia.web.GeForceWeb", "com.nvidia.web.GeForceWeb", 0},
      {"com.nvidia.web.geforceweb", "com.nvidia.web.GeForceWeb", 0},
      {"com.nvidia.web.GeForceWe", "com.nvidia.web.GeForceWeb", -1},
      {"com.apple.AMDRadeonX4000", "com.nvidia.web.GeForceWeb", -1},
      {"b", "a", 1},
      {"", "", 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.a << "\" vs \"" << c.b << "\"");
    const int32_t r = RuntimeStringCompare(Text(c.a).get(), Text(c.b).get());
    // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1 before
    // the comparison.
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
  // nil compares as the empty text.
  EXPECT_EQ(0, RuntimeStringCompare(nullptr, Text("").get()));
  EXPECT_LT(RuntimeStringCompare(nullptr, Text("x").get()), 0);
}

TEST_F(ProgramValuesTest, LockUnlockPairsAssignReferences) {
  Object a(RuntimeNewInstanceByName("Dictionary"));
  DornObject slot = nullptr;
  // The call does the counting for slot := a, and the next line stores the pointer. The count is
  // then 2: one from `a`'s owner and one from `slot`.
  RuntimeLockUnlockObjects(a.get(), slot);  // slot := a
  slot = a.get();
  EXPECT_EQ(2, a->ref_count);
  // Locking before unlocking keeps the count at 2 instead of freeing the object.
  RuntimeLockUnlockObjects(slot, slot);  // assigning an object to itself keeps it
  EXPECT_EQ(2, a->ref_count);
  RuntimeLockUnlockObjects(nullptr, slot);  // slot := nil
  EXPECT_EQ(1, a->ref_count);
  RuntimeLockUnlockObjects(nullptr, nullptr);

  String s = Text("x");
  // The string side follows the same pattern: 1 owned, +1 stored, unchanged on self-assignment,
  // back to 1 when cleared.
  RuntimeLockUnlockStrings(s.get(), nullptr);
  EXPECT_EQ(2, s->ref_count);
  RuntimeLockUnlockStrings(s.get(), s.get());
  EXPECT_EQ(2, s->ref_count);
  RuntimeLockUnlockStrings(nullptr, s.get());
  EXPECT_EQ(1, s->ref_count);
  RuntimeLockUnlockStrings(nullptr, nullptr);
}

// A dictionary filled as the plug-in fills the performance statistics.
Object Statistics() {
  Object dict(RuntimeNewInstanceByName("Dictionary"));
  // Resolves the Value setter by its signature text through the host function, as the plug-in
  // does, and calls it as dict.Value(key) = value.
  auto setter = reinterpret_cast<void (*)(DornObject, DornObject, DornObject)>(
      reinterpret_cast<void *(*)(DornObject, const char *)>(RuntimeResolveHostFunction(
          "DornLoadObjectMethod"))(dict.get(), "Value(key As Variant, Assigns _value As Variant)"));
  Object k1(StringToVariant(Text("GPU Core Utilization").get()));
  // 250000000 is stored as an Int64 and 1 << 30 (1073741824) as an Int32, so reads must accept
  // both widths.
  Object v1(RuntimeInt64ToVariant(250000000));
  setter(dict.get(), k1.get(), v1.get());
  Object k2(StringToVariant(Text("vramFreeBytes").get()));
  Object v2(RuntimeInt32ToVariant(1 << 30));
  setter(dict.get(), k2.get(), v2.get());
  return dict;
}

TEST_F(ProgramValuesTest, DictionaryValueFindsKeysByValue) {
  Object dict = Statistics();
  Object key(StringToVariant(Text("vramFreeBytes").get()));
  Object value(Dictionary_Value(dict.get(), key.get()));
  EXPECT_EQ(1 << 30, VariantToInt64(value.get()));

  Object missing(StringToVariant(Text("vramUsedBytes").get()));
  EXPECT_EQ("KeyNotFoundException: The key \"vramUsedBytes\" is not in the dictionary.",
            RaisedBy([&] { Object v(Dictionary_Value(dict.get(), missing.get())); }));
  // NilObjectException is raised with no message, so what() is just the class name.
  EXPECT_EQ("NilObjectException",
            RaisedBy([&] { Object v(Dictionary_Value(nullptr, key.get())); }));
  // A Variant passed as the dictionary fails the cast check.
  EXPECT_EQ("IllegalCastException: An object of class Variant cannot be cast to Dictionary.",
            RaisedBy([&] { Object v(Dictionary_Value(key.get(), key.get())); }));

  // KeyNotFoundException is a RuntimeException.
  try {
    Object v(Dictionary_Value(dict.get(), missing.get()));
    FAIL() << "no exception";
  } catch (const DornException &e) {
    // Checks the class hierarchy and not just the name in the message.
    EXPECT_TRUE(RuntimeObjectIsa(e.object(), RuntimeFindClass("RuntimeException")));
  }
}

TEST_F(ProgramValuesTest, DictionaryLookupFallsBackToTheDefault) {
  Object dict = Statistics();
  Object fallback(StringToVariant(Text("").get()));
  Object present(StringToVariant(Text("GPU Core Utilization").get()));
  Object absent(StringToVariant(Text("CFBundleIdentifier").get()));
  Object found(Dictionary_Lookup(dict.get(), present.get(), fallback.get()));
  EXPECT_EQ(250000000, VariantToInt64(found.get()));
  Object defaulted(Dictionary_Lookup(dict.get(), absent.get(), fallback.get()));
  // A missing key returns the default object itself; it is locked, so `defaulted` owns a reference
  // separate from `fallback`.
  EXPECT_EQ(fallback.get(), defaulted.get());
  String text(VariantToString(defaulted.get()));
  EXPECT_EQ("", TextOf(text.get()));
}

// Strings that a thread's exit destructor drops in the last round of exit
// destructors, long after the framework's own destructor gave the thread's
// lists back: each round before asks for one more.
struct LateStrings {
  // `key` is re-set on each round, `strings` are released only on the last round, and `round`
  // counts destructor rounds.
  pthread_key_t key;
  std::vector<DornString> strings;
  int round = 0;
};

void DropLateStrings(void *held) {
  auto *late = static_cast<LateStrings *>(held);
  // pthreads calls destructors again for a value that is set again, up to
  // PTHREAD_DESTRUCTOR_ITERATIONS rounds. If that constant is 4, rounds 1 to 3 re-set the value
  // and round 4 unlocks the strings.
  if (++late->round < PTHREAD_DESTRUCTOR_ITERATIONS) {
    pthread_setspecific(late->key, late);
    return;
  }
  for (DornString s : late->strings) RuntimeUnlockString(s);
  delete late;
}

// The key is made after the framework's own (which a string dropped on this
// thread makes), so that in each round its destructor runs after the
// framework's.
pthread_key_t LateStringsKey() {
  // Dropping a string on this thread first makes the framework's key. The static initialisation
  // creates the test's key once across all calls.
  RuntimeUnlockString(RuntimeNewString("x", 1, kDornEncodingUTF8));
  static pthread_key_t key;
  static const int made = pthread_key_create(&key, &DropLateStrings);
  EXPECT_EQ(0, made);
  return key;
}

// Runs `threads` threads one after the other; each makes and drops strings
// of every pooled size, and with `late` leaves strings of a pooled size to
// its exit destructor.
void MakeStringsOnThreads(int threads, bool late) {
  const pthread_key_t key = LateStringsKey();
  for (int t = 0; t < threads; ++t) {
    // Each thread is joined before the next starts, so the threads run one at a time.
    std::thread([key, late] {
      const std::string text(240, 'x');
      std::vector<DornString> strings;
      for (int32_t i = 0; i < 200; ++i) {
        // Lengths 0 to 199 from a 240-byte text; each string is dropped while the thread still
        // runs.
        strings.push_back(RuntimeNewString(text.data(), i, kDornEncodingUTF8));
      }
      for (DornString s : strings) RuntimeUnlockString(s);
      if (!late) return;
      auto *held = new LateStrings{key, {}, 0};
      for (int32_t i = 0; i < 100; ++i) {
        // 100 strings of length 200 are handed to the key just before the thread exits, so only
        // DropLateStrings releases them.
        held->strings.push_back(RuntimeNewString(text.data(), 200, kDornEncodingUTF8));
      }
      pthread_setspecific(key, held);
    }).join();
  }
}

// Kept lists would hold about 30 KB for each thread, and lost late strings
// about 25 KB. As the sanitizer builds do not pool, ctest also runs this test
// under valgrind's leak check (framework_thread_pools_valgrind).
TEST_F(ProgramValuesTest, EndedThreadsLeaveNoFreeBlocksBehind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "sanitizer builds do not pool blocks; "
                  "framework_thread_pools_valgrind checks the plain build";
#endif
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "strings freed by an exit destructor" : "strings freed while running");
    // The warm-up is not measured.
    MakeStringsOnThreads(20, late);  // malloc's own per-thread state settles
    const size_t before = mallinfo2().uordblks;
    MakeStringsOnThreads(400, late);
    const size_t after = mallinfo2().uordblks;
    // 400 threads at about 30 KB each would be about 12 MB, far above the 512 KB allowance.
    EXPECT_LT(after, before + 512 * 1024)
        << "in use before " << before << " bytes, after " << after;
  }
}

}  // namespace
