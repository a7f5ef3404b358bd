// Tests of CFURL: file URLs from paths and back, path components, relative
// resolution and refused strings.
#include <unistd.h>

#include "cf_test_fixture.h"

namespace {

using URLTest = CFLiveCountTest;

// Builds a URL from a C string, optionally relative to `base`, and returns NULL when
// CFURLCreateWithString refuses the text, so callers check the result before using it. Under the
// Create rule the caller owns what comes back.
CFURLRef NewURL(const char *text, CFURLRef base = nullptr) {
  Owned string(NewString(text));
  return CFURLCreateWithString(nullptr, string, base);
}

TEST_F(URLTest, FileSystemPathsBecomeFileURLs) {
  struct Case {
    const char *path;
    bool is_directory;
    const char *url;
    const char *path_back;
  };
  const Case kCases[] = {
      {"/tmp/a b", false, "file:///tmp/a%20b", "/tmp/a b"},
      {"/tmp/dir", true, "file:///tmp/dir/", "/tmp/dir"},
      {"/", true, "file:///", "/"},
      {"/x/caf\xC3\xA9;1#?%", false, "file:///x/caf%C3%A9%3B1%23%3F%25",
       "/x/caf\xC3\xA9;1#?%"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.path);
    Owned path(NewString(c.path));
    Owned url(CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle,
                                            c.is_directory));
    ASSERT_NE(url.get(), nullptr);
    EXPECT_EQ(Utf8(CFURLGetString(url)), c.url);
    EXPECT_EQ(Utf8(Owned(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle))),
              c.path_back);
    EXPECT_EQ(Utf8(Owned(CFURLCopyScheme(url))), "file");
    EXPECT_EQ(CFURLHasDirectoryPath(url), c.is_directory);
  }
  // An empty path and a Windows-style path are both expected to give NULL instead of a URL.
  Owned empty(NewString(""));
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, empty, kCFURLPOSIXPathStyle,
                                          false),
            nullptr);
  EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR("C:\\x"),
                                          kCFURLWindowsPathStyle, false),
            nullptr);
}

// A relative path keeps the working directory as its base URL. The URL string and the copied path
// stay relative, while the file-system representation is resolved to an absolute path.
TEST_F(URLTest, RelativePathsResolveAgainstTheWorkingDirectory) {
  // Same size as the representation buffer below. getcwd returns NULL when the directory name does
  // not fit, and the assertion stops the test then.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  Owned url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("sub/file.txt"),
                                          kCFURLPOSIXPathStyle, false));
  ASSERT_NE(CFURLGetBaseURL(url), nullptr);
  EXPECT_EQ(Utf8(CFURLGetString(url)), "sub/file.txt");
  EXPECT_EQ(Utf8(Owned(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle))),
            "sub/file.txt");
  UInt8 buffer[4096];
  ASSERT_TRUE(
      CFURLGetFileSystemRepresentation(url, true, buffer, sizeof(buffer)));
  // The expected path joins cwd and the relative path with one slash. When cwd is "/" no slash is
  // added, so the result is "/sub/file.txt" and not "//sub/file.txt".
  EXPECT_EQ(
      std::string(reinterpret_cast<char *>(buffer)),
      std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + "sub/file.txt");
  // Copying to an absolute URL folds the base into the copy, so the copy has no base of its own.
  Owned absolute(CFURLCopyAbsoluteURL(url));
  EXPECT_EQ(CFURLGetBaseURL(absolute), nullptr);
  EXPECT_EQ(Utf8(Owned(CFURLCopyLastPathComponent(absolute))), "file.txt");
}

// The last component is percent-decoded and ignores a trailing slash, a query and a fragment. It
// is "/" for the root and empty for a URL with no path.
TEST_F(URLTest, LastPathComponentIsDecoded) {
  struct Case {
    const char *url;
    const char *last;
  };
  const Case kCases[] = {
      {"file:///a/b/c.txt", "c.txt"},
      {"file:///a/b/", "b"},
      {"file:///", "/"},
      {"file:///a/%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"http://host/x/y?q=1#f", "y"},
      {"http://host", ""},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.url);
    Owned url(NewURL(c.url));
    ASSERT_NE(url.get(), nullptr);
    EXPECT_EQ(Utf8(Owned(CFURLCopyLastPathComponent(url))), c.last);
  }
}

// Deleting a component works on the text, not on a normalized path. The root gains "../", a
// trailing ".." gains another "../" instead of being collapsed, and a bare relative name becomes
// "./".
TEST_F(URLTest, DeletingLastPathComponentKeepsTheFolder) {
  struct Case {
    const char *url;
    const char *parent;
  };
  const Case kCases[] = {
      {"file:///a/b/c", "file:///a/b/"},
      {"file:///a/b/", "file:///a/"},
      {"file:///a", "file:///"},
      {"file:///", "file:///../"},
      {"file:///a/..", "file:///a/../../"},
      {"http://h/x/y?q#f", "http://h/x/"},
      {"name", "./"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.url);
    Owned url(NewURL(c.url));
    Owned parent(CFURLCreateCopyDeletingLastPathComponent(nullptr, url));
    EXPECT_EQ(Utf8(CFURLGetString(parent)), c.parent);
  }
}

TEST_F(URLTest, AbsoluteURLResolvesRelativeReferences) {
  struct Case {
    const char *reference;
    const char *absolute;
  };
  const Case kCases[] = {
      {"c/d", "http://h/a/c/d"},       {"../x", "http://h/x"},
      {"/root", "http://h/root"},      {"?q", "http://h/a/b?q"},
      {"//other/p", "http://other/p"}, {"ftp://f/z", "ftp://f/z"},
      {"./c/./../e", "http://h/a/e"},
  };
  Owned base(NewURL("http://h/a/b"));
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.reference);
    Owned url(NewURL(c.reference, base));
    ASSERT_NE(url.get(), nullptr);
    Owned absolute(CFURLCopyAbsoluteURL(url));
    EXPECT_EQ(Utf8(CFURLGetString(absolute)), c.absolute);
  }
  // A relative URL with no scheme of its own reports its base's scheme.
  EXPECT_EQ(Utf8(Owned(CFURLCopyScheme(Owned(NewURL("x/y", base))))), "http");

  // The count is read before the copy so the test can check that copying an already absolute URL
  // returns the same object with one more reference.
  CFIndex count = CFGetRetainCount(base);
  Owned same(CFURLCopyAbsoluteURL(base));
  EXPECT_EQ(same.get(), base.get()) << "an absolute URL copies as itself";
  EXPECT_EQ(CFGetRetainCount(base), count + 1);
}

// Creation fails for each of these: an unencoded space, a non-hex escape "%zz", a truncated escape
// "%4", raw non-ASCII bytes, angle brackets and the DEL control byte.
TEST_F(URLTest, StringsAURLCannotHoldAreRefused) {
  const char *kBad[] = {"a b",         "http://x/%zz", "http://x/%4",
                        "caf\xC3\xA9", "x<y>",         "\x7F"};
  for (const char *text : kBad) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Owned(NewURL(text)).get(), nullptr);
  }
  EXPECT_EQ(CFURLCreateWithString(nullptr, nullptr, nullptr), nullptr);
  // The relative string parses, but it has no scheme to copy, so the copy is NULL.
  EXPECT_EQ(CFURLCopyScheme(Owned(NewURL("no/scheme"))), nullptr);
}

// The file-system representation decodes escapes and drops the trailing slash. "/dir/a b" is 8
// bytes, so a buffer of 8 has no room for the terminating NUL and fails, while a buffer of 9
// succeeds.
TEST_F(URLTest, FileSystemRepresentationNeedsAFileURLAndRoom) {
  Owned file(NewURL("file:///dir/a%20b/"));
  UInt8 buffer[64];
  ASSERT_TRUE(
      CFURLGetFileSystemRepresentation(file, true, buffer, sizeof(buffer)));
  EXPECT_STREQ(reinterpret_cast<char *>(buffer), "/dir/a b");
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(file, true, buffer, 8));
  EXPECT_TRUE(CFURLGetFileSystemRepresentation(file, true, buffer, 9));
  // An http URL has no file-system path, so both the byte representation and the POSIX path are
  // refused.
  Owned web(NewURL("http://host/dir"));
  EXPECT_FALSE(
      CFURLGetFileSystemRepresentation(web, true, buffer, sizeof(buffer)));
  EXPECT_EQ(CFURLCopyFileSystemPath(web, kCFURLPOSIXPathStyle), nullptr);

  const char kPath[] = "/p/q";
  // The length 4 leaves out the NUL. The directory flag adds a trailing slash, so the appended
  // component lands under "q/" with its space encoded as %20.
  Owned from_bytes(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8 *>(kPath), 4, true));
  EXPECT_EQ(Utf8(CFURLGetString(from_bytes)), "file:///p/q/");
  Owned child(CFURLCreateCopyAppendingPathComponent(nullptr, from_bytes,
                                                    CFSTR("r s"), false));
  EXPECT_EQ(Utf8(CFURLGetString(child)), "file:///p/q/r%20s");
  // A URL parsed from the encoded string compares equal to the one built by appending.
  EXPECT_TRUE(CFEqual(Owned(NewURL("file:///p/q/r%20s")), child));
}

}  // namespace
