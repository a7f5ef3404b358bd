// The two driver pictures: each loaded from the bundle's Resources folder on
// first use and kept for the program's life; a failed load is tried again.
// The test build (TAMSEL_TEST_HOOKS) can also release them.
#include "app/references.h"
#include "app/tamsel.h"
#ifdef TAMSEL_TEST_HOOKS
#include "app/tamsel_test_helper.h"
#endif

namespace {

constinit StringConstant kResources("Resources");
constinit StringConstant kLogoFile("knowledge_graph_logo.png");
constinit StringConstant kNvidiaFile(
    "Install-proprietary-NVIDIA-driver-on-Kali-Linux-blackMORE-Ops.jpeg");

// One accessor's own state: its file, the cached picture (one reference, or
// nil while not loaded) and whether its first call has run.
struct PictureCache {
  DornString file_name;
  DornObject picture;
  bool set_up;
};

constinit PictureCache g_logo{kLogoFile.get(), nullptr, false};
constinit PictureCache g_nvidia{kNvidiaFile.get(), nullptr, false};

// The bundle's Resources folder (executable -> MacOS -> Contents ->
// Resources) as a new reference, or nil when Contents has none. Raises
// NilObjectException when the executable or one of its two folders is nil.
DornObject ResourcesFolder() {
  ObjectRef executable(AppFolderItemGetter());
  if (executable == nullptr) RaiseNilObjectException();
  ObjectRef macos(FolderItem_Parent(executable.get()));
  if (macos == nullptr) RaiseNilObjectException();
  ObjectRef contents(FolderItem_Parent(macos.get()));
  if (contents == nullptr) RaiseNilObjectException();
  return FolderItem_Child(contents.get(), kResources.get());
}

DornObject CachedPicture(PictureCache &cache) {
  if (!cache.set_up) {
    cache.set_up = true;
    RuntimeUnlockObject(cache.picture);
    cache.picture = nullptr;
  }
  if (cache.picture == nullptr) {
    ObjectRef resources(ResourcesFolder());
    if (resources != nullptr) {
      ObjectRef file(FolderItem_Child(resources.get(), cache.file_name));
      if (file == nullptr) RaiseNilObjectException();
      cache.picture = FolderItem_OpenAsPicture(file.get());  // nil leaves it empty
    }
  }
  RuntimeLockObject(cache.picture);
  return cache.picture;
}

}  // namespace

DornObject LogoPicture() { return CachedPicture(g_logo); }

DornObject NvidiaDriverPicture() { return CachedPicture(g_nvidia); }

#ifdef TAMSEL_TEST_HOOKS
namespace tamsel_test {

void ReleasePictureCaches() {
  for (PictureCache *cache : {&g_logo, &g_nvidia}) {
    RuntimeUnlockObject(cache->picture);
    cache->picture = nullptr;
    cache->set_up = false;
  }
}

}  // namespace tamsel_test
#endif  // TAMSEL_TEST_HOOKS
