// Class chains for matching and IOObjectConformsTo.
#include "io_class_table.h"

#include <algorithm>

namespace iokit {
namespace {

// Superclasses of classes that appear in a Mac's registry, so that a dump
// without "IOObjectSuperclasses" still matches by family.
struct BuiltinClass {
  // Compared by exact, case-sensitive text against class names from the registry.
  const char* name;
  const char* superclass;  // nullptr: a root class
};
// PlaceByName consults this table before the families. Because of that order, a family's head
// class such as AMDRadeonX4000_AMDGraphicsAccelerator, which also fits its own family pattern,
// gets its listed superclass and not itself.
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
    // Graphics accelerators of the Intel Macs' GPUs.
    {"IOAccelerator", "IOService"},
    {"IOGraphicsAccelerator2", "IOAccelerator"},
    // NVIDIA: Apple's GeForce drivers and NVIDIA's web drivers.
    {"nvAcceleratorParent", "IOGraphicsAccelerator2"},
    {"nvAccelerator", "nvAcceleratorParent"},
    {"GeForce", "nvAcceleratorParent"},
    {"GeForceTesla", "nvAcceleratorParent"},
    // Intel HD, Iris and UHD Graphics.
    {"IntelAccelerator", "IOGraphicsAccelerator2"},
    {"Gen6Accelerator", "IOGraphicsAccelerator2"},
    // ATI and AMD Radeon, by driver generation and then by chip.
    {"ATIRadeonX1000", "IOGraphicsAccelerator2"},
    {"ATIRadeonX2000", "IOGraphicsAccelerator2"},
    {"ATIRadeonX3000", "IOGraphicsAccelerator2"},
    {"AMDRadeonX3000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2"},
    {"AMDRadeonX4000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2"},
    {"AMDRadeonX4000_AMDTahitiGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDPitcairnGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDVerdeGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDBonaireGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDHawaiiGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDTongaGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDFijiGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDBaffinGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_AMDEllesmereGraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX5000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2"},
    {"AMDRadeonX5000_AMDVega10GraphicsAccelerator", "AMDRadeonX5000_AMDGraphicsAccelerator"},
    {"AMDRadeonX5000_AMDVega12GraphicsAccelerator", "AMDRadeonX5000_AMDGraphicsAccelerator"},
    {"AMDRadeonX5000_AMDVega20GraphicsAccelerator", "AMDRadeonX5000_AMDGraphicsAccelerator"},
    {"AMDRadeonX6000_AMDGraphicsAccelerator", "IOGraphicsAccelerator2"},
    {"AMDRadeonX6000_AMDNavi10GraphicsAccelerator", "AMDRadeonX6000_AMDGraphicsAccelerator"},
    {"AMDRadeonX6000_AMDNavi12GraphicsAccelerator", "AMDRadeonX6000_AMDGraphicsAccelerator"},
    {"AMDRadeonX6000_AMDNavi14GraphicsAccelerator", "AMDRadeonX6000_AMDGraphicsAccelerator"},
    {"AMDRadeonX6000_AMDNavi21GraphicsAccelerator", "AMDRadeonX6000_AMDGraphicsAccelerator"},
    {"AMDRadeonX6000_AMDNavi22GraphicsAccelerator", "AMDRadeonX6000_AMDGraphicsAccelerator"},
    {"AMDRadeonX6000_AMDNavi23GraphicsAccelerator", "AMDRadeonX6000_AMDGraphicsAccelerator"},
    // Framebuffers, one per display connection.
    {"IOGraphicsDevice", "IOService"},
    {"IOFramebuffer", "IOGraphicsDevice"},
    {"IONDRVFramebuffer", "IOFramebuffer"},
    {"NVDA", "IONDRVFramebuffer"},
    {"AppleIntelFramebuffer", "IOFramebuffer"},
    {"AppleIntelSNBGraphicsFB", "IOFramebuffer"},
    {"AppleIntelHDGraphicsFB", "IOFramebuffer"},
    {"ATIFramebuffer", "IONDRVFramebuffer"},
    {"AtiFbStub", "IOFramebuffer"},
    {"AMDFramebuffer", "IOFramebuffer"},
    {"AMDFramebufferVIA", "AMDFramebuffer"},
    {"AMDFramebufferVIB", "AMDFramebuffer"},
    // Controllers that make the Intel framebuffers: services, not framebuffers.
    {"AppleIntelFramebufferController", "IOService"},
    {"AppleIntelFramebufferCapri", "IOService"},
    {"AppleIntelFramebufferAzul", "IOService"},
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

// Vendor families by name, for their classes that the table does not list:
// a class named prefix...suffix, with something between, derives from
// superclass. The first that fits decides.
struct ClassFamily {
  const char* prefix;
  const char* suffix;
  const char* superclass;
};
// Order matters because the first fit wins. The catch-all with an empty prefix comes last, so a
// name like AMDRadeonX4000_AMDFooGraphicsAccelerator goes to the X4000 head and not straight to
// IOGraphicsAccelerator2.
constexpr ClassFamily kClassFamilies[] = {
    {"AMDRadeonX3000_", "GraphicsAccelerator", "AMDRadeonX3000_AMDGraphicsAccelerator"},
    {"AMDRadeonX4000_", "GraphicsAccelerator", "AMDRadeonX4000_AMDGraphicsAccelerator"},
    {"AMDRadeonX5000_", "GraphicsAccelerator", "AMDRadeonX5000_AMDGraphicsAccelerator"},
    {"AMDRadeonX6000_", "GraphicsAccelerator", "AMDRadeonX6000_AMDGraphicsAccelerator"},
    {"nv", "Accelerator", "nvAcceleratorParent"},
    {"", "GraphicsAccelerator", "IOGraphicsAccelerator2"},
};

// Linear scan of the whole table by exact name; nullptr when the name is not listed.
const BuiltinClass* FindBuiltin(std::string_view name) {
  for (const BuiltinClass& builtin : kBuiltinClasses) {
    if (name == builtin.name) return &builtin;
  }
  return nullptr;
}

// The strict greater-than needs at least one character between prefix and suffix. "nvAccelerator"
// has 13 characters, which equals 2 + 11, so it does not fit. "IOGraphicsAccelerator2" ends in
// "2", so the catch-all skips it.
bool InFamily(std::string_view name, const ClassFamily& family) {
  std::string_view prefix(family.prefix), suffix(family.suffix);
  return name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

}  // namespace

ClassTable::ClassTable() = default;

// Numbers are indexes into classes_ and are handed out in order of first use. classes_ only grows,
// so a number stays valid, but a reference into classes_ does not survive a call that interns a
// new name.
int ClassTable::Intern(std::string_view name) {
  auto it = ids_.find(name);
  if (it != ids_.end()) return it->second;
  int id = static_cast<int>(classes_.size());
  Class added;
  added.name = std::string(name);
  classes_.push_back(std::move(added));
  ids_.emplace(std::string(name), id);
  return id;
}

// Unlike Intern this never adds a name. ConformsTo turns the -1 for an unknown name into false.
int ClassTable::Find(std::string_view name) const {
  auto it = ids_.find(name);
  return it == ids_.end() ? -1 : it->second;
}

// Both names are interned even when the call returns false. Declaring the same pair again
// succeeds. A class declared as its own superclass is accepted here and later reported by Resolve
// as a cycle.
bool ClassTable::Declare(std::string_view name, std::string_view superclass) {
  int id = Intern(name);
  int super_id = Intern(superclass);
  int& declared = classes_[id].declared_super;
  // The first declaration wins: a conflicting one leaves declared_super unchanged.
  if (declared != -1 && declared != super_id) return false;
  declared = super_id;
  return true;
}

// An empty category is ignored and does not count as a disagreement.
void ClassTable::NoteMatchCategory(int id, std::string_view category) {
  if (category.empty()) return;
  Class& c = classes_[id];
  // Trace: notes "A", then "A" keep "A". Notes "A", then "B" clear it and set categories_differ. A
  // later "A" still finds category empty and differ set, so it takes the else branch and the hint
  // stays cleared for good.
  if (c.category.empty() && !c.categories_differ) {
    c.category = category;
  } else if (c.category != category) {
    c.category.clear();
    c.categories_differ = true;
  }
}

// A declaration overrides both the table and the families, even for a class the table lists.
void ClassTable::PlaceByName(int id) {
  if (classes_[id].declared_super != -1) {
    classes_[id].super = classes_[id].declared_super;
    classes_[id].source = Source::kDeclared;
    return;
  }
  // Interning moves classes_, so the name is copied and the slot found again.
  const std::string name = classes_[id].name;
  int super = -1;
  Source source = Source::kService;
  // Both lookups run up front, but the builtin result is checked first below.
  const BuiltinClass* builtin = FindBuiltin(name);
  auto family = std::find_if(std::begin(kClassFamilies), std::end(kClassFamilies),
                             [&](const ClassFamily& f) { return InFamily(name, f); });
  if (builtin) {
    source = Source::kBuiltin;
    // A table root such as OSObject keeps super at -1, with source kBuiltin.
    if (builtin->superclass) super = Intern(builtin->superclass);
  } else if (family != std::end(kClassFamilies)) {
    source = Source::kFamily;
    super = Intern(family->superclass);
  } else {
    // The fallback keeps source kService. Resolve's category pass uses that source to find the
    // classes that may still take an "IOMatchCategory" hint.
    super = Intern("IOService");
  }
  classes_[id].super = super;
  classes_[id].source = source;
}

// A category placed only by a family, by a category or by the IOService fallback is refused. So is
// a name Find does not know (-1).
bool ClassTable::CategoryFits(int id, int category) const {
  if (category < 0) return false;
  Source source = classes_[category].source;
  if (source != Source::kDeclared && source != Source::kBuiltin) return false;
  // The category's chain must reach IOService and must not pass through the
  // class itself; a chain longer than the table is a cycle.
  int service = Find("IOService");
  // The super links walked here can include ones that the category pass in Resolve has already
  // re-pointed, so the walk checks for id at each step. The step count caps it at classes_.size()
  // + 1 nodes.
  size_t steps = 0;
  for (int current = category; current != -1 && steps <= classes_.size();
       current = classes_[current].super, ++steps) {
    if (current == id) return false;
    if (current == service) return true;
  }
  return false;
}

// Steps run in order: pull in table classes named as categories, place every class by name, apply
// category hints, then build each chain. Later steps read the super values that earlier steps set.
bool ClassTable::Resolve(std::string* culprit) {
  // A category may name a table class that no chain has brought in yet.
  Intern("IOService");
  // Only categories that the built-in table lists are interned. Any other unknown category stays
  // unknown to Find, so CategoryFits rejects it.
  for (size_t i = 0; i < classes_.size(); ++i) {
    std::string category = classes_[i].category;  // Intern moves classes_
    if (FindBuiltin(category)) Intern(category);
  }
  // Declarations, the built-in table and the families; their superclasses can
  // add classes, so index, not iterate.
  for (size_t i = 0; i < classes_.size(); ++i) PlaceByName(static_cast<int>(i));
  // Then the match categories, for classes that nothing above placed.
  for (size_t i = 0; i < classes_.size(); ++i) {
    // Holding a reference is fine in this loop, because Find and CategoryFits only read classes_.
    Class& c = classes_[i];
    if (c.source != Source::kService || c.category.empty()) continue;
    int category = Find(c.category);
    // Example: a class "FooDriver" whose entries all say "IOFramebuffer". IOFramebuffer comes from
    // the table, and its chain IOFramebuffer, IOGraphicsDevice, IOService reaches IOService
    // without FooDriver. So FooDriver's superclass becomes IOFramebuffer.
    if (CategoryFits(static_cast<int>(i), category)) {
      c.super = category;
      c.source = Source::kCategory;
    }
  }
  // Example chain for IOMedia: IOMedia, IOStorage, IOService, IORegistryEntry, OSObject. A root
  // class gets a chain holding just itself.
  for (size_t i = 0; i < classes_.size(); ++i) {
    std::vector<int> chain{static_cast<int>(i)};
    for (int next = classes_[i].super; next != -1; next = classes_[next].super) {
      // The culprit is the first class, by number, whose walk meets a repeat. That class may only
      // lead into the cycle rather than sit on it. Classes after it keep their old chains.
      if (std::find(chain.begin(), chain.end(), next) != chain.end()) {
        *culprit = classes_[i].name;
        return false;
      }
      chain.push_back(next);
    }
    classes_[i].chain = std::move(chain);
  }
  return true;
}

// An id or ancestor of -1 gives false. Before Resolve every chain is empty, so this also gives
// false then.
bool ClassTable::ConformsTo(int id, int ancestor) const {
  if (id < 0 || ancestor < 0) return false;
  const std::vector<int>& chain = classes_[id].chain;
  return std::find(chain.begin(), chain.end(), ancestor) != chain.end();
}

}  // namespace iokit
