// Tests of the File Manager stand-in on items in a temporary folder.
#include <CoreFoundation/CFTestHelper.h>
#include <CoreServices/CoreServices.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Formats UTF-16 units for failure messages.
std::string Units(const std::u16string& s) {
  // Each unit becomes four hex digits and a space, so u"ab" gives "0061 0062 "; the 8-byte buffer
  // fits that plus the terminator even for 0xFFFF.
  std::string out;
  for (const char16_t u : s) {
    char buf[8];
    std::snprintf(buf, sizeof(buf), "%04X ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Only the first `length` units are used, so anything left past the length in the record is
// ignored.
std::u16string NameOf(const HFSUniStr255& name) {
  return std::u16string(reinterpret_cast<const char16_t*>(name.unicode),
                        name.length);
}

// The first byte is the length and the text follows it, with no terminator read; "\x05child" gives
// "child".
std::string PascalText(const Str63 name) {
  return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

// The record starts zeroed, so the units past the copied length are zero; the length is the
// string's size.
HFSUniStr255 MakeName(const std::u16string& s) {
  HFSUniStr255 name = {};
  name.length = static_cast<UInt16>(s.size());
  std::memcpy(name.unicode, s.data(), s.size() * sizeof(UniChar));
  return name;
}

// Reads a field of a packed record by value: gtest would bind a misaligned
// reference.
template <typename T>
T Val(T field) {
  return field;
}

// Every byte is compared with a value-initialized FSRef, which tells a cleared output reference
// from one the call left alone.
bool IsZero(const FSRef& ref) {
  static const FSRef kZero = {};
  return std::memcmp(&ref, &kZero, sizeof(ref)) == 0;
}

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count of live Core Foundation objects is taken first, so TearDown can see any object a
    // test created and did not release.
    live_at_start_ = CFTestLiveObjectCount();
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer; a null
    // result ends SetUp before realpath runs.
    std::string pattern = testing::TempDir() + "coreservices_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // The folder is resolved through any symbolic links, because the paths the File Manager hands
    // back are resolved and are compared as text with paths built on dir_.
    char* real = realpath(pattern.c_str(), nullptr);
    dir_ = real;
    std::free(real);
  }

  void TearDown() override {
    // The temporary tree is removed before the count is checked; a difference means an object made
    // during the test was never released.
    std::filesystem::remove_all(dir_);
    EXPECT_EQ(CFTestLiveObjectCount(), live_at_start_);
  }

  std::string MakeFile(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream writes one byte and closes at the end of this statement, so the file is
    // complete before its path is returned; a name holding '/' needs its folder made first.
    std::ofstream(path) << "x";
    return path;
  }

  std::string MakeFolder(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    // The result of mkdir is not checked here; a folder that is missing shows up as a failure in
    // the later RefTo.
    mkdir(path.c_str(), 0755);
    return path;
  }

  // EXPECT is used, not ASSERT, because ASSERT cannot return a value; on failure the zeroed
  // reference is returned, which the File Manager refuses with nsvErr.
  static FSRef RefTo(const std::string& path) {
    FSRef ref = {};
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref,
                            nullptr),
              noErr)
        << path;
    return ref;
  }

  static std::string PathOf(const FSRef& ref) {
    UInt8 path[4096];
    // "<error>" never equals a real path, so any comparison with a failed conversion fails
    // visibly.
    if (FSRefMakePath(&ref, path, sizeof(path)) != noErr) return "<error>";
    return reinterpret_cast<const char*>(path);
  }

  // The caller owns the returned URL and must release it; is_folder makes it a directory URL.
  static CFURLRef UrlFor(const std::string& path, bool is_folder) {
    CFStringRef text =
        CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(
        nullptr, text, kCFURLPOSIXPathStyle, is_folder);
    CFRelease(text);
    return url;
  }

  std::string dir_;
  CFIndex live_at_start_ = 0;
};

// Each name must survive both directions: URL to FSRef to path, and FSRef back to URL to path.
TEST_F(FileManagerTest, UrlToRefToPathRoundTrips) {
  static const struct {
    const char* name;
    bool is_folder;
  } kCases[] = {
      {"plain.txt", false},        {"folder", true},
      {"with space.txt", false},   {"caf\xC3\xA9.txt", false},
      {"cafe\xCC\x81.txt", false}, {"a:b", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        c.is_folder ? MakeFolder(c.name) : MakeFile(c.name);
    CFURLRef url = UrlFor(path, c.is_folder);
    FSRef ref;
    ASSERT_TRUE(CFURLGetFSRef(url, &ref));
    CFRelease(url);
    FSRef copy;
    // The reference is copied and the original wiped, so the copy resolves on its bytes alone,
    // with nothing tied to the first variable.
    std::memcpy(&copy, &ref, sizeof(copy));
    std::memset(&ref, 0, sizeof(ref));
    EXPECT_EQ(PathOf(copy), path);

    // The URL and the path string are both created here and released at the end of each pass.
    CFURLRef back = CFURLCreateFromFSRef(nullptr, &copy);
    ASSERT_NE(back, nullptr);
    CFStringRef back_path = CFURLCopyFileSystemPath(back, kCFURLPOSIXPathStyle);
    char text[4096];
    ASSERT_TRUE(CFStringGetCString(back_path, text, sizeof(text),
                                   kCFStringEncodingUTF8));
    EXPECT_EQ(std::string(text), path);
    CFRelease(back_path);
    CFRelease(back);
  }
}

TEST_F(FileManagerTest, RelativeAndDottedPathsResolve) {
  const std::string folder = MakeFolder("sub");
  const std::string file = MakeFile("sub/item");
  // A symbolic link above the item resolves; the item itself is not followed.
  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
  EXPECT_EQ(PathOf(RefTo(link + "/item")), file);
  // Naming the link itself gives the link's own path, not the folder it points at: the last
  // component is not followed.
  EXPECT_EQ(PathOf(RefTo(link)), link);
  EXPECT_EQ(PathOf(RefTo(folder + "/../sub/./item")), file);
  // A trailing slash is dropped and ".." climbs to the parent, here dir_.
  EXPECT_EQ(PathOf(RefTo(folder + "/")), folder);
  EXPECT_EQ(PathOf(RefTo(folder + "/..")), dir_);

  // A relative path resolves against the working folder; the old one is restored before the result
  // is checked, so a failed check does not leave later tests in this folder.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  const std::string relative = PathOf(RefTo("item"));
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(relative, file);
}

TEST_F(FileManagerTest, CatalogInfoOfAnItem) {
  const std::string folder = MakeFolder("parent");
  const std::string file = MakeFile("parent/child");
  struct stat file_st, folder_st;
  ASSERT_EQ(stat(file.c_str(), &file_st), 0);
  ASSERT_EQ(stat(folder.c_str(), &folder_st), 0);

  const FSRef ref = RefTo(file);
  FSCatalogInfo info = {};
  HFSUniStr255 name;
  FSSpec spec;
  FSRef parent;
  ASSERT_EQ(FSGetCatalogInfo(&ref,
                             kFSCatInfoNodeID | kFSCatInfoParentDirID |
                                 kFSCatInfoVolume | kFSCatInfoNodeFlags,
                             &info, &name, &spec, &parent),
            noErr);
  // Node and parent IDs are the inode numbers from stat, cut to 32 bits.
  EXPECT_EQ(Val(info.nodeID), static_cast<UInt32>(file_st.st_ino));
  EXPECT_EQ(Val(info.parentDirID), static_cast<UInt32>(folder_st.st_ino));
  EXPECT_EQ(Val(info.nodeFlags), 0);
  EXPECT_EQ(NameOf(name), u"child");
  EXPECT_EQ(PathOf(parent), folder);
  // The FSSpec carries the same volume and the parent ID as a signed value.
  EXPECT_EQ(Val(spec.vRefNum), Val(info.volume));
  EXPECT_EQ(Val(spec.parID), static_cast<SInt32>(Val(info.parentDirID)));
  EXPECT_EQ(PascalText(spec.name), "child");

  FSRef from_spec;
  // The FSSpec alone leads back to the same file.
  ASSERT_EQ(FSpMakeFSRef(&spec, &from_spec), noErr);
  EXPECT_EQ(PathOf(from_spec), file);

  // The parent's own catalog information agrees, and its flags say folder.
  FSCatalogInfo parent_info = {};
  ASSERT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNodeID | kFSCatInfoNodeFlags,
                             &parent_info, nullptr, nullptr, nullptr),
            noErr);
  EXPECT_EQ(Val(parent_info.nodeID), Val(info.parentDirID));
  EXPECT_EQ(Val(parent_info.nodeFlags), kFSNodeIsDirectoryMask);

  // Every output may be left out, and kFSCatInfoNone fills nothing.
  FSCatalogInfo untouched;
  // Filling with 0xAB shows which fields a call writes; with kFSCatInfoNone the node ID keeps the
  // fill pattern.
  std::memset(&untouched, 0xAB, sizeof(untouched));
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, &untouched, nullptr, nullptr,
                             nullptr),
            noErr);
  EXPECT_EQ(Val(untouched.nodeID), 0xABABABABu);
  // A null info pointer is accepted even when the bitmap asks for a field.
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID, nullptr, nullptr, nullptr,
                             nullptr),
            noErr);
}

TEST_F(FileManagerTest, RootFolderIsTheStartupVolume) {
  CFURLRef url = UrlFor("/", true);
  FSRef root;
  ASSERT_TRUE(CFURLGetFSRef(url, &root));
  CFRelease(url);
  EXPECT_EQ(PathOf(root), "/");

  FSCatalogInfo info = {};
  HFSUniStr255 name;
  FSSpec spec;
  FSRef parent;
  // The parent is filled with 0xFF first, so IsZero proves the call wrote zeros rather than
  // leaving it alone.
  std::memset(&parent, 0xFF, sizeof(parent));
  ASSERT_EQ(
      FSGetCatalogInfo(
          &root, kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoVolume,
          &info, &name, &spec, &parent),
      noErr);
  EXPECT_EQ(Val(info.nodeID), static_cast<UInt32>(fsRtDirID));
  EXPECT_EQ(Val(info.parentDirID), static_cast<UInt32>(fsRtParID));
  EXPECT_EQ(Val(info.volume), -100);
  EXPECT_TRUE(IsZero(parent));
  EXPECT_EQ(NameOf(name), u"Macintosh HD");
  EXPECT_EQ(Val(spec.vRefNum), -100);
  EXPECT_EQ(Val(spec.parID), fsRtParID);
  EXPECT_EQ(PascalText(spec.name), "Macintosh HD");
  // The cleared parent of the root is refused with nsvErr, as any zero reference is.
  EXPECT_EQ(FSGetCatalogInfo(&parent, kFSCatInfoNone, nullptr, nullptr, nullptr,
                             nullptr),
            nsvErr);

  FSRef from_spec;
  ASSERT_EQ(FSpMakeFSRef(&spec, &from_spec), noErr);
  EXPECT_EQ(PathOf(from_spec), "/");
  spec.name[0] = 5;  // "Macin": another volume's name
  EXPECT_EQ(FSpMakeFSRef(&spec, &from_spec), fnfErr);
}

// /proc is mounted on every Linux system, so it stands for any mounted volume.
TEST_F(FileManagerTest, MountPointsAreVolumesOfTheirOwn) {
  // /proc gets its own volume, numbered below the startup volume's -100, and reports itself as
  // that volume's root folder with no parent reference.
  const FSRef proc = RefTo("/proc");
  FSCatalogInfo info = {};
  HFSUniStr255 name;
  FSSpec spec;
  FSRef parent;
  ASSERT_EQ(
      FSGetCatalogInfo(
          &proc, kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoVolume,
          &info, &name, &spec, &parent),
      noErr);
  EXPECT_EQ(Val(info.nodeID), static_cast<UInt32>(fsRtDirID));
  EXPECT_EQ(Val(info.parentDirID), static_cast<UInt32>(fsRtParID));
  EXPECT_LT(Val(info.volume), -100);
  EXPECT_TRUE(IsZero(parent));
  EXPECT_EQ(NameOf(name), u"proc");
  EXPECT_EQ(Val(spec.vRefNum), Val(info.volume));
  EXPECT_EQ(PascalText(spec.name), "proc");
  FSRef from_spec;
  ASSERT_EQ(FSpMakeFSRef(&spec, &from_spec), noErr);
  EXPECT_EQ(PathOf(from_spec), "/proc");

  // An item at the top of the volume has the volume's root folder as parent.
  const FSRef version = RefTo("/proc/version");
  ASSERT_EQ(FSGetCatalogInfo(&version, kFSCatInfoNone, nullptr, nullptr, &spec,
                             &parent),
            noErr);
  EXPECT_EQ(Val(spec.vRefNum), Val(info.volume));
  EXPECT_EQ(Val(spec.parID), fsRtDirID);
  EXPECT_EQ(PathOf(parent), "/proc");
  ASSERT_EQ(FSpMakeFSRef(&spec, &from_spec), noErr);
  EXPECT_EQ(PathOf(from_spec), "/proc/version");
}

// Node IDs below 16 are HFS's own, and 2 names a volume's root folder; small
// file systems give inode numbers that low (devpts gives ptmx inode 2).
TEST_F(FileManagerTest, OnlyVolumeRootsHaveReservedNodeIDs) {
  const char* kItem = "/dev/pts/ptmx";
  struct stat st;
  // The test is skipped when the item is absent or its inode is not small enough to clash with a
  // reserved ID.
  if (lstat(kItem, &st) != 0 || st.st_ino >= 16) GTEST_SKIP() << "no item with a small inode";
  const FSRef ref = RefTo(kItem);
  FSCatalogInfo info = {};
  FSSpec spec;
  ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID | kFSCatInfoParentDirID, &info, nullptr, &spec,
                             nullptr),
            noErr);
  // The small inode is reported as some ID of 16 or more, and the FSSpec built on it still leads
  // back to the item.
  EXPECT_GE(Val(info.nodeID), 16u);
  EXPECT_EQ(Val(info.parentDirID), static_cast<UInt32>(fsRtDirID));  // devpts is a volume
  FSRef from_spec;
  ASSERT_EQ(FSpMakeFSRef(&spec, &from_spec), noErr);
  EXPECT_EQ(PathOf(from_spec), kItem);
}

// Times past 2038 do not fit a 32-bit stat; such items exist all the same.
TEST_F(FileManagerTest, ItemsDatedPast2038AreFound) {
  // 2240000000 seconds is larger than 2147483647, the most a signed 32-bit time can hold.
  const struct timespec kTimes[2] = {{2240000000, 0}, {2240000000, 0}};
  for (const std::string& item : {MakeFile("file"), MakeFolder("folder")}) {
    SCOPED_TRACE(item);
    // Access and modification times are both set; flag 0 follows symbolic links.
    ASSERT_EQ(utimensat(AT_FDCWD, item.c_str(), kTimes, 0), 0);
    const FSRef ref = RefTo(item);
    EXPECT_EQ(PathOf(ref), item);
    FSCatalogInfo info = {};
    // A successful lookup shows that such an item is found and its catalog information is read.
    EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr), noErr);
  }
}

// Host names, the UTF-16 names the File Manager shows for them, and their
// FSSpec names in Mac Roman; each must lead back to the same item.
TEST_F(FileManagerTest, NamesInUtf16AndMacRoman) {
  static const struct {
    const char* file_name;
    std::u16string utf16;
    std::string mac_roman;
  } kCases[] = {
      {"plain", u"plain", "plain"},
      {"caf\xC3\xA9", u"caf\u00E9", "caf\x8E"},
      {"cafe\xCC\x81", u"cafe\u0301",
       "caf\x8E"},  // decomposed on disk stays so
      {"a:b", u"a/b", "a/b"},
      {"x\xF0\x9F\x98\x80", u"x\xD83D\xDE00", "x?"},
      {"\xE2\x82\xAC 5", u"\u20AC 5", "\xDB 5"},
      {"bad\xFF", u"bad\xDCFF", "bad?"},
      {"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
       "n",
       u"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"
       u"nn",
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
  };
  // The index gives each case its own folder.
  int index = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file_name);
    // One folder each: an FSSpec name may stand for more than one host name.
    const std::string sub = "case" + std::to_string(index++);
    const FSRef folder = RefTo(MakeFolder(sub));
    const std::string path = MakeFile(sub + "/" + c.file_name);
    const FSRef ref = RefTo(path);
    HFSUniStr255 name;
    FSSpec spec;
    ASSERT_EQ(
        FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, &name, &spec, nullptr),
        noErr);
    // On a mismatch the actual UTF-16 units are printed in hex.
    EXPECT_EQ(NameOf(name), c.utf16) << Units(NameOf(name));
    // The long name's Mac Roman form is cut short to fit the Str63 field, and an unmappable
    // character or escaped byte becomes '?'.
    EXPECT_EQ(PascalText(spec.name), c.mac_roman);

    FSRef by_name;
    // The shown UTF-16 name must lead back to the same host file through three routes: a
    // reference, a child path and the FSSpec.
    ASSERT_EQ(
        FSMakeFSRefUnicode(&folder, name.length, name.unicode, 0, &by_name),
        noErr);
    EXPECT_EQ(PathOf(by_name), path);
    UInt8 child[4096];
    ASSERT_EQ(FSRefMakeChildPath(&folder, &name, child, sizeof(child)), noErr);
    EXPECT_EQ(reinterpret_cast<const char*>(child), path);
    FSRef by_spec;
    ASSERT_EQ(FSpMakeFSRef(&spec, &by_spec), noErr);
    EXPECT_EQ(PathOf(by_spec), path);
  }
}

TEST_F(FileManagerTest, MissingItems) {
  const std::string missing = dir_ + "/missing";
  // A missing item fails in every form: a URL gives false, and a path gives fnfErr even when the
  // missing name is a folder in the middle of the path.
  CFURLRef url = UrlFor(missing, false);
  FSRef ref;
  EXPECT_FALSE(CFURLGetFSRef(url, &ref));
  CFRelease(url);
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(missing.c_str()), &ref,
                          nullptr),
            fnfErr);
  const std::string in_missing = missing + "/inner";
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(in_missing.c_str()),
                          &ref, nullptr),
            fnfErr);

  // A name in an existing folder makes a path, though not a reference.
  const FSRef folder = RefTo(dir_);
  const HFSUniStr255 name = MakeName(u"missing");
  EXPECT_EQ(FSMakeFSRefUnicode(&folder, name.length, name.unicode, 0, &ref),
            fnfErr);
  UInt8 path[4096];
  ASSERT_EQ(FSRefMakeChildPath(&folder, &name, path, sizeof(path)), noErr);
  EXPECT_EQ(reinterpret_cast<const char*>(path), missing);

  // The FSSpec of dir_ places it inside its own parent; the next steps turn it into a spec for
  // "missing" inside dir_ by using dir_'s node ID as the parent ID.
  FSSpec spec;
  ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoNone, nullptr, nullptr, &spec,
                             nullptr),
            noErr);
  FSSpec in_folder = spec;
  FSCatalogInfo info;
  ASSERT_EQ(FSGetCatalogInfo(&folder, kFSCatInfoNodeID, &info, nullptr, nullptr,
                             nullptr),
            noErr);
  in_folder.parID = static_cast<SInt32>(info.nodeID);
  // Eight bytes: the length byte 7 followed by the seven letters of "missing".
  std::memcpy(in_folder.name, "\x07missing", 8);
  EXPECT_EQ(FSpMakeFSRef(&in_folder, &ref), fnfErr);
  in_folder.parID = 0x7FFFFFF0;  // a folder ID never handed out
  EXPECT_EQ(FSpMakeFSRef(&in_folder, &ref), dirNFErr);
  // The parent ID is still unknown here, yet nsvErr comes back, so the volume is checked before
  // the folder.
  in_folder.vRefNum = -9999;
  EXPECT_EQ(FSpMakeFSRef(&in_folder, &ref), nsvErr);
}

TEST_F(FileManagerTest, VanishedAndReplacedItemsAreNotFound) {
  const std::string gone = MakeFile("gone");
  const std::string replaced = MakeFile("replaced");
  const FSRef gone_ref = RefTo(gone);
  const FSRef replaced_ref = RefTo(replaced);
  // One file is deleted and another is replaced by a rename, so a reference made earlier must not
  // lead to the newcomer now under the old name.
  ASSERT_EQ(unlink(gone.c_str()), 0);
  const std::string newcomer = MakeFile("newcomer");
  ASSERT_EQ(rename(newcomer.c_str(), replaced.c_str()), 0);

  // Every call refuses a stale reference: the path and catalog calls return fnfErr, and URL
  // creation returns null.
  for (const FSRef* ref : {&gone_ref, &replaced_ref}) {
    UInt8 path[4096];
    EXPECT_EQ(FSRefMakePath(ref, path, sizeof(path)), fnfErr);
    EXPECT_EQ(FSGetCatalogInfo(ref, kFSCatInfoNodeID, nullptr, nullptr, nullptr,
                               nullptr),
              fnfErr);
    EXPECT_EQ(CFURLCreateFromFSRef(nullptr, ref), nullptr);
  }
  EXPECT_EQ(PathOf(RefTo(replaced)),
            replaced);  // a new reference finds the newcomer
}

TEST_F(FileManagerTest, InvalidReferencesAreRefused) {
  // There are three kinds of bad reference: all zero, a well-formed one whose index matches no
  // entry, and bytes that follow the pattern i*37 kept to eight bits.
  FSRef zero = {};
  FSRef unknown_index;
  std::memset(&unknown_index, 0, sizeof(unknown_index));
  std::memcpy(unknown_index.hidden, "frSF\xFF\xFF\xFF\x7F",
              8);  // our magic, no such entry
  FSRef noise;
  for (size_t i = 0; i < sizeof(noise.hidden); ++i)
    noise.hidden[i] = static_cast<UInt8>(i * 37);
  const HFSUniStr255 name = MakeName(u"x");
  static const struct {
    const char* what;
    const FSRef* ref;
  } kCases[] = {
      {"zero", &zero}, {"unknown index", &unknown_index}, {"noise", &noise}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    UInt8 path[64];
    FSRef out;
    // Every call answers nsvErr for each kind, and URL creation returns null; the 64-byte path
    // buffer is never filled.
    EXPECT_EQ(FSRefMakePath(c.ref, path, sizeof(path)), nsvErr);
    EXPECT_EQ(FSGetCatalogInfo(c.ref, kFSCatInfoNodeID, nullptr, nullptr,
                               nullptr, nullptr),
              nsvErr);
    EXPECT_EQ(FSMakeFSRefUnicode(c.ref, name.length, name.unicode, 0, &out),
              nsvErr);
    EXPECT_EQ(FSRefMakeChildPath(c.ref, &name, path, sizeof(path)), nsvErr);
    EXPECT_EQ(CFURLCreateFromFSRef(nullptr, c.ref), nullptr);
  }
}

TEST_F(FileManagerTest, BadArgumentsAndNames) {
  const std::string file = MakeFile("file");
  const FSRef folder = RefTo(dir_);
  const FSRef file_ref = RefTo(file);
  UInt8 path[4096];
  FSRef out;

  static const struct {
    const char* what;
    std::u16string name;
  } kBadNames[] = {{"empty", u""},
                   {"dot", u"."},
                   {"dot dot", u".."},
                   {"colon", u"a:b"},
                   {"NUL", std::u16string(u"a\0b", 3)},
                   {"lone high surrogate", u"a\xD800"},
                   {"lone low surrogate", u"a\xDE00"}};
  // Each bad name is refused with bdNamErr by both calls, which follows the rules in
  // FileNameFromDisplayName; 0xDE00 lies outside the byte-escape range 0xDC80 to 0xDCFF, so it is
  // refused.
  for (const auto& c : kBadNames) {
    SCOPED_TRACE(c.what);
    const HFSUniStr255 name = MakeName(c.name);
    EXPECT_EQ(FSRefMakeChildPath(&folder, &name, path, sizeof(path)), bdNamErr);
    EXPECT_EQ(FSMakeFSRefUnicode(&folder, name.length, name.unicode, 0, &out),
              bdNamErr);
  }

  const HFSUniStr255 name = MakeName(u"x");
  // A file used as the parent gives errFSNotAFolder.
  EXPECT_EQ(FSRefMakeChildPath(&file_ref, &name, path, sizeof(path)),
            errFSNotAFolder);
  EXPECT_EQ(FSMakeFSRefUnicode(&file_ref, 1, name.unicode, 0, &out),
            errFSNotAFolder);
  // Null pointers and an empty path string give paramErr, not fnfErr.
  EXPECT_EQ(FSRefMakeChildPath(&folder, nullptr, path, sizeof(path)), paramErr);
  EXPECT_EQ(FSMakeFSRefUnicode(&folder, 1, nullptr, 0, &out), paramErr);
  EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(""), &out, nullptr),
            paramErr);
  EXPECT_EQ(FSPathMakeRef(nullptr, &out, nullptr), paramErr);
  EXPECT_EQ(FSRefMakePath(&file_ref, nullptr, 10), paramErr);
  EXPECT_EQ(FSpMakeFSRef(nullptr, &out), paramErr);
  EXPECT_FALSE(CFURLGetFSRef(nullptr, &out));

  // The path and its terminator must fit.
  EXPECT_EQ(FSRefMakePath(&file_ref, path, static_cast<UInt32>(file.size())),
            pathTooLongErr);
  // One byte more than the path's length fits exactly, since a 20-byte path needs 21 bytes with
  // its terminator.
  EXPECT_EQ(
      FSRefMakePath(&file_ref, path, static_cast<UInt32>(file.size() + 1)),
      noErr);

  // Only file URLs lead to items.
  CFStringRef text = CFStringCreateWithCString(
      nullptr, "http://example.com/tmp", kCFStringEncodingUTF8);
  // The http URL is created without trouble, but CFURLGetFSRef refuses it because it is not a file
  // URL.
  CFURLRef web = CFURLCreateWithString(nullptr, text, nullptr);
  CFRelease(text);
  ASSERT_NE(web, nullptr);
  EXPECT_FALSE(CFURLGetFSRef(web, &out));
  CFRelease(web);
}

}  // namespace
