// IORegistryQuor: registry roots by plane, the nodes of the services matching a
// class name, and the performance statistics of the first accelerator that has
// them.
#include <cstring>

#include "registry/cf_convert.h"
#include "registry/host_string.h"
#include "registry/members.h"
#include "registry/registry_node.h"

namespace {

constexpr int32_t kObjectArrayType = 4;

// The registry's root entry as a node in `plane`. Takes over the caller's
// reference to `plane`; nil when there is no root or no node.
DornObject RootNode(DornString plane) {
  ScopedDornString name(plane);
  io_registry_entry_t root = IORegistryGetRootEntry(kIOMasterPortDefault);
  return root == 0 ? nullptr : NewRegistryNode(root, name.get());
}

// The root node in a plane named by a library text, or without a plane for
// null.
DornObject GetRoot(const char *plane) {
  DornString name = nullptr;
  if (plane != nullptr) {
    name = DornBuildUnicodeString(plane, static_cast<int64_t>(strlen(plane)),
                                  kEncodingASCII);
  }
  return RootNode(name);
}

// The statistics of one accelerator's properties, or nil when it has none. A
// value that is not a dictionary counts as none.
CFDictionaryRef StatisticsOf(CFDictionaryRef properties) {
  static const CFStringRef kKey = CFSTR("PerformanceStatistics");
  CFTypeRef value = CFDictionaryGetValue(properties, kKey);
  if (value == nullptr || CFGetTypeID(value) != CFDictionaryGetTypeID()) {
    return nullptr;
  }
  return static_cast<CFDictionaryRef>(value);
}

}  // namespace

bool IORegistryPresent() { return true; }

DornObject IORegistryServiceRoot() { return GetRoot(kIOServicePlane); }
DornObject IORegistryDeviceRoot() { return GetRoot(kIODeviceTreePlane); }
DornObject IORegistryPowerRoot() { return GetRoot(kIOServicePlane); }
DornObject IORegistryAudioRoot() { return GetRoot(kIOAudioPlane); }
DornObject IORegistryFirewireRoot() { return GetRoot(kIOFireWirePlane); }
DornObject IORegistryUSBRoot() { return GetRoot(kIOUSBPlane); }

// The plane is taken as given; the host's conversion of nil is nil, which
// gives a root node without a plane name.
DornObject GetRootNode(DornString plane) {
  return RootNode(DornConvertString(plane, kEncodingASCII));
}

DornObject GetMatchingServices(DornString servicename) {
  DornObject array = DornCreateArray(kObjectArrayType, -1);
  if (array == nullptr) return nullptr;  // nothing to fill: match nothing
  // Every node of this call shares the one plane string.
  ScopedDornString plane(
      DornBuildUnicodeString(kIOServicePlane, 9, kEncodingASCII));
  dnText name(servicename);
  io_iterator_t iterator = 0;
  if (IOServiceGetMatchingServices(kIOMasterPortDefault,
                                   IOServiceMatching(name.GetUTF8()),
                                   &iterator) == KERN_SUCCESS &&
      iterator != 0) {
    FillNodeArray(array, iterator, plane.get());
    IOObjectRelease(iterator);
  }
  plane.reset();  // the call's own reference goes before the name's adapter
  return array;
}

DornObject getPerformanceStatistics() {
  io_iterator_t iterator = 0;
  if (IOServiceGetMatchingServices(kIOMasterPortDefault,
                                   IOServiceMatching("IOAccelerator"),
                                   &iterator) != KERN_SUCCESS) {
    return nullptr;
  }
  DornObject result = nullptr;
  for (io_service_t service; (service = IOIteratorNext(iterator)) != 0;) {
    CFMutableDictionaryRef properties = nullptr;
    const bool read =
        IORegistryEntryCreateCFProperties(
            service, &properties, kCFAllocatorDefault, 0) == KERN_SUCCESS &&
        properties != nullptr;
    CFDictionaryRef statistics = read ? StatisticsOf(properties) : nullptr;
    // The first accelerator with statistics decides, even when no Dictionary
    // can be made for them.
    if (statistics != nullptr) result = FillDictionary(statistics);
    if (properties != nullptr) CFRelease(properties);
    IOObjectRelease(service);
    if (statistics != nullptr) break;
  }
  if (iterator != 0) IOObjectRelease(iterator);
  return result;
}
