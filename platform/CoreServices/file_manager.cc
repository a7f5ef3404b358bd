// The File Manager over the host file system. An FSRef carries an index into a
// process-wide table of absolute paths plus the item's device and inode, so a
// copy stays valid and a vanished or replaced item is noticed.
#include <CoreServices/CoreServices.h>
#include <dirent.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keyed_hash.h"
#include "name_conversion.h"

namespace {

using coreservices::DisplayNameFromFileName;
using coreservices::DisplayNameFromMacRoman;
using coreservices::FileNameFromDisplayName;
using coreservices::MacRomanFromDisplayName;

constexpr uint32_t kRefMagic = 0x46537266;  // 'FSrf'
constexpr FSVolumeRefNum kFirstVolumeRefNum = -100;
constexpr char kStartupVolumeName[] = "Macintosh HD";
constexpr size_t kFSSpecNameMax = 63;
constexpr TextEncoding kTextEncodingUnicodeDefault = 0x100;

// What an FSRef holds in its first bytes; the rest stays zero.
struct RefContent {
  uint32_t magic;       // kRefMagic
  uint32_t path_index;  // index into the path table
  uint64_t device;      // st_dev of the item when the reference was made
  uint64_t inode;       // st_ino of the item when the reference was made
};
static_assert(sizeof(RefContent) <= sizeof(FSRef));

// Process-wide tables: paths behind FSRefs, volume roots behind vRefNums, and
// the folders behind the node IDs handed out, so an FSSpec leads back to a
// path. They only grow; an entry is a few bytes per item this process has
// looked at.
class Catalog {
 public:
  static Catalog& Get() {
    static Catalog* catalog = new Catalog;
    return *catalog;
  }

  uint32_t InternPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    auto [it, added] =
        path_index_.try_emplace(path, static_cast<uint32_t>(paths_.size()));
    if (added) paths_.push_back(path);
    return it->second;
  }

  bool PathAt(uint32_t index, std::string* path) {
    std::lock_guard<std::mutex> lock(mu_);
    if (index >= paths_.size()) return false;
    *path = paths_[index];
    return true;
  }

  FSVolumeRefNum VolumeRefNum(const std::string& root) {
    std::lock_guard<std::mutex> lock(mu_);
    for (size_t i = 0; i < volumes_.size(); ++i) {
      if (volumes_[i] == root)
        return static_cast<FSVolumeRefNum>(kFirstVolumeRefNum - i);
    }
    volumes_.push_back(root);
    return static_cast<FSVolumeRefNum>(kFirstVolumeRefNum -
                                       (volumes_.size() - 1));
  }

  bool VolumeRoot(FSVolumeRefNum vref, std::string* root) {
    std::lock_guard<std::mutex> lock(mu_);
    const int index = kFirstVolumeRefNum - vref;
    if (index < 0 || static_cast<size_t>(index) >= volumes_.size())
      return false;
    *root = volumes_[index];
    return true;
  }

  void RememberFolder(FSVolumeRefNum vref, UInt32 node_id,
                      const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    folders_[{vref, node_id}] = path;
  }

  bool FolderPath(FSVolumeRefNum vref, UInt32 node_id, std::string* path) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = folders_.find({vref, node_id});
    if (it == folders_.end()) return false;
    *path = it->second;
    return true;
  }

 private:
  // "/" is the startup volume, -100, whoever asks first.
  Catalog() : volumes_{"/"} {}

  std::mutex mu_;
  std::vector<std::string> paths_;
  // Paths come from outside: hashed under the process's key.
  std::unordered_map<std::string, uint32_t, platform_hash::KeyedTextHash, std::equal_to<>>
      path_index_;
  std::vector<std::string> volumes_;
  std::map<std::pair<FSVolumeRefNum, UInt32>, std::string> folders_;
};

// An item that exists, by its absolute path without symbolic links above it.
struct Item {
  std::string path;
  struct stat st;
};

std::string ParentPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

std::string ChildPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// A node ID for an inode number. IDs below 16 are HFS's own (2 is a volume's
// root folder), so the small inode numbers of small file systems move to the top.
UInt32 FoldInode(uint64_t inode) {
  constexpr UInt32 kFirstUserNodeID = 16;
  const auto folded = static_cast<UInt32>(inode ^ (inode >> 32));
  return folded < kFirstUserNodeID ? ~folded : folded;
}

void FillRef(const Item& item, FSRef* ref) {
  RefContent content{kRefMagic, Catalog::Get().InternPath(item.path),
                     static_cast<uint64_t>(item.st.st_dev),
                     static_cast<uint64_t>(item.st.st_ino)};
  std::memset(ref, 0, sizeof(*ref));
  std::memcpy(ref->hidden, &content, sizeof(content));
}

// Finds the item that `ref` names: nsvErr when `ref` is not a reference this
// process made, fnfErr when its item is gone or another has taken its place.
OSErr ResolveRef(const FSRef* ref, Item* item) {
  if (ref == nullptr) return paramErr;
  RefContent content;
  std::memcpy(&content, ref->hidden, sizeof(content));
  if (content.magic != kRefMagic ||
      !Catalog::Get().PathAt(content.path_index, &item->path)) {
    return nsvErr;
  }
  if (lstat(item->path.c_str(), &item->st) != 0 ||
      static_cast<uint64_t>(item->st.st_dev) != content.device ||
      static_cast<uint64_t>(item->st.st_ino) != content.inode) {
    return fnfErr;
  }
  return noErr;
}

// Looks an absolute path without symbolic links above its last component up.
OSErr ItemAtPath(std::string path, Item* item) {
  if (lstat(path.c_str(), &item->st) != 0) return fnfErr;
  item->path = std::move(path);
  return noErr;
}

// Where an item sits: its volume, its node ID and its parent.
struct Placement {
  bool is_volume_root;
  FSVolumeRefNum volume;
  UInt32 node_id;
  UInt32 parent_id;
  Item parent;  // empty path for a volume root
};

// The root folder of the volume that holds `folder` (on device `device`): the
// highest folder above it on the same device.
std::string VolumeRootAbove(std::string folder, dev_t device) {
  while (folder != "/") {
    const std::string up = ParentPath(folder);
    struct stat st;
    if (stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    folder = up;
  }
  return folder;
}

// "/" is a volume, and so is every folder mounted on another device than its
// parent.
OSErr PlaceItem(const Item& item, Placement* place) {
  Catalog& catalog = Catalog::Get();
  place->parent.path.clear();
  if (item.path == "/") {
    place->is_volume_root = true;
  } else {
    if (ItemAtPath(ParentPath(item.path), &place->parent) != noErr)
      return fnfErr;
    place->is_volume_root =
        S_ISDIR(item.st.st_mode) && place->parent.st.st_dev != item.st.st_dev;
  }
  if (place->is_volume_root) {
    place->volume = catalog.VolumeRefNum(item.path);
    place->node_id = fsRtDirID;
    place->parent_id = fsRtParID;
    return noErr;
  }
  const std::string volume_root =
      VolumeRootAbove(place->parent.path, place->parent.st.st_dev);
  place->volume = catalog.VolumeRefNum(volume_root);
  place->node_id = FoldInode(item.st.st_ino);
  place->parent_id = place->parent.path == volume_root
                         ? static_cast<UInt32>(fsRtDirID)
                         : FoldInode(place->parent.st.st_ino);
  // Remember the folders whose IDs go out, so FSpMakeFSRef can find them again.
  if (place->parent_id != fsRtDirID) {
    catalog.RememberFolder(place->volume, place->parent_id, place->parent.path);
  }
  if (S_ISDIR(item.st.st_mode))
    catalog.RememberFolder(place->volume, place->node_id, item.path);
  return noErr;
}

std::u16string DisplayName(const Item& item, const Placement& place) {
  const bool startup = place.is_volume_root && item.path == "/";
  return DisplayNameFromFileName(startup ? kStartupVolumeName
                                         : LeafName(item.path));
}

OSStatus CopyPath(const std::string& path, UInt8* buffer, UInt32 size) {
  if (buffer == nullptr) return paramErr;
  if (path.size() + 1 > size) return pathTooLongErr;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return noErr;
}

// The folder item `parent_ref` names and the host name of `name` in it.
OSErr ChildOf(const FSRef* parent_ref, std::u16string_view name,
              std::string* child_path) {
  Item parent;
  if (const OSErr err = ResolveRef(parent_ref, &parent); err != noErr)
    return err;
  if (!S_ISDIR(parent.st.st_mode)) return errFSNotAFolder;
  std::string file_name;
  if (!FileNameFromDisplayName(name, &file_name)) return bdNamErr;
  *child_path = ChildPath(parent.path, file_name);
  return noErr;
}

// The entry of `folder` whose FSSpec name would be `mac_name`, for names that
// do not come back unchanged from Mac Roman (decomposed, cut or foreign
// letters).
bool FindByMacRomanName(const std::string& folder, const std::string& mac_name,
                        std::string* path) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (MacRomanFromDisplayName(DisplayNameFromFileName(name),
                                kFSSpecNameMax) == mac_name) {
      *path = ChildPath(folder, name);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

extern "C" {

OSStatus FSPathMakeRef(const UInt8* path, FSRef* ref, Boolean* isDirectory) {
  if (path == nullptr || ref == nullptr || path[0] == 0) return paramErr;
  std::string absolute = reinterpret_cast<const char*>(path);
  if (absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return fnfErr;
    absolute = ChildPath(cwd, absolute);
  }
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  // Resolve the folders above the item, but not the item itself.
  std::string canonical;
  const std::string leaf = LeafName(absolute);
  const std::string& to_resolve =
      (leaf == "." || leaf == "..") ? absolute : ParentPath(absolute);
  char* resolved = realpath(to_resolve.c_str(), nullptr);
  if (resolved == nullptr) return fnfErr;
  canonical = resolved;
  std::free(resolved);
  if (leaf != "." && leaf != ".." && absolute != "/")
    canonical = ChildPath(canonical, leaf);
  Item item;
  if (ItemAtPath(canonical, &item) != noErr) return fnfErr;
  FillRef(item, ref);
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(item.st.st_mode);
  return noErr;
}

OSStatus FSRefMakePath(const FSRef* ref, UInt8* path, UInt32 maxPathSize) {
  if (path == nullptr) return paramErr;
  Item item;
  if (const OSErr err = ResolveRef(ref, &item); err != noErr) return err;
  return CopyPath(item.path, path, maxPathSize);
}

OSErr FSGetCatalogInfo(const FSRef* ref, FSCatalogInfoBitmap whichInfo,
                       FSCatalogInfo* catalogInfo, HFSUniStr255* outName,
                       FSSpec* fsSpec, FSRef* parentRef) {
  Item item;
  if (const OSErr err = ResolveRef(ref, &item); err != noErr) return err;
  Placement place;
  if (const OSErr err = PlaceItem(item, &place); err != noErr) return err;
  if (catalogInfo != nullptr) {
    if (whichInfo & kFSCatInfoTextEncoding)
      catalogInfo->textEncodingHint = kTextEncodingUnicodeDefault;
    if (whichInfo & kFSCatInfoNodeFlags) {
      catalogInfo->nodeFlags =
          S_ISDIR(item.st.st_mode) ? kFSNodeIsDirectoryMask : 0;
    }
    if (whichInfo & kFSCatInfoVolume) catalogInfo->volume = place.volume;
    if (whichInfo & kFSCatInfoParentDirID)
      catalogInfo->parentDirID = place.parent_id;
    if (whichInfo & kFSCatInfoNodeID) catalogInfo->nodeID = place.node_id;
  }
  const std::u16string name = DisplayName(item, place);
  if (outName != nullptr) {
    const size_t length = std::min<size_t>(name.size(), 255);
    outName->length = static_cast<UInt16>(length);
    std::memcpy(outName->unicode, name.data(), length * sizeof(UniChar));
  }
  if (fsSpec != nullptr) {
    std::memset(fsSpec, 0, sizeof(*fsSpec));
    fsSpec->vRefNum = place.volume;
    fsSpec->parID = static_cast<SInt32>(place.parent_id);
    const std::string mac_name = MacRomanFromDisplayName(name, kFSSpecNameMax);
    fsSpec->name[0] = static_cast<unsigned char>(mac_name.size());
    std::memcpy(fsSpec->name + 1, mac_name.data(), mac_name.size());
  }
  if (parentRef != nullptr) {
    if (place.is_volume_root) {
      std::memset(parentRef, 0, sizeof(*parentRef));
    } else {
      FillRef(place.parent, parentRef);
    }
  }
  return noErr;
}

OSErr FSMakeFSRefUnicode(const FSRef* parentRef, UniCharCount nameLength,
                         const UniChar* name, TextEncoding /*textEncodingHint*/,
                         FSRef* newRef) {
  if (newRef == nullptr || (name == nullptr && nameLength > 0)) return paramErr;
  std::string path;
  const std::u16string_view display(reinterpret_cast<const char16_t*>(name),
                                    nameLength);
  if (const OSErr err = ChildOf(parentRef, display, &path); err != noErr)
    return err;
  Item item;
  if (ItemAtPath(path, &item) != noErr) return fnfErr;
  FillRef(item, newRef);
  return noErr;
}

OSStatus FSRefMakeChildPath(const FSRef* parentRef, const HFSUniStr255* name,
                            UInt8* path, UInt32 maxPathSize) {
  if (name == nullptr || path == nullptr) return paramErr;
  std::string child;
  const std::u16string_view display(
      reinterpret_cast<const char16_t*>(name->unicode),
      std::min<size_t>(name->length, 255));
  if (const OSErr err = ChildOf(parentRef, display, &child); err != noErr)
    return err;
  return CopyPath(child, path, maxPathSize);
}

OSErr FSpMakeFSRef(const FSSpec* spec, FSRef* newRef) {
  if (spec == nullptr || newRef == nullptr) return paramErr;
  Catalog& catalog = Catalog::Get();
  std::string volume_root;
  if (!catalog.VolumeRoot(spec->vRefNum, &volume_root)) return nsvErr;
  const std::string mac_name(reinterpret_cast<const char*>(spec->name + 1),
                             std::min<size_t>(spec->name[0], kFSSpecNameMax));
  std::string folder;
  if (spec->parID == fsRtParID) {
    // The volume root itself, by the volume's name (or none).
    Item root;
    if (ItemAtPath(volume_root, &root) != noErr) return nsvErr;
    Placement place;
    if (PlaceItem(root, &place) != noErr) return nsvErr;
    if (!mac_name.empty() &&
        MacRomanFromDisplayName(DisplayName(root, place), kFSSpecNameMax) !=
            mac_name) {
      return fnfErr;
    }
    FillRef(root, newRef);
    return noErr;
  }
  if (spec->parID == fsRtDirID) {
    folder = volume_root;
  } else if (!catalog.FolderPath(spec->vRefNum,
                                 static_cast<UInt32>(spec->parID), &folder)) {
    return dirNFErr;
  }
  Item parent;
  if (ItemAtPath(folder, &parent) != noErr || !S_ISDIR(parent.st.st_mode) ||
      (spec->parID != fsRtDirID &&
       FoldInode(parent.st.st_ino) != static_cast<UInt32>(spec->parID))) {
    return dirNFErr;
  }
  if (mac_name.empty()) {
    FillRef(parent, newRef);
    return noErr;
  }
  std::string file_name;
  if (!FileNameFromDisplayName(DisplayNameFromMacRoman(mac_name), &file_name))
    return bdNamErr;
  Item item;
  std::string path = ChildPath(folder, file_name);
  if (ItemAtPath(path, &item) != noErr) {
    if (!FindByMacRomanName(folder, mac_name, &path) ||
        ItemAtPath(path, &item) != noErr) {
      return fnfErr;
    }
  }
  FillRef(item, newRef);
  return noErr;
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
  if (url == nullptr || fsRef == nullptr) return false;
  CFStringRef scheme = CFURLCopyScheme(url);
  if (scheme == nullptr) return false;
  char scheme_text[8] = {};
  const bool is_file =
      CFStringGetCString(scheme, scheme_text, sizeof(scheme_text),
                         kCFStringEncodingUTF8) &&
      strcasecmp(scheme_text, "file") == 0;
  CFRelease(scheme);
  if (!is_file) return false;
  std::vector<UInt8> path(PATH_MAX * 4);
  if (!CFURLGetFileSystemRepresentation(url, true, path.data(),
                                        static_cast<CFIndex>(path.size()))) {
    return false;
  }
  return FSPathMakeRef(path.data(), fsRef, nullptr) == noErr;
}

CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* ref) {
  Item item;
  if (ResolveRef(ref, &item) != noErr) return nullptr;
  return CFURLCreateFromFileSystemRepresentation(
      allocator, reinterpret_cast<const UInt8*>(item.path.data()),
      static_cast<CFIndex>(item.path.size()), S_ISDIR(item.st.st_mode));
}

}  // extern "C"
