// I/O Kit user-client API over an in-memory I/O Registry that is loaded from a
// property-list file (the shape `ioreg -a -l` prints), with Apple's names and
// codes.
#ifndef IOKIT_IOKIT_H_
#define IOKIT_IOKIT_H_

#include <CoreFoundation/CoreFoundation.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Mach and I/O Kit base types, as on a 32-bit Mac -----------------------

typedef unsigned int natural_t;
typedef int integer_t;
typedef int boolean_t;
#ifndef _MACH_PORT_T
#define _MACH_PORT_T
typedef natural_t mach_port_t;
#endif
typedef int kern_return_t;
typedef kern_return_t IOReturn;
typedef UInt32 IOOptionBits;

typedef mach_port_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_connect_t;
typedef io_object_t io_enumerator_t;

typedef char io_name_t[128];
typedef char io_string_t[512];
typedef char io_struct_inband_t[4096];

#define MACH_PORT_NULL ((mach_port_t)0)
#define IO_OBJECT_NULL ((io_object_t)0)

// The default main port: every call that takes a main port accepts it.
#define kIOMasterPortDefault ((mach_port_t)0)
#define kIOMainPortDefault kIOMasterPortDefault

// ---- Return codes -----------------------------------------------------------

#define KERN_SUCCESS 0
#define KERN_INVALID_ADDRESS 1
#define KERN_PROTECTION_FAILURE 2
#define KERN_NO_SPACE 3
#define KERN_INVALID_ARGUMENT 4
#define KERN_FAILURE 5
#define KERN_RESOURCE_SHORTAGE 6
#define KERN_INVALID_NAME 15
#define KERN_INVALID_RIGHT 17
#define KERN_INVALID_VALUE 18
// A message sent to a dead or unknown port name: what every call on such a
// handle answers.
#define MACH_SEND_INVALID_DEST ((kern_return_t)0x10000003)

#define kIOReturnSuccess KERN_SUCCESS
#define kIOReturnError ((IOReturn)0xe00002bc)
#define kIOReturnNoMemory ((IOReturn)0xe00002bd)
#define kIOReturnNoResources ((IOReturn)0xe00002be)
#define kIOReturnIPCError ((IOReturn)0xe00002bf)
#define kIOReturnNoDevice ((IOReturn)0xe00002c0)
#define kIOReturnNotPrivileged ((IOReturn)0xe00002c1)
#define kIOReturnBadArgument ((IOReturn)0xe00002c2)
#define kIOReturnLockedRead ((IOReturn)0xe00002c3)
#define kIOReturnLockedWrite ((IOReturn)0xe00002c4)
#define kIOReturnExclusiveAccess ((IOReturn)0xe00002c5)
#define kIOReturnBadMessageID ((IOReturn)0xe00002c6)
#define kIOReturnUnsupported ((IOReturn)0xe00002c7)
#define kIOReturnVMError ((IOReturn)0xe00002c8)
#define kIOReturnInternalError ((IOReturn)0xe00002c9)
#define kIOReturnIOError ((IOReturn)0xe00002ca)
#define kIOReturnCannotLock ((IOReturn)0xe00002cc)
#define kIOReturnNotOpen ((IOReturn)0xe00002cd)
#define kIOReturnNotReadable ((IOReturn)0xe00002ce)
#define kIOReturnNotWritable ((IOReturn)0xe00002cf)
#define kIOReturnNotAligned ((IOReturn)0xe00002d0)
#define kIOReturnBadMedia ((IOReturn)0xe00002d1)
#define kIOReturnStillOpen ((IOReturn)0xe00002d2)
#define kIOReturnRLDError ((IOReturn)0xe00002d3)
#define kIOReturnDMAError ((IOReturn)0xe00002d4)
#define kIOReturnBusy ((IOReturn)0xe00002d5)
#define kIOReturnTimeout ((IOReturn)0xe00002d6)
#define kIOReturnOffline ((IOReturn)0xe00002d7)
#define kIOReturnNotReady ((IOReturn)0xe00002d8)
#define kIOReturnNotAttached ((IOReturn)0xe00002d9)
#define kIOReturnNoChannels ((IOReturn)0xe00002da)
#define kIOReturnNoSpace ((IOReturn)0xe00002db)
#define kIOReturnPortExists ((IOReturn)0xe00002dd)
#define kIOReturnCannotWire ((IOReturn)0xe00002de)
#define kIOReturnNoInterrupt ((IOReturn)0xe00002df)
#define kIOReturnNoFrames ((IOReturn)0xe00002e0)
#define kIOReturnMessageTooLarge ((IOReturn)0xe00002e1)
#define kIOReturnNotPermitted ((IOReturn)0xe00002e2)
#define kIOReturnNoPower ((IOReturn)0xe00002e3)
#define kIOReturnNoMedia ((IOReturn)0xe00002e4)
#define kIOReturnUnformattedMedia ((IOReturn)0xe00002e5)
#define kIOReturnUnsupportedMode ((IOReturn)0xe00002e6)
#define kIOReturnUnderrun ((IOReturn)0xe00002e7)
#define kIOReturnOverrun ((IOReturn)0xe00002e8)
#define kIOReturnDeviceError ((IOReturn)0xe00002e9)
#define kIOReturnNoCompletion ((IOReturn)0xe00002ea)
#define kIOReturnAborted ((IOReturn)0xe00002eb)
#define kIOReturnNoBandwidth ((IOReturn)0xe00002ec)
#define kIOReturnNotResponding ((IOReturn)0xe00002ed)
#define kIOReturnIsoTooOld ((IOReturn)0xe00002ee)
#define kIOReturnIsoTooNew ((IOReturn)0xe00002ef)
#define kIOReturnNotFound ((IOReturn)0xe00002f0)
#define kIOReturnInvalid ((IOReturn)0xe0000001)

// ---- Registry keys, planes and options --------------------------------------

#define kIOServicePlane "IOService"
#define kIOPowerPlane "IOPower"
#define kIODeviceTreePlane "IODeviceTree"
#define kIOAudioPlane "IOAudio"
#define kIOFireWirePlane "IOFireWire"
#define kIOUSBPlane "IOUSB"

#define kIOProviderClassKey "IOProviderClass"
#define kIOClassKey "IOClass"
#define kIORegistryPlanesKey "IORegistryPlanes"

// Options of the iterator calls; the iterators here always walk one level.
enum {
  kIORegistryIterateRecursively = 0x00000001,
  kIORegistryIterateParents = 0x00000002,
};

// Keys of a block-storage driver's statistics ("Statistics" holds the others).
#define kIOBlockStorageDriverStatisticsKey "Statistics"
#define kIOBlockStorageDriverStatisticsBytesReadKey "Bytes (Read)"
#define kIOBlockStorageDriverStatisticsBytesWrittenKey "Bytes (Write)"
#define kIOBlockStorageDriverStatisticsReadErrorsKey "Errors (Read)"
#define kIOBlockStorageDriverStatisticsWriteErrorsKey "Errors (Write)"
#define kIOBlockStorageDriverStatisticsLatentReadTimeKey "Latency Time (Read)"
#define kIOBlockStorageDriverStatisticsLatentWriteTimeKey "Latency Time (Write)"
#define kIOBlockStorageDriverStatisticsReadsKey "Operations (Read)"
#define kIOBlockStorageDriverStatisticsWritesKey "Operations (Write)"
#define kIOBlockStorageDriverStatisticsReadRetriesKey "Retries (Read)"
#define kIOBlockStorageDriverStatisticsWriteRetriesKey "Retries (Write)"
#define kIOBlockStorageDriverStatisticsTotalReadTimeKey "Total Time (Read)"
#define kIOBlockStorageDriverStatisticsTotalWriteTimeKey "Total Time (Write)"

// ---- Main port --------------------------------------------------------------

// Stores the default main port in *mainPort. Returns kIOReturnSuccess, or
// kIOReturnBadArgument when mainPort is NULL.
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t *mainPort);

// ---- Objects ----------------------------------------------------------------
// A handle is a 32-bit name with its own reference count: a call that hands out
// an object adds one reference, and the caller drops it with IOObjectRelease.
// The same entry seen twice comes back under the same name. A handle that was
// never given out, or whose last reference is gone, is dead: calls on it answer
// MACH_SEND_INVALID_DEST (or 0 / false where the result is a value).

// Drops one reference. Returns KERN_SUCCESS; KERN_INVALID_ARGUMENT for 0 and
// KERN_INVALID_NAME for a dead handle.
kern_return_t IOObjectRelease(io_object_t object);

// Adds one reference. Same results as IOObjectRelease.
kern_return_t IOObjectRetain(io_object_t object);

// Writes the object's class name (an iterator's is "IOUserIterator").
// Returns kIOReturnSuccess, MACH_SEND_INVALID_DEST for a dead handle, or
// kIOReturnBadArgument when className is NULL.
kern_return_t IOObjectGetClass(io_object_t object, io_name_t className);

// True when the object's class is className or one of its superclasses.
// False for a dead handle or a NULL name.
boolean_t IOObjectConformsTo(io_object_t object, const io_name_t className);

// True when both handles are live and name the same object.
boolean_t IOObjectIsEqualTo(io_object_t object, io_object_t anObject);

// The object's kernel-side retain count: the entry's own count (the
// "IOObjectRetainCount" of the registry file, or 1) plus the references held
// on its handle. 0 for a dead handle.
uint32_t IOObjectGetRetainCount(io_object_t object);

// The references held on this handle. 0 for a dead handle.
uint32_t IOObjectGetUserRetainCount(io_object_t object);

// ---- Iterators --------------------------------------------------------------

// The next object, as a reference the caller owns, or 0 at the end and for a
// dead handle or a handle that is not an iterator.
io_object_t IOIteratorNext(io_iterator_t iterator);

// Starts the iterator again at its first object. Does nothing for a dead
// handle.
void IOIteratorReset(io_iterator_t iterator);

// True while the registry the iterator walks is still the current one (a
// reload makes it false). False for a dead handle or a non-iterator.
boolean_t IOIteratorIsValid(io_iterator_t iterator);

// ---- Services and matching --------------------------------------------------

// A new matching dictionary {"IOProviderClass": name} the caller owns (it is
// normally consumed by IOServiceGetMatchingServices), or NULL for a NULL name.
CFMutableDictionaryRef IOServiceMatching(const char *name);

// Finds the services in the IOService plane whose class is the matching
// dictionary's "IOProviderClass" (default "IOService") or a subclass of it, in
// registry order (depth first, parents before children, children in order).
// Consumes one reference to `matching` in every case. Returns
// kIOReturnSuccess with a new iterator in *existing (empty when nothing
// matches), or kIOReturnBadArgument (NULL or malformed dictionary, NULL
// existing) with *existing 0.
kern_return_t IOServiceGetMatchingServices(mach_port_t mainPort,
                                           CFDictionaryRef matching,
                                           io_iterator_t *existing);

// The first matching service, as a reference the caller owns, or 0. Consumes
// `matching` like IOServiceGetMatchingServices.
io_service_t IOServiceGetMatchingService(mach_port_t mainPort,
                                         CFDictionaryRef matching);

// Writes the service's busy state. Returns kIOReturnSuccess;
// kIOReturnBadArgument for an entry that is not an IOService (the root) or a
// NULL busyState; MACH_SEND_INVALID_DEST for a dead handle.
kern_return_t IOServiceGetBusyState(io_service_t service, uint32_t *busyState);

// ---- Registry entries -------------------------------------------------------

// The registry's root entry (shared by every plane) as a reference the caller
// owns. Re-reads the registry file first when it has changed.
io_registry_entry_t IORegistryGetRootEntry(mach_port_t mainPort);

// The entry at a path such as "IOService:/a/b@1" ("Plane:/" is the root), as a
// reference the caller owns, or 0 when no entry has that path.
io_registry_entry_t IORegistryEntryFromPath(mach_port_t mainPort,
                                            const io_string_t path);

// Writes the entry's name. Returns kIOReturnSuccess, kIOReturnBadArgument for
// a NULL buffer or a non-entry, MACH_SEND_INVALID_DEST for a dead handle.
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);

// Writes the entry's name in the plane, or its name when it has none there
// (also for an empty or unknown plane). Results as IORegistryEntryGetName.
kern_return_t IORegistryEntryGetNameInPlane(io_registry_entry_t entry,
                                            const io_name_t plane,
                                            io_name_t name);

// Writes the entry's location in the plane, or its general location.
// Returns kIOReturnNotFound when it has neither; otherwise as
// IORegistryEntryGetName.
kern_return_t IORegistryEntryGetLocationInPlane(io_registry_entry_t entry,
                                                const io_name_t plane,
                                                io_name_t location);

// Writes the entry's path in the plane, "Plane:/name@location/..." (the root
// is "Plane:/"). Returns kIOReturnBadArgument for an unknown plane, an entry
// that is not in the plane, or a path longer than io_string_t.
kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry,
                                     const io_name_t plane, io_string_t path);

// Writes the entry's registry-wide ID (the file's "IORegistryEntryID", or one
// given at load). Results as IORegistryEntryGetName.
kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry,
                                                uint64_t *entryID);

// A new iterator over the entry's children in the plane, in registry order.
// Returns kIOReturnSuccess (an empty iterator when the entry is not in the
// plane), kIOReturnBadArgument for an unknown plane or a NULL iterator,
// MACH_SEND_INVALID_DEST for a dead handle; *iterator is 0 on failure.
kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry,
                                              const io_name_t plane,
                                              io_iterator_t *iterator);

// As IORegistryEntryGetChildIterator, over the entry's parents in the plane.
kern_return_t IORegistryEntryGetParentIterator(io_registry_entry_t entry,
                                               const io_name_t plane,
                                               io_iterator_t *iterator);

// The first child / parent in the plane as a reference the caller owns.
// Returns kIOReturnNoDevice when there is none; otherwise as the iterators.
kern_return_t IORegistryEntryGetChildEntry(io_registry_entry_t entry,
                                           const io_name_t plane,
                                           io_registry_entry_t *child);
kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry,
                                            const io_name_t plane,
                                            io_registry_entry_t *parent);

// A new mutable dictionary with all the entry's properties, owned by the
// caller. Containers are copied, so later registry changes do not show in it.
// Returns kIOReturnSuccess; kIOReturnBadArgument for a NULL properties or a
// non-entry; MACH_SEND_INVALID_DEST for a dead handle; *properties is NULL on
// failure.
kern_return_t IORegistryEntryCreateCFProperties(
    io_registry_entry_t entry, CFMutableDictionaryRef *properties,
    CFAllocatorRef allocator, IOOptionBits options);

// A copy of one property, owned by the caller, or NULL when the entry lacks it
// or the handle is dead.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry,
                                          CFStringRef key,
                                          CFAllocatorRef allocator,
                                          IOOptionBits options);

#ifdef __cplusplus
}
#endif

#endif  // IOKIT_IOKIT_H_
