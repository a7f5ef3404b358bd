// The application framework: its object runtime, host strings and values, and
// the host plug-in API that it hands a plug-in through the resolver.
#ifndef FRAMEWORK_FRAMEWORK_H_
#define FRAMEWORK_FRAMEWORK_H_

#include <stdint.h>

#ifdef __cplusplus
#include <exception>
#include <string>
#include <type_traits>
extern "C" {
#endif

// A host object: a 24-byte header, then the instance data of its classes.
typedef struct DornobjectStruct {
  const void *const *vtable;  // 0: virtual operations of the object's class
  int32_t ref_count;          // 4: references held; the object is freed at 0
  struct RuntimeClass *cls;   // 8: the object's class
  void *impl;                 // 12: framework-side state of built-in classes
  void *events;               // 16: event handlers attached to the object
  uint32_t magic;             // 20: kDornObjectMagic while the object lives
} DornobjectStruct;
#define kDornObjectMagic 0x4A424F44u /* "DOBJ" */
#define kDornInstanceDataOffset 24

// A host string. Heap strings carry kDornStringHeap at offset 8; a static
// string record (word 1 = 1, word 3 = 0) is never freed.
typedef struct DornstringStruct {
  int32_t ref_count;  // 0
  char *buffer;       // 4: one length byte, then the text, then a NUL
  uint32_t flags;     // 8: kDornStringHeap for strings the framework made
  int32_t length;     // 12: length of the text in bytes
  uint32_t encoding;  // 16: text encoding
  int32_t reserved;   // 20: 0
} DornstringStruct;
#define kDornStringHeap 0x50414548u /* "HEAP" */

typedef DornobjectStruct *DornObject;
typedef DornstringStruct *DornString;

// Text encodings, with Apple's published values.
enum {
  kDornEncodingMacRoman = 0,
  kDornEncodingUTF16 = 0x100,
  kDornEncodingWindowsLatin1 = 0x500,
  kDornEncodingASCII = 0x600,
  kDornEncodingNone = 0xFFFF,
  kDornEncodingUTF8 = 0x08000100,
  kDornEncodingUTF32 = 0x0C000100,
};

// Element type of an object array.
enum { kDornArrayTypeObject = 4 };

// The record that PluginGetStringData fills: bytes, length, host-owned words.
typedef struct DornStringData {
  const char *data;   // 0
  int32_t length;     // 4
  void *host[3];      // 8: host-owned
} DornStringData;

// The function a plug-in gets to look host functions up by name.
typedef void *(*DornResolver)(const char *name);
typedef void (*DornPluginMainProc)(DornResolver resolver);

// ---- References (nil-safe) ----
void RuntimeLockObject(DornObject obj);
void RuntimeUnlockObject(DornObject obj);
void RuntimeLockString(DornString str);
void RuntimeUnlockString(DornString str);

// ---- Host strings ----
// New string of `length` bytes in `encoding`; the caller owns it. Never nil for
// length >= 0 and non-null bytes (nil otherwise).
DornString RuntimeNewString(const char *bytes, int32_t length, uint32_t encoding);
// The string's text, NUL-terminated, owned by the string; "" for nil.
const char *RuntimeStringText(DornString str);
// A new string with the text of `str` converted to `encoding`, or nil.
DornString RuntimeConvertString(DornString str, uint32_t encoding);

// ---- Plug-ins ----
// Loads a plug-in library by path and calls its DornPluginMain with the
// framework's resolver. Returns 1 on success; on failure 0 and writes a
// message to standard error. The library stays loaded for the process.
int RuntimeLoadPluginFile(const char *path);
// The framework's resolver: the host function of that name, or NULL.
void *RuntimeResolveHostFunction(const char *name);
// The address of a registered plug-in member by signature string
// ("Class.Declaration", "Class.Property.Get", "Class.__init", "Module.Declaration"),
// or NULL when nothing is registered under it.
void *RuntimeFindPluginMember(const char *signature);
// The registered plug-in members: their count and the signature of member i,
// in the order of registration.
int32_t RuntimePluginMemberCount(void);
const char *RuntimePluginMemberSignature(int32_t index);

// ---- Objects ----
// A new instance of a class registered under `class_name` (plug-in classes run
// their constructor); nil when there is no such class. The caller owns it.
DornObject RuntimeNewInstanceByName(const char *class_name);
// True when `obj` is an instance of the class named `class_name` or of a subclass.
int RuntimeObjectIsaName(DornObject obj, const char *class_name);
// The name of the object's class; "" for nil.
const char *RuntimeObjectClassName(DornObject obj);
// Instance data of an object: its address plus the data offset.
void *RuntimeInstanceData(DornObject obj);

// ---- Exceptions ----
// The exception raised in the current plug-in call, or nil; the caller owns it
// and the pending slot is cleared.
DornObject RuntimeTakePendingException(void);

// ---- Values ----
// Variants: new references owned by the caller.
DornObject RuntimeStringToVariant(DornString str);
DornObject RuntimeInt32ToVariant(int32_t value);
DornObject RuntimeInt64ToVariant(int64_t value);
DornObject RuntimeDoubleToVariant(double value);
DornObject RuntimeBooleanToVariant(int value);

enum DornVariantType {
  kDornVariantNil = 0,
  kDornVariantInt32 = 2,
  kDornVariantInt64 = 3,
  kDornVariantDouble = 5,
  kDornVariantString = 8,
  kDornVariantObject = 9,
  kDornVariantBoolean = 11,
};
// The type of a Variant object; kDornVariantObject for any other object and
// kDornVariantNil for nil.
int RuntimeVariantType(DornObject v);
int64_t RuntimeVariantInt64(DornObject v);   // 32/64-bit integers, doubles (truncated), booleans
double RuntimeVariantDouble(DornObject v);
int RuntimeVariantBoolean(DornObject v);
DornString RuntimeVariantString(DornObject v);  // borrowed; nil when not a string

// Object arrays: upper bound (-1 when empty), element i as a new reference.
int32_t RuntimeArrayUBound(DornObject array);
DornObject RuntimeArrayElement(DornObject array, int32_t index);

// Dictionary: count, and the value stored under a key that equals `key`
// (borrowed result; NULL when missing). Keys compare by value.
int32_t RuntimeDictionaryCount(DornObject dict);
DornObject RuntimeDictionaryValue(DornObject dict, DornObject key, int *found);
// The key and value of entry i in insertion order (borrowed).
DornObject RuntimeDictionaryKeyAt(DornObject dict, int32_t i);
DornObject RuntimeDictionaryValueAt(DornObject dict, int32_t i);

// Properties by name (case-insensitive), as the framework's introspection sees them.
// Returns 1 when the property exists and was read or written.
int RuntimeGetPropertyInt32(DornObject obj, const char *name, int32_t *value);
int RuntimeSetPropertyInt32(DornObject obj, const char *name, int32_t value);
// Reads a string property; *value is a new reference or nil.
int RuntimeGetPropertyString(DornObject obj, const char *name, DornString *value);

// ---- Folder items ----
// A new FolderItem for a path (which need not exist), or nil for an empty path.
DornObject RuntimeFolderItemFromPath(const char *path);
// The item's absolute path, owned by the item; "" for nil or another object.
const char *RuntimeFolderItemPath(DornObject item);
// The folder that holds the item as a new FolderItem, or nil for the root.
DornObject RuntimeFolderItemParent(DornObject item);
// The existing item of that name in the folder as a new FolderItem, or nil.
DornObject RuntimeFolderItemChild(DornObject item, DornString name);
// The program's executable file as a new FolderItem.
DornObject AppFolderItemGetter(void);

#ifdef __cplusplus
}  // extern "C"

// A framework exception travelling through C++ code; holds one reference.
class DornException : public std::exception {
 public:
  explicit DornException(DornObject exception);  // takes over the reference
  DornException(const DornException &other);
  DornException &operator=(const DornException &other) = delete;
  ~DornException() override;
  DornObject object() const { return object_; }
  const char *what() const noexcept override { return what_.c_str(); }

 private:
  DornObject object_;
  std::string what_;
};

// Throws the exception pending after a plug-in call, if there is one.
void RuntimeCheckPendingException();

// Calls a plug-in member at `address` with the host's calling shape and raises
// any exception it left pending when it returns.
template <typename R, typename... A>
R RuntimeCallPluginMember(void *address, A... args) {
  using Fn = R (*)(A...);
  if constexpr (std::is_void_v<R>) {
    reinterpret_cast<Fn>(address)(args...);
    RuntimeCheckPendingException();
  } else {
    R result = reinterpret_cast<Fn>(address)(args...);
    if constexpr (std::is_same_v<R, DornObject>) {
      try {
        RuntimeCheckPendingException();
      } catch (...) {
        RuntimeUnlockObject(result);  // the caller never sees a result it would own
        throw;
      }
    } else if constexpr (std::is_same_v<R, DornString>) {
      try {
        RuntimeCheckPendingException();
      } catch (...) {
        RuntimeUnlockString(result);
        throw;
      }
    } else {
      RuntimeCheckPendingException();
    }
    return result;
  }
}
#endif

#endif  // FRAMEWORK_FRAMEWORK_H_
