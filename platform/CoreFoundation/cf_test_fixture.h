// Test support for the Core Foundation tests: a fixture that fails a test which
// leaves CF objects alive, and a holder that releases an object at scope end.
#ifndef COREFOUNDATION_CF_TEST_FIXTURE_H_
#define COREFOUNDATION_CF_TEST_FIXTURE_H_

#include <CoreFoundation/CFTestHelper.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <string>

// Checks that every test ends with as many live CF objects as it began with.
class CFLiveCountTest : public ::testing::Test {
 protected:
  void SetUp() override { start_ = CFTestLiveObjectCount(); }
  void TearDown() override {
    EXPECT_EQ(CFTestLiveObjectCount(), start_)
        << "CF objects left alive by the test";
  }

 private:
  CFIndex start_ = 0;
};

// Owns one reference to a CF object (which may be NULL) and releases it.
template <typename Ref>
class Owned {
 public:
  explicit Owned(Ref ref) : ref_(ref) {}
  ~Owned() { CFRelease(ref_); }
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  Ref get() const { return ref_; }
  operator Ref() const { return ref_; }

 private:
  Ref ref_;
};

// The string's text as UTF-8, or "<null>" for NULL, for comparisons in tests.
inline std::string Utf8(CFStringRef string) {
  if (string == nullptr) return "<null>";
  CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string),
                                                   kCFStringEncodingUTF8) +
                 1;
  std::string buffer(size, '\0');
  if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8)) {
    return "<bad>";
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// A new string of UTF-8 text. Caller releases.
inline CFStringRef NewString(const char *utf8) {
  return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8);
}

#endif  // COREFOUNDATION_CF_TEST_FIXTURE_H_
