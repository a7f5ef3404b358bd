// Placeholder members until the node class, module and drive statistics land.
#include "registry/members.h"

// Each member here answers without reading its instance or arguments and without calling the host.
// Strings and objects come back nil and counts come back 0, apart from the data count and the
// presence test.
DornString GetClass(DornObject, int32_t) { return nullptr; }
DornString GetName(DornObject, int32_t) { return nullptr; }
DornString dnGetPath(DornObject, int32_t) { return nullptr; }
int32_t GetBusyState(DornObject, int32_t) { return 0; }
int32_t GetRetainCount(DornObject, int32_t) { return 0; }
// Unlike the other counts, the data count comes back as -1.
int32_t GetDataCount(DornObject, int32_t) { return -1; }
int32_t GetNodeCount(DornObject, int32_t) { return 0; }
int32_t GetParentCount(DornObject, int32_t) { return 0; }
DornObject NodeNode(DornObject, int32_t) { return nullptr; }
DornObject GetProperties(DornObject) { return nullptr; }
DornObject GetChildren(DornObject) { return nullptr; }
DornObject GetCFProperties(DornObject) { return nullptr; }
DornObject GetParents(DornObject) { return nullptr; }
// Does nothing, as do the drive-statistics constructor, destructor and reset below, so no instance
// state is created or freed.
void IORegistryNodeDestructor(DornObject) {}
DornObject getPerformanceStatistics() { return nullptr; }
// Returns true unconditionally.
bool IORegistryPresent() { return true; }
DornObject IORegistryServiceRoot() { return nullptr; }
DornObject IORegistryDeviceRoot() { return nullptr; }
DornObject IORegistryPowerRoot() { return nullptr; }
DornObject IORegistryAudioRoot() { return nullptr; }
DornObject IORegistryFirewireRoot() { return nullptr; }
DornObject IORegistryUSBRoot() { return nullptr; }
// Neither this nor GetMatchingServices reads its string or takes a reference to it; both give nil.
DornObject GetRootNode(DornString) { return nullptr; }
DornObject GetMatchingServices(DornString) { return nullptr; }
void DarwinDriveStatisticsConstructor(DornObject) {}
void DarwinDriveStatisticsDestructor(DornObject) {}
DornObject DarwinDriveStatisticsNext(DornObject) { return nullptr; }
void DarwinDriveStatisticsReset(DornObject) {}
// Defines one getter per key: KEY(kIOBlockStorageDriverStatisticsReadsKey) becomes
// GetkIOBlockStorageDriverStatisticsReadsKey(DornObject), returning nil, which matches the
// declarations in members.h.
#define KEY(k) \
  DornObject Get##k(DornObject) { return nullptr; }
// Thirteen keys follow, one for each Get…Key declaration in members.h.
KEY(kIOBlockStorageDriverStatisticsKey)
KEY(kIOBlockStorageDriverStatisticsBytesReadKey)
KEY(kIOBlockStorageDriverStatisticsBytesWrittenKey)
KEY(kIOBlockStorageDriverStatisticsReadErrorsKey)
KEY(kIOBlockStorageDriverStatisticsWriteErrorsKey)
KEY(kIOBlockStorageDriverStatisticsLatentReadTimeKey)
KEY(kIOBlockStorageDriverStatisticsLatentWriteTimeKey)
KEY(kIOBlockStorageDriverStatisticsReadsKey)
KEY(kIOBlockStorageDriverStatisticsWritesKey)
KEY(kIOBlockStorageDriverStatisticsReadRetriesKey)
KEY(kIOBlockStorageDriverStatisticsWriteRetriesKey)
KEY(kIOBlockStorageDriverStatisticsTotalReadTimeKey)
KEY(kIOBlockStorageDriverStatisticsTotalWriteTimeKey)
#undef KEY
