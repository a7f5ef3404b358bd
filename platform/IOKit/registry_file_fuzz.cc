// libFuzzer target for the registry file loader: loads the input as the
// registry file, then walks every entry in every plane through the C API as
// a program would (names, locations, paths and back, classes and matching,
// properties, parents), and checks that nothing outlives the registry.
#include <CoreFoundation/CFTestHelper.h>
#include <IOKit/IOKit.h>
#include <IOKit/IOKitTestHelper.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Entries visited in one plane at most; a plane is a graph with shared
// children, so a walk of every path could grow without bound.
constexpr int kMaxVisits = 20000;
// Classes matched at most per input, and services taken from each match.
constexpr size_t kMaxMatchedClasses = 32;
constexpr int kMaxMatchedServices = 1000;

void Check(bool condition, const std::string& what) {
  if (condition) return;
  fprintf(stderr, "registry_file_fuzz: %s\n", what.c_str());
  abort();
}

// The file each input is written to, removed at exit.
class TemporaryFile {
 public:
  TemporaryFile() {
    const char* folder = getenv("TMPDIR");
    path_ = std::string(folder && *folder ? folder : "/tmp") + "/registry_fuzz.XXXXXX";
    int fd = mkstemp(path_.data());
    Check(fd >= 0, "cannot make a temporary file");
    close(fd);
  }
  ~TemporaryFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  Check(file != nullptr, "cannot write the temporary file");
  Check(fwrite(data, 1, size, file) == size, "cannot write the temporary file");
  fclose(file);
}

// The planes that the root lists; only "IOService" in the empty registry that
// a refused file leaves.
std::vector<std::string> PlaneNames() {
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  CFTypeRef named = IORegistryEntryCreateCFProperty(root, CFSTR(kIORegistryPlanesKey),
                                                    kCFAllocatorDefault, 0);
  IOObjectRelease(root);
  if (!named) return {kIOServicePlane};
  std::vector<std::string> planes;
  Check(CFGetTypeID(named) == CFDictionaryGetTypeID(), "the root's planes are no dictionary");
  CFDictionaryRef dict = static_cast<CFDictionaryRef>(named);
  std::vector<const void*> keys(static_cast<size_t>(CFDictionaryGetCount(dict)));
  CFDictionaryGetKeysAndValues(dict, keys.data(), nullptr);
  for (const void* key : keys) {
    char name[sizeof(io_name_t)];
    if (CFStringGetCString(static_cast<CFStringRef>(key), name, sizeof name,
                           kCFStringEncodingUTF8)) {
      planes.push_back(name);
    }
  }
  CFRelease(named);
  return planes;
}

// How many first parents lead from the entry up to the root in the plane.
int Depth(io_registry_entry_t entry, const char* plane) {
  int depth = 0;
  IOObjectRetain(entry);
  for (io_registry_entry_t parent = 0;
       IORegistryEntryGetParentEntry(entry, plane, &parent) == kIOReturnSuccess; ++depth) {
    IOObjectRelease(entry);
    entry = parent;
  }
  IOObjectRelease(entry);
  return depth;
}

void VisitEntry(io_registry_entry_t entry, const char* plane, std::vector<std::string>* classes) {
  io_name_t name, location, class_name;
  io_string_t path;
  IORegistryEntryGetName(entry, name);
  Check(IORegistryEntryGetNameInPlane(entry, plane, name) == kIOReturnSuccess,
        "an entry reached in a plane has no name there");
  IORegistryEntryGetLocationInPlane(entry, plane, location);
  if (IORegistryEntryGetPath(entry, plane, path) == kIOReturnSuccess) {
    // Back to an entry, after every plane (the root's late ones too) is made,
    // unless names on the way hold "/" or "@", as on a Mac ("Apple Internal
    // Keyboard / Trackpad"): then the path has more steps than the entry has
    // ancestors, or an "@"; and unless the plane's name holds ":", which ends
    // a plane's name in a path.
    io_registry_entry_t found = IORegistryEntryFromPath(kIOMasterPortDefault, path);
    const char* steps = strchr(path, '/');
    const long slashes = steps ? std::count(steps, steps + strlen(steps), '/') : 0;
    Check(found || strchr(path, '@') || strchr(plane, ':') ||
              slashes != std::max(1, Depth(entry, plane)),
          std::string("an entry's own path finds no entry: ") + path);
    IOObjectRelease(found);
  }
  Check(IOObjectGetClass(entry, class_name) == kIOReturnSuccess, "an entry has no class");
  // A name that filled io_name_t may have been cut short.
  Check(strlen(class_name) + 1 == sizeof(io_name_t) || IOObjectConformsTo(entry, class_name),
        std::string("an entry does not conform to its class ") + class_name);
  IOObjectConformsTo(entry, "IOAccelerator");
  if (classes->size() < kMaxMatchedClasses &&
      std::find(classes->begin(), classes->end(), class_name) == classes->end()) {
    classes->push_back(class_name);
  }

  uint64_t id = 0;
  uint32_t busy = 0;
  IORegistryEntryGetRegistryEntryID(entry, &id);
  IOServiceGetBusyState(entry, &busy);
  IOObjectGetRetainCount(entry);
  CFMutableDictionaryRef properties = nullptr;
  if (IORegistryEntryCreateCFProperties(entry, &properties, kCFAllocatorDefault, 0) ==
      kIOReturnSuccess) {
    CFRelease(properties);
  }
  CFTypeRef statistics = IORegistryEntryCreateCFProperty(entry, CFSTR("PerformanceStatistics"),
                                                         kCFAllocatorDefault, 0);
  if (statistics) CFRelease(statistics);

  io_iterator_t parents = 0;
  if (IORegistryEntryGetParentIterator(entry, plane, &parents) == kIOReturnSuccess) {
    while (io_object_t parent = IOIteratorNext(parents)) IOObjectRelease(parent);
    IOObjectRelease(parents);
  }
}

// Depth first from the root, each child reached by every parent it has, up to
// kMaxVisits entries.
void WalkPlane(const char* plane, std::vector<std::string>* classes) {
  std::vector<io_registry_entry_t> pending{IORegistryGetRootEntry(kIOMasterPortDefault)};
  int visits = 0;
  while (!pending.empty()) {
    io_registry_entry_t entry = pending.back();
    pending.pop_back();
    if (++visits <= kMaxVisits) {
      VisitEntry(entry, plane, classes);
      io_iterator_t children = 0;
      if (IORegistryEntryGetChildIterator(entry, plane, &children) == kIOReturnSuccess) {
        while (io_object_t child = IOIteratorNext(children)) pending.push_back(child);
        IOObjectRelease(children);
      }
    }
    IOObjectRelease(entry);
  }
}

void MatchClass(const char* class_name) {
  io_iterator_t services = 0;
  if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(class_name),
                                   &services) != kIOReturnSuccess) {
    return;
  }
  for (int taken = 0; taken < kMaxMatchedServices; ++taken) {
    io_object_t service = IOIteratorNext(services);
    if (!service) break;
    Check(IOObjectConformsTo(service, class_name), "a matched service does not conform");
    IOObjectRelease(service);
  }
  IOObjectRelease(services);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TemporaryFile file;
  static const CFIndex objects_before = CFTestLiveObjectCount();
  WriteFile(file.path(), data, size);
  IOTestLoadRegistryFile(file.path().c_str());

  std::vector<std::string> classes;
  for (const std::string& plane : PlaneNames()) WalkPlane(plane.c_str(), &classes);
  MatchClass("IOAccelerator");
  for (const std::string& class_name : classes) MatchClass(class_name.c_str());

  IOTestUseDefaultRegistry();
  Check(IOTestLiveHandleCount() == 0, "handles leaked");
  Check(CFTestLiveObjectCount() == objects_before, "CF objects leaked");
  return 0;
}
