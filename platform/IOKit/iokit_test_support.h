// Shared pieces of the I/O Kit tests: a fixture that checks for leaked
// handles and CF objects, registry text builders and small readers.
#ifndef IOKIT_IOKIT_TEST_SUPPORT_H_
#define IOKIT_IOKIT_TEST_SUPPORT_H_

#include <CoreFoundation/CFTestHelper.h>
#include <IOKit/IOKit.h>
#include <IOKit/IOKitTestHelper.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace iokit_test {

// Starts every test on the default registry with no faults, and ends it by
// checking that every handle and CF object it made is gone.
class IOKitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  int handles_ = 0;
  CFIndex objects_ = 0;
};

// A whole property list whose top-level dictionary holds `root_body`.
std::string Plist(const std::string& root_body);

// An entry dictionary: class, name, then any extra keys (children included).
std::string EntryXml(const std::string& class_name, const std::string& name,
                     const std::string& extra = "");
// "<key>IORegistryEntryChildren</key><array>...</array>".
std::string ChildrenXml(const std::vector<std::string>& children);

// The names of every object an iterator hands out; releases them and the
// iterator.
std::vector<std::string> DrainNames(io_iterator_t iterator);

// The names of the services matching a class, in order.
std::vector<std::string> MatchNames(const char* class_name);

// The entry's path in the plane, or "error <code>".
std::string PathOf(io_registry_entry_t entry, const char* plane);

// A CF string's text (empty for anything else).
std::string Text(CFTypeRef string);

// A temporary folder removed with its files at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // Writes a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace iokit_test

#endif  // IOKIT_IOKIT_TEST_SUPPORT_H_
