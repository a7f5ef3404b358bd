// DarwinDriveStatisticsQuor: walks the block-storage drivers of the I/O
// Registry and hands out their properties and the keys of their statistics as
// wrappers.
#include <IOKit/IOKit.h>

#include "registry/cf_wrapper.h"
#include "registry/definitions.h"
#include "registry/members.h"

namespace {

// The instance's only word: its iterator over the drivers, 0 when closed. The
// host reads and writes it too, as the property Handle.
io_iterator_t &IteratorOf(DornObject instance) {
  return *static_cast<io_iterator_t *>(
      InstanceData(instance, &DarwinDriveStatisticsClass));
}

}  // namespace

void DarwinDriveStatisticsConstructor(DornObject instance) {
  io_iterator_t iterator = 0;
  if (IOServiceGetMatchingServices(kIOMasterPortDefault,
                                   IOServiceMatching("IOBlockStorageDriver"),
                                   &iterator) != KERN_SUCCESS) {
    iterator = 0;
  }
  IteratorOf(instance) = iterator;
}

// Also the method Close.
void DarwinDriveStatisticsDestructor(DornObject instance) {
  io_iterator_t &iterator = IteratorOf(instance);
  if (iterator == 0) return;
  IOObjectRelease(iterator);
  iterator = 0;
}

void DarwinDriveStatisticsReset(DornObject instance) {
  if (io_iterator_t iterator = IteratorOf(instance)) IOIteratorReset(iterator);
}

DornObject DarwinDriveStatisticsNext(DornObject instance) {
  const io_iterator_t iterator = IteratorOf(instance);
  if (iterator == 0) return nullptr;
  const io_registry_entry_t drive = IOIteratorNext(iterator);
  if (drive == 0) return nullptr;
  DornObject result = nullptr;
  CFMutableDictionaryRef properties = nullptr;
  const kern_return_t read =
      IORegistryEntryCreateCFProperties(drive, &properties, kCFAllocatorDefault, 0);
  // The copy is what the wrapper keeps; the properties go as soon as it is taken.
  CFDictionaryRef copy = read == KERN_SUCCESS && properties != nullptr
                             ? CFDictionaryCreateCopy(kCFAllocatorDefault, properties)
                             : nullptr;
  if (properties != nullptr) CFRelease(properties);
  if (copy != nullptr) {
    result = NewCFWrapper("CFDictionaryQuor", copy);
    CFRelease(copy);
  }
  IOObjectRelease(drive);
  return result;
}

// One getter per statistics key, each a new CFStringQuor over the key's
// constant.
#define KEY_GETTER(key)                              \
  DornObject Get##key(DornObject) {                  \
    return NewCFWrapper("CFStringQuor", CFSTR(key)); \
  }
KEY_GETTER(kIOBlockStorageDriverStatisticsKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsBytesReadKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsBytesWrittenKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsReadErrorsKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsWriteErrorsKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsLatentReadTimeKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsLatentWriteTimeKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsReadsKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsWritesKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsReadRetriesKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsWriteRetriesKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsTotalReadTimeKey)
KEY_GETTER(kIOBlockStorageDriverStatisticsTotalWriteTimeKey)
#undef KEY_GETTER
