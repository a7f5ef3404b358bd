// Shared pieces of the node, module and drive-statistics tests: a fixture that
// loads a fresh copy of Brackwell and checks that nothing leaked, calls of
// members by signature, registry text builders and readers of host values.
#ifndef REGISTRY_REGISTRY_TEST_SUPPORT_H_
#define REGISTRY_REGISTRY_TEST_SUPPORT_H_

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/framework_test_helper.h"

namespace brackwell_test {

// Starts every test with a fresh host, a freshly loaded Brackwell and no
// registry loaded, and ends it by checking that every host object and string,
// CF object and I/O Kit handle it made is gone.
class BrackwellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The host version Brackwell is loaded under.
  virtual double HostVersion() const { return dorn_test::kCurrentHostVersion; }
  // Replaces the registry by one parsed from `xml`; fails the test if it does
  // not load.
  void LoadRegistry(const std::string &xml);

 private:
  int32_t objects_ = 0;
  int32_t strings_ = 0;
  CFIndex cf_objects_ = 0;
  int handles_ = 0;
};

// The address of a registered member; a test failure and null when none.
void *Member(const std::string &signature);

// Calls a member by its signature in the host's shape; an exception the member
// raised arrives as DornException.
template <typename R, typename... A>
R Call(const std::string &signature, A... args) {
  return RuntimeCallPluginMember<R>(Member(signature), args...);
}

// The text of what a call raised, "Class: message", or "" when it raised
// nothing.
template <typename F>
std::string RaisedBy(F call) {
  try {
    call();
  } catch (const DornException &e) {
    return e.what();
  }
  return "";
}

// A host string owned for the scope, to pass as an argument.
class HostText {
 public:
  explicit HostText(const std::string &text);
  ~HostText();
  HostText(const HostText &) = delete;
  HostText &operator=(const HostText &) = delete;
  DornString get() const { return s_; }

 private:
  DornString s_;
};

// The text of `s`, whose reference it drops; "<nil>" for nil.
std::string Take(DornString s);

// A node's string property ("Name", "Path", "IOClass") by its getter; a
// string that is not ASCII-encoded fails the test.
std::string NodeText(DornObject node, const std::string &property);
// A node's integer property by its getter.
int32_t NodeInt(DornObject node, const std::string &property);
// A node method that returns an object ("Properties as Dictionary", ...).
DornObject NodeCall(DornObject node, const std::string &declaration);
// Names of an array's nodes in their plane, "<nil>" for a nil element.
std::vector<std::string> NodeNames(DornObject array);
// A node's plane-name field (borrowed), and its text ("<nil>" when it has
// none; a plane name that is not ASCII-encoded fails the test).
DornString PlaneString(DornObject node);
std::string PlaneOf(DornObject node);

// A new string Variant (the caller owns it).
DornObject StringVariant(const std::string &text);
// The value stored under a string key of a Dictionary (borrowed), or null.
DornObject DictionaryValue(DornObject dictionary, const std::string &key);
// The text of a string Variant stored under `key`, "<missing>" when absent.
std::string DictionaryText(DornObject dictionary, const std::string &key);

// Registers a test double of one of the family's wrapper classes. A marked one
// writes the mark at data byte 8 in its constructor, as the real classes do.
void DefineWrapperClass(const std::string &name, bool marked = true);
// The reference held at data byte 0 of a wrapper.
CFTypeRef WrappedRef(DornObject wrapper);
// Drops the wrapped reference, which the test double cannot, and the wrapper.
void ReleaseWrapper(DornObject wrapper);

// Registry text in the shape `ioreg -a -l` prints. The root names the planes
// IOService, IODeviceTree, IOPower, IOAudio, IOUSB and IOFireWire.
std::string RegistryXml(const std::string &root_body);
// An entry dictionary: class, name, then any further keys (children included).
std::string EntryXml(const std::string &class_name, const std::string &name,
                     const std::string &extra = "");
// "<key>IORegistryEntryChildren</key><array>...</array>".
std::string ChildrenXml(const std::vector<std::string> &children);
std::string StringXml(const std::string &key, const std::string &value);
std::string IntegerXml(const std::string &key, int64_t value);
std::string DictXml(const std::string &key, const std::string &body);

}  // namespace brackwell_test

#endif  // REGISTRY_REGISTRY_TEST_SUPPORT_H_
