// Shared pieces of the node, module and drive-statistics tests.
#include "registry/registry_test_support.h"

#include <CoreFoundation/CFTestHelper.h>
#include <IOKit/IOKitTestHelper.h>
#include <stdlib.h>

#include <cstring>

namespace brackwell_test {

namespace {

// The wire layouts the tests look into: a node's plane name is the fourth word
// of its instance data; a wrapper holds its reference at data byte 0 and the
// mark 'DNCF' at data byte 8.
constexpr size_t kNodePlaneByte = 12;
// Must match the 16-byte class DefineWrapperClass registers: the reference at byte 0, the mark at
// byte 8.
constexpr size_t kWrapperMarkByte = 8;
constexpr uint32_t kWrapperMark = 0x444E4346u;

// The constructor of a marked wrapper double.
void MarkWrapper(DornObject o) {
  const uint32_t mark = kWrapperMark;
  // memcpy because the instance data carries no alignment promise for a 32-bit store.
  memcpy(static_cast<char *>(RuntimeInstanceData(o)) + kWrapperMarkByte, &mark,
         sizeof(mark));
}

}  // namespace

void BrackwellTest::SetUp() {
  // Unset so no registry file named in the environment replaces the registry the test helper
  // loads.
  unsetenv("PLATFORM_IOREGISTRY_FILE");
  dorn_test::HostReset();
  // Set before the plug-in is loaded, so the plug-in registers itself under this version.
  dorn_test::HostSetVersion(HostVersion());
  IOTestClearFaults();
  IOTestUseDefaultRegistry();
  std::string error;
  // A fresh copy each test, so no state carries over from an earlier test.
  ASSERT_TRUE(dorn_test::HostLoadPluginCopy(dorn_test::BrackwellPath(), &error))
      << error;
  // Baselines are taken after loading, so objects the load made are not counted as leaks.
  objects_ = dorn_test::HostLiveObjects();
  strings_ = dorn_test::HostLiveStrings();
  cf_objects_ = CFTestLiveObjectCount();
  handles_ = IOTestLiveHandleCount();
}

void BrackwellTest::TearDown() {
  IOTestClearFaults();
  IOTestUseDefaultRegistry();  // drops the test's registry and its CF objects
  EXPECT_EQ(objects_, dorn_test::HostLiveObjects()) << "host objects leaked";
  EXPECT_EQ(strings_, dorn_test::HostLiveStrings()) << "host strings leaked";
  EXPECT_EQ(cf_objects_, CFTestLiveObjectCount()) << "CF objects leaked";
  EXPECT_EQ(handles_, IOTestLiveHandleCount()) << "I/O Kit handles leaked";
  // Resets the host only after the leak checks have read its counts.
  dorn_test::HostReset();
}

void BrackwellTest::LoadRegistry(const std::string &xml) {
  ASSERT_TRUE(IOTestLoadRegistryXML(xml.c_str())) << xml;
}

void *Member(const std::string &signature) {
  void *address = RuntimeFindPluginMember(signature.c_str());
  EXPECT_NE(nullptr, address) << "no member " << signature;
  return address;
}

HostText::HostText(const std::string &text)
    : s_(RuntimeNewString(text.data(), static_cast<int32_t>(text.size()),
                          kDornEncodingUTF8)) {}

HostText::~HostText() { RuntimeUnlockString(s_); }

std::string Take(DornString s) {
  if (s == nullptr) return "<nil>";
  std::string text = RuntimeStringText(s);
  RuntimeUnlockString(s);
  return text;
}

std::string NodeText(DornObject node, const std::string &property) {
  DornString s = Call<DornString>("IORegistryNodeQuor." + property + ".Get",
                                  node, int32_t{0});
  if (s != nullptr) {
    EXPECT_EQ(uint32_t{kDornEncodingASCII}, s->encoding) << property << " is not ASCII";
  }
  return Take(s);
}

int32_t NodeInt(DornObject node, const std::string &property) {
  return Call<int32_t>("IORegistryNodeQuor." + property + ".Get", node,
                       int32_t{0});
}

DornObject NodeCall(DornObject node, const std::string &declaration) {
  return Call<DornObject>("IORegistryNodeQuor." + declaration, node);
}

std::vector<std::string> NodeNames(DornObject array) {
  std::vector<std::string> names;
  // UBound is -1 for an empty array, so the loop does not run.
  for (int32_t i = 0; i <= RuntimeArrayUBound(array); ++i) {
    DornObject node = RuntimeArrayElement(array, i);
    names.push_back(node == nullptr ? "<nil>" : NodeText(node, "Name"));
    RuntimeUnlockObject(node);
  }
  return names;
}

DornString PlaneString(DornObject node) {
  // Read by copy at byte 12, as registry_node.h asserts; no reference is taken, so the result is
  // borrowed.
  DornString plane;
  memcpy(&plane,
         static_cast<const char *>(RuntimeInstanceData(node)) + kNodePlaneByte,
         sizeof(plane));
  return plane;
}

std::string PlaneOf(DornObject node) {
  DornString plane = PlaneString(node);
  if (plane == nullptr) return "<nil>";
  EXPECT_EQ(uint32_t{kDornEncodingASCII}, plane->encoding) << "the plane name is not ASCII";
  // Not unlocked, because the node owns the plane string.
  return RuntimeStringText(plane);
}

DornObject StringVariant(const std::string &text) {
  HostText s(text);
  // The HostText string is unlocked at scope end; the variant belongs to the caller.
  return RuntimeStringToVariant(s.get());
}

DornObject DictionaryValue(DornObject dictionary, const std::string &key) {
  DornObject k = StringVariant(key);
  int found = 0;
  DornObject value = RuntimeDictionaryValue(dictionary, k, &found);
  RuntimeUnlockObject(k);
  // RuntimeDictionaryValue's result counts only when found is set.
  return found ? value : nullptr;
}

std::string DictionaryText(DornObject dictionary, const std::string &key) {
  DornObject value = DictionaryValue(dictionary, key);
  if (value == nullptr) return "<missing>";
  // Assumes the value is a string variant.
  return RuntimeStringText(RuntimeVariantString(value));
}

void DefineWrapperClass(const std::string &name, bool marked) {
  // 16 bytes hold a wrapper's reference and its mark; only a marked double runs MarkWrapper as its
  // constructor.
  dorn_test::HostDefineClass(name, 16, marked ? &MarkWrapper : nullptr);
}

CFTypeRef WrappedRef(DornObject wrapper) {
  CFTypeRef ref;
  memcpy(&ref, RuntimeInstanceData(wrapper), sizeof(ref));
  return ref;
}

void ReleaseWrapper(DornObject wrapper) {
  if (wrapper == nullptr) return;
  // The CF reference is released first, while the wrapper's data can still be read.
  CFRelease(WrappedRef(wrapper));
  RuntimeUnlockObject(wrapper);
}

std::string RegistryXml(const std::string &root_body) {
  std::string planes = "<key>IORegistryPlanes</key><dict>";
  for (const char *plane : {"IOService", "IODeviceTree", "IOPower", "IOAudio",
                            "IOUSB", "IOFireWire"}) {
    // Each plane's name maps to itself.
    planes += StringXml(plane, plane);
  }
  planes += "</dict>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
         "version=\"1.0\"><dict>"
         "<key>IOObjectClass</key><string>IORegistryEntry</string>"
         "<key>IORegistryEntryName</key><string>Root</string>" +
         planes + root_body + "</dict></plist>\n";
}

std::string EntryXml(const std::string &class_name, const std::string &name,
                     const std::string &extra) {
  // The class and name come first; anything in `extra`, children included, follows within the same
  // dictionary.
  return "<dict>" + StringXml("IOObjectClass", class_name) +
         StringXml("IORegistryEntryName", name) + extra + "</dict>";
}

std::string ChildrenXml(const std::vector<std::string> &children) {
  std::string xml = "<key>IORegistryEntryChildren</key><array>";
  for (const std::string &child : children) xml += child;
  return xml + "</array>";
}

std::string StringXml(const std::string &key, const std::string &value) {
  return "<key>" + key + "</key><string>" + value + "</string>";
}

std::string IntegerXml(const std::string &key, int64_t value) {
  return "<key>" + key + "</key><integer>" + std::to_string(value) +
         "</integer>";
}

std::string DictXml(const std::string &key, const std::string &body) {
  return "<key>" + key + "</key><dict>" + body + "</dict>";
}

}  // namespace brackwell_test
