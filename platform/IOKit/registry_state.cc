// Chooses the registry file, notices when it changes and reloads it.
#include "registry_state.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "one_line_text.h"
#include "registry_file.h"

namespace iokit {
namespace {

using platform_text::CutMiddle;
using platform_text::OneLineText;

constexpr char kRegistryFileVariable[] = "PLATFORM_IOREGISTRY_FILE";

// The sample registry that ships beside libIOKit.so.
std::string DefaultRegistryPath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&DefaultRegistryPath), &info) == 0 ||
      !info.dli_fname) {
    return "IOKit.resources/sample_registry.plist";
  }
  std::string library(info.dli_fname);
  size_t slash = library.rfind('/');
  std::string folder =
      slash == std::string::npos ? std::string(".") : library.substr(0, slash);
  return folder + "/IOKit.resources/sample_registry.plist";
}

std::string RegistryPath(const RegistryState& state) {
  if (state.source == RegistryState::Source::kTestFile) return state.test_path;
  const char* named = getenv(kRegistryFileVariable);
  if (named && *named) return named;
  static const std::string* const default_path =
      new std::string(DefaultRegistryPath());
  return *default_path;
}

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    stamp.error = errno;
    return stamp;
  }
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modified = info.st_mtim;
  return stamp;
}

// Makes a loaded registry current; a failed load (nullptr) is reported in one
// line and replaced by an empty registry.
void Install(RegistryState& state, std::unique_ptr<Registry> registry,
             const std::string& source, const std::string& fault) {
  state.loaded_cleanly = registry != nullptr;
  if (!registry) {
    // One readable line however long the path or the fault.
    fprintf(stderr, "IOKit: registry file %s: %s; the registry is empty\n",
            CutMiddle(OneLineText(source), 160).c_str(), CutMiddle(OneLineText(fault), 240).c_str());
    registry = std::make_unique<Registry>();
  }
  state.current = std::move(registry);
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return error == other.error && device == other.device &&
         inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec &&
         modified.tv_nsec == other.modified.tv_nsec;
}

RegistryState& State() {
  // Never destroyed: handles may still be released while the process exits.
  static RegistryState* const state = new RegistryState;
  return *state;
}

std::shared_ptr<Registry> CurrentRegistry(RegistryState& state) {
  if (state.source == RegistryState::Source::kTestText) return state.current;
  std::string path = RegistryPath(state);
  // Stamp before reading: a change during the read shows at the next call.
  FileStamp stamp = StampOf(path);
  if (state.current && path == state.loaded_path &&
      stamp == state.loaded_stamp) {
    return state.current;
  }
  std::string fault;
  Install(state, ReadRegistryFile(path, &fault), path, fault);
  state.loaded_path = path;
  state.loaded_stamp = stamp;
  return state.current;
}

void UseRegistryText(RegistryState& state, const std::string& text,
                     const std::string& source_name) {
  state.source = RegistryState::Source::kTestText;
  state.loaded_path.clear();
  std::string fault;
  Install(state, ParseRegistry(text, &fault), source_name, fault);
}

}  // namespace iokit
