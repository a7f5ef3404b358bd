// The driver pictures: loaded from the bundle's Resources folder once, kept,
// and looked for again after a failed load.
#include "app/app_test_support.h"
#include "app/tamsel.h"
#include "framework/program_test_helper.h"

namespace tamsel_test {
namespace {

using PicturesTest = TamselTest;

// Pairs each public accessor with a name for failure messages and its resource file, so every test
// below runs the same steps on both pictures in one loop.
struct Accessor {
  const char *name;
  DornObject (*get)();
  const char *file;
};
const Accessor kAccessors[] = {{"LogoPicture", &LogoPicture, kLogoFile},
                               {"NvidiaDriverPicture", &NvidiaDriverPicture, kNvidiaFile}};

// Points the executable path at the built program, so ResourcesFolder walks up from the executable
// through MacOS and Contents to the real Resources folder. Each accessor must then return a
// Picture whose Width is above zero.
TEST_F(PicturesTest, BuiltBundleCarriesBothPictures) {
  dorn_test::ProgramSetExecutablePath(BuiltExecutable());
  for (const Accessor &a : kAccessors) {
    Object picture(a.get());
    ASSERT_NE(nullptr, picture) << a.name;
    EXPECT_TRUE(RuntimeObjectIsaName(picture.get(), "Picture")) << a.name;
    EXPECT_LT(0, program_test::IntOf(picture.get(), "Width")) << a.name;
  }
}

TEST_F(PicturesTest, LoadedPictureIsKeptAndFileNotReadAgain) {
  TempBundle bundle;
  for (const Accessor &a : kAccessors) bundle.InstallPicture(a.file);
  for (const Accessor &a : kAccessors) {
    // The first call loads the picture and stores it in the accessor's PictureCache. Later calls
    // skip the load because the cached picture is no longer nil.
    Object first(a.get());
    ASSERT_NE(nullptr, first) << a.name;
    // With the files gone, only the kept picture can answer.
    bundle.RemoveResources();
    Object second(a.get());
    EXPECT_EQ(first.get(), second.get()) << a.name;
    // RemoveResources took every file, so all of them are put back before the next accessor's
    // first load needs its own file.
    for (const Accessor &b : kAccessors) bundle.InstallPicture(b.file);
  }
}

TEST_F(PicturesTest, MissingResourcesFolderGivesNilAndIsLookedForAgain) {
  TempBundle bundle(/*with_resources=*/false);
  for (const Accessor &a : kAccessors) {
    // The missing folder makes ResourcesFolder return nil, and CachedPicture then returns nil
    // without raising. The cache stays nil, so the second call searches again.
    EXPECT_EQ("no exception", RaisedBy([&] { EXPECT_EQ(nullptr, Object(a.get())); })) << a.name;
    EXPECT_EQ(nullptr, Object(a.get())) << a.name;
  }
  for (const Accessor &a : kAccessors) bundle.InstallPicture(a.file);
  // Nil was never kept as an answer: once the files exist, the same accessors load them.
  for (const Accessor &a : kAccessors) EXPECT_NE(nullptr, Object(a.get())) << a.name;
}

TEST_F(PicturesTest, UnreadableFileGivesNilUntilItReads) {
  TempBundle bundle;
  for (const Accessor &a : kAccessors) {
    bundle.PutResource(a.file, "not a picture");
    // FolderItem_OpenAsPicture gives nil for bytes that are not a picture, so the cache stays
    // empty and both calls return nil.
    EXPECT_EQ(nullptr, Object(a.get())) << a.name;
    EXPECT_EQ(nullptr, Object(a.get())) << a.name;
    bundle.InstallPicture(a.file);
    Object loaded(a.get());
    ASSERT_NE(nullptr, loaded) << a.name;
    bundle.PutResource(a.file, "damaged again");
    // Damaging the file after a successful load changes nothing, because the kept picture answers
    // without the file being read.
    EXPECT_EQ(loaded.get(), Object(a.get()).get()) << a.name;
  }
}

TEST_F(PicturesTest, MissingFileRaisesAndLeavesCacheEmpty) {
  TempBundle bundle;
  for (const Accessor &a : kAccessors) {
    // Resources exists but the file does not, so FolderItem_Child returns nil and the accessor
    // raises before anything is cached. The next call searches again.
    EXPECT_EQ("NilObjectException", RaisedClass([&] { Object p(a.get()); })) << a.name;
    bundle.InstallPicture(a.file);
    EXPECT_NE(nullptr, Object(a.get())) << a.name;
  }
}

TEST_F(PicturesTest, ExecutableWithoutTwoFoldersRaises) {
  // "/Tamsel": its folder is the root, which has no folder of its own.
  dorn_test::ProgramSetExecutablePath("/Tamsel");
  for (const Accessor &a : kAccessors) {
    // Each accessor's cache is still empty, so each one walks the folders itself and raises on its
    // own.
    EXPECT_EQ("NilObjectException", RaisedClass([&] { Object p(a.get()); })) << a.name;
  }
}

TEST_F(PicturesTest, CachesAreSeparate) {
  TempBundle bundle;
  // Only the logo file is installed. This checks that g_logo and g_nvidia are separate caches.
  bundle.InstallPicture(kLogoFile);
  Object logo(LogoPicture());
  ASSERT_NE(nullptr, logo);
  // Loading the logo loaded nothing for the other accessor: its file is still missing.
  EXPECT_EQ("NilObjectException", RaisedClass([] { Object p(NvidiaDriverPicture()); }));
  bundle.InstallPicture(kNvidiaFile);
  Object nvidia(NvidiaDriverPicture());
  ASSERT_NE(nullptr, nvidia);
  // Two different files give two different objects, and a repeated LogoPicture call returns the
  // kept one.
  EXPECT_NE(logo.get(), nvidia.get());
  EXPECT_EQ(logo.get(), Object(LogoPicture()).get());
}

}  // namespace
}  // namespace tamsel_test
