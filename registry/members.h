// The functions behind the members that the library registers: the node
// class, the registry module and the drive-statistics class.
#ifndef REGISTRY_MEMBERS_H_
#define REGISTRY_MEMBERS_H_

#include <cstdint>

#include "registry/host_api.h"

// IORegistryNodeQuor: property getters, called as f(instance, param).
DornString GetClass(DornObject instance, int32_t param);
// Like GetClass, every property getter takes the instance and an int32_t param; the string getters
// return DornString and the counts return int32_t.
DornString GetName(DornObject instance, int32_t param);
DornString dnGetPath(DornObject instance, int32_t param);
int32_t GetBusyState(DornObject instance, int32_t param);
int32_t GetRetainCount(DornObject instance, int32_t param);
int32_t GetDataCount(DornObject instance, int32_t param);
int32_t GetNodeCount(DornObject instance, int32_t param);
int32_t GetParentCount(DornObject instance, int32_t param);
// IORegistryNodeQuor: methods and destructor.
DornObject NodeNode(DornObject instance, int32_t index);
// These four take only the instance and return an object.
DornObject GetProperties(DornObject instance);
DornObject GetChildren(DornObject instance);
DornObject GetCFProperties(DornObject instance);
DornObject GetParents(DornObject instance);
// Returns nothing; its definition in member_stubs.cc leaves the instance untouched.
void IORegistryNodeDestructor(DornObject instance);

// IORegistryQuor: module methods.
DornObject getPerformanceStatistics();
// Module methods take no instance. This one returns a bool, and the root getters below return
// objects.
bool IORegistryPresent();
DornObject IORegistryServiceRoot();
DornObject IORegistryDeviceRoot();
DornObject IORegistryPowerRoot();
DornObject IORegistryAudioRoot();
DornObject IORegistryFirewireRoot();
DornObject IORegistryUSBRoot();
// One of only two module methods taking an argument, a host string naming the plane.
DornObject GetRootNode(DornString plane);
// Takes a host string naming the service.
DornObject GetMatchingServices(DornString servicename);

// DarwinDriveStatisticsQuor.
void DarwinDriveStatisticsConstructor(DornObject instance);
// The constructor and destructor pair with Next and Reset, which also take only the instance.
void DarwinDriveStatisticsDestructor(DornObject instance);
DornObject DarwinDriveStatisticsNext(DornObject instance);
void DarwinDriveStatisticsReset(DornObject instance);
// Thirteen key getters, each taking the instance and returning an object. The KEY macro in
// member_stubs.cc defines them all.
DornObject GetkIOBlockStorageDriverStatisticsKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsBytesReadKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsBytesWrittenKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsReadErrorsKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsWriteErrorsKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsLatentReadTimeKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsLatentWriteTimeKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsReadsKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsWritesKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsReadRetriesKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsWriteRetriesKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsTotalReadTimeKey(DornObject instance);
DornObject GetkIOBlockStorageDriverStatisticsTotalWriteTimeKey(DornObject instance);

#endif  // REGISTRY_MEMBERS_H_
