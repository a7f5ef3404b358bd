// FolderItem: made from paths, FSSpecs and parent FSRefs, walked by Parent
// and Child.
#include <CoreServices/CoreServices.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "framework/framework.h"
#include "framework/framework_test_helper.h"

namespace {

// Each test works in a fresh temporary folder holding file.txt and checks at the end that it left
// no framework object or string alive beyond those that existed before.
class FolderItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string temp = testing::TempDir() + "folder-item-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, which is why the buffer of `temp` is passed.
    ASSERT_NE(nullptr, mkdtemp(temp.data()));
    dir_ = temp;
    FILE *f = fopen((dir_ + "/file.txt").c_str(), "w");
    fputs("text", f);
    fclose(f);
    // Counts taken after the folder is ready are the baseline that TearDown compares against.
    objects_ = dorn_test::HostLiveObjects();
    strings_ = dorn_test::HostLiveStrings();
  }
  void TearDown() override {
    unlink((dir_ + "/file.txt").c_str());
    rmdir(dir_.c_str());
    EXPECT_EQ(objects_, dorn_test::HostLiveObjects());
    EXPECT_EQ(strings_, dorn_test::HostLiveStrings());
  }
  // Takes over the item's reference: it copies the path first, since the text belongs to the item,
  // then drops the item so nested calls leak nothing.
  std::string Path(DornObject item) {
    std::string path = RuntimeFolderItemPath(item);
    RuntimeUnlockObject(item);
    return path;
  }
  DornObject Child(DornObject folder, const std::string &name) {
    // A throw-away name string, released once the child lookup returns.
    DornString s = RuntimeNewString(name.data(), static_cast<int32_t>(name.size()),
                                    kDornEncodingUTF8);
    DornObject child = RuntimeFolderItemChild(folder, s);
    RuntimeUnlockString(s);
    return child;
  }

  std::string dir_;
  int32_t objects_ = 0, strings_ = 0;
};

TEST_F(FolderItemTest, ParentAndChildWalkTheFileSystem) {
  DornObject folder = RuntimeFolderItemFromPath(dir_.c_str());
  EXPECT_EQ(dir_ + "/file.txt", Path(Child(folder, "file.txt")));
  // Missing items, names with a slash and empty names all give nil.
  EXPECT_EQ(nullptr, Child(folder, "missing.txt"));
  EXPECT_EQ(nullptr, Child(folder, "a/b"));
  EXPECT_EQ(nullptr, Child(folder, ""));
  // The parent is the folder's path up to its last slash.
  EXPECT_EQ(dir_.substr(0, dir_.rfind('/')), Path(RuntimeFolderItemParent(folder)));
  RuntimeUnlockObject(folder);
  DornObject root = RuntimeFolderItemFromPath("/");
  EXPECT_EQ(nullptr, RuntimeFolderItemParent(root));
  RuntimeUnlockObject(root);
  EXPECT_EQ(nullptr, RuntimeFolderItemFromPath(""));
}

TEST_F(FolderItemTest, ExecutableIsTheTestProgram) {
  std::string exe = Path(AppFolderItemGetter());
  // The test program's path is expected to contain a "/bin/" folder.
  EXPECT_NE(std::string::npos, exe.find("/bin/")) << exe;
}

TEST_F(FolderItemTest, HostMakesItemsFromParentRefAndName) {
  using ParentFn = DornObject (*)(const FSRef *, const HFSUniStr255 *);
  // The function is found through the resolver that plug-ins receive, by the name they use.
  auto from_parent =
      reinterpret_cast<ParentFn>(RuntimeResolveHostFunction("DornFolderItemFromParentFSRef"));
  FSRef parent;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8 *>(dir_.c_str()), &parent, nullptr));
  HFSUniStr255 name = {};
  const char *text = "not-yet.txt";  // an item that does not exist yet
  // Copies the ASCII name one character per UTF-16 unit, counting the length as it goes.
  for (name.length = 0; text[name.length]; ++name.length) name.unicode[name.length] = text[name.length];
  DornObject item = from_parent(&parent, &name);
  ASSERT_NE(nullptr, item);
  // Starting at -1 shows that the property was really written.
  int32_t exists = -1;
  EXPECT_TRUE(RuntimeGetPropertyInt32(item, "Exists", &exists));
  // Exists is 0 because the item was never created.
  EXPECT_EQ(0, exists);
  EXPECT_EQ(dir_ + "/not-yet.txt", Path(item));
  EXPECT_EQ(nullptr, from_parent(nullptr, &name));
}

TEST_F(FolderItemTest, HostMakesItemsFromFSSpec) {
  using SpecFn = DornObject (*)(const FSSpec *);
  auto from_spec = reinterpret_cast<SpecFn>(RuntimeResolveHostFunction("FolderItemFromFSSpec"));
  FSRef ref;
  FSSpec spec;
  const std::string file = dir_ + "/file.txt";
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8 *>(file.c_str()), &ref, nullptr));
  // FSGetCatalogInfo fills an FSSpec for the file from its FSRef.
  ASSERT_EQ(noErr, FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr));
  EXPECT_EQ(file, Path(from_spec(&spec)));
  FSRef root;
  ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8 *>("/"), &root, nullptr));
  ASSERT_EQ(noErr, FSGetCatalogInfo(&root, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr));
  // The root converts back to "/".
  EXPECT_EQ("/", Path(from_spec(&spec)));
  EXPECT_EQ(nullptr, from_spec(nullptr));
}

}  // namespace
