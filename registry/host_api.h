// The library's link to its host: the resolver, the host version, and one
// lazy lookup wrapper per host function, each with its own cache slot.
#ifndef REGISTRY_HOST_API_H_
#define REGISTRY_HOST_API_H_

#include <cstdint>
#include <memory>
#include <type_traits>

struct DornobjectStruct;  // a host object
struct DornstringStruct;  // a host string
struct FSRef;
struct FSSpec;
struct HFSUniStr255;

typedef DornobjectStruct *DornObject;
typedef DornstringStruct *DornString;
typedef void *(*DornResolverProc)(const char *name);

// The 20-byte record that "PluginGetStringData" fills.
struct DornStringDataRecord {
  const char *data;  // 0: the bytes in the requested encoding
  int32_t length;    // 4: their length in bytes
  uint32_t host[3];  // 8: host-owned
};
static_assert(sizeof(DornStringDataRecord) == 20, "string data record is 20 bytes");

// Text encodings (Apple's values).
constexpr uint32_t kEncodingMacRoman = 0;
constexpr uint32_t kEncodingUTF16 = 0x100;
constexpr uint32_t kEncodingWindowsLatin1 = 0x500;
constexpr uint32_t kEncodingASCII = 0x600;
constexpr uint32_t kEncodingNone = 0xFFFF;
constexpr uint32_t kEncodingUTF8 = 0x08000100;
constexpr uint32_t kEncodingUTF32 = 0x0C000100;

// Process-wide state set once by DornPluginMain.
extern DornResolverProc gResolver;
extern double dnversion_dnversion;
extern int32_t CurrentDornControlVersion;

// One cache slot: the names a host function is looked up by, and its address.
struct HostSlot {
  const char *name;
  const char *second_name;
  void *address;
  HostSlot *next;  // every slot, so that a test can start from empty caches
  HostSlot(const char *first, const char *second = nullptr);
};

// Empties every cache slot (the host is looked up again on next use).
void ResetHostSlots();

// Looks the slot's function up if the slot is empty; the address or null.
void *ResolveSlot(HostSlot &slot);

// Calls the host function of `slot`, or returns the type's empty value when the
// host does not offer it.
template <typename R, typename... A>
inline R CallHost(HostSlot &slot, A... args) {
  void *address = slot.address;  // once found, a call costs this one test
  if (address == nullptr) address = ResolveSlot(slot);
  if (address == nullptr) {
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      return R();
    }
  }
  return reinterpret_cast<R (*)(A...)>(address)(args...);
}

#define DORN_SLOT(var, ...) inline HostSlot var{__VA_ARGS__};

DORN_SLOT(gSlotNewInstance, "PluginNewInstance")
DORN_SLOT(gSlotRegisterClass, "PluginRegisterClass")
DORN_SLOT(gSlotRegisterModule, "PluginRegisterModule")
DORN_SLOT(gSlotBuildString, "DornBuildString")
DORN_SLOT(gSlotBuildStringWithEncoding, "DornBuildStringWithEncoding")
DORN_SLOT(gSlotGetStringContents, "StringGetCString")
DORN_SLOT(gSlotLenB, nullptr)  // second slot of DornGetStringContents: LenB
DORN_SLOT(gSlotGetStringEncoding, "DornGetStringEncoding")
DORN_SLOT(gSlotSetStringEncoding, "DornSetStringEncoding")
DORN_SLOT(gSlotConvertString, "DornConvertString")
DORN_SLOT(gSlotGetStringData, "PluginGetStringData")
DORN_SLOT(gSlotDisposeStringData, "PluginDisposeStringData")
DORN_SLOT(gSlotLockString, "DornLockString")
DORN_SLOT(gSlotUnlockString, "DornUnlockString")
DORN_SLOT(gSlotLockObject, "DornLockObject")
DORN_SLOT(gSlotUnlockObject, "DornUnlockObject")
DORN_SLOT(gSlotLoadGlobalMethod, "DornLoadGlobalMethod")
DORN_SLOT(gSlotLoadObjectMethod, "DornLoadObjectMethod")
DORN_SLOT(gSlotSetPropValueString, "DornSetPropValueString")
DORN_SLOT(gSlotSetPropValueInteger, "DornSetPropValueInteger", "DornSetPropValueInt")
DORN_SLOT(gSlotRaiseException, "RuntimeRaiseException")
DORN_SLOT(gSlotCreateArray, "RuntimeArrayCreateSingleDimBoundedArray")
DORN_SLOT(gSlotUBound, "RuntimeUBound")
DORN_SLOT(gSlotInsertProc, "PluginObjectArrayInsertProc", "RuntimeArrayDirectGetInsertProc")
DORN_SLOT(gSlotGetProc, "PluginObjectArrayGetProc", "RuntimeArrayDirectGetGetProc")
DORN_SLOT(gSlotSetProc, "PluginObjectArraySetProc", "RuntimeArrayDirectGetSetProc")
DORN_SLOT(gSlotStringToVariant, "StringToVariant")
DORN_SLOT(gSlotInt32ToVariant, "Int32ToVariant")
DORN_SLOT(gSlotInt64ToVariant, "Int64ToVariant")
DORN_SLOT(gSlotDoubleToVariant, "DoubleToVariant")
DORN_SLOT(gSlotBooleanToVariant, "BooleanToVariant")
DORN_SLOT(gSlotFolderItemFromFSSpec, "FolderItemFromFSSpec")
DORN_SLOT(gSlotFolderItemFromParentFSRef, "DornFolderItemFromParentFSRef")
#undef DORN_SLOT

// Array procedures that the host hands out for an object array.
typedef void (*DornArrayInsertProc)(DornObject array, int32_t index, DornObject value);
typedef DornObject (*DornArrayGetProc)(DornObject array, int32_t index);
typedef void (*DornArraySetProc)(DornObject array, DornObject value, int32_t index);

// The lookup wrappers: same arguments and result as the host function; a
// function the host lacks gives null, 0 or false and calls nothing.
inline DornObject DornnewInstance(const char *class_name) {
  return CallHost<DornObject>(gSlotNewInstance, class_name);
}
inline void DornRegisterClass(void *definition) {
  CallHost<void>(gSlotRegisterClass, definition);
}
inline void DornRegisterModule(void *definition) {
  CallHost<void>(gSlotRegisterModule, definition);
}
inline DornString originalDornBuildString(const char *bytes, int32_t length) {
  return CallHost<DornString>(gSlotBuildString, bytes, length);
}
inline DornString DornBuildStringWithEncoding(const char *bytes, int32_t length,
                                              uint32_t encoding) {
  return CallHost<DornString>(gSlotBuildStringWithEncoding, bytes, length, encoding);
}
inline const char *DornGetStringContents(DornString s) {
  return CallHost<const char *>(gSlotGetStringContents, s);
}
inline uint32_t DornGetStringEncoding(DornString s) {
  return CallHost<uint32_t>(gSlotGetStringEncoding, s);
}
inline void DornSetStringEncoding(DornString s, uint32_t encoding) {
  CallHost<void>(gSlotSetStringEncoding, s, encoding);
}
inline DornString DornConvertString(DornString s, uint32_t encoding) {
  return CallHost<DornString>(gSlotConvertString, s, encoding);
}
inline bool DornGetStringData(DornString s, uint32_t encoding, DornStringDataRecord *record) {
  return CallHost<bool>(gSlotGetStringData, s, encoding, record);
}
inline void DornDisposeStringData(DornStringDataRecord *record) {
  CallHost<void>(gSlotDisposeStringData, record);
}
inline void DornLockString(DornString s) { CallHost<void>(gSlotLockString, s); }
inline void DornUnlockString(DornString s) { CallHost<void>(gSlotUnlockString, s); }
inline void DornLockObject(DornObject o) { CallHost<void>(gSlotLockObject, o); }
inline void DornUnlockObject(DornObject o) { CallHost<void>(gSlotUnlockObject, o); }
inline void *DornLoadFrameworkMethod(void *module, const char *declaration) {
  return CallHost<void *>(gSlotLoadGlobalMethod, module, declaration);
}
inline void *DornLoadObjectMethod(DornObject o, const char *declaration) {
  return CallHost<void *>(gSlotLoadObjectMethod, o, declaration);
}
inline void DornSetPropValueString(DornObject o, const char *property, DornString value) {
  CallHost<void>(gSlotSetPropValueString, o, property, value);
}
inline void DornSetPropValueInteger(DornObject o, const char *property, int32_t value) {
  CallHost<void>(gSlotSetPropValueInteger, o, property, value);
}
inline void DornRaiseException(DornObject exception) {
  CallHost<void>(gSlotRaiseException, exception);
}
inline DornObject DornCreateArray(int32_t element_type, int32_t upper_bound) {
  return CallHost<DornObject>(gSlotCreateArray, element_type, upper_bound);
}
inline int32_t DornGetArrayUBound(DornObject array) {
  return CallHost<int32_t>(gSlotUBound, array);
}
inline DornArrayInsertProc DornInsertArrayValueObject(DornObject array) {
  return CallHost<DornArrayInsertProc>(gSlotInsertProc, array);
}
inline DornArrayGetProc DornGetArrayValueObject(DornObject array) {
  return CallHost<DornArrayGetProc>(gSlotGetProc, array);
}
inline DornArraySetProc DornSetArrayValueObject(DornObject array) {
  return CallHost<DornArraySetProc>(gSlotSetProc, array);
}
inline DornObject DornNewVariantString(DornString s) {
  return CallHost<DornObject>(gSlotStringToVariant, s);
}
inline DornObject DornNewVariantInteger(int32_t value) {
  return CallHost<DornObject>(gSlotInt32ToVariant, value);
}
inline DornObject DornNewVariantInt64(int64_t value) {
  return CallHost<DornObject>(gSlotInt64ToVariant, value);
}
inline DornObject DornNewVariantDouble(double value) {
  return CallHost<DornObject>(gSlotDoubleToVariant, value);
}
inline DornObject DornNewVariantBoolean(bool value) {
  return CallHost<DornObject>(gSlotBooleanToVariant, value);
}
inline DornObject DornFolderItemFromFSSpec(const FSSpec *spec) {
  return CallHost<DornObject>(gSlotFolderItemFromFSSpec, spec);
}
inline DornObject DornFolderItemFromParentFSRef(const FSRef *parent, const HFSUniStr255 *name) {
  return CallHost<DornObject>(gSlotFolderItemFromParentFSRef, parent, name);
}

// Owners of one host reference each, dropped when they go (on every path).
struct DornObjectUnlocker {
  void operator()(DornObject o) const { DornUnlockObject(o); }
};
struct DornStringUnlocker {
  void operator()(DornString s) const { DornUnlockString(s); }
};
using ScopedDornObject = std::unique_ptr<DornobjectStruct, DornObjectUnlocker>;
using ScopedDornString = std::unique_ptr<DornstringStruct, DornStringUnlocker>;

// Instance data of a library object: its address plus the offset that the
// host wrote into the class definition (read afresh at every call).
void *InstanceData(DornObject instance, const void *class_definition);

#endif  // REGISTRY_HOST_API_H_
