// FolderItem: the framework's reference to an item of the file system, which
// need not exist yet.
#include "framework/runtime_internal.h"

namespace dorn {

struct FolderItemImpl : Impl {
  std::string path;
};

DornObject FolderItemFromFSSpecImpl(const void *) { return nullptr; }

DornObject FolderItemFromParentFSRefImpl(const void *, const void *) { return nullptr; }

}  // namespace dorn
