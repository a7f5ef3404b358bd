// Tests of the small types: UUIDs, predefined character sets, folder bundles,
// attributed strings and errors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "cf_test_fixture.h"

namespace {

using SmallTypesTest = CFLiveCountTest;

// The regex demands a 4 at the start of the third group and 8, 9, A or B at the start of the
// fourth, matching the bits forced in CFUUIDCreate. The two UUIDs differ only through their random
// bytes.
TEST_F(SmallTypesTest, UUIDsAreRandomVersion4) {
  Owned a(CFUUIDCreate(nullptr));
  Owned b(CFUUIDCreate(nullptr));
  std::string text = Utf8(Owned(CFUUIDCreateString(nullptr, a)));
  EXPECT_TRUE(
      std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                        "[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << text;
  EXPECT_FALSE(CFEqual(a, b));
  EXPECT_EQ(CFGetTypeID(a), CFUUIDGetTypeID());
}

// Each set is checked with one character inside it and one outside it. The two lookups must also
// return the same pointer.
TEST_F(SmallTypesTest, PredefinedCharacterSetsFollowUnicodeCategories) {
  struct Case {
    CFCharacterSetPredefinedSet set;
    UniChar member;
    UniChar non_member;
  };
  const Case kCases[] = {
      {kCFCharacterSetControl, 0x07, 'a'},
      {kCFCharacterSetWhitespace, ' ', '\n'},
      {kCFCharacterSetWhitespaceAndNewline, '\n', 'a'},
      {kCFCharacterSetDecimalDigit, 0x0663, 'x'},
      {kCFCharacterSetLetter, 0xE9, '1'},
      {kCFCharacterSetLowercaseLetter, 'a', 'A'},
      {kCFCharacterSetUppercaseLetter, 'A', 'a'},
      {kCFCharacterSetNonBase, 0x0301, 'e'},
      {kCFCharacterSetDecomposable, 0xE9, 'e'},
      {kCFCharacterSetAlphaNumeric, '7', '-'},
      {kCFCharacterSetPunctuation, '!', 'a'},
      {kCFCharacterSetCapitalizedLetter, 0x01C5, 'A'},
      {kCFCharacterSetSymbol, '+', 'a'},
      {kCFCharacterSetNewline, 0x2028, ' '},
      {kCFCharacterSetIllegal, 0x0378, 'a'},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message() << "set " << c.set);
    CFCharacterSetRef set = CFCharacterSetGetPredefined(c.set);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(CFCharacterSetGetPredefined(c.set), set);
    EXPECT_TRUE(CFCharacterSetIsCharacterMember(set, c.member));
    EXPECT_FALSE(CFCharacterSetIsCharacterMember(set, c.non_member));
  }
  // These probe both ends of the valid range, 1 through 15.
  EXPECT_EQ(CFCharacterSetGetPredefined(0), nullptr);
  EXPECT_EQ(CFCharacterSetGetPredefined(16), nullptr);
}

TEST_F(SmallTypesTest, BundlesAreMadeOnlyForFolders) {
  std::string file_name = testing::TempDir() + "cf_bundle_test_XXXXXX";
  char *file_path = file_name.data();
  // mkstemp replaces the XXXXXX in place, so file_name then holds the real name of a regular file.
  // That file must not become a bundle.
  int fd = mkstemp(file_path);
  ASSERT_GE(fd, 0);
  close(fd);
  // A folder dated past 2038, beyond what a 32-bit stat can tell.
  std::string dated_name = testing::TempDir() + "cf_bundle_dated_XXXXXX";
  char *dated_path = dated_name.data();
  ASSERT_NE(mkdtemp(dated_path), nullptr);
  const struct timespec kTimes[2] = {{2240000000, 0}, {2240000000, 0}};
  // The times are set so that stat on this folder must succeed, and the folder must still be
  // accepted.
  ASSERT_EQ(utimensat(AT_FDCWD, dated_path, kTimes, 0), 0);
  struct Case {
    const char *path;
    bool made;
  };
  const Case kCases[] = {
      {"/tmp", true}, {dated_path, true}, {file_path, false}, {"/no/such/folder", false}};
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.path);
    Owned path(NewString(c.path));
    Owned url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle,
                                            true));
    Owned bundle(CFBundleCreate(nullptr, url));
    EXPECT_EQ(bundle.get() != nullptr, c.made);
    if (bundle.get() != nullptr) {
      EXPECT_EQ(CFGetTypeID(bundle), CFBundleGetTypeID());
      // The URL read back from the bundle must equal the one it was created from.
      EXPECT_TRUE(CFEqual(Owned(CFBundleCopyBundleURL(bundle)), url));
    }
  }
  std::remove(file_path);
  rmdir(dated_path);
  // A null URL is refused and yields no bundle.
  EXPECT_EQ(CFBundleCreate(nullptr, nullptr), nullptr);
}

TEST_F(SmallTypesTest, AttributedStringsAndErrorsHoldTheirParts) {
  const void *keys[] = {CFSTR("font")};
  const void *values[] = {CFSTR("Helvetica")};
  Owned attributes(CFDictionaryCreate(nullptr, keys, values, 1,
                                      &kCFTypeDictionaryKeyCallBacks,
                                      &kCFTypeDictionaryValueCallBacks));
  Owned text(CFAttributedStringCreate(nullptr, CFSTR("hello"), attributes));
  // "hello" has five characters, and the length is read from the stored copy of the string.
  EXPECT_EQ(CFAttributedStringGetLength(text), 5);
  EXPECT_EQ(Utf8(CFAttributedStringGetString(text)), "hello");
  EXPECT_EQ(CFAttributedStringCreate(nullptr, nullptr, attributes), nullptr);

  Owned error(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, attributes));
  EXPECT_EQ(CFErrorGetCode(error), 2);
  // The error stores a copy of the domain, so the check compares by value, not by pointer.
  EXPECT_TRUE(CFEqual(CFErrorGetDomain(error), CFSTR("NSPOSIXErrorDomain")));
  // The stored user info is a copy, so it is compared with attributes by value.
  EXPECT_TRUE(CFEqual(Owned(CFErrorCopyUserInfo(error)), attributes));
  Owned bare(CFErrorCreate(nullptr, kCFErrorDomainOSStatus, -50, nullptr));
  // An error created without user info still hands back a dictionary, which is empty.
  EXPECT_EQ(CFDictionaryGetCount(Owned(CFErrorCopyUserInfo(bare))), 0);
  EXPECT_EQ(CFErrorCreate(nullptr, nullptr, 1, nullptr), nullptr);
}

}  // namespace
