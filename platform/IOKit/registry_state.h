// The process-wide I/O Kit state: the current registry and where it comes
// from, the handles, and the faults that tests switch on.
#ifndef IOKIT_REGISTRY_STATE_H_
#define IOKIT_REGISTRY_STATE_H_

#include <IOKit/IOKit.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "handle_table.h"
#include "io_registry.h"

// Marks the C functions that the library exports (the rest is hidden).
#define IOKIT_EXPORT extern "C" __attribute__((visibility("default")))

namespace iokit {

// What identifies one version of a file: a change of any field means reload.
struct FileStamp {
  int error = 0;  // errno of stat, 0 when it succeeded
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified = {};
  bool operator==(const FileStamp& other) const;
};

struct RegistryState {
  enum class Source { kDefault, kTestFile, kTestText };

  std::mutex mutex;
  std::shared_ptr<Registry> current;
  Source source = Source::kDefault;
  std::string test_path;    // for kTestFile
  std::string loaded_path;  // the file `current` was read from
  FileStamp loaded_stamp;
  bool loaded_cleanly = false;
  HandleTable handles;

  IOReturn matching_fault = kIOReturnSuccess;
  IOReturn busy_state_fault = kIOReturnSuccess;
  std::vector<std::pair<std::string, IOReturn>> property_faults;
};

// The one state; lock its mutex around every use.
RegistryState& State();

// The current registry, re-read first when its file has changed (or when
// there is none yet). A bad file gives one line on stderr and an empty
// registry. The caller holds the mutex.
std::shared_ptr<Registry> CurrentRegistry(RegistryState& state);

// Parses registry text given by a test; `source_name` names it in the fault
// line. The caller holds the mutex.
void UseRegistryText(RegistryState& state, const std::string& text,
                     const std::string& source_name);

}  // namespace iokit

#endif  // IOKIT_REGISTRY_STATE_H_
