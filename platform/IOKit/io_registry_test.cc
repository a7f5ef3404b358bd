// Tests of the registry calls: matching, planes and paths, iterators, handles,
// property copies and fault injection, on a small registry given as text.
#include <string.h>

#include <string>
#include <vector>

#include "iokit_test_support.h"

namespace iokit_test {
namespace {

using Names = std::vector<std::string>;

// Root
// +- A@1 (FooDevice; also in IODeviceTree as a-dt@10, busy 3, retain 7)
// |  +- B (nvAccelerator)
// |  +- C (IOAccelerator; also in IODeviceTree under a-dt)
// |     +- D (MyAccel, declared a subclass of IOAccelerator)
// +- E@2 (IntelAccelerator)
// +- F (Plain, declared a direct subclass of OSObject: not a service)
std::string TestRegistry() {
  // MyAccel is not a class the registry knows, so D declares IOAccelerator as its superclass
  // through IOObjectSuperclasses; ClassesAndConformance expects D to conform along that chain up
  // to OSObject.
  std::string d = EntryXml(
      "MyAccel", "D",
      "<key>IOObjectSuperclasses</key><array><string>IOAccelerator</string>"
      "</array>");
  // C's IOService parent comes from being nested under A, while its IODeviceTree parent is named
  // by path. That path uses A's device-tree name and location (a-dt@10), not A's own name, so it
  // only resolves once A is linked in IODeviceTree.
  std::string c = EntryXml(
      "IOAccelerator", "C",
      "<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key><dict>"
      "<key>IORegistryEntryParents</key><array>"
      "<string>IODeviceTree:/a-dt@10</string></array></dict></dict>" +
          ChildrenXml({d}));
  // B carries a string, a nested dictionary and an array; PropertyCopiesAreIndependent expects
  // exactly these three keys in B's property copy, changes Label, removes List, and tries to
  // change Stats.
  std::string b = EntryXml(
      "nvAccelerator", "B",
      "<key>Label</key><string>gpu</string>"
      "<key>Stats</key><dict><key>Load</key><integer>5</integer></dict>"
      "<key>List</key><array><integer>1</integer></array>");
  // A's location 1 is its own, used in IOService paths. Its busy state 3 and retain count 7 are
  // read from the file. In IODeviceTree it has its own name a-dt and location 10, and its parent
  // path "IODeviceTree:/" puts it directly under the root there.
  std::string a = EntryXml(
      "FooDevice", "A",
      "<key>IORegistryEntryLocation</key><string>1</string>"
      "<key>IOServiceBusyState</key><integer>3</integer>"
      "<key>IOObjectRetainCount</key><integer>7</integer>"
      "<key>IORegistryEntryPlanes</key><dict><key>IODeviceTree</key><dict>"
      "<key>IORegistryEntryName</key><string>a-dt</string>"
      "<key>IORegistryEntryLocation</key><string>10</string>"
      "<key>IORegistryEntryParents</key><array><string>IODeviceTree:/</string>"
      "</array></dict></dict>" +
          ChildrenXml({b, c}));
  // E has a location but no other plane, so it exists only in IOService.
  std::string e = EntryXml("IntelAccelerator", "E",
                           "<key>IORegistryEntryLocation</key>"
                           "<string>2</string>");
  // F declares OSObject as its direct superclass, so its chain never passes through IOService. It
  // is linked under the root, yet no match for IOService or IORegistryEntry returns it.
  std::string f =
      EntryXml("Plain", "F",
               "<key>IOObjectSuperclasses</key><array><string>OSObject</string>"
               "</array>");
  // The root is an IORegistryEntry named Root with no location. A, E and F are its IOService
  // children in that order, which fixes the depth-first order that the match and iterator tests
  // expect.
  return Plist(
      "<key>IOObjectClass</key><string>IORegistryEntry</string>"
      "<key>IORegistryEntryName</key><string>Root</string>" +
      ChildrenXml({a, e, f}));
}

class RegistryTest : public IOKitTest {
 protected:
  // Every test in this fixture starts from this registry, loaded afresh.
  void SetUp() override {
    IOKitTest::SetUp();
    // A failed load ends the test here, since every lookup below depends on it.
    ASSERT_TRUE(IOTestLoadRegistryXML(TestRegistry().c_str()));
  }
  // The entry at a path, as a reference the test releases.
  io_registry_entry_t At(const char* path) {
    // A zero handle marks the test as failed but is still returned, so the caller goes on with
    // handle 0 and its later calls report errors for it.
    io_registry_entry_t entry =
        IORegistryEntryFromPath(kIOMasterPortDefault, path);
    EXPECT_NE(0u, entry) << path;
    return entry;
  }
};

TEST_F(RegistryTest, MatchingFindsClassAndSubclassesInRegistryOrder) {
  // Expected names are in depth-first pre-order of the IOService plane, the order MatchClass
  // keeps. The root conforms to IORegistryEntry but is never returned. An unknown or empty class
  // name matches nothing rather than failing.
  static const struct {
    const char* class_name;
    Names expected;
  } kCases[] = {
      {"IOAccelerator", {"B", "C", "D", "E"}},
      {"IOService", {"A", "B", "C", "D", "E"}},
      {"MyAccel", {"D"}},
      {"nvAccelerator", {"B"}},
      {"Plain", {}},                                   // not a service
      {"IORegistryEntry", {"A", "B", "C", "D", "E"}},  // never the root
      {"NoSuchClass", {}},
      {"", {}},
  };
  // The second time each class comes from the registry's index by class.
  for (int pass = 1; pass <= 2; ++pass) {
    // The first pass builds each class's list, and the second must return the same names from the
    // cached index, so a stale or reordered cache shows up here.
    for (const auto& c : kCases) {
      EXPECT_EQ(c.expected, MatchNames(c.class_name))
          << c.class_name << ", pass " << pass;
    }
  }
}

TEST_F(RegistryTest, MatchingWithoutProviderClassMatchesServices) {
  // An empty matching dictionary names no provider class, so every service comes back. F, which is
  // not a service, and the root are left out.
  CFMutableDictionaryRef matching = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
      &kCFTypeDictionaryValueCallBacks);
  io_iterator_t iterator = 0;
  ASSERT_EQ(kIOReturnSuccess, IOServiceGetMatchingServices(
                                  kIOMasterPortDefault, matching, &iterator));
  EXPECT_EQ((Names{"A", "B", "C", "D", "E"}), DrainNames(iterator));
}

TEST_F(RegistryTest, MatchingConsumesTheDictionaryInEveryCase) {
  // The fixture's CF count shows that each dictionary was released.
  io_iterator_t iterator = 7;
  // A valid dictionary with a null output pointer is refused, and the dictionary must still be
  // released.
  EXPECT_EQ(kIOReturnBadArgument,
            IOServiceGetMatchingServices(
                kIOMasterPortDefault, IOServiceMatching("IOService"), nullptr));
  EXPECT_EQ(
      kIOReturnBadArgument,
      IOServiceGetMatchingServices(kIOMasterPortDefault, nullptr, &iterator));
  EXPECT_EQ(0u, iterator);

  // A CFString passed where a dictionary is expected must be refused by its type, not read as a
  // dictionary, and it is still consumed.
  CFStringRef not_a_dictionary = CFStringCreateWithCString(
      kCFAllocatorDefault, "IOService", kCFStringEncodingUTF8);
  EXPECT_EQ(
      kIOReturnBadArgument,
      IOServiceGetMatchingServices(
          kIOMasterPortDefault,
          reinterpret_cast<CFDictionaryRef>(not_a_dictionary), &iterator));

  // The provider class is replaced by a number instead of a class name, which is a bad argument.
  CFMutableDictionaryRef bad_class = IOServiceMatching("IOService");
  int32_t number = 1;
  CFNumberRef one =
      CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &number);
  CFDictionarySetValue(bad_class, CFSTR(kIOProviderClassKey), one);
  // The dictionary holds its own reference to the number, so releasing it here leaves bad_class as
  // its only owner.
  CFRelease(one);
  EXPECT_EQ(
      kIOReturnBadArgument,
      IOServiceGetMatchingServices(kIOMasterPortDefault, bad_class, &iterator));

  // The injected failure makes the next matching call report kIOReturnNoMemory. The check on
  // IOServiceGetMatchingService below shows that the single-service lookup then also returns 0,
  // even for a class that has matches.
  IOTestFailMatchingServices(kIOReturnNoMemory);
  EXPECT_EQ(kIOReturnNoMemory, IOServiceGetMatchingServices(
                                   kIOMasterPortDefault,
                                   IOServiceMatching("IOService"), &iterator));
  EXPECT_EQ(0u, iterator);
  EXPECT_EQ(0u, IOServiceGetMatchingService(kIOMasterPortDefault,
                                            IOServiceMatching("IOService")));
}

TEST_F(RegistryTest, FirstMatchingService) {
  // B is the first IOAccelerator service in pre-order, because B comes before C, D and E.
  io_service_t service = IOServiceGetMatchingService(
      kIOMasterPortDefault, IOServiceMatching("IOAccelerator"));
  io_name_t name = "";
  EXPECT_EQ(kIOReturnSuccess, IORegistryEntryGetName(service, name));
  EXPECT_STREQ("B", name);
  IOObjectRelease(service);
  // A class with no matches gives handle 0, not an error code.
  EXPECT_EQ(0u, IOServiceGetMatchingService(kIOMasterPortDefault,
                                            IOServiceMatching("Nothing")));
}

// A lookup path may leave out a location ("IOService:/A/C/D"), but the path that comes back always
// shows it (A@1). C has no device-tree name or location of its own, so in IODeviceTree it appears
// as plain C under A's device-tree name a-dt@10.
TEST_F(RegistryTest, PathsInPlanes) {
  static const struct {
    const char* entry;
    const char* plane;
    const char* expected;
  } kCases[] = {
      {"IOService:/", "IOService", "IOService:/"},
      {"IOService:/", "IODeviceTree", "IODeviceTree:/"},
      {"IOService:/A@1", "IOService", "IOService:/A@1"},
      {"IOService:/A/C/D", "IOService", "IOService:/A@1/C/D"},
      {"IOService:/E@2", "IOService", "IOService:/E@2"},
      {"IOService:/A@1/C", "IODeviceTree", "IODeviceTree:/a-dt@10/C"},
      {"IODeviceTree:/a-dt@10", "IOService", "IOService:/A@1"},
      // Not in the plane, an unknown plane, no plane at all.
      {"IOService:/A@1/B", "IODeviceTree", "error -536870206"},
      {"IOService:/A@1", "NoSuchPlane", "error -536870206"},
      {"IOService:/A@1", "", "error -536870206"},
  };
  for (const auto& c : kCases) {
    io_registry_entry_t entry = At(c.entry);
    EXPECT_EQ(c.expected, PathOf(entry, c.plane))
        << c.entry << " in " << c.plane;
    IOObjectRelease(entry);
  }
}

TEST_F(RegistryTest, FromPathRefusesWhatNamesNoEntry) {
  // A@9 has the wrong location for A, Z names no child, NoPlane is unknown, "IOService" has no
  // ":/", A is called a-dt in IODeviceTree, and X is not a child of B.
  static const char* const kPaths[] = {
      "IOService:/A@9", "IOService:/Z",    "NoPlane:/A",
      "IOService",      "IODeviceTree:/A", "IOService:/A@1/B/X",
  };
  for (const char* path : kPaths) {
    EXPECT_EQ(0u, IORegistryEntryFromPath(kIOMasterPortDefault, path)) << path;
  }
}

TEST_F(RegistryTest, NamesAndLocationsPerPlane) {
  // Unlike paths, names and locations fall back to the entry's own for an unknown or empty plane,
  // and still succeed. An entry with no location, in the plane or of its own, gives
  // kIOReturnNotFound, as the root and C in IODeviceTree do.
  static const struct {
    const char* entry;
    const char* plane;
    const char* name;
    const char* location;  // nullptr: kIOReturnNotFound
  } kCases[] = {
      {"IOService:/A@1", "IOService", "A", "1"},
      {"IOService:/A@1", "IODeviceTree", "a-dt", "10"},
      {"IOService:/A@1", "", "A", "1"},
      {"IOService:/A@1", "NoSuchPlane", "A", "1"},
      {"IOService:/A@1/C", "IODeviceTree", "C", nullptr},
      {"IOService:/", "IOService", "Root", nullptr},
  };
  for (const auto& c : kCases) {
    io_registry_entry_t entry = At(c.entry);
    io_name_t name = "", location = "";
    EXPECT_EQ(kIOReturnSuccess,
              IORegistryEntryGetNameInPlane(entry, c.plane, name));
    EXPECT_STREQ(c.name, name) << c.entry << " in " << c.plane;
    kern_return_t result =
        IORegistryEntryGetLocationInPlane(entry, c.plane, location);
    if (c.location) {
      EXPECT_EQ(kIOReturnSuccess, result) << c.entry << " in " << c.plane;
      EXPECT_STREQ(c.location, location) << c.entry << " in " << c.plane;
    } else {
      EXPECT_EQ(kIOReturnNotFound, result) << c.entry << " in " << c.plane;
    }
    IOObjectRelease(entry);
  }
}

// Conformance follows D's declared chain, so a sibling class such as nvAccelerator and an unknown
// class both fail. The root's class IORegistryEntry sits above IOService in the chain, so the root
// is not a service.
TEST_F(RegistryTest, ClassesAndConformance) {
  io_registry_entry_t d = At("IOService:/A/C/D");
  io_name_t class_name = "";
  EXPECT_EQ(kIOReturnSuccess, IOObjectGetClass(d, class_name));
  EXPECT_STREQ("MyAccel", class_name);
  for (const char* ancestor : {"MyAccel", "IOAccelerator", "IOService",
                               "IORegistryEntry", "OSObject"}) {
    EXPECT_TRUE(IOObjectConformsTo(d, ancestor)) << ancestor;
  }
  EXPECT_FALSE(IOObjectConformsTo(d, "nvAccelerator"));
  EXPECT_FALSE(IOObjectConformsTo(d, "NoSuchClass"));
  IOObjectRelease(d);

  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  EXPECT_EQ(kIOReturnSuccess, IOObjectGetClass(root, class_name));
  EXPECT_STREQ("IORegistryEntry", class_name);
  EXPECT_FALSE(IOObjectConformsTo(root, "IOService"));
  IOObjectRelease(root);
}

// An entry named after its class, with an "IOMatchCategory" and declared
// superclasses when given, as in a plain dump.
std::string PlainEntry(const std::string& class_name,
                       const std::string& category = "",
                       const std::vector<std::string>& superclasses = {}) {
  // Each entry is named after its class so that the test can find it as "IOService:/" plus the
  // class name. With duplicate names, as AcmeMixed has, the path finds the first such child in
  // registry order.
  std::string extra;
  if (!category.empty()) {
    extra += "<key>IOMatchCategory</key><string>" + category + "</string>";
  }
  if (!superclasses.empty()) {
    extra += "<key>IOObjectSuperclasses</key><array>";
    for (const std::string& name : superclasses) {
      extra += "<string>" + name + "</string>";
    }
    extra += "</array>";
  }
  return EntryXml(class_name, class_name, extra);
}

using ClassRulesTest = IOKitTest;

TEST_F(ClassRulesTest, UndeclaredClassesByTableFamilyAndMatchCategory) {
  // All entries hang directly under an unnamed root. AcmeMixed appears twice with different
  // categories. AcmeBase and AcmeChild point at each other, one by category and one by
  // declaration. AcmeOuter's category names AcmeGPU, which is itself placed only by a category.
  // Most entries declare no superclasses, so their place comes from the rules under test.
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist(ChildrenXml({
                PlainEntry("AMDRadeonX5000_AMDVega12GraphicsAccelerator"),
                PlainEntry("NVDA"),
                PlainEntry("AppleIntelFramebuffer"),
                PlainEntry("AMDRadeonX6000_AMDNavi31GraphicsAccelerator"),
                PlainEntry("AcmeGraphicsAccelerator", "IOFramebuffer"),
                PlainEntry("nvFutureAccelerator"),
                PlainEntry("AMDRadeonX4000_AMDAccelDevice"),
                PlainEntry("AcmeGPU", "IOAccelerator"),
                PlainEntry("AcmeDisplayEngine", "IOFramebuffer"),
                PlainEntry("AcmeDriver", "IODefaultMatchCategory"),
                PlainEntry("AcmeMixed", "IOAccelerator"),
                PlainEntry("AcmeMixed", "IOFramebuffer"),
                PlainEntry("AMDFramebufferVIB", "IOAccelerator"),
                PlainEntry("AcmeDeclared", "IOAccelerator", {"IOFramebuffer"}),
                PlainEntry("AcmeIterator", "OSIterator"),
                PlainEntry("AcmeBase", "AcmeChild"),
                PlainEntry("AcmeChild", "", {"AcmeBase"}),
                PlainEntry("AcmeOuter", "AcmeGPU"),
                PlainEntry("AMDRadeonX3000_AMDFutureGraphicsAccelerator"),
                PlainEntry("AMDRadeonX4000_AMDFutureGraphicsAccelerator"),
                PlainEntry("AMDRadeonX5000_AMDFutureGraphicsAccelerator"),
            }))
          .c_str()));
  // For each entry, every class in conforms must hold and every class in not_conforms must fail.
  static const struct {
    const char* entry;
    std::vector<const char*> conforms;
    std::vector<const char*> not_conforms;
  } kCases[] = {
      // The table: accelerators and framebuffers of the Macs' GPUs.
      {"AMDRadeonX5000_AMDVega12GraphicsAccelerator",
       {"AMDRadeonX5000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2",
        "IOAccelerator", "IOService"},
       {"IOFramebuffer"}},
      {"NVDA", {"IONDRVFramebuffer", "IOFramebuffer"}, {"IOAccelerator"}},
      {"AppleIntelFramebuffer", {"IOFramebuffer"}, {"IONDRVFramebuffer"}},
      // Families by name; a family outranks the match category.
      {"AMDRadeonX6000_AMDNavi31GraphicsAccelerator",
       {"AMDRadeonX6000_AMDGraphicsAccelerator", "IOAccelerator"},
       {}},
      {"AcmeGraphicsAccelerator",
       {"IOGraphicsAccelerator2", "IOAccelerator"},
       {"IOFramebuffer"}},
      {"nvFutureAccelerator",
       {"nvAcceleratorParent", "IOAccelerator"},
       {"nvAccelerator"}},
      {"AMDRadeonX4000_AMDAccelDevice", {"IOService"}, {"IOAccelerator"}},
      {"AMDRadeonX3000_AMDFutureGraphicsAccelerator",
       {"AMDRadeonX3000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2"},
       {"AMDRadeonX4000_AMDGraphicsAccelerator"}},
      {"AMDRadeonX4000_AMDFutureGraphicsAccelerator",
       {"AMDRadeonX4000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2"},
       {"AMDRadeonX5000_AMDGraphicsAccelerator"}},
      {"AMDRadeonX5000_AMDFutureGraphicsAccelerator",
       {"AMDRadeonX5000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2"},
       {"AMDRadeonX4000_AMDGraphicsAccelerator"}},
      // A match category that names a table class.
      {"AcmeGPU", {"IOAccelerator", "IOService"}, {"IOGraphicsAccelerator2"}},
      {"AcmeDisplayEngine", {"IOFramebuffer", "IOGraphicsDevice"}, {}},
      // Categories that place nothing: no such class, entries that disagree,
      // a class that is not a service, a class placed only by its own
      // category, and one whose chain leads back to the class.
      {"AcmeDriver", {"IOService"}, {"IODefaultMatchCategory"}},
      {"AcmeMixed", {"IOService"}, {"IOAccelerator", "IOFramebuffer"}},
      {"AcmeIterator", {"IOService"}, {"OSIterator"}},
      {"AcmeOuter", {"IOService"}, {"AcmeGPU", "IOAccelerator"}},
      {"AcmeBase", {"IOService"}, {"AcmeChild"}},
      {"AcmeChild", {"AcmeBase", "IOService"}, {}},
      // The table and a declaration outrank a category.
      {"AMDFramebufferVIB", {"AMDFramebuffer"}, {"IOAccelerator"}},
      {"AcmeDeclared", {"IOFramebuffer"}, {"IOAccelerator"}},
  };
  for (const auto& c : kCases) {
    std::string path = std::string("IOService:/") + c.entry;
    io_registry_entry_t entry =
        IORegistryEntryFromPath(kIOMasterPortDefault, path.c_str());
    // This is an ASSERT, so a missing entry stops the test instead of running the conformance
    // checks on handle 0.
    ASSERT_NE(0u, entry) << path;
    for (const char* ancestor : c.conforms) {
      EXPECT_TRUE(IOObjectConformsTo(entry, ancestor))
          << c.entry << " is a " << ancestor;
    }
    for (const char* other : c.not_conforms) {
      EXPECT_FALSE(IOObjectConformsTo(entry, other))
          << c.entry << " is no " << other;
    }
    IOObjectRelease(entry);
  }
  // Exactly the entries placed under IOAccelerator, in load order. Entries placed elsewhere by the
  // table or a declaration, the AccelDevice entry, and the entries whose categories were refused
  // are all absent.
  EXPECT_EQ((Names{"AMDRadeonX5000_AMDVega12GraphicsAccelerator",
                   "AMDRadeonX6000_AMDNavi31GraphicsAccelerator",
                   "AcmeGraphicsAccelerator", "nvFutureAccelerator", "AcmeGPU",
                   "AMDRadeonX3000_AMDFutureGraphicsAccelerator",
                   "AMDRadeonX4000_AMDFutureGraphicsAccelerator",
                   "AMDRadeonX5000_AMDFutureGraphicsAccelerator"}),
            MatchNames("IOAccelerator"));
}

// A category that names IOAccelerator places the class even when no other entry's chain mentions
// IOAccelerator, so the class comes from the class table, not from other entries.
TEST_F(ClassRulesTest, MatchCategoryFindsATableClassNoOtherEntryUses) {
  // No other entry's chain names IOAccelerator.
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist(ChildrenXml({PlainEntry("AcmeGPU", "IOAccelerator")})).c_str()));
  EXPECT_EQ((Names{"AcmeGPU"}), MatchNames("IOAccelerator"));
}

TEST_F(RegistryTest, ChildAndParentIteratorsWithReset) {
  // In IODeviceTree the root has only A, and A has only C. B is not linked there, so its iterator
  // is empty but still succeeds. The root has no IOService parent, and C's IODeviceTree parent is
  // A.
  static const struct {
    const char* entry;
    const char* plane;
    bool children;
    Names expected;
  } kCases[] = {
      {"IOService:/", "IOService", true, {"A", "E", "F"}},
      {"IOService:/A@1", "IOService", true, {"B", "C"}},
      {"IOService:/", "IODeviceTree", true, {"A"}},
      {"IOService:/A@1", "IODeviceTree", true, {"C"}},
      {"IOService:/A@1/B", "IODeviceTree", true, {}},  // not in that plane
      {"IOService:/A/C/D", "IOService", false, {"C"}},
      {"IOService:/A@1/C", "IODeviceTree", false, {"A"}},
      {"IOService:/", "IOService", false, {}},
  };
  for (const auto& c : kCases) {
    io_registry_entry_t entry = At(c.entry);
    io_iterator_t iterator = 0;
    kern_return_t result =
        c.children
            ? IORegistryEntryGetChildIterator(entry, c.plane, &iterator)
            : IORegistryEntryGetParentIterator(entry, c.plane, &iterator);
    ASSERT_EQ(kIOReturnSuccess, result) << c.entry << " in " << c.plane;
    // Walk once, reset, and the whole walk comes again.
    for (const std::string& expected : c.expected) {
      // This first walk is done by hand, so that the iterator is left exhausted before the reset.
      io_object_t object = IOIteratorNext(iterator);
      io_name_t name = "";
      IORegistryEntryGetName(object, name);
      EXPECT_EQ(expected, name) << c.entry << " in " << c.plane;
      IOObjectRelease(object);
    }
    // Past the last entry, IOIteratorNext returns 0 rather than wrapping around.
    EXPECT_EQ(0u, IOIteratorNext(iterator));
    // A reset must restart from the first entry and give the same whole sequence again.
    IOIteratorReset(iterator);
    EXPECT_EQ(c.expected, DrainNames(iterator)) << c.entry << " in " << c.plane;
    IOObjectRelease(entry);
  }
}

TEST_F(RegistryTest, UnknownPlaneGivesNoIterator) {
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  // An unknown or empty plane is a bad argument for both iterators, and the output is set to 0.
  // This differs from a known plane the entry is not in, which gives an empty iterator.
  for (const char* plane : {"NoSuchPlane", ""}) {
    io_iterator_t iterator = 5;
    EXPECT_EQ(kIOReturnBadArgument,
              IORegistryEntryGetChildIterator(root, plane, &iterator))
        << plane;
    EXPECT_EQ(0u, iterator);
    EXPECT_EQ(kIOReturnBadArgument,
              IORegistryEntryGetParentIterator(root, plane, &iterator));
  }
  // The root has no parent, so asking for one gives kIOReturnNoDevice. Its first IOService child
  // is A.
  io_registry_entry_t parent = 0;
  EXPECT_EQ(kIOReturnNoDevice,
            IORegistryEntryGetParentEntry(root, "IOService", &parent));
  io_registry_entry_t child = 0;
  EXPECT_EQ(kIOReturnSuccess,
            IORegistryEntryGetChildEntry(root, "IOService", &child));
  io_name_t name = "";
  IORegistryEntryGetName(child, name);
  EXPECT_STREQ("A", name);
  IOObjectRelease(child);
  IOObjectRelease(root);
}

TEST_F(RegistryTest, OneNamePerEntryWithItsOwnCount) {
  // Looking up the root twice returns the same handle value and adds one live handle, not two. The
  // user retain count counts both lookups plus the explicit retain, and three releases bring the
  // live count back to where it started.
  int start = IOTestLiveHandleCount();
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  io_registry_entry_t again = IORegistryGetRootEntry(kIOMasterPortDefault);
  EXPECT_EQ(root, again);
  EXPECT_TRUE(IOObjectIsEqualTo(root, again));
  EXPECT_EQ(start + 1, IOTestLiveHandleCount());
  EXPECT_EQ(2u, IOObjectGetUserRetainCount(root));
  EXPECT_EQ(KERN_SUCCESS, IOObjectRetain(root));
  EXPECT_EQ(3u, IOObjectGetUserRetainCount(root));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KERN_SUCCESS, IOObjectRelease(root));
  EXPECT_EQ(start, IOTestLiveHandleCount());

  io_registry_entry_t a = At("IOService:/A@1");
  EXPECT_EQ(8u, IOObjectGetRetainCount(a));  // 7 from the file, 1 held here
  uint32_t busy = 0;
  // The busy state is the value 3 read from A in the file.
  EXPECT_EQ(kIOReturnSuccess, IOServiceGetBusyState(a, &busy));
  EXPECT_EQ(3u, busy);
  IOObjectRelease(a);
}

TEST_F(RegistryTest, DeadUnknownAndWrongHandlesGiveErrors) {
  // The root handle is released at once, so this value becomes a dead handle; 0 and 0x7777 are
  // used as handles that name nothing.
  io_registry_entry_t dead = IORegistryGetRootEntry(kIOMasterPortDefault);
  IOObjectRelease(dead);
  io_iterator_t iterator = 0;
  ASSERT_EQ(kIOReturnSuccess, IOServiceGetMatchingServices(
                                  kIOMasterPortDefault,
                                  IOServiceMatching("IOService"), &iterator));
  io_name_t name = "";
  io_string_t path = "";
  uint32_t busy = 0;
  CFMutableDictionaryRef properties = nullptr;
  io_iterator_t children = 0;
  // Every call on such a handle returns MACH_SEND_INVALID_DEST. The calls that return values give
  // null or 0, the properties output is cleared, and IOIteratorReset returns nothing to check.
  for (io_object_t handle : {dead, io_object_t{0}, io_object_t{0x7777}}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(MACH_SEND_INVALID_DEST, IORegistryEntryGetName(handle, name));
    EXPECT_EQ(MACH_SEND_INVALID_DEST,
              IORegistryEntryGetPath(handle, "IOService", path));
    EXPECT_EQ(MACH_SEND_INVALID_DEST, IOObjectGetClass(handle, name));
    EXPECT_EQ(MACH_SEND_INVALID_DEST, IOServiceGetBusyState(handle, &busy));
    EXPECT_EQ(MACH_SEND_INVALID_DEST,
              IORegistryEntryCreateCFProperties(handle, &properties,
                                                kCFAllocatorDefault, 0));
    EXPECT_EQ(nullptr, properties);
    EXPECT_EQ(MACH_SEND_INVALID_DEST,
              IORegistryEntryGetChildIterator(handle, "IOService", &children));
    EXPECT_EQ(nullptr, IORegistryEntryCreateCFProperty(handle, CFSTR("Label"),
                                                       kCFAllocatorDefault, 0));
    EXPECT_EQ(0u, IOIteratorNext(handle));
    EXPECT_FALSE(IOIteratorIsValid(handle));
    EXPECT_FALSE(IOObjectConformsTo(handle, "OSObject"));
    EXPECT_EQ(0u, IOObjectGetRetainCount(handle));
    IOIteratorReset(handle);
  }
  // Releasing a dead handle or retaining an unknown one gives KERN_INVALID_NAME, but handle 0
  // gives KERN_INVALID_ARGUMENT instead.
  EXPECT_EQ(KERN_INVALID_NAME, IOObjectRelease(dead));
  EXPECT_EQ(KERN_INVALID_NAME, IOObjectRetain(0x7777));
  EXPECT_EQ(KERN_INVALID_ARGUMENT, IOObjectRelease(0));

  // An iterator is not an entry, and an entry is not an iterator.
  EXPECT_EQ(kIOReturnBadArgument, IORegistryEntryGetName(iterator, name));
  EXPECT_EQ(kIOReturnSuccess, IOObjectGetClass(iterator, name));
  EXPECT_STREQ("IOUserIterator", name);
  EXPECT_TRUE(IOObjectConformsTo(iterator, "OSIterator"));
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  // The root used as an iterator yields nothing. Its busy state is refused because it is not a
  // service, and a null name buffer is a bad argument.
  EXPECT_EQ(0u, IOIteratorNext(root));
  EXPECT_EQ(kIOReturnBadArgument, IOServiceGetBusyState(root, &busy));
  EXPECT_EQ(kIOReturnBadArgument, IORegistryEntryGetName(root, nullptr));
  IOObjectRelease(root);
  IOObjectRelease(iterator);
}

TEST_F(RegistryTest, PropertyCopiesAreIndependent) {
  io_registry_entry_t b = At("IOService:/A@1/B");
  CFMutableDictionaryRef first = nullptr, second = nullptr;
  ASSERT_EQ(kIOReturnSuccess, IORegistryEntryCreateCFProperties(
                                  b, &first, kCFAllocatorDefault, 0));
  ASSERT_EQ(kIOReturnSuccess, IORegistryEntryCreateCFProperties(
                                  b, &second, kCFAllocatorDefault, 0));
  // Each call builds a new top-level dictionary holding only B's three properties.
  EXPECT_NE(first, second);
  EXPECT_EQ(3, CFDictionaryGetCount(first));
  EXPECT_EQ("gpu", Text(CFDictionaryGetValue(first, CFSTR("Label"))));
  // Nested values are immutable, so the copies share them: a change to one
  // is refused and shows nowhere.
  CFMutableDictionaryRef stats = static_cast<CFMutableDictionaryRef>(
      const_cast<void*>(CFDictionaryGetValue(first, CFSTR("Stats"))));
  EXPECT_EQ(CFDictionaryGetValue(second, CFSTR("Stats")), stats);
  CFDictionaryRemoveValue(stats, CFSTR("Load"));
  EXPECT_TRUE(CFDictionaryContainsKey(stats, CFSTR("Load")));
  // The top level is each caller's own.
  CFDictionaryRemoveValue(first, CFSTR("Label"));
  EXPECT_TRUE(CFDictionaryContainsKey(second, CFSTR("Label")));

  // Later registry changes do not reach earlier copies.
  CFStringRef changed = CFStringCreateWithCString(
      kCFAllocatorDefault, "changed", kCFStringEncodingUTF8);
  // IOTestSetProperty and IOTestRemoveProperty change the registry itself, and removing a property
  // from a path that names no entry gives kIOReturnNotFound.
  EXPECT_EQ(kIOReturnSuccess,
            IOTestSetProperty("IOService:/A@1/B", "Label", changed));
  CFRelease(changed);
  EXPECT_EQ(kIOReturnSuccess, IOTestRemoveProperty("IOService:/A@1/B", "List"));
  EXPECT_EQ(kIOReturnNotFound, IOTestRemoveProperty("IOService:/Z", "List"));
  // The copy taken before the changes still shows the old label and still has List.
  EXPECT_EQ("gpu", Text(CFDictionaryGetValue(second, CFSTR("Label"))));
  EXPECT_TRUE(CFDictionaryContainsKey(second, CFSTR("List")));

  CFMutableDictionaryRef third = nullptr;
  ASSERT_EQ(kIOReturnSuccess, IORegistryEntryCreateCFProperties(
                                  b, &third, kCFAllocatorDefault, 0));
  EXPECT_EQ("changed", Text(CFDictionaryGetValue(third, CFSTR("Label"))));
  EXPECT_FALSE(CFDictionaryContainsKey(third, CFSTR("List")));
  CFDictionaryRef third_stats =
      static_cast<CFDictionaryRef>(CFDictionaryGetValue(third, CFSTR("Stats")));
  // Load is still in the third copy's Stats, showing that the refused removal changed no registry
  // value.
  EXPECT_TRUE(CFDictionaryContainsKey(third_stats, CFSTR("Load")));

  CFTypeRef label = IORegistryEntryCreateCFProperty(b, CFSTR("Label"),
                                                    kCFAllocatorDefault, 0);
  EXPECT_EQ("changed", Text(label));
  CFRelease(label);

  // A mutable value that a test sets is kept as an immutable copy: changing the
  // original later shows in no property.
  CFMutableDictionaryRef given = CFDictionaryCreateMutable(
      kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
      &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(given, CFSTR("Load"), CFSTR("low"));
  // The registry keeps its own immutable copy, so setting Load to high on the original afterwards
  // must not show up in the property.
  EXPECT_EQ(kIOReturnSuccess,
            IOTestSetProperty("IOService:/A@1/B", "Given", given));
  CFDictionarySetValue(given, CFSTR("Load"), CFSTR("high"));
  CFTypeRef kept = IORegistryEntryCreateCFProperty(b, CFSTR("Given"),
                                                   kCFAllocatorDefault, 0);
  // The property read back is a different object from the one that was set.
  EXPECT_NE(given, kept);
  EXPECT_EQ("low", Text(CFDictionaryGetValue(static_cast<CFDictionaryRef>(kept),
                                             CFSTR("Load"))));
  CFRelease(kept);
  CFRelease(given);
  // A key the entry lacks gives nullptr, not an error.
  EXPECT_EQ(nullptr, IORegistryEntryCreateCFProperty(b, CFSTR("Missing"),
                                                     kCFAllocatorDefault, 0));
  CFRelease(first);
  CFRelease(second);
  CFRelease(third);
  IOObjectRelease(b);
}

TEST_F(RegistryTest, InjectedPropertyFaultsByPathAndByName) {
  // A fault can name an entry by full path or by a bare name. "E" hits E@2, while D, a child of
  // the faulted C, and B are not affected.
  IOTestFailCreateCFProperties("IOService:/A@1/C", kIOReturnNoMemory);
  IOTestFailCreateCFProperties("E", kIOReturnNotReadable);
  static const struct {
    const char* entry;
    IOReturn expected;
  } kCases[] = {
      {"IOService:/A@1/C", kIOReturnNoMemory},
      {"IOService:/E@2", kIOReturnNotReadable},
      {"IOService:/A@1/B", kIOReturnSuccess},
      {"IOService:/A/C/D", kIOReturnSuccess},
  };
  for (const auto& c : kCases) {
    io_registry_entry_t entry = At(c.entry);
    CFMutableDictionaryRef properties = nullptr;
    EXPECT_EQ(c.expected, IORegistryEntryCreateCFProperties(
                              entry, &properties, kCFAllocatorDefault, 0))
        << c.entry;
    // The output dictionary is non-null exactly when the call succeeds, so a failure never leaves
    // a half-made dictionary behind.
    EXPECT_EQ(c.expected == kIOReturnSuccess, properties != nullptr);
    if (properties) CFRelease(properties);
    IOObjectRelease(entry);
  }
  // Setting kIOReturnSuccess for E lifts its fault, and the next copy succeeds.
  IOTestFailCreateCFProperties("E", kIOReturnSuccess);
  io_registry_entry_t e = At("IOService:/E@2");
  CFMutableDictionaryRef properties = nullptr;
  EXPECT_EQ(kIOReturnSuccess, IORegistryEntryCreateCFProperties(
                                  e, &properties, kCFAllocatorDefault, 0));
  CFRelease(properties);
  IOObjectRelease(e);
}

TEST_F(RegistryTest, HandlesKeepTheirRegistryAcrossAReload) {
  io_registry_entry_t d = At("IOService:/A/C/D");
  io_iterator_t iterator = 0;
  ASSERT_EQ(
      kIOReturnSuccess,
      IOServiceGetMatchingServices(
          kIOMasterPortDefault, IOServiceMatching("IOAccelerator"), &iterator));
  EXPECT_TRUE(IOIteratorIsValid(iterator));

  // The new registry holds only one IOAccelerator entry, New.
  ASSERT_TRUE(IOTestLoadRegistryXML(
      Plist(ChildrenXml({EntryXml("IOAccelerator", "New")})).c_str()));
  // After the reload the iterator reports itself invalid, yet it still drains the matches it had
  // from the old registry.
  EXPECT_FALSE(IOIteratorIsValid(iterator));
  // D's handle still resolves its path in the registry it came from.
  EXPECT_EQ("IOService:/A@1/C/D", PathOf(d, "IOService"));
  EXPECT_EQ((Names{"B", "C", "D", "E"}), DrainNames(iterator));
  // Fresh matches see only the new registry.
  EXPECT_EQ((Names{"New"}), MatchNames("IOAccelerator"));
  IOObjectRelease(d);
}

}  // namespace
}  // namespace iokit_test
