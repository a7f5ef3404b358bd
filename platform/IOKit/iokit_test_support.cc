// Shared pieces of the I/O Kit tests.
#include "iokit_test_support.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace iokit_test {

// The counts are taken after the registry and faults are reset, so TearDown measures only what the
// test itself left open.
void IOKitTest::SetUp() {
  unsetenv("PLATFORM_IOREGISTRY_FILE");
  IOTestClearFaults();
  IOTestUseDefaultRegistry();
  handles_ = IOTestLiveHandleCount();
  objects_ = CFTestLiveObjectCount();
}

// Restores the same state SetUp set before comparing counts, so both counts are taken under the
// same registry and fault settings.
void IOKitTest::TearDown() {
  IOTestClearFaults();
  IOTestUseDefaultRegistry();
  EXPECT_EQ(handles_, IOTestLiveHandleCount()) << "handles leaked";
  EXPECT_EQ(objects_, CFTestLiveObjectCount()) << "CF objects leaked";
}

std::string Plist(const std::string& root_body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<plist version=\"1.0\"><dict>" +
         root_body + "</dict></plist>\n";
}

std::string EntryXml(const std::string& class_name, const std::string& name,
                     const std::string& extra) {
  return "<dict><key>IOObjectClass</key><string>" + class_name +
         "</string><key>IORegistryEntryName</key><string>" + name +
         "</string>" + extra + "</dict>";
}

std::string ChildrenXml(const std::vector<std::string>& children) {
  std::string xml = "<key>IORegistryEntryChildren</key><array>";
  for (const std::string& child : children) xml += child;
  return xml + "</array>";
}

std::vector<std::string> DrainNames(io_iterator_t iterator) {
  std::vector<std::string> names;
  // IOIteratorNext yields 0 once the iterator is exhausted, which ends the loop; each object is
  // released right after its name is read.
  while (io_object_t object = IOIteratorNext(iterator)) {
    // Starts empty, so a failed name lookup still pushes an empty string and keeps the list
    // aligned with the objects.
    io_name_t name = "";
    EXPECT_EQ(kIOReturnSuccess, IORegistryEntryGetName(object, name));
    names.push_back(name);
    EXPECT_EQ(KERN_SUCCESS, IOObjectRelease(object));
  }
  EXPECT_EQ(KERN_SUCCESS, IOObjectRelease(iterator));
  return names;
}

std::vector<std::string> MatchNames(const char* class_name) {
  io_iterator_t iterator = 0;
  kern_return_t result = IOServiceGetMatchingServices(
      kIOMasterPortDefault, IOServiceMatching(class_name), &iterator);
  EXPECT_EQ(kIOReturnSuccess, result) << class_name;
  // On failure no iterator is drained; the failure is already recorded, and the empty list makes
  // later checks fail too.
  if (result != kIOReturnSuccess) return {};
  return DrainNames(iterator);
}

std::string PathOf(io_registry_entry_t entry, const char* plane) {
  io_string_t path = "";
  kern_return_t result = IORegistryEntryGetPath(entry, plane, path);
  // A failure becomes text such as "error " followed by the decimal code, so comparisons against
  // expected paths show the code.
  if (result != kIOReturnSuccess) return "error " + std::to_string(result);
  return path;
}

std::string Text(CFTypeRef string) {
  // A null reference or any non-string value gives "" without conversion.
  if (!string || CFGetTypeID(string) != CFStringGetTypeID()) return "";
  char buffer[1024] = "";
  CFStringGetCString(static_cast<CFStringRef>(string), buffer, sizeof buffer,
                     kCFStringEncodingUTF8);
  return buffer;
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "iokit_test_XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() { std::filesystem::remove_all(path_); }

std::string TempDir::Write(const std::string& name,
                           const std::string& content) const {
  std::string file = path_ + "/" + name;
  // The temporary stream flushes and closes at the end of this statement, so the file is complete
  // before its path is returned; trunc replaces any earlier content.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  return file;
}

}  // namespace iokit_test
