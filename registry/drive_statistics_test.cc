// DarwinDriveStatisticsQuor through its members on a loaded Brackwell: walking
// the block-storage drivers with Reset and Close, unreadable drivers, copies
// that keep their contents, and the statistics keys.
#include <CoreFoundation/CFTestHelper.h>
#include <IOKit/IOKitTestHelper.h>

#include <cstring>

#include "registry/definitions.h"
#include "registry/host_test_fixture.h"
#include "registry/members.h"
#include "registry/registry_test_support.h"

namespace brackwell_test {
namespace {

// Signatures as the host resolves them; NextDrive is declared to give a CFDictionaryQuor, and each
// call takes the instance as its only argument.
const char kNext[] = "DarwinDriveStatisticsQuor.NextDrive as CFDictionaryQuor";
const char kReset[] = "DarwinDriveStatisticsQuor.Reset";
const char kClose[] = "DarwinDriveStatisticsQuor.Close";

// A block-storage driver entry whose "Disk" string equals its name, so a test can tell which
// driver NextDrive just gave by reading that one key back.
std::string Driver(const std::string &name) {
  return EntryXml(
      "IOBlockStorageDriver", name,
      StringXml("Disk", name) +
          DictXml("Statistics", IntegerXml("Bytes (Read)", 4096) +
                                    IntegerXml("Operations (Read)", 8)));
}

// Gives "<not a string>" for null or any non-string value, so a missing or mistyped key fails the
// comparison instead of crashing.
std::string CFText(CFTypeRef string) {
  if (string == nullptr || CFGetTypeID(string) != CFStringGetTypeID()) {
    return "<not a string>";
  }
  char buffer[256] = "";
  CFStringGetCString(static_cast<CFStringRef>(string), buffer, sizeof(buffer),
                     kCFStringEncodingUTF8);
  return buffer;
}

class DriveStatisticsTest : public BrackwellTest {
 protected:
  // The wrapper classes must exist before NextDrive or a key getter asks for them by name.
  // Matching on IOBlockStorageDriver sees only disk0 and disk1, so the plain IOService between
  // them is skipped and a full walk yields two drives, then nil.
  void SetUp() override {
    BrackwellTest::SetUp();
    for (const char *name :
         {"CFDictionaryQuor", "CFStringQuor", "CFObjectQuor"}) {
      DefineWrapperClass(name);
    }
    LoadRegistry(RegistryXml(ChildrenXml(
        {EntryXml("IOAHCIBlockStorageDevice", "SATA",
                  ChildrenXml({Driver("disk0"), EntryXml("IOService", "other"),
                               Driver("disk1")}))})));
  }
  // Reads the iterator word through the Handle property; the -1 start means a failed read can't
  // pass for either an open or a closed handle.
  static int32_t Handle(DornObject drives) {
    int32_t handle = -1;
    EXPECT_TRUE(RuntimeGetPropertyInt32(drives, "Handle", &handle));
    return handle;
  }
  // The "Disk" of the next driver, "<nil>" when NextDrive gives nothing.
  static std::string NextDisk(DornObject drives) {
    // A retain count of 1 shows NextDrive dropped its own reference to the copy after wrapping it,
    // leaving the wrapper as the sole owner.
    DornObject wrapper = Call<DornObject>(kNext, drives);
    if (wrapper == nullptr) return "<nil>";
    EXPECT_STREQ("CFDictionaryQuor", RuntimeObjectClassName(wrapper));
    CFTypeRef copy = WrappedRef(wrapper);
    EXPECT_EQ(1,
              CFGetRetainCount(copy));  // the wrapper's is the only reference
    std::string disk = CFText(CFDictionaryGetValue(
        static_cast<CFDictionaryRef>(copy), CFSTR("Disk")));
    ReleaseWrapper(wrapper);
    return disk;
  }
};

// disk0, disk1, then nil at the end; Reset rewinds to disk0. After Close the handle is 0, so Next
// gives nil and a second Reset or Close does nothing.
TEST_F(DriveStatisticsTest, WalksTheDriversWithResetAndClose) {
  DornObject drives = RuntimeNewInstanceByName("DarwinDriveStatisticsQuor");
  EXPECT_NE(0, Handle(drives));
  EXPECT_EQ("disk0", NextDisk(drives));
  EXPECT_EQ("disk1", NextDisk(drives));
  EXPECT_EQ("<nil>", NextDisk(drives));
  Call<void>(kReset, drives);
  EXPECT_EQ("disk0", NextDisk(drives));

  Call<void>(kClose, drives);
  EXPECT_EQ(0, Handle(drives));
  EXPECT_EQ("<nil>", NextDisk(drives));
  Call<void>(kReset, drives);
  Call<void>(kClose, drives);
  EXPECT_EQ(0, Handle(drives));
  RuntimeUnlockObject(drives);  // the destructor after Close does nothing
}

// The failure still consumes disk0 from the iterator, so this nil is not the end of the walk: the
// next call moves on to disk1.
TEST_F(DriveStatisticsTest, UnreadableDriverIsPassedOver) {
  IOTestFailCreateCFProperties("disk0", kIOReturnNotReadable);
  DornObject drives = RuntimeNewInstanceByName("DarwinDriveStatisticsQuor");
  EXPECT_EQ("<nil>", NextDisk(drives));  // not the end: the next call goes on
  EXPECT_EQ("disk1", NextDisk(drives));
  EXPECT_EQ("<nil>", NextDisk(drives));
  RuntimeUnlockObject(drives);
}

// The first dictionary copy fails, so NextDrive gives nil, yet it still releases the properties
// and the drive; the teardown's leak check would catch either one being kept.
TEST_F(DriveStatisticsTest, FailedCopyGivesNilAndTheWalkGoesOn) {
  DornObject drives = RuntimeNewInstanceByName("DarwinDriveStatisticsQuor");
  CFTestFailDictionaryCopies(1);
  EXPECT_EQ("<nil>", NextDisk(drives));
  EXPECT_EQ("disk1", NextDisk(drives));
  EXPECT_EQ("<nil>", NextDisk(drives));
  RuntimeUnlockObject(drives);
}

// Faults are cleared right after construction, so only the constructor's matching fails; the
// instance then behaves as if already closed.
TEST_F(DriveStatisticsTest, FailedMatchingLeavesTheInstanceClosed) {
  IOTestFailMatchingServices(kIOReturnNoMemory);
  DornObject drives = RuntimeNewInstanceByName("DarwinDriveStatisticsQuor");
  IOTestClearFaults();
  EXPECT_EQ(0, Handle(drives));
  EXPECT_EQ("<nil>", NextDisk(drives));
  Call<void>(kReset, drives);
  Call<void>(kClose, drives);
  EXPECT_EQ(0, Handle(drives));
  RuntimeUnlockObject(drives);
}

// The wrapper holds its own copy, so changing the registry entry after NextDrive leaves the "Disk"
// value the wrapper reads at "disk0".
TEST_F(DriveStatisticsTest, DriveCopyKeepsItsContents) {
  DornObject drives = RuntimeNewInstanceByName("DarwinDriveStatisticsQuor");
  DornObject wrapper = Call<DornObject>(kNext, drives);
  ASSERT_NE(nullptr, wrapper);
  ASSERT_EQ(kIOReturnSuccess,
            IOTestSetProperty("IOService:/SATA/disk0", "Disk", CFSTR("moved")));
  auto copy = static_cast<CFDictionaryRef>(WrappedRef(wrapper));
  EXPECT_EQ("disk0", CFText(CFDictionaryGetValue(copy, CFSTR("Disk"))));
  ReleaseWrapper(wrapper);
  RuntimeUnlockObject(drives);
}

// With wrapper creation refused, NextDrive gives nil, but the drive was already taken from the
// iterator, so after re-enabling the class the walk resumes at disk1.
TEST_F(DriveStatisticsTest, RefusedWrapperStillMovesTheWalkOn) {
  DefineWrapperClass("CFDictionaryQuor", false);
  DornObject drives = RuntimeNewInstanceByName("DarwinDriveStatisticsQuor");
  EXPECT_EQ(nullptr, Call<DornObject>(kNext, drives));
  DefineWrapperClass("CFDictionaryQuor", true);
  EXPECT_EQ("disk1", NextDisk(drives));
  RuntimeUnlockObject(drives);
}

// The live CF objects when the library last asked the host for an instance.
CFIndex g_cf_objects_at_new_instance = -1;

// Records the live CF object count at the moment the library requests the wrapper instance, then
// forwards to the host's own PluginNewInstance.
DornObject CountingNewInstance(const char *class_name) {
  g_cf_objects_at_new_instance = CFTestLiveObjectCount();
  auto real = reinterpret_cast<DornObject (*)(const char *)>(
      RuntimeResolveHostFunction("PluginNewInstance"));
  return real(class_name);
}

// Resolver that swaps in the counting version for PluginNewInstance only and resolves every other
// name as the host does.
void *CountingNewInstances(const char *name) {
  if (strcmp(name, "PluginNewInstance") == 0) {
    return reinterpret_cast<void *>(&CountingNewInstance);
  }
  return RuntimeResolveHostFunction(name);
}

TEST_F(DriveStatisticsTest, NextDriveLetsThePropertiesGoBeforeWrappingTheCopy) {
  // The library linked in, over instance data of its own.
  ScopedLinkedLibrary library(&CountingNewInstances);
  // The 64-byte buffer stands in for instance data, so the 4-byte iterator must lie at an offset
  // of 60 or less.
  ASSERT_LE(DarwinDriveStatisticsClass.data_offset, 60u);
  alignas(4) char instance[64] = {};
  DornObject drives = reinterpret_cast<DornObject>(instance);
  DarwinDriveStatisticsConstructor(drives);
  DornObject wrapper = DarwinDriveStatisticsNext(drives);
  ASSERT_NE(nullptr, wrapper);
  // Besides what stays, only the copy that the wrapper now holds was alive.
  EXPECT_EQ(CFTestLiveObjectCount(), g_cf_objects_at_new_instance);
  ReleaseWrapper(wrapper);
  DarwinDriveStatisticsDestructor(drives);
}

TEST_F(DriveStatisticsTest, KeyGettersWrapTheStatisticsKeys) {
  static const struct {
    const char *member;
    const char *text;
  } kKeys[] = {
      {"kIOBlockStorageDriverStatisticsKey", "Statistics"},
      {"kIOBlockStorageDriverStatisticsBytesReadKey", "Bytes (Read)"},
      {"kIOBlockStorageDriverStatisticsBytesWrittenKey", "Bytes (Write)"},
      {"kIOBlockStorageDriverStatisticsReadErrorsKey", "Errors (Read)"},
      {"kIOBlockStorageDriverStatisticsWriteErrorsKey", "Errors (Write)"},
      {"kIOBlockStorageDriverStatisticsLatentReadTimeKey",
       "Latency Time (Read)"},
      {"kIOBlockStorageDriverStatisticsLatentWriteTimeKey",
       "Latency Time (Write)"},
      {"kIOBlockStorageDriverStatisticsReadsKey", "Operations (Read)"},
      {"kIOBlockStorageDriverStatisticsWritesKey", "Operations (Write)"},
      {"kIOBlockStorageDriverStatisticsReadRetriesKey", "Retries (Read)"},
      {"kIOBlockStorageDriverStatisticsWriteRetriesKey", "Retries (Write)"},
      {"kIOBlockStorageDriverStatisticsTotalReadTimeKey", "Total Time (Read)"},
      {"kIOBlockStorageDriverStatisticsTotalWriteTimeKey",
       "Total Time (Write)"},
  };
  DornObject drives = RuntimeNewInstanceByName("DarwinDriveStatisticsQuor");
  for (const auto &k : kKeys) {
    SCOPED_TRACE(k.member);
    const std::string signature = std::string("DarwinDriveStatisticsQuor.") +
                                  k.member + " as CFStringQuor";
    // Two calls per key: each gives a distinct wrapper, yet both wrap the same CFSTR constant, so
    // their wrapped references compare equal.
    DornObject first = Call<DornObject>(signature, drives);
    DornObject second = Call<DornObject>(signature, drives);
    ASSERT_NE(nullptr, first);
    EXPECT_NE(first, second);
    EXPECT_STREQ("CFStringQuor", RuntimeObjectClassName(first));
    EXPECT_EQ(k.text, CFText(WrappedRef(first)));
    EXPECT_EQ(WrappedRef(first), WrappedRef(second));
    ReleaseWrapper(second);
    ReleaseWrapper(first);
  }
  RuntimeUnlockObject(drives);
}

}  // namespace
}  // namespace brackwell_test
