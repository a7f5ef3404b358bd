// The library's entry: it keeps the resolver, reads the host version, picks
// the control version and registers the node class, the module and the
// drive-statistics class in the layout that version asks for.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "registry/allocation.h"
#include "registry/definitions.h"
#include "registry/host_api.h"
#include "registry/members.h"

// Sets up the host-facing side of the plug-in and registers its two classes and one module with
// the host. DornPluginMain stores the resolver here, reads the host version, turns it into a
// control version and reports it. It then registers the node class, the module and the
// drive-statistics class, in that order. At control version 10 or above each static definition is
// passed as it is, stamped with the version. Below 10 the definition is overwritten in place by a
// shorter old-layout record whose tables are truncated copies. HostSlot objects share a linked
// list headed by g_slots and cache the host addresses that ResolveSlot looks up through gResolver.
DornResolverProc gResolver = nullptr;
// Stays 0.0 when the host lacks DornGetDNVersion, and ControlVersionFor maps 0.0 to 9.
double dnversion_dnversion = 0.0;
// Read by MyDornRegisterClass and RegisterModule to choose the layout; it holds 13 until
// DornPluginMain replaces it.
int32_t CurrentDornControlVersion = 13;

namespace {

// Head of the slot list, newest slot first; each HostSlot constructor pushes itself here.
HostSlot *g_slots = nullptr;

// Property tables keep the getter as an integer word, so the function address is stored through
// uintptr_t.
#define GETTER(fn) reinterpret_cast<uintptr_t>(&fn)
#define METHOD(fn) reinterpret_cast<void *>(&fn)

// Each entry carries a name, a type, flags 6 and a getter, with the setter word 0.
Dornproperty IORegistryNodeProperties[] = {
    {0, "IOClass", "String", 6, GETTER(GetClass), 0, 0, {}, {}},
    {0, "Name", "String", 6, GETTER(GetName), 0, 0, {}, {}},
    {0, "Path", "String", 6, GETTER(dnGetPath), 0, 0, {}, {}},
    {0, "Busy", "Integer", 6, GETTER(GetBusyState), 0, 0, {}, {}},
    {0, "RetainCount", "Integer", 6, GETTER(GetRetainCount), 0, 0, {}, {}},
    {0, "DataCount", "Integer", 6, GETTER(GetDataCount), 0, 0, {}, {}},
    {0, "ChildCount", "Integer", 6, GETTER(GetNodeCount), 0, 0, {}, {}},
    {0, "ParentCount", "Integer", 6, GETTER(GetParentCount), 0, 0, {}, {}},
};

// Flags 4 marks these as instance methods, and the declaration text is the signature the host
// matches members by, letter for letter.
Dornmethod IORegistryNodeClassMethods[] = {
    {METHOD(NodeNode), nullptr, "Child(index as integer) as IORegistryNodeQuor", 4, {}},
    {METHOD(GetProperties), nullptr, "Properties as Dictionary", 4, {}},
    {METHOD(GetChildren), nullptr, "Children as IORegistryNodeQuor()", 4, {}},
    {METHOD(GetCFProperties), nullptr, "CFProperties as CFDictionaryQuor", 4, {}},
    {METHOD(GetParents), nullptr, "Parents as IORegistryNodeQuor()", 4, {}},
};

// Flags 0 here, unlike the class tables; the module record carries these ten entries.
Dornmethod SharedMethods[] = {
    {METHOD(getPerformanceStatistics), nullptr, "PerformanceStatistics as Dictionary", 0, {}},
    {METHOD(IORegistryPresent), nullptr, "Present as Boolean", 0, {}},
    {METHOD(IORegistryServiceRoot), nullptr, "ServiceRoot as IORegistryNodeQuor", 0, {}},
    {METHOD(IORegistryDeviceRoot), nullptr, "DeviceRoot as IORegistryNodeQuor", 0, {}},
    {METHOD(IORegistryPowerRoot), nullptr, "PowerRoot as IORegistryNodeQuor", 0, {}},
    {METHOD(IORegistryAudioRoot), nullptr, "AudioRoot as IORegistryNodeQuor", 0, {}},
    {METHOD(IORegistryFirewireRoot), nullptr, "FirewireRoot as IORegistryNodeQuor", 0, {}},
    {METHOD(IORegistryUSBRoot), nullptr, "USBRoot as IORegistryNodeQuor", 0, {}},
    {METHOD(GetRootNode), nullptr, "Root(plane as string) as IORegistryNodeQuor", 0, {}},
    {METHOD(GetMatchingServices), nullptr,
     "MatchingServices(servicename as string) as IORegistryNodeQuor()", 0, {}},
};

// Both accessor words hold kStandardAccessor; the tests read 0xFFFFFFFF in each and find no
// Handle.Get member.
Dornproperty DarwinDriveStatisticsProperties[] = {
    {0, "Handle", "Integer", 6, kStandardAccessor, kStandardAccessor, 0, {}, {}},
};

// Stringizing makes the declaration name match the key identifier exactly:
// KEY_GETTER(kIOBlockStorageDriverStatisticsReadsKey) calls Getk…ReadsKey and declares
// "kIOBlockStorageDriverStatisticsReadsKey as CFStringQuor".
#define KEY_GETTER(key) \
  {METHOD(Get##key), nullptr, #key " as CFStringQuor", 4, {}}

// Three methods plus thirteen key getters, sixteen in all, so the last one sits at index 15.
Dornmethod DarwinDriveStatisticsMethods[] = {
    {METHOD(DarwinDriveStatisticsDestructor), nullptr, "Close", 4, {}},
    {METHOD(DarwinDriveStatisticsNext), nullptr, "NextDrive as CFDictionaryQuor", 4, {}},
    {METHOD(DarwinDriveStatisticsReset), nullptr, "Reset", 4, {}},
    KEY_GETTER(kIOBlockStorageDriverStatisticsKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsBytesReadKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsBytesWrittenKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsReadErrorsKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsWriteErrorsKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsLatentReadTimeKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsLatentWriteTimeKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsReadsKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsWritesKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsReadRetriesKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsWriteRetriesKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsTotalReadTimeKey),
    KEY_GETTER(kIOBlockStorageDriverStatisticsTotalWriteTimeKey),
};
#undef KEY_GETTER
#undef GETTER
#undef METHOD

// Gives the array length at compile time, so the counts in the definitions cannot drift from their
// tables.
template <typename T, size_t N>
constexpr uint32_t CountOf(T (&)[N]) {
  return N;
}

// A zero-filled table of `count` entries of `size` bytes; null for a size of 0
// or above 0x7FFFFFFF. The product is taken in full: a size wrapped to 32 bits
// would give a table shorter than the entries copied into it.
void *AllocateTable(uint32_t count, uint32_t size) {
  // For example 0x06666667 entries of 40 bytes ask for 0x100000018 bytes, which is refused, rather
  // than the 0x18 bytes a 32-bit product would give.
  return AllocateZeroed(static_cast<int64_t>(uint64_t{count} * size));
}

// Copies the first `keep` bytes of each `entry_size`-byte entry into a new
// table. *failed is set when a non-empty table cannot be allocated.
void *ShortenTable(const void *table, uint32_t count, uint32_t entry_size, uint32_t keep,
                   bool *failed) {
  // A null or empty table gives null without setting *failed, so the record gets a null table and
  // keeps the stored count.
  if (table == nullptr || count == 0) return nullptr;
  char *copy = static_cast<char *>(AllocateTable(count, keep));
  if (copy == nullptr) {
    *failed = true;
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Reads at stride entry_size and writes at stride keep: with 24 and 16, entry 2 is read from
    // byte 48 and written to byte 32.
    memcpy(copy + i * keep, static_cast<const char *>(table) + i * entry_size, keep);
  }
  return copy;
}

// memcpy makes an unaligned offset work and writes exactly four bytes in host order.
void StoreWord(void *record, size_t offset, uint32_t value) {
  memcpy(static_cast<char *>(record) + offset, &value, 4);
}

// The old layout stores 32-bit words, so a pointer fits whole only where pointers are 32 bits.
uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Builds the 100-byte old-layout record of a class; null when an allocation
// fails (the converted tables made so far are freed).
void *OldClassRecord(DornclassDefinition *d) {
  // One flag collects every failure, so all conversions are still attempted and whatever was made
  // can be freed in a single place.
  bool failed = false;
  void *props = FixProperties(d->properties, d->property_count);
  // FixProperties reports no failure itself, so a failure is inferred when a non-empty table comes
  // back null.
  if (d->properties != nullptr && d->property_count != 0 && props == nullptr) failed = true;
  void *methods = ShortenTable(d->methods, d->method_count, 24, 16, &failed);
  void *entries16 = ShortenTable(d->entries16, d->entries16_count, 16, 8, &failed);
  void *entries20 = ShortenTable(d->entries20, d->entries20_count, 20, 12, &failed);
  void *shared_props = FixProperties(d->shared_properties, d->shared_property_count);
  if (d->shared_properties != nullptr && d->shared_property_count != 0 && shared_props == nullptr) {
    failed = true;
  }
  void *shared_methods = ShortenTable(d->shared_methods, d->shared_method_count, 24, 16, &failed);
  // The record is allocated only once every table has converted.
  void *record = failed ? nullptr : AllocateZeroed(kOldClassDefinitionSize);
  if (record == nullptr) {
    // free ignores the nulls left by tables that were empty or never made.
    for (void *p : {props, methods, entries16, entries20, shared_props, shared_methods}) free(p);
    return nullptr;
  }
  // The host finds each 8-byte copy through word 1 of its stored entry.
  for (uint32_t i = 0; entries16 != nullptr && i < d->entries16_count; ++i) {
    // This writes into the caller's original 16-byte entries, not into the copies, so the source
    // table must be writable.
    d->entries16[i].w[1] = Address(static_cast<char *>(entries16) + i * 8);
  }
  // Word 0 becomes control version 9, the old layout's marker.
  StoreWord(record, 0, 9);
  // Bytes 4 to 27 have the same meaning in both layouts: the name, the data size already rounded,
  // the word the host writes at 16, the constructor and the destructor.
  memcpy(static_cast<char *>(record) + 4, reinterpret_cast<char *>(d) + 4, 24);  // 4..27
  StoreWord(record, 28, Address(props));
  StoreWord(record, 32, d->property_count);
  StoreWord(record, 36, Address(methods));
  StoreWord(record, 40, d->method_count);
  StoreWord(record, 44, Address(entries16));
  StoreWord(record, 48, d->entries16_count);
  memcpy(static_cast<char *>(record) + 52, d->words52, 12);
  // Words 64 and 68 are zeroed whatever words64 holds; the tests set them and expect 0.
  StoreWord(record, 64, 0);
  StoreWord(record, 68, 0);
  StoreWord(record, 72, Address(entries20));
  StoreWord(record, 76, d->entries20_count);
  StoreWord(record, 80, d->flags);
  StoreWord(record, 84, Address(shared_props));
  StoreWord(record, 88, d->shared_property_count);
  StoreWord(record, 92, Address(shared_methods));
  StoreWord(record, 96, d->shared_method_count);
  // The converted tables are not freed here; the record points at them, so they stay allocated
  // after registration.
  return record;
}

// Registers the module in the layout of the current control version.
void RegisterModule(DornmoduleDefinition *m) {
  // New layout: the definition goes to the host unchanged apart from its version word.
  if (CurrentDornControlVersion >= 10) {
    m->control_version = CurrentDornControlVersion;
    DornRegisterModule(m);
    return;
  }
  bool failed = false;
  void *methods = ShortenTable(m->methods, m->method_count, 24, 16, &failed);
  void *entries20 = ShortenTable(m->entries20, m->entries20_count, 20, 12, &failed);
  void *props = FixProperties(m->properties, m->property_count);
  if (m->properties != nullptr && m->property_count != 0 && props == nullptr) failed = true;
  void *entries24 = ShortenTable(m->entries24, m->entries24_count, 24, 16, &failed);
  void *entries28 = ShortenTable(m->entries28, m->entries28_count, 28, 20, &failed);
  void *record = failed ? nullptr : AllocateZeroed(kOldModuleDefinitionSize);
  if (record == nullptr) {
    // Without its converted record the module is not registered.
    for (void *p : {methods, entries20, props, entries24, entries28}) free(p);
    return;
  }
  StoreWord(record, 0, 9);
  StoreWord(record, 4, Address(m->name));
  StoreWord(record, 8, Address(methods));
  StoreWord(record, 12, m->method_count);
  StoreWord(record, 16, Address(entries20));
  StoreWord(record, 20, m->entries20_count);
  StoreWord(record, 24, Address(props));
  StoreWord(record, 28, m->property_count);
  StoreWord(record, 32, Address(entries24));
  StoreWord(record, 36, m->entries24_count);
  StoreWord(record, 40, Address(entries28));
  StoreWord(record, 44, m->entries28_count);
  // The 48-byte old record overwrites the start of the static definition, so the host receives it
  // at the definition's own address.
  memcpy(m, record, kOldModuleDefinitionSize);
  DornRegisterModule(m);
  // Only the temporary record is freed; the shortened tables it pointed to stay in use through the
  // overwritten definition.
  free(record);
}

int32_t ControlVersionFor(double host_version) {
  // The thresholds are checked from highest to lowest: 2013.039 fails the first test and gives 12,
  // and 2012.99 gives 10. A NaN fails every comparison.
  if (host_version >= 2013.04) return 13;
  if (host_version >= 2013.03) return 12;
  if (host_version >= 2013.0) return 11;
  if (host_version >= 2012.0) return 10;
  return 9;  // also for a version that is not a number
}

}  // namespace

// Positional new-layout fields: data size 20 (32 once rounded), no constructor, a destructor,
// eight properties, five methods, and flags 4 in the word at offset 80.
DornclassDefinition IORegistryNodeClass = {
    13, "IORegistryNodeQuor", nullptr, 20, 0, nullptr, &IORegistryNodeDestructor,
    IORegistryNodeProperties, CountOf(IORegistryNodeProperties),
    IORegistryNodeClassMethods, CountOf(IORegistryNodeClassMethods),
    nullptr, 0, {}, {}, nullptr, 0, 4, nullptr, 0, nullptr, 0, {}};

DornmoduleDefinition IORegistryModule = {
    13, "IORegistryQuor", SharedMethods, CountOf(SharedMethods),
    nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, {}};

// Data size 4 becomes 16 at registration; this class has both a constructor and a destructor.
DornclassDefinition DarwinDriveStatisticsClass = {
    13, "DarwinDriveStatisticsQuor", nullptr, 4, 0, &DarwinDriveStatisticsConstructor,
    &DarwinDriveStatisticsDestructor,
    DarwinDriveStatisticsProperties, CountOf(DarwinDriveStatisticsProperties),
    DarwinDriveStatisticsMethods, CountOf(DarwinDriveStatisticsMethods),
    nullptr, 0, {}, {}, nullptr, 0, 4, nullptr, 0, nullptr, 0, {}};

// The address starts null, so the first ResolveSlot asks the host.
HostSlot::HostSlot(const char *first, const char *second)
    : name(first), second_name(second), address(nullptr), next(g_slots) {
  g_slots = this;
}

void ResetHostSlots() {
  // Only the cached addresses are cleared; the list stays, and the next ResolveSlot on each slot
  // asks the resolver again.
  for (HostSlot *s = g_slots; s != nullptr; s = s->next) s->address = nullptr;
}

void *ResolveSlot(HostSlot &slot) {
  // A found address is cached, while a failed lookup leaves null, so a later call retries.
  if (slot.address != nullptr) return slot.address;
  if (gResolver == nullptr || slot.name == nullptr) return nullptr;
  slot.address = gResolver(slot.name);
  // The second name is asked only when the first fails. Whichever name answers, its result is
  // cached, so neither name is asked again.
  if (slot.address == nullptr && slot.second_name != nullptr) {
    slot.address = gResolver(slot.second_name);
  }
  return slot.address;
}

void *InstanceData(DornObject instance, const void *class_definition) {
  uint32_t offset;
  // Byte 16 of the class definition holds the instance-data offset the host wrote, 24 in the
  // tests. It is read with memcpy because the definition is treated as raw bytes.
  memcpy(&offset, static_cast<const char *>(class_definition) + 16, 4);
  return reinterpret_cast<char *>(instance) + offset;
}

void *FixProperties(const Dornproperty *properties, uint32_t count) {
  bool failed = false;
  // Each property entry keeps its first 40 bytes, the old entry size. The failure flag is dropped,
  // so callers treat a null result for a non-empty input as failure.
  return ShortenTable(properties, count, sizeof(Dornproperty), 40, &failed);
}

void MyDornRegisterClass(DornclassDefinition *definition) {
  // Rounds up to a multiple of 16 before either layout is chosen: 20 gives (20+15) & ~15 = 32, 16
  // stays 16 and 0 stays 0.
  definition->data_size = (definition->data_size + 15u) & ~15u;
  if (CurrentDornControlVersion >= 10) {
    definition->control_version = CurrentDornControlVersion;
    DornRegisterClass(definition);
    return;
  }
  void *record = OldClassRecord(definition);
  if (record == nullptr) return;  // cannot convert: this class is not registered
  // The definition is changed only after conversion succeeds, so a failure leaves it untouched.
  memcpy(definition, record, kOldClassDefinitionSize);
  DornRegisterClass(definition);
  free(record);
}

// C linkage and default visibility make this the library's only exported symbol, which is how the
// host finds it by name.
extern "C" __attribute__((visibility("default"))) void DornPluginMain(DornResolverProc resolver) {
  gResolver = resolver;
  // Without a resolver nothing is registered and the control version keeps its previous value.
  if (resolver == nullptr) return;
  if (auto version = reinterpret_cast<double (*)()>(resolver("DornGetDNVersion"))) {
    dnversion_dnversion = version();
  }
  CurrentDornControlVersion = ControlVersionFor(dnversion_dnversion);
  // Reporting the version is optional; registration goes on when the host lacks this function.
  if (auto report = reinterpret_cast<void (*)(int32_t)>(resolver("RegisterPluginVersion"))) {
    report(CurrentDornControlVersion);
  }
  // The tests expect the records in this order: node class, module, drive statistics.
  MyDornRegisterClass(&IORegistryNodeClass);
  RegisterModule(&IORegistryModule);
  MyDornRegisterClass(&DarwinDriveStatisticsClass);
}
