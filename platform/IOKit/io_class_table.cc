// Class chains for matching and IOObjectConformsTo.
#include "io_class_table.h"

#include <algorithm>

namespace iokit {
namespace {

// Superclasses of classes that appear in a Mac's registry, so that a dump
// without "IOObjectSuperclasses" still matches by family.
struct BuiltinClass {
  const char* name;
  const char* superclass;  // nullptr: a root class
};
constexpr BuiltinClass kBuiltinClasses[] = {
    {"OSObject", nullptr},
    {"IORegistryEntry", "OSObject"},
    {"IOService", "IORegistryEntry"},
    {"OSIterator", "OSObject"},
    {"IOUserIterator", "OSIterator"},
    {"IOPlatformExpertDevice", "IOService"},
    {"IOPlatformExpert", "IOService"},
    {"IODTPlatformExpert", "IOPlatformExpert"},
    {"IOACPIPlatformExpert", "IODTPlatformExpert"},
    {"AppleACPIPlatformExpert", "IOACPIPlatformExpert"},
    {"IOPlatformDevice", "IOService"},
    {"IOACPIPlatformDevice", "IOPlatformDevice"},
    {"IOResources", "IOService"},
    {"IOPCIDevice", "IOService"},
    {"IOPCIBridge", "IOService"},
    {"IOPCI2PCIBridge", "IOPCIBridge"},
    {"AppleACPIPCI", "IOPCIBridge"},
    {"IOAccelerator", "IOService"},
    {"IOGraphicsAccelerator2", "IOAccelerator"},
    {"nvAccelerator", "IOAccelerator"},
    {"IntelAccelerator", "IOAccelerator"},
    {"AMDRadeonX4000_AMDGraphicsAccelerator", "IOAccelerator"},
    {"IOGraphicsDevice", "IOService"},
    {"IOFramebuffer", "IOGraphicsDevice"},
    {"IONDRVFramebuffer", "IOFramebuffer"},
    {"IODisplay", "IOService"},
    {"IOStorage", "IOService"},
    {"IOMedia", "IOStorage"},
    {"IOPartitionScheme", "IOStorage"},
    {"IOBlockStorageDriver", "IOStorage"},
    {"IOAHCIBlockStorageDriver", "IOBlockStorageDriver"},
    {"IOBlockStorageDevice", "IOService"},
    {"IOAHCIBlockStorageDevice", "IOBlockStorageDevice"},
    {"AppleAHCIDiskDriver", "IOAHCIBlockStorageDevice"},
    {"IONVMeBlockStorageDevice", "IOBlockStorageDevice"},
    {"IOBlockStorageServices", "IOBlockStorageDevice"},
    {"IOSCSIPeripheralDeviceNub", "IOService"},
    {"IOSCSIPrimaryCommandsDevice", "IOService"},
    {"IOSCSIBlockCommandsDevice", "IOSCSIPrimaryCommandsDevice"},
    {"IOSCSIPeripheralDeviceType00", "IOSCSIBlockCommandsDevice"},
    {"IOAHCIDevice", "IOService"},
    {"AppleAHCI", "IOService"},
    {"AppleAHCIPort", "IOService"},
    {"IOUSBHostDevice", "IOService"},
    {"IOUSBHostInterface", "IOService"},
    {"IOUSBDevice", "IOService"},
    {"IOUSBInterface", "IOService"},
    {"IOUSBMassStorageDriver", "IOService"},
    {"IOAudioDevice", "IOService"},
    {"IOAudioEngine", "IOService"},
    {"IONetworkController", "IOService"},
    {"IOEthernetController", "IONetworkController"},
    {"IONetworkInterface", "IOService"},
    {"IOEthernetInterface", "IONetworkInterface"},
    {"IOHIDDevice", "IOService"},
    {"IOHIDSystem", "IOService"},
    {"IOFireWireController", "IOService"},
    {"IOUserClient", "IOService"},
    {"IOPowerConnection", "IOService"},
};

}  // namespace

ClassTable::ClassTable() = default;

int ClassTable::Intern(std::string_view name) {
  auto it = ids_.find(std::string(name));
  if (it != ids_.end()) return it->second;
  int id = static_cast<int>(classes_.size());
  classes_.push_back(Class{std::string(name), -1, {}});
  ids_.emplace(std::string(name), id);
  return id;
}

int ClassTable::Find(std::string_view name) const {
  auto it = ids_.find(std::string(name));
  return it == ids_.end() ? -1 : it->second;
}

bool ClassTable::Declare(std::string_view name, std::string_view superclass) {
  int id = Intern(name);
  int super_id = Intern(superclass);
  int& declared = classes_[id].declared_super;
  if (declared != -1 && declared != super_id) return false;
  declared = super_id;
  return true;
}

int ClassTable::DefaultSuper(int id) {
  const std::string& name = classes_[id].name;
  for (const BuiltinClass& builtin : kBuiltinClasses) {
    if (name == builtin.name) {
      return builtin.superclass ? Intern(builtin.superclass) : -1;
    }
  }
  return Intern("IOService");
}

bool ClassTable::Resolve(std::string* culprit) {
  // Interning a default superclass can add classes, so index, not iterate.
  for (size_t i = 0; i < classes_.size(); ++i) {
    std::vector<int> chain{static_cast<int>(i)};
    for (int current = static_cast<int>(i);;) {
      int next = classes_[current].declared_super;
      if (next == -1) next = DefaultSuper(current);
      if (next == -1) break;
      if (std::find(chain.begin(), chain.end(), next) != chain.end()) {
        *culprit = classes_[i].name;
        return false;
      }
      chain.push_back(next);
      current = next;
    }
    classes_[i].chain = std::move(chain);
  }
  return true;
}

bool ClassTable::ConformsTo(int id, int ancestor) const {
  if (id < 0 || ancestor < 0) return false;
  const std::vector<int>& chain = classes_[id].chain;
  return std::find(chain.begin(), chain.end(), ancestor) != chain.end();
}

}  // namespace iokit
