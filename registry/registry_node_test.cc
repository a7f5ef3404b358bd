// IORegistryNodeQuor through its members on a loaded Brackwell: snapshots,
// child and parent arrays, Child's range checks, names and paths in planes, and
// a node without a registry entry; across host versions.
#include <IOKit/IOKitTestHelper.h>

#include <climits>

#include "registry/registry_test_support.h"

namespace brackwell_test {
namespace {

// One signature string for Child, shared by the Board and Child helpers, so every lookup finds the
// same registered member.
const char kChild[] = "Child(index as integer) as IORegistryNodeQuor";

// The name of the wide entry's child i: "c0", "c1", ...
std::string WideChildName(int i) {
  // "c" followed by the decimal index, so 0 gives "c0" and 11 gives "c11"; the wide test compares
  // these with Name, including the two-digit ones.
  std::string name(1, 'c');
  name += std::to_string(i);
  return name;
}

// Board has three services; Beta is also in the device tree, under the root.
std::string NodeRegistry() {
  // Twelve children under Wide let the Child test reach indexes past 9.
  std::vector<std::string> wide;
  for (int i = 0; i < 12; ++i)
    wide.push_back(EntryXml("IOService", WideChildName(i)));
  // The test expects DataCount 2 for Beta, so only Model and CFBundleIdentifier reach the
  // snapshot; IOServiceBusyState 3 feeds Busy, and the IODeviceTree entry gives Beta the name
  // "beta-dt" under the device-tree root.
  const std::string beta_extra =
      StringXml("Model", "original") +
      StringXml("CFBundleIdentifier", "com.example.beta") +
      IntegerXml("IOServiceBusyState", 3) +
      IntegerXml("IOObjectRetainCount", 7) +
      DictXml("IORegistryEntryPlanes",
              DictXml("IODeviceTree",
                      StringXml("IORegistryEntryName", "beta-dt") +
                          "<key>IORegistryEntryParents</key><array>"
                          "<string>IODeviceTree:/</string></array>"));
  // The tests rely on these positions: the root's child 0 is Board and child 1 is Wide; Board's
  // children are Alpha 0, Beta 1 and Gamma 2.
  return RegistryXml(ChildrenXml({
      EntryXml("IOService", "Board",
               ChildrenXml({EntryXml("IOService", "Alpha"),
                            EntryXml("IOPCIDevice", "Beta", beta_extra),
                            EntryXml("IOService", "Gamma")})),
      EntryXml("IOService", "Wide", ChildrenXml(wide)),
  }));
}

// Each test runs once per host version that INSTANTIATE_TEST_SUITE_P lists.
class NodeTest : public BrackwellTest,
                 public ::testing::WithParamInterface<double> {
 protected:
  // BrackwellTest::SetUp reads this before loading the plug-in, so the plug-in is loaded under the
  // parameter's version.
  double HostVersion() const override { return GetParam(); }
  void SetUp() override {
    BrackwellTest::SetUp();
    // Runs after the base SetUp has recorded its leak baselines, so objects made for this registry
    // must be gone again by TearDown.
    LoadRegistry(NodeRegistry());
  }

  // The node of the first service of a class, in plane IOService.
  DornObject Service(const std::string &class_name) {
    // Owns the argument only for this call; its destructor unlocks it.
    HostText name(class_name);
    DornObject array = Call<DornObject>(
        "IORegistryQuor.MatchingServices(servicename as string) as "
        "IORegistryNodeQuor()",
        name.get());
    // The element comes with its own reference, so the node outlives the array unlocked next; the
    // caller must unlock the node.
    DornObject node = RuntimeArrayElement(array, 0);
    RuntimeUnlockObject(array);
    // EXPECT rather than ASSERT, because the helper returns a value; a null node is reported with
    // the class name that found nothing.
    EXPECT_NE(nullptr, node) << class_name;
    return node;
  }
  DornObject Board() {
    DornObject root =
        Call<DornObject>("IORegistryQuor.ServiceRoot as IORegistryNodeQuor");
    // Board is the service root's child 0; the root's reference is dropped and the caller owns the
    // board.
    DornObject board =
        Call<DornObject>("IORegistryNodeQuor." + std::string(kChild), root, 0);
    RuntimeUnlockObject(root);
    return board;
  }
  DornObject Child(DornObject node, int32_t index) {
    return Call<DornObject>("IORegistryNodeQuor." + std::string(kChild), node,
                            index);
  }
};

TEST_P(NodeTest, PropertiesTwiceGiveTwoDictionariesOfOneSnapshot) {
  DornObject beta = Service("IOPCIDevice");
  // Taken before the registry changes, so this call fixes the node's snapshot.
  DornObject first = NodeCall(beta, "Properties as Dictionary");
  ASSERT_EQ(kIOReturnSuccess, IOTestSetProperty("IOService:/Board/Beta",
                                                "Model", CFSTR("changed")));
  DornObject second = NodeCall(beta, "Properties as Dictionary");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // Each call builds a new Dictionary, yet both read "original", so the node keeps the snapshot it
  // took first.
  EXPECT_NE(first, second);
  EXPECT_EQ("original", DictionaryText(first, "Model"));
  EXPECT_EQ("original", DictionaryText(second, "Model"));
  EXPECT_EQ("com.example.beta", DictionaryText(second, "CFBundleIdentifier"));
  // DataCount counts that same cached snapshot.
  EXPECT_EQ(RuntimeDictionaryCount(first), NodeInt(beta, "DataCount"));

  // A node made after the change reads the registry as it is now.
  DornObject fresh = Service("IOPCIDevice");
  DornObject now = NodeCall(fresh, "Properties as Dictionary");
  EXPECT_EQ("changed", DictionaryText(now, "Model"));
  // Every reference the test got is dropped, so TearDown's leak counts match.
  for (DornObject o : {first, second, now, beta, fresh}) RuntimeUnlockObject(o);
}

TEST_P(NodeTest, DataCountWaitsForAReadableSnapshot) {
  DornObject board = Board();
  DornObject beta = Child(board, 1);
  // While reading Beta's properties fails, DataCount is -1 and Properties is nil.
  IOTestFailCreateCFProperties("Beta", kIOReturnNotReadable);
  EXPECT_EQ(-1, NodeInt(beta, "DataCount"));
  EXPECT_EQ(nullptr, NodeCall(beta, "Properties as Dictionary"));
  IOTestClearFaults();
  // Once the fault is cleared, the next call reads again, so a failed read was not cached.
  EXPECT_EQ(2, NodeInt(beta, "DataCount"));  // Model and CFBundleIdentifier

  DornObject alpha = Child(board, 0);
  // An entry with no properties gives 0, not the -1 of an unreadable one.
  EXPECT_EQ(0, NodeInt(alpha, "DataCount"));
  for (DornObject o : {alpha, beta, board}) RuntimeUnlockObject(o);
}

TEST_P(NodeTest, CFPropertiesWrapsTheSnapshotWhenAClassAcceptsIt) {
  DornObject beta = Service("IOPCIDevice");
  // The snapshot exists before any wrapper, so the retain count checked below is the node's plus
  // the wrapper's.
  ASSERT_EQ(2, NodeInt(beta, "DataCount"));  // takes the snapshot
  // Class doubles are added step by step, so each row sees the ones before it.
  static const struct {
    const char *define;
    bool marked;
    const char *expected_class;  // null: no wrapper
  } kCases[] = {
      {nullptr, false, nullptr},
      {"CFObjectQuor", true, "CFObjectQuor"},
      {"CFDictionaryQuor", false,
       nullptr},  // refused; the fallback is not tried
      {"CFDictionaryQuor", true, "CFDictionaryQuor"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "defined " << (c.define ? c.define : "nothing"));
    // Row 4 defines CFDictionaryQuor again, this time marked; row 3's unmarked class is refused
    // even though CFObjectQuor exists from row 2.
    if (c.define != nullptr) DefineWrapperClass(c.define, c.marked);
    DornObject wrapper = NodeCall(beta, "CFProperties as CFDictionaryQuor");
    if (c.expected_class == nullptr) {
      EXPECT_EQ(nullptr, wrapper);
      continue;
    }
    ASSERT_NE(nullptr, wrapper);
    EXPECT_STREQ(c.expected_class, RuntimeObjectClassName(wrapper));
    CFTypeRef snapshot = WrappedRef(wrapper);
    ASSERT_EQ(CFDictionaryGetTypeID(), CFGetTypeID(snapshot));
    EXPECT_EQ(2, CFDictionaryGetCount(static_cast<CFDictionaryRef>(snapshot)));
    EXPECT_EQ(2, CFGetRetainCount(snapshot));  // the node's and the wrapper's
    // ReleaseWrapper drops the wrapper's CF reference; the node keeps its own.
    ReleaseWrapper(wrapper);
  }
  RuntimeUnlockObject(beta);
}

TEST_P(NodeTest, ChildrenKeepRegistryPositionsAroundANilElement) {
  DornObject board = Board();
  // The failed instance leaves a nil in Beta's slot instead of shifting Gamma down, so registry
  // indexes and array indexes stay equal.
  dorn_test::HostFailNewInstance("IORegistryNodeQuor", 1);
  DornObject children = NodeCall(board, "Children as IORegistryNodeQuor()");
  EXPECT_EQ((std::vector<std::string>{"Alpha", "<nil>", "Gamma"}),
            NodeNames(children));
  EXPECT_EQ(3, NodeInt(board, "ChildCount"));
  // Child gives nil for the empty slot without raising.
  EXPECT_EQ("", RaisedBy([&] { EXPECT_EQ(nullptr, Child(board, 1)); }));
  DornObject gamma = Child(board, 2);
  EXPECT_EQ("Gamma", NodeText(gamma, "Name"));
  // Gamma carries its parent's plane name.
  EXPECT_EQ("IOService", PlaneOf(gamma));

  // Every call hands out the one array, with a reference for each caller.
  DornObject again = NodeCall(board, "Children as IORegistryNodeQuor()");
  EXPECT_EQ(children, again);
  // 3 counts the node's cached reference and one for each of the two calls.
  EXPECT_EQ(3, children->ref_count);  // the node's and two callers'
  for (DornObject o : {again, children, gamma, board}) RuntimeUnlockObject(o);
}

TEST_P(NodeTest, ChildRefusesIndexesOutsideTheChildren) {
  static const struct {
    int32_t index;
    const char *message;
  } kCases[] = {
      {3, "too big. Range is 0 to 2, but value is 3."},
      {100, "too big. Range is 0 to 2, but value is 100."},
      {-1, "too small. Range is 0 to 2, but value is -1."},
      {INT_MIN, "too small. Range is 0 to 2, but value is -2147483648."},
  };
  DornObject board = Board();
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index);
    EXPECT_EQ(std::string(
                  "OutOfBoundsException: Parameter index to method Child is ") +
                  c.message,
              RaisedBy([&] { Child(board, c.index); }));
  }
  RuntimeUnlockObject(board);
}

TEST_P(NodeTest, ChildReachesEveryChildThatChildCountCounts) {
  DornObject root =
      Call<DornObject>("IORegistryQuor.ServiceRoot as IORegistryNodeQuor");
  // Wide is the root's child 1.
  DornObject wide = Child(root, 1);
  ASSERT_EQ(12, NodeInt(wide, "ChildCount"));
  for (int32_t i = 0; i < 12; ++i) {
    DornObject child = Child(wide, i);
    EXPECT_EQ(WideChildName(i), NodeText(child, "Name"))
        << "index " << i;
    RuntimeUnlockObject(child);
  }
  for (DornObject o : {wide, root}) RuntimeUnlockObject(o);
}

TEST_P(NodeTest, NamesPathsAndCountsFollowTheNodesPlane) {
  DornObject service_beta = Service("IOPCIDevice");
  DornObject tree =
      Call<DornObject>("IORegistryQuor.DeviceRoot as IORegistryNodeQuor");
  DornObject tree_beta = Child(tree, 0);
  ASSERT_NE(nullptr, tree_beta);
  static const struct {
    bool in_tree;
    const char *property;
    const char *text;
  } kTexts[] = {
      {false, "Name", "Beta"},
      {false, "Path", "IOService:/Board/Beta"},
      {false, "IOClass", "IOPCIDevice"},
      {true, "Name", "beta-dt"},
      {true, "Path", "IODeviceTree:/beta-dt"},
      {true, "IOClass", "IOPCIDevice"},
  };
  for (const auto &c : kTexts) {
    SCOPED_TRACE(testing::Message()
                 << (c.in_tree ? "IODeviceTree " : "IOService ") << c.property);
    EXPECT_EQ(c.text,
              NodeText(c.in_tree ? tree_beta : service_beta, c.property));
  }
  EXPECT_EQ(3, NodeInt(service_beta, "Busy"));
  IOTestFailBusyState(kIOReturnNotReady);
  // A refused busy-state read gives 0 rather than raising.
  EXPECT_EQ(0, NodeInt(service_beta, "Busy")) << "the registry refused";
  IOTestClearFaults();
  EXPECT_EQ(3, NodeInt(service_beta, "Busy"));
  // The entry's own count and the one reference on the handle both nodes share.
  EXPECT_EQ(9, NodeInt(service_beta, "RetainCount"));
  EXPECT_EQ(0, NodeInt(service_beta, "ChildCount"));
  EXPECT_EQ(1, NodeInt(service_beta, "ParentCount"));
  DornObject parents =
      NodeCall(service_beta, "Parents as IORegistryNodeQuor()");
  EXPECT_EQ((std::vector<std::string>{"Board"}), NodeNames(parents));
  DornObject tree_parents =
      NodeCall(tree_beta, "Parents as IORegistryNodeQuor()");
  // The device-tree Beta's one parent is the device-tree root.
  EXPECT_EQ(1, RuntimeArrayUBound(tree_parents) + 1);
  // Only Beta is placed in the device tree, so its root has one child.
  EXPECT_EQ(1, NodeInt(tree, "ChildCount"));
  for (DornObject o : {tree_parents, parents, tree_beta, tree, service_beta}) {
    RuntimeUnlockObject(o);
  }
}

TEST_P(NodeTest, NodeWithoutEntryRaisesOrGivesNothing) {
  // Made straight by the host rather than through NewRegistryNode, so the node has no registry
  // entry.
  DornObject node = RuntimeNewInstanceByName("IORegistryNodeQuor");
  ASSERT_NE(nullptr, node);
  for (const char *property :
       {"Name", "Path", "IOClass", "RetainCount", "Busy"}) {
    SCOPED_TRACE(property);
    // Name, Path and IOClass are strings read through NodeText; RetainCount and Busy are integers.
    const bool text = std::string(property) == "Name" ||
                      std::string(property) == "Path" ||
                      std::string(property) == "IOClass";
    EXPECT_EQ("NilObjectException: Service is nil.", RaisedBy([&] {
                text ? (void)NodeText(node, property)
                     : (void)NodeInt(node, property);
              }));
  }
  EXPECT_EQ(nullptr, NodeCall(node, "Properties as Dictionary"));
  EXPECT_EQ(nullptr, NodeCall(node, "CFProperties as CFDictionaryQuor"));
  EXPECT_EQ(-1, NodeInt(node, "DataCount"));
  EXPECT_EQ(0, NodeInt(node, "ChildCount"));
  EXPECT_EQ(0, NodeInt(node, "ParentCount"));
  for (const char *method : {"Children as IORegistryNodeQuor()",
                             "Parents as IORegistryNodeQuor()"}) {
    // Without an entry, each call still returns an array, but with upper bound -1.
    DornObject array = NodeCall(node, method);
    ASSERT_NE(nullptr, array) << method;
    EXPECT_EQ(-1, RuntimeArrayUBound(array)) << method;
    RuntimeUnlockObject(array);
  }
  // With no children the range reads "0 to -1", so index 0 is too big.
  EXPECT_EQ(
      "OutOfBoundsException: Parameter index to method Child is too big. Range "
      "is 0 to -1, "
      "but value is 0.",
      RaisedBy([&] { Child(node, 0); }));
  RuntimeUnlockObject(node);
}

TEST_P(NodeTest, EmptyNameGivesNil) {
  // Replaces the registry that SetUp loaded.
  LoadRegistry(RegistryXml(ChildrenXml({EntryXml("IOService", "")})));
  DornObject root =
      Call<DornObject>("IORegistryQuor.ServiceRoot as IORegistryNodeQuor");
  DornObject unnamed = Child(root, 0);
  // An empty name comes back as nil, which Take prints as "<nil>".
  EXPECT_EQ("<nil>", NodeText(unnamed, "Name"));
  for (DornObject o : {unnamed, root}) RuntimeUnlockObject(o);
}

// 2011.04: old records and element stores; 2015.03: element stores; 2019.02:
// array procs.
INSTANTIATE_TEST_SUITE_P(HostVersions, NodeTest,
                         ::testing::Values(2011.04, 2015.03, 2019.02));

}  // namespace
}  // namespace brackwell_test
