// Tests of the sample registry that ships beside libIOKit.so and is used when
// no other file is named.
#include <stdlib.h>

#include <string>
#include <vector>

#include "iokit_test_support.h"

namespace iokit_test {
namespace {

using Names = std::vector<std::string>;

// The properties of the first service of a class, owned by the caller.
CFMutableDictionaryRef PropertiesOfFirst(const char* class_name) {
  // IOServiceGetMatchingService consumes the matching dictionary that IOServiceMatching made, so
  // nothing here releases it. When no service matches, the result is 0 and the property call below
  // is expected to fail.
  io_service_t service = IOServiceGetMatchingService(
      kIOMasterPortDefault, IOServiceMatching(class_name));
  EXPECT_NE(0u, service) << class_name;
  CFMutableDictionaryRef properties = nullptr;
  // On success `properties` is a new dictionary owned by the caller; it outlives the service
  // released just after.
  EXPECT_EQ(kIOReturnSuccess,
            IORegistryEntryCreateCFProperties(service, &properties,
                                              kCFAllocatorDefault, 0));
  IOObjectRelease(service);
  return properties;
}

// A number's type and value, as "type:value".
std::string NumberOf(CFDictionaryRef dict, const char* key) {
  // CFDictionaryGetValue does not retain what it returns, so releasing the temporary key right
  // after the lookup leaves `value` usable while `dict` holds it.
  CFStringRef cf_key = CFStringCreateWithCString(kCFAllocatorDefault, key,
                                                 kCFStringEncodingUTF8);
  CFTypeRef value = CFDictionaryGetValue(dict, cf_key);
  CFRelease(cf_key);
  // An absent key and a value of another type both give "missing", which never equals a
  // "type:value" expectation.
  if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return "missing";
  CFNumberRef number = static_cast<CFNumberRef>(value);
  int64_t read = 0;
  // The value is read widened to 64 bits, but the type printed is the one the number was stored
  // with. For example, a stored 32-bit 37 gives the 32-bit type id, then ":37".
  CFNumberGetValue(number, kCFNumberSInt64Type, &read);
  return std::to_string(CFNumberGetType(number)) + ":" + std::to_string(read);
}

using SampleRegistryTest = IOKitTest;

TEST_F(SampleRegistryTest, LoadsCleanlyFromBesideTheLibrary) {
  // ASSERT_NE ends the test when the variable is unset, before the path is built from a null
  // pointer.
  const char* build = getenv("TAMSEL_BUILD_DIR");
  ASSERT_NE(nullptr, build);
  std::string path = std::string(build) +
                     "/Tamsel.app/Contents/Frameworks/IOKit.resources/"
                     "sample_registry.plist";
  ::testing::internal::CaptureStderr();
  // With stderr captured, the empty capture below shows that the load wrote nothing there, so no
  // fault line was printed.
  EXPECT_TRUE(IOTestLoadRegistryFile(path.c_str()));
  EXPECT_EQ("", ::testing::internal::GetCapturedStderr());
  Names from_file = MatchNames("IOService");
  // After switching back to the default registry, the same service names must match. A size check
  // follows, so two empty lists cannot pass as equal.
  IOTestUseDefaultRegistry();
  EXPECT_EQ(from_file, MatchNames("IOService"));
  EXPECT_GT(from_file.size(), 20u);
}

TEST_F(SampleRegistryTest, AcceleratorsNvidiaFirst) {
  // The expected vector fixes the order as well as the members: both accelerators match
  // IOAccelerator, and only one matches its own class.
  EXPECT_EQ((Names{"nvAccelerator", "IntelAccelerator"}),
            MatchNames("IOAccelerator"));
  EXPECT_EQ((Names{"nvAccelerator"}), MatchNames("nvAccelerator"));

  io_service_t nv = IOServiceGetMatchingService(
      kIOMasterPortDefault, IOServiceMatching("nvAccelerator"));
  EXPECT_EQ(
      "IOService:/MacBookPro11,3/AppleACPIPlatformExpert/PCI0@0/AppleACPIPCI/"
      "PEG0@1/IOPP/GFX0@0/nvAccelerator",
      PathOf(nv, "IOService"));
  io_registry_entry_t gpu = 0;
  // The parent is taken in the service plane, and the same entry's path is then asked in the
  // device-tree plane, where the layers between differ.
  ASSERT_EQ(kIOReturnSuccess,
            IORegistryEntryGetParentEntry(nv, kIOServicePlane, &gpu));
  EXPECT_EQ("IODeviceTree:/MacBookPro11,3/PCI0@0/PEG0@1/GFX0@0",
            PathOf(gpu, kIODeviceTreePlane));
  IOObjectRelease(gpu);
  IOObjectRelease(nv);
}

TEST_F(SampleRegistryTest, NvidiaWebDriverPublishesStatistics) {
  CFMutableDictionaryRef nv = PropertiesOfFirst("nvAccelerator");
  EXPECT_EQ("com.nvidia.web.GeForceWeb",
            Text(CFDictionaryGetValue(nv, CFSTR("CFBundleIdentifier"))));
  EXPECT_EQ("GeForceMTLDriverWeb",
            Text(CFDictionaryGetValue(nv, CFSTR("MetalPluginName"))));
  // `stats` is borrowed from `nv` and is only read before `nv` is released.
  CFDictionaryRef stats = static_cast<CFDictionaryRef>(
      CFDictionaryGetValue(nv, CFSTR("PerformanceStatistics")));
  ASSERT_NE(nullptr, stats);
  // These prefixes have the same "type:" form that NumberOf produces, so each expectation fixes
  // both width and value.
  const std::string k64 = std::to_string(kCFNumberSInt64Type) + ":";
  const std::string k32 = std::to_string(kCFNumberSInt32Type) + ":";
  EXPECT_EQ(k64 + "370000000", NumberOf(stats, "GPU Core Utilization"));
  EXPECT_EQ(k64 + "1610612736", NumberOf(stats, "vramFreeBytes"));
  EXPECT_EQ(k64 + "536870912", NumberOf(stats, "vramUsedBytes"));
  EXPECT_EQ(k32 + "37", NumberOf(stats, "Device Utilization %"));
  EXPECT_GT(CFDictionaryGetCount(stats), 10);
  CFRelease(nv);

  CFMutableDictionaryRef intel = PropertiesOfFirst("IntelAccelerator");
  EXPECT_EQ("com.apple.driver.AppleIntelHD5000Graphics",
            Text(CFDictionaryGetValue(intel, CFSTR("CFBundleIdentifier"))));
  CFRelease(intel);
}

TEST_F(SampleRegistryTest, TwoBlockStorageDriversWithStatistics) {
  EXPECT_EQ((Names{"IOBlockStorageDriver", "IOAHCIBlockStorageDriver"}),
            MatchNames("IOBlockStorageDriver"));
  io_iterator_t drives = 0;
  ASSERT_EQ(kIOReturnSuccess,
            IOServiceGetMatchingServices(
                kIOMasterPortDefault, IOServiceMatching("IOBlockStorageDriver"),
                &drives));
  static const char* const kKeys[] = {
      kIOBlockStorageDriverStatisticsBytesReadKey,
      kIOBlockStorageDriverStatisticsBytesWrittenKey,
      kIOBlockStorageDriverStatisticsReadErrorsKey,
      kIOBlockStorageDriverStatisticsWriteErrorsKey,
      kIOBlockStorageDriverStatisticsLatentReadTimeKey,
      kIOBlockStorageDriverStatisticsLatentWriteTimeKey,
      kIOBlockStorageDriverStatisticsReadsKey,
      kIOBlockStorageDriverStatisticsWritesKey,
      kIOBlockStorageDriverStatisticsReadRetriesKey,
      kIOBlockStorageDriverStatisticsWriteRetriesKey,
      kIOBlockStorageDriverStatisticsTotalReadTimeKey,
      kIOBlockStorageDriverStatisticsTotalWriteTimeKey,
  };
  // IOIteratorNext returns 0 once the iterator is exhausted, which ends the loop. Each drive it
  // hands out is released at the bottom.
  while (io_service_t drive = IOIteratorNext(drives)) {
    EXPECT_TRUE(IOObjectConformsTo(drive, "IOBlockStorageDriver"));
    CFMutableDictionaryRef properties = nullptr;
    ASSERT_EQ(kIOReturnSuccess,
              IORegistryEntryCreateCFProperties(drive, &properties,
                                                kCFAllocatorDefault, 0));
    CFDictionaryRef stats = static_cast<CFDictionaryRef>(CFDictionaryGetValue(
        properties, CFSTR(kIOBlockStorageDriverStatisticsKey)));
    ASSERT_NE(nullptr, stats);
    // find returning 0 means the text starts with the 64-bit prefix. "missing" or another width
    // gives a different position, and the streamed key names the failing entry.
    for (const char* key : kKeys) {
      EXPECT_EQ(
          0u,
          NumberOf(stats, key).find(std::to_string(kCFNumberSInt64Type) + ":"))
          << key;
    }
    CFRelease(properties);
    IOObjectRelease(drive);
  }
  IOObjectRelease(drives);
}

TEST_F(SampleRegistryTest, RootNamesTheSixPlanes) {
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  CFTypeRef planes = IORegistryEntryCreateCFProperty(
      root, CFSTR(kIORegistryPlanesKey), kCFAllocatorDefault, 0);
  ASSERT_NE(nullptr, planes);
  // Each plane must give a child iterator of the root, and the root's path in that plane must be
  // just "plane:/".
  for (const char* plane : {kIOServicePlane, kIOPowerPlane, kIODeviceTreePlane,
                            kIOUSBPlane, kIOAudioPlane, kIOFireWirePlane}) {
    io_iterator_t children = 0;
    EXPECT_EQ(kIOReturnSuccess,
              IORegistryEntryGetChildIterator(root, plane, &children))
        << plane;
    IOObjectRelease(children);
    EXPECT_EQ(std::string(plane) + ":/", PathOf(root, plane));
  }
  // Exactly six entries: the planes dictionary holds these six planes and no others.
  EXPECT_EQ(6, CFDictionaryGetCount(static_cast<CFDictionaryRef>(planes)));
  CFRelease(planes);
  IOObjectRelease(root);
}

}  // namespace
}  // namespace iokit_test
