// Folder items as the program walks them (its executable, parents, children)
// and pictures opened from them: PNG and JPEG files told by their content,
// and nil for whatever is missing, damaged or no picture.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "framework/program_test_fixture.h"

namespace {

using program_test::IntOf;
using program_test::Object;
using program_test::RaisedBy;
using program_test::Text;

class PictureTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer from
    // path.data(). The string keeps its length, so after the call path holds the real folder name
    // that folder_ takes.
    std::string path = testing::TempDir() + "picture_test.XXXXXX";
    // If the folder cannot be made, the assertion ends SetUp and folder_ stays empty for that
    // test.
    ASSERT_NE(nullptr, mkdtemp(path.data()));
    folder_ = path;
  }
  void TearDown() override {
    // The name is single-quoted for the shell. This removes the whole temporary folder with
    // everything the test wrote in it, including the subfolder made with mkdir.
    ASSERT_EQ(0, system(("rm -rf '" + folder_ + "'").c_str()));
    ProgramTest::TearDown();
  }

  void Write(const std::string &name, const std::string &bytes) {
    // The stream is a temporary, so the file is flushed and closed before Write returns, before
    // any later read. Binary mode writes the bytes unchanged, including cut pictures and the empty
    // file.
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }

  std::string folder_;
};

// The bytes of a file beside the test program (the build copies the pictures there).
std::string BesideProgram(const std::string &name) {
  // The folder is taken from the runtime's own executable item, so the bytes read here come from
  // the same place the program itself would look.
  Object executable(AppFolderItemGetter());
  const std::string path = RuntimeFolderItemPath(executable.get());
  // Cutting after the last slash keeps the folder with its slash, e.g. "/b/bin/picture_test" gives
  // "/b/bin/". A file that cannot be opened gives an empty string, which the size assertions in
  // OnlyWholePicturesOpen then catch.
  std::ifstream file(path.substr(0, path.rfind('/') + 1) + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

TEST_F(PictureTest, PicturesBesideTheProgramAreFoundAsTheProgramFindsThem) {
  Object executable(AppFolderItemGetter());
  ASSERT_NE(nullptr, executable.get());
  Object folder(FolderItem_Parent(executable.get()));
  ASSERT_NE(nullptr, folder.get());
  DornObject parent = nullptr;
  // The Parent property must name the same folder as FolderItem_Parent. The object it hands back
  // is not held by an Object, so it is unlocked by hand just below.
  ASSERT_TRUE(RuntimeGetPropertyObject(executable.get(), "Parent", &parent));
  EXPECT_STREQ(RuntimeFolderItemPath(folder.get()), RuntimeFolderItemPath(parent));
  RuntimeUnlockObject(parent);
  static const struct {
    const char *name;
    int32_t width, height;
  } kFiles[] = {{"frontend_demo.png", 96, 96}, {"picture_test.jpg", 48, 32}};
  for (const auto &c : kFiles) {
    SCOPED_TRACE(c.name);
    Object file(
        RuntimeCallVirtual<DornObject>(folder.get(), kFolderItemSlotChild, Text(c.name).get()));
    ASSERT_NE(nullptr, file.get());
    Object picture(RuntimeCallVirtual<DornObject>(file.get(), kFolderItemSlotOpenAsPicture));
    ASSERT_NE(nullptr, picture.get());
    EXPECT_STREQ("Picture", RuntimeObjectClassName(picture.get()));
    EXPECT_EQ(c.width, IntOf(picture.get(), "Width"));
    EXPECT_EQ(c.height, IntOf(picture.get(), "Height"));
    // Width is read-only on an opened picture: the set call reports false.
    EXPECT_FALSE(RuntimeSetPropertyInt32(picture.get(), "Width", 5)) << "the file's size stays";
  }
}

TEST_F(PictureTest, OnlyWholePicturesOpen) {
  const std::string png = BesideProgram("frontend_demo.png");
  const std::string jpeg = BesideProgram("picture_test.jpg");
  // These minimums keep the cuts below real truncations: cut.png takes the first 2000 bytes and
  // half.jpg the first 600, so each source must be longer than its cut.
  ASSERT_GT(png.size(), 2000u);
  ASSERT_GT(jpeg.size(), 600u);
  Write("logo.png", png);
  Write("photo.jpeg", jpeg);
  // JPEG bytes under a name that is no picture type; opening it still gives 48 by 32, which shows
  // the kind is judged from content.
  Write("photo.dat", jpeg);
  Write("notes.png", "not a picture at all\n");
  Write("empty.png", "");
  Write("cut.png", png.substr(0, 2000));
  Write("cut.jpg", jpeg.substr(0, 300));
  Write("half.jpg", jpeg.substr(0, 600));
  // A folder whose name looks like a picture; opening it must give nil.
  ASSERT_EQ(0, mkdir((folder_ + "/folder.png").c_str(), 0755));
  static const struct {
    const char *name;
    int32_t width;  // 0: no picture
    int32_t height;
  } kCases[] = {
      {"logo.png", 96, 96}, {"photo.jpeg", 48, 32}, {"photo.dat", 48, 32},  // by content
      {"notes.png", 0, 0},  {"empty.png", 0, 0},    {"cut.png", 0, 0},
      {"cut.jpg", 0, 0},    {"half.jpg", 0, 0},     {"folder.png", 0, 0},
  };
  Object folder(RuntimeFolderItemFromPath(folder_.c_str()));
  // stderr is captured across the whole loop, so any message printed by a failed open shows up in
  // the check after it.
  testing::internal::CaptureStderr();
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Object item(FolderItem_Child(folder.get(), Text(c.name).get()));
    ASSERT_NE(nullptr, item.get());
    Object picture(FolderItem_OpenAsPicture(item.get()));
    // A width of 0 marks the cases expected to give nil; they skip the size checks.
    if (c.width == 0) {
      EXPECT_EQ(nullptr, picture.get());
      continue;
    }
    ASSERT_NE(nullptr, picture.get());
    EXPECT_EQ(c.width, IntOf(picture.get(), "Width"));
    EXPECT_EQ(c.height, IntOf(picture.get(), "Height"));
  }
  EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a file that is no picture is quiet";
}

TEST_F(PictureTest, MissingItemsAndWrongObjects) {
  Object folder(RuntimeFolderItemFromPath(folder_.c_str()));
  Object missing_child(FolderItem_Child(folder.get(), Text("missing.png").get()));
  EXPECT_EQ(nullptr, missing_child.get()) << "only an existing item is a child";
  // A folder item can be made for a path that does not exist; opening it as a picture then gives
  // nil rather than raising.
  Object missing(RuntimeFolderItemFromPath((folder_ + "/missing.png").c_str()));
  Object none(FolderItem_OpenAsPicture(missing.get()));
  EXPECT_EQ(nullptr, none.get());
  Object root(RuntimeFolderItemFromPath("/"));
  // The root folder has no parent, so FolderItem_Parent gives nil.
  Object above_root(FolderItem_Parent(root.get()));
  EXPECT_EQ(nullptr, above_root.get());

  // A nil receiver raises NilObjectException instead of being dereferenced.
  EXPECT_EQ("NilObjectException", RaisedBy([] { FolderItem_Parent(nullptr); }));
  EXPECT_EQ("NilObjectException", RaisedBy([] { FolderItem_Child(nullptr, nullptr); }));
  EXPECT_EQ("NilObjectException", RaisedBy([] { FolderItem_OpenAsPicture(nullptr); }));
  // A plain Picture object passed where a FolderItem is expected raises IllegalCastException with
  // this exact message.
  Object picture(RuntimeNewObject(RuntimeFindClass("Picture")));
  EXPECT_EQ("IllegalCastException: An object of class Picture cannot be cast to FolderItem.",
            RaisedBy([&] { FolderItem_OpenAsPicture(picture.get()); }));
}

}  // namespace
