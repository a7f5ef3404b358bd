// Tests of arrays, dictionaries, sets and bags: callbacks, insertion order,
// lookups by equal keys, copies and retain counts.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "cf_test_fixture.h"
#include "tools/fnv_colliding_keys.h"

namespace {

// Run with CF_TEST_PRINT_HASH set, this program prints the hash of that text
// and exits before any test: a look at another process's hash key.
[[maybe_unused]] const bool g_printed_hash = [] {
  // Runs during static initialization, before the test runner starts, so a child started with the
  // variable set only prints one hash. Without the variable the flag is false and the tests run as
  // usual.
  const char *text = getenv("CF_TEST_PRINT_HASH");
  if (text == nullptr) return false;
  CFStringRef string = NewString(text);
  printf("%lu\n", static_cast<unsigned long>(CFHash(string)));
  CFRelease(string);
  // _exit skips stdio's flush at exit, so without this line the printed hash could stay in the
  // buffer and the parent would read an empty line.
  fflush(stdout);
  _exit(0);
}();

using CollectionsTest = CFLiveCountTest;

// The type callbacks make the dictionary retain keys and values and match keys with CFEqual and
// CFHash, which the lookup and retain-count tests below rely on. The caller owns the result.
CFMutableDictionaryRef NewDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

// Apply callback: context must point to a std::vector<std::string>, and every key is read as a
// CFString.
void CollectKey(const void *key, const void *, void *context) {
  static_cast<std::vector<std::string> *>(context)->push_back(
      Utf8(static_cast<CFStringRef>(key)));
}

// Gives the keys in the order CFDictionaryApplyFunction visits them, for comparison with insertion
// order.
std::vector<std::string> KeysInApplyOrder(CFDictionaryRef dict) {
  std::vector<std::string> keys;
  CFDictionaryApplyFunction(dict, CollectKey, &keys);
  return keys;
}

TEST_F(CollectionsTest, ApplyWalksInInsertionOrder) {
  // Small and large dictionaries are searched differently; both keep order.
  for (int size : {3, 40}) {
    SCOPED_TRACE(testing::Message() << size << " keys");
    Owned dict(NewDictionary());
    std::vector<std::string> expected;
    for (int i = 0; i < size; ++i) {
      // 7919 mod 1000 is 919, which shares no factor with 1000, so the keys are distinct and not
      // in sorted order: i = 0, 1, 2, 3 give "0", "919", "838", "757".
      std::string key = std::to_string((i * 7919) % 1000);
      Owned string(NewString(key.c_str()));
      CFDictionarySetValue(dict, string, kCFBooleanTrue);
      expected.push_back(key);
    }
    // "0" was inserted first (i = 0), so the check below shows it keeps first place after its
    // value changes.
    CFDictionarySetValue(dict, CFSTR("0"),
                         kCFBooleanFalse);  // replacing keeps the place
    EXPECT_EQ(KeysInApplyOrder(dict), expected);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("0")), kCFBooleanFalse);

    // Removing "0" and adding it again moves it to the end; the erase and push_back below mirror
    // that in expected.
    CFDictionaryRemoveValue(dict, CFSTR("0"));
    CFDictionaryAddValue(dict, CFSTR("0"), kCFNull);
    CFDictionaryAddValue(dict, CFSTR("0"),
                         kCFBooleanTrue);  // present: not replaced
    expected.erase(expected.begin());
    expected.push_back("0");
    EXPECT_EQ(KeysInApplyOrder(dict), expected);
    EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("0")), kCFNull);

    // The copy must keep the same visiting order and compare equal, with the same count.
    Owned copy(CFDictionaryCreateCopy(nullptr, dict));
    EXPECT_EQ(KeysInApplyOrder(copy), expected);
    EXPECT_TRUE(CFEqual(copy, dict));
    EXPECT_EQ(CFDictionaryGetCount(copy), size);
  }
}

// Keys made to share one unkeyed hash (FNV-1a over their UTF-16 units) hash
// apart under CFHash, and a dictionary of them finds each one.
TEST_F(CollectionsTest, KeysMadeToCollideUnderAnUnkeyedHashHashApart) {
  // 10 rounds give 2^10 = 1024 keys, as the next line checks.
  const std::vector<std::string> keys = fnv_colliding_keys::FnvUtf16CollidingKeys(10);
  ASSERT_EQ(keys.size(), 1024u);
  std::set<uint32_t> unkeyed;
  for (const std::string &key : keys) {
    // Confirms the keys really collide under the unkeyed step before CFHash is tested, so the test
    // cannot pass on keys that never collided.
    unkeyed.insert(fnv_colliding_keys::FnvUtf16Step(fnv_colliding_keys::kFnvStart, key));
  }
  ASSERT_EQ(unkeyed.size(), 1u) << "the keys share one FNV-1a hash";
  Owned dict(NewDictionary());
  std::set<CFHashCode> hashes;
  for (size_t i = 0; i < keys.size(); ++i) {
    Owned key(NewString(keys[i].c_str()));
    // Each key maps to its own index, so the lookups below can tell which entry was found.
    Owned value(CFNumberCreate(nullptr, kCFNumberLongType, &i));
    hashes.insert(CFHash(key));
    CFDictionaryAddValue(dict, key, value);
  }
  // Allows a few collisions among the 1024 keys, while still showing that the hashes spread.
  EXPECT_GT(hashes.size(), 1000u) << "CFHash spreads the keys";
  EXPECT_EQ(CFDictionaryGetCount(dict), 1024);
  // Each lookup uses a freshly made string, so matching goes by equality and not by pointer.
  for (size_t i = 0; i < keys.size(); ++i) {
    Owned key(NewString(keys[i].c_str()));
    long found = -1;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, key)), kCFNumberLongType,
                     &found);
    EXPECT_EQ(found, static_cast<long>(i)) << keys[i];
  }
}

// Each process draws its own hash key: one text hashes differently in two runs.
TEST_F(CollectionsTest, HashKeyDiffersBetweenProcesses) {
  char self[4096] = {};
  // readlink does not null-terminate; the zeroed buffer and the size minus one leave a terminator
  // after the path.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The child is this same program. With the variable set, its static initializer prints CFHash of
  // "IOClass" and exits before any test.
  const std::string command = std::string("CF_TEST_PRINT_HASH=IOClass '") + self + "'";
  auto hash_in_new_process = [&] {
    FILE *out = popen(command.c_str(), "r");
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return std::string();
    char line[64] = {};
    // A child that prints nothing leaves an empty string, which the assertion below rejects.
    if (fgets(line, sizeof line, out) == nullptr) line[0] = '\0';
    // pclose returns the child's wait status, which is 0 only for a normal exit with status 0.
    EXPECT_EQ(pclose(out), 0);
    return std::string(line);
  };
  const std::string first = hash_in_new_process();
  const std::string second = hash_in_new_process();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
}

TEST_F(CollectionsTest, LookupsUseKeyEquality) {
  Owned dict(NewDictionary());
  int one = 1;
  double one_real = 1.0;
  Owned one_int(CFNumberCreate(nullptr, kCFNumberIntType, &one));
  Owned one_double(CFNumberCreate(nullptr, kCFNumberDoubleType, &one_real));
  // A string made at run time is a different object from the CFSTR literal used in the lookups, so
  // a hit shows matching by equality.
  Owned made_key(NewString("IOProviderClass"));
  CFDictionarySetValue(dict, made_key, CFSTR("IOAccelerator"));
  CFDictionarySetValue(dict, one_int, CFSTR("one"));

  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("IOProviderClass")),
            CFSTR("IOAccelerator"));
  // An int 1 and a double 1.0 compare equal and hash alike, so either one finds the entry.
  EXPECT_EQ(CFDictionaryGetValue(dict, one_double), CFSTR("one"));
  EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("IOProviderClass")));
  EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("missing")));
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("missing")), nullptr);
  const void *value = nullptr;
  EXPECT_TRUE(CFDictionaryGetValueIfPresent(dict, one_double, &value));
  EXPECT_EQ(value, CFSTR("one"));
  // A null dictionary gives null and a count of 0 instead of failing.
  EXPECT_EQ(CFDictionaryGetValue(nullptr, CFSTR("x")), nullptr);
  EXPECT_EQ(CFDictionaryGetCount(nullptr), 0);
}

TEST_F(CollectionsTest, DictionariesHoldReferencesToKeysAndValues) {
  Owned key(NewString("key"));
  Owned value(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("v"), 1));
  {
    Owned dict(NewDictionary());
    CFDictionarySetValue(dict, key, value);
    // One reference belongs to the Owned wrapper and one to the dictionary.
    EXPECT_EQ(CFGetRetainCount(key), 2);
    EXPECT_EQ(CFGetRetainCount(value), 2);
    Owned copy(CFDictionaryCreateCopy(nullptr, dict));
    // The immutable copy takes its own reference to the value.
    EXPECT_EQ(CFGetRetainCount(value), 3);
    CFDictionarySetValue(dict, key, kCFNull);
    // Replacing the value releases the dictionary's reference; the copy still holds one.
    EXPECT_EQ(CFGetRetainCount(value), 2);
  }
  // Leaving the scope destroys both dictionaries and drops their references.
  EXPECT_EQ(CFGetRetainCount(key), 1);
  EXPECT_EQ(CFGetRetainCount(value), 1);

  // Without callbacks, pointers are stored as they are.
  CFStringRef raw_key = key.get();
  CFDataRef raw_value = value.get();
  const void *keys[] = {raw_key};
  const void *values[] = {raw_value};
  // With null callbacks nothing is retained and keys match by pointer only, so an equal but
  // distinct string misses.
  Owned unretained(
      CFDictionaryCreate(nullptr, keys, values, 1, nullptr, nullptr));
  EXPECT_EQ(CFGetRetainCount(key), 1);
  EXPECT_EQ(CFDictionaryGetValue(unretained, raw_key), raw_value);
  Owned other_key(NewString("key"));
  EXPECT_EQ(CFDictionaryGetValue(unretained, other_key), nullptr)
      << "identity without callbacks";
}

TEST_F(CollectionsTest, MutableCopiesAreIndependent) {
  const void *keys[] = {CFSTR("a"), CFSTR("b")};
  const void *values[] = {kCFBooleanTrue, kCFBooleanFalse};
  Owned dict(CFDictionaryCreate(nullptr, keys, values, 2,
                                &kCFTypeDictionaryKeyCallBacks,
                                &kCFTypeDictionaryValueCallBacks));
  Owned copy(CFDictionaryCreateMutableCopy(nullptr, 0, dict));
  CFDictionarySetValue(copy, CFSTR("c"), kCFNull);
  // Casts away const to try a change on the immutable dictionary, which must still have two
  // entries afterwards.
  CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(dict.get()),
                       CFSTR("d"), kCFNull);
  EXPECT_EQ(CFDictionaryGetCount(dict), 2)
      << "an immutable dictionary ignores changes";
  EXPECT_EQ(CFDictionaryGetCount(copy), 3);
  EXPECT_FALSE(CFEqual(dict, copy));
  CFDictionaryRemoveAllValues(copy);
  EXPECT_EQ(CFDictionaryGetCount(copy), 0);

  // Keys and values come back in creation order, so index 0 is "a" and index 1 holds the value for
  // "b".
  const void *got_keys[2] = {};
  const void *got_values[2] = {};
  CFDictionaryGetKeysAndValues(dict, got_keys, got_values);
  EXPECT_EQ(got_keys[0], CFSTR("a"));
  EXPECT_EQ(got_values[1], kCFBooleanFalse);
}

TEST_F(CollectionsTest, CopyStringKeysCopiesMutableKeys) {
  Owned dict(CFDictionaryCreateMutable(nullptr, 0,
                                       &kCFCopyStringDictionaryKeyCallBacks,
                                       &kCFTypeDictionaryValueCallBacks));
  Owned key(CFStringCreateMutableCopy(nullptr, 0, CFSTR("name")));
  // With the copy-string key callbacks the dictionary stores its own copy of the key. Changing the
  // key afterwards leaves "name" findable and the original with one reference.
  CFDictionarySetValue(dict, key, kCFBooleanTrue);
  CFStringAppend(key, CFSTR("-changed"));
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("name")), kCFBooleanTrue);
  EXPECT_EQ(CFGetRetainCount(key), 1);
}

TEST_F(CollectionsTest, TenThousandEntriesStayReachable) {
  Owned dict(NewDictionary());
  for (int i = 0; i < 10000; ++i) {
    Owned key(CFNumberCreate(nullptr, kCFNumberIntType, &i));
    // The number is both key and value.
    CFDictionarySetValue(dict, key, key);
  }
  // Removing the 5000 even keys leaves the 5000 odd ones.
  for (int i = 0; i < 10000; i += 2) {
    Owned key(CFNumberCreate(nullptr, kCFNumberIntType, &i));
    CFDictionaryRemoveValue(dict, key);
  }
  EXPECT_EQ(CFDictionaryGetCount(dict), 5000);
  // Probes both ends and the middle; only odd numbers should remain.
  for (int i : {0, 1, 4999, 5000, 9999}) {
    SCOPED_TRACE(i);
    Owned key(CFNumberCreate(nullptr, kCFNumberIntType, &i));
    EXPECT_EQ(CFDictionaryContainsKey(dict, key), i % 2 == 1);
  }
}

TEST_F(CollectionsTest, ArraysRetainAndEditInPlace) {
  Owned first(NewString("first"));
  const void *values[] = {first.get(), kCFNull};
  Owned array(CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks));
  // The wrapper holds one reference and the array, through its callbacks, holds the other.
  EXPECT_EQ(CFGetRetainCount(first), 2);
  EXPECT_EQ(CFArrayGetCount(array), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), first.get());
  // Indexes outside 0 to count-1 give null.
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
  CFArrayAppendValue(const_cast<CFMutableArrayRef>(array.get()), kCFNull);
  EXPECT_EQ(CFArrayGetCount(array), 2) << "an immutable array ignores appends";

  // The mutable copy retains each element, so first now has three references.
  Owned list(CFArrayCreateMutableCopy(nullptr, 0, array));
  EXPECT_EQ(CFGetRetainCount(first), 3);
  CFArrayAppendValue(list, kCFBooleanTrue);
  // After the append the list is [first, null, true]. Inserting at 0 gives [false, first, null,
  // true], and removing index 1 drops first and releases the list's reference.
  CFArrayInsertValueAtIndex(list, 0, kCFBooleanFalse);
  CFArrayRemoveValueAtIndex(list, 1);
  EXPECT_EQ(CFGetRetainCount(first), 2);
  const void *got[3] = {};
  CFArrayGetValues(list, CFRangeMake(0, 3), got);
  EXPECT_EQ(got[0], kCFBooleanFalse);
  EXPECT_EQ(got[1], kCFNull);
  EXPECT_EQ(got[2], kCFBooleanTrue);
  EXPECT_FALSE(CFEqual(list, array));
  Owned same(CFArrayCreateCopy(nullptr, array));
  EXPECT_TRUE(CFEqual(same, array));
  CFArrayRemoveAllValues(list);
  EXPECT_EQ(CFArrayGetCount(list), 0);
}

TEST_F(CollectionsTest, SetsKeepDistinctValuesAndBagsKeepAll) {
  Owned a1(NewString("a"));
  Owned a2(NewString("a"));
  // a1 and a2 are equal strings but distinct objects.
  const void *values[] = {a1.get(), a2.get(), CFSTR("b")};
  Owned set(CFSetCreate(nullptr, values, 3, &kCFTypeSetCallBacks));
  Owned bag(CFBagCreate(nullptr, values, 3, &kCFTypeBagCallBacks));
  EXPECT_EQ(CFSetGetCount(set), 2);
  EXPECT_TRUE(CFSetContainsValue(set, CFSTR("a")));
  EXPECT_FALSE(CFSetContainsValue(set, CFSTR("c")));
  EXPECT_EQ(CFBagGetCount(bag), 3);
  // The set kept a1, the first of the equal values, and the bag kept both. a1 is held by its
  // wrapper, the set and the bag; a2 by its wrapper and the bag.
  EXPECT_EQ(CFGetRetainCount(a1), 3);
  EXPECT_EQ(CFGetRetainCount(a2), 2);
}

}  // namespace
