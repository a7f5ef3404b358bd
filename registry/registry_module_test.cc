// IORegistryQuor through its members on a loaded Brackwell: roots per plane,
// MatchingServices with and without matches and nodes, plane-name references,
// and the performance statistics of the first accelerator that has them.
#include <IOKit/IOKitTestHelper.h>

#include <cstring>

#include "registry/host_test_fixture.h"
#include "registry/members.h"
#include "registry/registry_test_support.h"

namespace brackwell_test {
namespace {

// Signatures by which Call finds the members, written exactly as the library declares them; a
// mismatch fails the lookup rather than the behaviour under test.
const char kMatching[] =
    "IORegistryQuor.MatchingServices(servicename as string) as "
    "IORegistryNodeQuor()";
const char kStatistics[] = "IORegistryQuor.PerformanceStatistics as Dictionary";

// Only vramFreeBytes varies, so a case can tell which accelerator's statistics were returned. GPU
// Core Utilization is a nested IONumberBits/IONumberValue dictionary that the statistics test
// expects back as a single Int64 variant of 5.
std::string Statistics(int64_t free_bytes) {
  return DictXml(
      "PerformanceStatistics",
      IntegerXml("vramFreeBytes", free_bytes) +
          IntegerXml("vramUsedBytes", 1000) +
          DictXml("GPU Core Utilization", IntegerXml("IONumberBits", 64) +
                                              IntegerXml("IONumberValue", 5)));
}

// Three accelerators of two classes under one device; `extra` goes to each in
// turn.
std::string AcceleratorRegistry(const std::string &first,
                                const std::string &second,
                                const std::string &third = "") {
  // Root, then GFX0, then accel0 (nvAccelerator), accel1 (IntelAccelerator) and accel2
  // (nvAccelerator) in that order, so "nvAccelerator" matches two entries and "IOAccelerator"
  // matches all three.
  return RegistryXml(ChildrenXml(
      {EntryXml("IOPCIDevice", "GFX0",
                ChildrenXml({EntryXml("nvAccelerator", "accel0", first),
                             EntryXml("IntelAccelerator", "accel1", second),
                             EntryXml("nvAccelerator", "accel2", third)}))}));
}

// Matching has two forms: the DornString one lets a test pass nil, and the std::string one builds
// a host string for a single call.
class ModuleTest : public BrackwellTest {
 protected:
  DornObject Matching(DornString name) {
    return Call<DornObject>(kMatching, name);
  }
  DornObject Matching(const std::string &name) {
    // The HostText owns the host string until Matching returns, so the member reads a live string.
    HostText text(name);
    return Matching(text.get());
  }
};

TEST_F(ModuleTest, PresentIsTrue) {
  // Present never consults the registry, so no registry is loaded first.
  EXPECT_TRUE(Call<bool>("IORegistryQuor.Present as Boolean"));
}

// PowerRoot and ServiceRoot both use the IOService plane. Every root's path is its plane followed
// by ":/" and its class is IORegistryEntry.
TEST_F(ModuleTest, FixedRootsCarryTheirPlanes) {
  LoadRegistry(AcceleratorRegistry("", ""));
  static const struct {
    const char *member;
    const char *plane;
  } kCases[] = {
      {"ServiceRoot", "IOService"},   {"DeviceRoot", "IODeviceTree"},
      {"PowerRoot", "IOService"},     {"AudioRoot", "IOAudio"},
      {"FirewireRoot", "IOFireWire"}, {"USBRoot", "IOUSB"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.member);
    // The full signature is built from the member name, for example "IORegistryQuor.USBRoot as
    // IORegistryNodeQuor".
    DornObject root = Call<DornObject>(std::string("IORegistryQuor.") +
                                       c.member + " as IORegistryNodeQuor");
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(c.plane, PlaneOf(root));
    EXPECT_EQ(std::string(c.plane) + ":/", NodeText(root, "Path"));
    EXPECT_EQ("IORegistryEntry", NodeText(root, "IOClass"));
    RuntimeUnlockObject(root);
  }
}

// Root passes any plane text through. A known name gives the same plane and path as DeviceRoot; an
// unknown one still gives a node that carries the name.
TEST_F(ModuleTest, RootTakesAnyPlaneName) {
  LoadRegistry(AcceleratorRegistry("", ""));
  const std::string root_member =
      "IORegistryQuor.Root(plane as string) as IORegistryNodeQuor";
  DornObject device =
      Call<DornObject>("IORegistryQuor.DeviceRoot as IORegistryNodeQuor");
  HostText tree("IODeviceTree");
  DornObject named = Call<DornObject>(root_member, tree.get());
  EXPECT_EQ(PlaneOf(device), PlaneOf(named));
  EXPECT_EQ(NodeText(device, "Path"), NodeText(named, "Path"));

  HostText unknown("NoSuchPlane");
  DornObject odd = Call<DornObject>(root_member, unknown.get());
  ASSERT_NE(nullptr, odd);
  EXPECT_EQ("NoSuchPlane", PlaneOf(odd));
  EXPECT_EQ("<nil>",
            NodeText(odd, "Path"));  // the registry knows no such plane
  // The name of the unknown-plane node is still expected to read as "Root", although its path does
  // not.
  EXPECT_EQ("Root", NodeText(odd, "Name"));

  // A nil plane converts to nil, and the node is built without a plane name.
  DornObject planeless = Call<DornObject>(root_member, DornString{nullptr});
  ASSERT_NE(nullptr, planeless);
  EXPECT_EQ("<nil>", PlaneOf(planeless));
  for (DornObject o : {planeless, odd, named, device}) RuntimeUnlockObject(o);
}

// Each no-match input, whether unknown, empty or nil, must give an empty array (upper bound -1)
// and never nil.
TEST_F(ModuleTest, MatchingServicesWithoutAMatchGivesTheEmptyArray) {
  LoadRegistry(AcceleratorRegistry("", ""));
  static const char *const kNames[] = {"NoSuchClass", "", nullptr};
  for (const char *name : kNames) {
    SCOPED_TRACE(name ? name : "nil");
    DornObject array =
        name ? Matching(std::string(name)) : Matching(DornString{nullptr});
    ASSERT_NE(nullptr, array);
    EXPECT_EQ(-1, RuntimeArrayUBound(array));
    RuntimeUnlockObject(array);
  }
}

// Nodes come in registry order, and matching a base class also takes its subclasses.
TEST_F(ModuleTest, MatchingServicesFollowsRegistryOrderAndSubclasses) {
  LoadRegistry(AcceleratorRegistry("", ""));
  DornObject all = Matching("IOAccelerator");
  EXPECT_EQ((std::vector<std::string>{"accel0", "accel1", "accel2"}),
            NodeNames(all));
  DornObject nvidia = Matching("nvAccelerator");
  EXPECT_EQ((std::vector<std::string>{"accel0", "accel2"}), NodeNames(nvidia));
  for (DornObject o : {nvidia, all}) RuntimeUnlockObject(o);
}

// The second node fails to be created. NewRegistryNode then releases that entry and returns nil,
// and FillNodeArray still advances its index, so the array has upper bound 2 with a nil at slot 1.
TEST_F(ModuleTest, ServiceWithoutANodeLeavesANilElement) {
  LoadRegistry(AcceleratorRegistry("", ""));
  dorn_test::HostFailNewInstance("IORegistryNodeQuor", 1);
  DornObject array = Matching("IOAccelerator");
  ASSERT_EQ(2, RuntimeArrayUBound(array));
  EXPECT_EQ((std::vector<std::string>{"accel0", "<nil>", "accel2"}),
            NodeNames(array));
  // The nodes that were made share the call's IOService plane string.
  for (int32_t i : {0, 2}) {
    DornObject node = RuntimeArrayElement(array, i);
    EXPECT_EQ("IOService", PlaneOf(node)) << "element " << i;
    RuntimeUnlockObject(node);
  }
  RuntimeUnlockObject(array);
}

// With no insert proc, InsertArrayObject does nothing, and FillNodeArray's unlock drops each
// node's only reference.
TEST_F(ModuleTest, HostWithoutInsertProcGetsTheEmptyArray) {
  LoadRegistry(AcceleratorRegistry("", ""));
  dorn_test::HostWithhold("PluginObjectArrayInsertProc");
  dorn_test::HostWithhold("RuntimeArrayDirectGetInsertProc");
  DornObject array = Matching("IOAccelerator");
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(-1,
            RuntimeArrayUBound(array));  // and every node made is gone again
  RuntimeUnlockObject(array);
}

TEST_F(ModuleTest, PlaneNameLivesAsLongAsItsNodes) {
  LoadRegistry(AcceleratorRegistry("", ""));
  DornObject array = Matching("IOAccelerator");
  DornObject first = RuntimeArrayElement(array, 0);
  // Count trace: the call's string starts at 1, each of the three nodes locks it (4), and
  // plane.reset drops it to 3. The test's lock makes 4, and freeing the array's nodes leaves 1.
  DornString plane = PlaneString(first);
  RuntimeUnlockObject(first);
  ASSERT_NE(nullptr, plane);
  EXPECT_EQ(3, plane->ref_count);  // one per node; the call dropped its own
  RuntimeLockString(plane);
  RuntimeUnlockObject(array);
  EXPECT_EQ(1, plane->ref_count);  // only the test's
  RuntimeUnlockString(plane);

  DornObject root =
      Call<DornObject>("IORegistryQuor.USBRoot as IORegistryNodeQuor");
  // RootNode's scoped holder gives up the built string's reference after the node has locked it,
  // so the node's lock is the only one left.
  DornString usb = PlaneString(root);
  EXPECT_EQ(1, usb->ref_count);
  RuntimeUnlockObject(root);  // the leak check sees the string go with the node
}

// free_bytes is the vramFreeBytes expected from the winning accelerator; -1 expects nil.
TEST_F(ModuleTest, StatisticsComeFromTheFirstAcceleratorThatHasThem) {
  static const struct {
    const char *what;
    std::string registry;
    const char *unreadable;  // entry whose properties cannot be read, or null
    bool matching_fails;
    bool no_dictionary;  // the host makes no Dictionary
    int64_t free_bytes;  // -1: no statistics
  } kCases[] = {
      {"first lacks them",
       AcceleratorRegistry("", Statistics(22), Statistics(33)), nullptr, false,
       false, 22},
      {"all have them", AcceleratorRegistry(Statistics(11), Statistics(22)),
       nullptr, false, false, 11},
      {"none has them", AcceleratorRegistry("", ""), nullptr, false, false, -1},
      {"first's is not a dictionary",
       AcceleratorRegistry(StringXml("PerformanceStatistics", "busy"),
                           Statistics(22)),
       nullptr, false, false, 22},
      {"first unreadable", AcceleratorRegistry(Statistics(11), Statistics(22)),
       "accel0", false, false, 22},
      {"matching fails", AcceleratorRegistry(Statistics(11), ""), nullptr, true,
       false, -1},
      // The first with statistics decides: the second is not tried.
      {"no Dictionary for the first's",
       AcceleratorRegistry(Statistics(11), Statistics(22)), nullptr, false,
       true, -1},
  };
  // Each case loads a fresh registry and installs its faults just before the call. The IOKit
  // faults are cleared right after, so they do not carry into the next case.
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    LoadRegistry(c.registry);
    if (c.unreadable) {
      // accel0's properties cannot be read, so the loop goes on and accel1's statistics (22) win.
      IOTestFailCreateCFProperties(c.unreadable, kIOReturnNotReadable);
    }
    if (c.matching_fails) IOTestFailMatchingServices(kIOReturnNoMemory);
    // The first Dictionary creation fails. The loop breaks at the first accelerator with
    // statistics, so the result is nil even though accel1 has some.
    if (c.no_dictionary) dorn_test::HostFailNewInstance("Dictionary", 0);
    DornObject statistics = Call<DornObject>(kStatistics);
    IOTestClearFaults();
    if (c.free_bytes < 0) {
      EXPECT_EQ(nullptr, statistics);
      continue;
    }
    ASSERT_NE(nullptr, statistics);
    // The three keys written by Statistics, and no more.
    EXPECT_EQ(3, RuntimeDictionaryCount(statistics));
    EXPECT_EQ(c.free_bytes, RuntimeVariantInt64(
                                DictionaryValue(statistics, "vramFreeBytes")));
    EXPECT_EQ(1000, RuntimeVariantInt64(
                        DictionaryValue(statistics, "vramUsedBytes")));
    DornObject load = DictionaryValue(statistics, "GPU Core Utilization");
    EXPECT_EQ(kDornVariantInt64, RuntimeVariantType(load));
    EXPECT_EQ(5, RuntimeVariantInt64(load));
    RuntimeUnlockObject(statistics);
  }
}

// A dump as `ioreg -a -l` writes it, with no superclass chains, of a Mac whose
// only accelerator is an AMD one: matching and statistics find it as on the Mac.
TEST_F(ModuleTest, PlainDumpOfAnAmdMacGivesItsAcceleratorsStatistics) {
  // The dump's entries carry no superclass chains, yet the test expects matching by IOAccelerator
  // and IOFramebuffer to find the AMD entries.
  ASSERT_TRUE(IOTestLoadRegistryFile(BRACKWELL_TESTDATA_DIR
                                     "/imac_radeon_pro_580.plist"));
  const std::string accelerator =
      "AMDRadeonX4000_AMDEllesmereGraphicsAccelerator";
  DornObject accelerators = Matching("IOAccelerator");
  EXPECT_EQ((std::vector<std::string>{accelerator}), NodeNames(accelerators));
  DornObject framebuffers = Matching("IOFramebuffer");
  EXPECT_EQ((std::vector<std::string>{"AMDFramebufferVIB"}),
            NodeNames(framebuffers));
  for (DornObject o : {framebuffers, accelerators}) RuntimeUnlockObject(o);

  DornObject statistics = Call<DornObject>(kStatistics);
  ASSERT_NE(nullptr, statistics);
  EXPECT_EQ(4, RuntimeDictionaryCount(statistics));
  EXPECT_EQ(6442450944, RuntimeVariantInt64(
                            DictionaryValue(statistics, "vramFreeBytes")));
  EXPECT_EQ(17, RuntimeVariantInt64(
                    DictionaryValue(statistics, "Device Utilization %")));
  RuntimeUnlockObject(statistics);
}

// The texts of the host strings the library released, in order.
std::vector<std::string> g_released_strings;

// The text is read before the unlock, which may free the string.
void RecordingUnlockString(DornString s) {
  g_released_strings.push_back(s == nullptr ? "<nil>" : RuntimeStringText(s));
  RuntimeUnlockString(s);
}

// Resolver for the linked library: it swaps in the recording unlock and passes every other name to
// the host's own lookup.
void *RecordingStringReleases(const char *name) {
  if (strcmp(name, "DornUnlockString") == 0) {
    return reinterpret_cast<void *>(&RecordingUnlockString);
  }
  return RuntimeResolveHostFunction(name);
}

// GetMatchingServices releases its plane explicitly before the name adapter releases at scope end,
// so the recorded order must be IOService then NoSuchClass.
TEST_F(ModuleTest, MatchingServicesDropsItsPlaneBeforeTheNameItRead) {
  LoadRegistry(AcceleratorRegistry("", ""));
  // The library linked in; a class that matches nothing, so that it makes no node.
  ScopedLinkedLibrary library(&RecordingStringReleases);
  g_released_strings.clear();
  HostText name("NoSuchClass");
  // This is called directly rather than through Call, so the library's host functions come from
  // the recording resolver.
  DornObject array = GetMatchingServices(name.get());
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(-1, RuntimeArrayUBound(array));
  RuntimeUnlockObject(array);
  EXPECT_EQ((std::vector<std::string>{"IOService", "NoSuchClass"}), g_released_strings);
}

// getPerformanceStatistics runs FillDictionary on every call and keeps nothing, so two calls
// return distinct objects with the same figures.
TEST_F(ModuleTest, EveryStatisticsCallMakesANewDictionary) {
  LoadRegistry(AcceleratorRegistry(Statistics(11), ""));
  DornObject first = Call<DornObject>(kStatistics);
  DornObject second = Call<DornObject>(kStatistics);
  ASSERT_NE(nullptr, first);
  EXPECT_NE(first, second);
  EXPECT_EQ(11, RuntimeVariantInt64(DictionaryValue(second, "vramFreeBytes")));
  for (DornObject o : {second, first}) RuntimeUnlockObject(o);
}

}  // namespace
}  // namespace brackwell_test
