// FolderItem: the framework's reference to an item of the file system, which
// need not exist yet. Plug-ins make one from an FSSpec, or from a parent
// folder's FSRef and a name; the program asks for its own executable and
// walks to its parent, its children and the pictures they hold.
#include <CoreServices/CoreServices.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "framework/ui_classes.h"

namespace dorn {
namespace {

// The path the item was made from; the item need not exist on disk.
struct FolderItemImpl : Impl {
  std::string path;
};

RuntimeClass *g_folder_item_class = nullptr;

DornObject NewFolderItem(const std::string &path) {
  EnsureBuiltins();
  DornObject item = NewObject(g_folder_item_class);
  if (item != nullptr) ImplOf<FolderItemImpl>(item)->path = path;
  return item;
}

DornString NewUTF8(const std::string &text) {
  return RuntimeNewString(text.data(), static_cast<int32_t>(text.size()), kDornEncodingUTF8);
}

// Steps back over one trailing slash before searching, so "/a/b" and "/a/b/" both give "/a" and
// "/a" gives "/"; "/" or a path without a slash gives "", which callers read as no parent.
std::string ParentPath(const std::string &path) {
  if (path.empty() || path == "/") return std::string();
  size_t slash = path.find_last_of('/', path.size() - (path.back() == '/' ? 2 : 1));
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : path.substr(0, slash);
}

// "/a/b" gives "b", the root keeps "/" as its name, and a path without a slash is its own name.
std::string NameOf(const std::string &path) {
  if (path == "/") return path;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The getter passes the item's path through `read` and returns a new UTF-8 string on each read;
// captureless lambdas serve as `read`.
Property StringProperty(const char *name, std::string (*read)(const std::string &)) {
  Property p;
  p.name = name;
  p.type = "String";
  p.get_string = [read](DornObject o) { return NewUTF8(read(ImplOf<FolderItemImpl>(o)->path)); };
  return p;
}

}  // namespace

void RegisterFolderItemClass() {
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = "FolderItem";
  cls->init = [](DornObject o) { o->impl = static_cast<Impl *>(new FolderItemImpl); };
  cls->properties.push_back(StringProperty("NativePath", [](const std::string &p) { return p; }));
  cls->properties.push_back(StringProperty("Name", [](const std::string &p) { return NameOf(p); }));
  Property exists;
  exists.name = "Exists";
  exists.type = "Boolean";
  exists.get_int = [](DornObject o) {
    struct stat st;
    // lstat does not follow a final symbolic link, so a link whose target is gone still reads as
    // existing; the result is 1 or 0.
    return static_cast<int32_t>(lstat(ImplOf<FolderItemImpl>(o)->path.c_str(), &st) == 0);
  };
  cls->properties.push_back(exists);
  g_folder_item_class = RegisterClass(std::move(cls));
  ImplClass<FolderItemImpl>() = g_folder_item_class;
}

// FSpMakeFSRef needs an existing item, so this yields only items that exist; a null spec or a
// failing conversion gives nil, and the path must fit in PATH_MAX bytes.
DornObject FolderItemFromFSSpecImpl(const void *spec) {
  if (spec == nullptr) return nullptr;
  FSRef ref;
  UInt8 path[PATH_MAX];
  if (FSpMakeFSRef(static_cast<const FSSpec *>(spec), &ref) != noErr) return nullptr;
  if (FSRefMakePath(&ref, path, sizeof(path)) != noErr) return nullptr;
  return NewFolderItem(reinterpret_cast<const char *>(path));
}

// The parent folder must exist to have an FSRef, but the named child need not; a null argument or
// a failing conversion gives nil.
DornObject FolderItemFromParentFSRefImpl(const void *parent, const void *name) {
  if (parent == nullptr || name == nullptr) return nullptr;
  UInt8 path[PATH_MAX];
  if (FSRefMakeChildPath(static_cast<const FSRef *>(parent),
                         static_cast<const HFSUniStr255 *>(name), path, sizeof(path)) != noErr) {
    return nullptr;
  }
  return NewFolderItem(reinterpret_cast<const char *>(path));
}

// The members the program calls on a folder item.
void AddFolderItemOperations() {
  // Relies on RegisterFolderItemClass having set the class first; the table order must match
  // kFolderItemSlotChild then kFolderItemSlotOpenAsPicture.
  RuntimeClass *cls = g_folder_item_class;
  cls->vtable = {reinterpret_cast<void *>(&FolderItem_Child),
                 reinterpret_cast<void *>(&FolderItem_OpenAsPicture)};
  cls->vtable_names = {"Child", "OpenAsPicture"};
  Property parent;
  parent.name = "Parent";
  parent.type = "o<FolderItem>";
  parent.get_object = [](DornObject o) { return RuntimeFolderItemParent(o); };
  cls->properties.push_back(parent);
}

}  // namespace dorn

using namespace dorn;

extern "C" {

DornObject RuntimeFolderItemFromPath(const char *path) {
  // The path is taken as given, with no check that it exists or is absolute.
  return path != nullptr && path[0] != '\0' ? NewFolderItem(path) : nullptr;
}

const char *RuntimeFolderItemPath(DornObject item) {
  auto *impl = ImplOf<FolderItemImpl>(item);
  // The text belongs to the item and lives only as long as the item does.
  return impl ? impl->path.c_str() : "";
}

DornObject RuntimeFolderItemParent(DornObject item) {
  auto *impl = ImplOf<FolderItemImpl>(item);
  if (impl == nullptr) return nullptr;
  std::string parent = ParentPath(impl->path);
  return parent.empty() ? nullptr : NewFolderItem(parent);
}

DornObject RuntimeFolderItemChild(DornObject item, DornString name) {
  auto *impl = ImplOf<FolderItemImpl>(item);
  std::string child = StringBytes(name);
  // A name holding '/' would reach below the folder, so it is refused, as is an empty name or an
  // object that is not a FolderItem.
  if (impl == nullptr || child.empty() || child.find('/') != std::string::npos) return nullptr;
  // Only an existing item is a child: callers test for nil to find what is there.
  std::string path = impl->path == "/" ? "/" + child : impl->path + "/" + child;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return nullptr;
  return NewFolderItem(path);
}

DornObject FolderItem_Parent(DornObject item) {
  // RaiseNilObjectException throws, so the cast check never sees nil.
  if (item == nullptr) RaiseNilObjectException();
  RuntimeCheckCast(item, g_folder_item_class);
  return RuntimeFolderItemParent(item);
}

DornObject FolderItem_Child(DornObject item, DornString name) {
  if (item == nullptr) RaiseNilObjectException();
  RuntimeCheckCast(item, g_folder_item_class);
  return RuntimeFolderItemChild(item, name);
}

DornObject FolderItem_OpenAsPicture(DornObject item) {
  if (item == nullptr) RaiseNilObjectException();
  RuntimeCheckCast(item, g_folder_item_class);
  return OpenPicture(ImplOf<FolderItemImpl>(item)->path);
}

DornObject AppFolderItemGetter(void) {
  const std::string exe = ExecutablePath();
  return exe.empty() ? nullptr : NewFolderItem(exe);
}

}  // extern "C"
