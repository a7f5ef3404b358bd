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
  const char *data;  // 0
  int32_t length;    // 4
  void *host[3];     // 8: host-owned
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
// 32/64-bit integers, doubles (truncated toward zero, clamped to the 64-bit
// range, NaN 0), booleans, numeric strings; 0 otherwise.
int64_t RuntimeVariantInt64(DornObject v);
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
// Returns 1 when the property exists and was read or written; 0 for a nil
// object, name or destination.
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

/* ======================================================================
 * The program's operations: what an application built on the framework
 * calls by the framework's names. Functions documented as "raises" throw a
 * framework exception (a C++ DornException, see below) to their caller.
 * ====================================================================== */

// ---- References (nil-safe) ----
// Takes a reference to `new_obj`, then drops one from `old_obj`, as an
// assignment of a reference-holding variable does.
void RuntimeLockUnlockObjects(DornObject new_obj, DornObject old_obj);
void RuntimeLockUnlockStrings(DornString new_str, DornString old_str);

// ---- Class runtime ----
typedef struct RuntimeClass RuntimeClass;

// An attribute of a class or member: "__Scope" with "Public" or "Private",
// "Hidden" with "".
typedef struct RuntimeAttribute {
  const char *name;
  const char *value;
} RuntimeAttribute;

// Introspection calls a member through an invoker: `function` is the member,
// `target` the object, `arguments` an object array of the arguments (may be
// nil when there are none). Returns the member's object result as a new
// reference, or nil.
typedef DornObject (*RuntimeMemberInvoker)(void *function, DornObject target, DornObject arguments);

typedef struct RuntimeMemberDefinition {
  const char *name;              // "Event_Open"
  const char *signature;         // result between the first two '%', then parameters
  void *function;                // called as function(self, arguments...)
  RuntimeMemberInvoker invoker;  // NULL: the framework's own for "%%" and "%o<C>%"
  const RuntimeAttribute *attributes;
  int32_t attribute_count;
} RuntimeMemberDefinition;

// A field of the class's own instance data, read and written by the
// framework's generic field accessors. Types: "i4" (int32), "b" (one byte),
// "s" (a string reference), "o<Class>" (an object reference). The setters of
// "s" and "o<...>" take a reference and drop the old one; the class's
// destructor releases what the field holds at the end.
typedef struct RuntimePropertyDefinition {
  const char *name;
  const char *type;
  uint32_t offset;  // byte offset within the class's own instance data
  const RuntimeAttribute *attributes;
  int32_t attribute_count;
} RuntimePropertyDefinition;

// A handler of an event of the superclass ("Open", "Layout", "Action" ...),
// called as handler(self).
typedef struct RuntimeEventHandlerDefinition {
  const char *event;
  void *handler;
} RuntimeEventHandlerDefinition;

// An interface the class serves ("actionSource", "_PaneChild"), with its
// functions in the interface's member order.
typedef struct RuntimeInterfaceDefinition {
  const char *name;
  void *const *functions;
  int32_t count;
} RuntimeInterfaceDefinition;

typedef struct RuntimeClassDefinition {
  const char *name;          // "Window1.Window1"
  RuntimeClass *superclass;  // NULL for a root class
  uint32_t data_size;        // bytes of instance data the class adds
  void **vtable;             // from RuntimeNewVtable
  int32_t vtable_count;      // inherited plus own slots
  const RuntimeAttribute *attributes;
  int32_t attribute_count;
  const RuntimeMemberDefinition *members;
  int32_t member_count;
  const RuntimePropertyDefinition *properties;
  int32_t property_count;
  const RuntimeEventHandlerDefinition *handlers;
  int32_t handler_count;
  const RuntimeInterfaceDefinition *interfaces;
  int32_t interface_count;
  void (*destructor)(DornObject self);  // NULL for none; runs as an instance dies
} RuntimeClassDefinition;

// A zero-filled table of `count` attributes to fill in. The framework owns it
// and keeps it for the process; NULL for count <= 0.
RuntimeAttribute *RuntimeAllocateAttributeTable(int32_t count);
// A method table for a subclass of `superclass` (NULL: a root class): the
// superclass's operations first, in its order, then `own_count` slots for the
// class's own. *inherited_count (when not NULL) receives the number of
// inherited slots; the caller fills the own slots and may replace inherited
// ones. The framework owns the table; NULL for own_count < 0.
void **RuntimeNewVtable(RuntimeClass *superclass, int32_t own_count, int32_t *inherited_count);
// Registers a program class under definition->name. Slots left NULL raise a
// RuntimeException when called. A second registration of the same name
// returns the registered class unchanged. Raises RuntimeException for a
// missing name, a name of the framework's classes, a handler of an event that
// the superclass does not declare, or an unknown interface.
RuntimeClass *RuntimeNewClass(const RuntimeClassDefinition *definition);
// The class registered under `name` (any case), or NULL.
RuntimeClass *RuntimeFindClass(const char *name);
const char *RuntimeClassName(const RuntimeClass *cls);  // "" for NULL
// Where the class's own instance data begins within an instance.
uint32_t RuntimeClassDataOffset(const RuntimeClass *cls);
// The slot of the first operation named `name` in the class's table, or -1.
int32_t RuntimeVtableSlot(const RuntimeClass *cls, const char *name);
// The value of an attribute of the class, or of its member or field `member`
// (NULL: the class itself); NULL when not set.
const char *RuntimeAttributeValue(const RuntimeClass *cls, const char *member,
                                  const char *attribute);
// The signature of a member found on the class chain, or NULL.
const char *RuntimeMemberSignature(const RuntimeClass *cls, const char *member);
// Calls a member by name through its invoker (introspection). Returns its
// object result as a new reference or nil. Raises NilObjectException for a nil
// target and RuntimeException for an unknown member.
DornObject RuntimeInvokeMember(DornObject target, const char *member, DornObject arguments);

// A new instance of `cls` with one reference, owned by the caller; its
// constructor has not run (the caller runs it). Nil for NULL or an interface.
DornObject RuntimeNewObject(RuntimeClass *cls);
// `obj` as an instance of `cls` (the same reference; a subclass instance or a
// class serving the interface `cls` passes; nil stays nil). Raises
// IllegalCastException for an object of another class.
DornObject RuntimeCheckCast(DornObject obj, RuntimeClass *cls);
// 1 when `obj` is an instance of `cls` or a subclass, or serves the interface
// `cls`; 0 otherwise and for nil.
int RuntimeObjectIsa(DornObject obj, const RuntimeClass *cls);
RuntimeClass *RuntimeObjectClass(DornObject obj);  // NULL for nil

// Properties by name (any case), with the declared types of the class chain.
// Each returns 1 when the property exists and could be read or written, else 0.
// The user-interface classes' accessors raise ThreadAccessingUIException off
// the main thread.
int RuntimeSetPropertyString(DornObject obj, const char *name, DornString value);
int RuntimeGetPropertyBoolean(DornObject obj, const char *name, int *value);
int RuntimeSetPropertyBoolean(DornObject obj, const char *name, int value);
int RuntimeGetPropertyDouble(DornObject obj, const char *name, double *value);
int RuntimeSetPropertyDouble(DornObject obj, const char *name, double value);
// *value is a new reference or nil.
int RuntimeGetPropertyObject(DornObject obj, const char *name, DornObject *value);
int RuntimeSetPropertyObject(DornObject obj, const char *name, DornObject value);

// Applies a property list to `obj`: entries of name, one space and the value,
// encoded by the property's declared type ("i4": 4 bytes big-endian; "b": 1
// byte; "c": 3 bytes red, green, blue; "s": a 4-byte big-endian length and
// that many UTF-8 bytes). Entries apply in order. A name the class does not
// declare, a type a list cannot carry, or a list that ends inside an entry
// stops the list: entries before it stay applied, nothing further is read,
// and UnsupportedFormatException is raised naming the entry and its offset.
void RuntimeMassPropertySetter(DornObject obj, DornString list);

// ---- Exceptions ----
// The program's exception-trap routine: calls routine(argument); returns nil
// when it returns normally, the escaping RuntimeException (a new reference)
// when one escapes, and lets any other exception pass.
typedef DornObject (*RuntimeExceptionHelper)(void (*routine)(void *), void *argument);
// The framework runs every event handler through the installed routine (NULL
// restores the framework's own trap).
void RuntimeSetExceptionHelper(RuntimeExceptionHelper helper);
// A new exception of the class named `class_name` (RuntimeException when there
// is no such exception class) with `message` (UTF-8, may be NULL) and
// ErrorNumber 0. The caller owns it.
DornObject RuntimeNewException(const char *class_name, const char *message);
// Raises `exception` (the caller keeps its own reference); a nil exception
// raises NilObjectException.
__attribute__((noreturn)) void RuntimeRaiseException(DornObject exception);
// Passes an exception on after the caller released its references.
__attribute__((noreturn)) void RuntimeReraiseException(DornObject exception);
// Raises a new NilObjectException: the use of a nil object.
__attribute__((noreturn)) void RaiseNilObjectException(void);
// Raises the exception a plug-in member left pending, if any: the end of
// every call through a plug-in entry point.
void RuntimeRaisePendingException(void);
// Reports an exception nothing handled: the application's UnhandledException
// event when it handles it, else one line on standard error with the
// exception's class and message. Borrows the exception.
void RuntimeUnhandledException(DornObject exception);
// Raises ThreadAccessingUIException when the application object exists and
// the calling thread is not the main thread. Every user-interface member
// starts with it.
void RuntimeCheckMainThread(void);

// ---- Values ----
// A new Variant holding the string (nil: the empty string).
DornObject StringToVariant(DornString str);
// The value as a new string: strings as they are, integers in decimal,
// doubles with up to 15 significant digits, booleans "True"/"False", dates as
// "YYYY-MM-DD HH:MM:SS", nil and other objects "".
DornString VariantToString(DornObject value);
// 32-bit, 64-bit integers as they are; doubles truncated toward zero (and
// clamped to the 64-bit range); booleans 1/0; numeric strings parsed; else 0.
int64_t VariantToInt64(DornObject value);
double RuntimeCvtSInt64ToReal64(int64_t value);
// A new string of `a` followed by `b` (nil counts as empty); in UTF-8 unless
// both share an encoding.
DornString RuntimeAddString(DornString a, DornString b);
// Compares as the language's "=" and "<" do, ignoring ASCII letter case:
// negative, 0 for equal (nil equals ""), positive.
int32_t RuntimeStringCompare(DornString a, DornString b);
// Writes `value` by a number format: "0" a digit always shown, "#" a digit
// shown when significant, "." the decimal point, "," thousands separators,
// "%" multiplies by 100 and shows "%", "\\c" the character c, other
// characters as they stand; up to three sections "positive;negative;zero".
// Rounds half away from zero. `flags` is accepted for the locale choice; this
// framework formats with the C locale always. A new UTF-8 string.
DornString StringFormat(double value, DornString format, int32_t flags);
// Dictionary.Value(key): the value stored under the key as a new reference.
// Raises KeyNotFoundException for a missing key, NilObjectException for a
// nil dictionary.
DornObject Dictionary_Value(DornObject dict, DornObject key);
// Dictionary.Lookup(key, default): the value, or `default_value` when the key
// is missing; a new reference either way.
DornObject Dictionary_Lookup(DornObject dict, DornObject key, DornObject default_value);

// ---- Events and delegates ----
enum {
  kDornDelegateWeakTarget = 1,  // the delegate does not keep its target alive
};
// A new delegate of `signature` ("(  )" none, "( Timer )" one object) that
// calls method(target, arguments...). Flag kDornDelegateWeakTarget: the
// target reads nil once it is gone. The caller owns the delegate. Raises
// RuntimeException for a signature the framework has no invoker for.
DornObject RuntimeCreateDelegate(const char *signature, DornObject target, void *method,
                                 uint32_t flags);
// The delegate's target as a new reference (nil when gone), or nil.
DornObject RuntimeDelegateTarget(DornObject delegate);
// Invokers: call the delegate's method on its target. Raise NilObjectException
// when the delegate or its target is nil.
void RuntimeDelegateInvokeNoArguments(DornObject delegate);
void RuntimeDelegateInvokeObject(DornObject delegate, DornObject argument);

// A thunk the framework calls when it raises an event that has a delegate
// attached: thunk(sender, event index).
typedef void (*RuntimeEventThunk)(DornObject sender, int32_t event_index);
// The thunk of events whose only argument is the sender (Timer.Action,
// MenuItem.Action, Application.Open ...): it finds the delegate attached to
// the event and calls the delegate's invoker with the delegate and the sender.
void RuntimeEventThunkSender(DornObject sender, int32_t event_index);
// Attaches `delegate` (a reference is taken) to event `event_index` of `obj`,
// to be called through `thunk`. Raises NilObjectException for a nil object or
// delegate, OutOfBoundsException for an event the class does not declare and
// RuntimeException when the event already has a delegate.
void RuntimeAddEventHandler(DornObject obj, int32_t event_index, DornObject delegate,
                            RuntimeEventThunk thunk);
// Detaches the delegate (nil: whatever is attached) from the event.
void RuntimeRemoveEventHandler(DornObject obj, int32_t event_index, DornObject delegate);
// The delegate attached to the event (borrowed), or nil.
DornObject RuntimeEventDelegate(DornObject obj, int32_t event_index);

// Events by index (the order in which each class declares them).
enum {
  kApplicationEventActivate = 0,
  kApplicationEventCancelClose,
  kApplicationEventClose,
  kApplicationEventDeactivate,
  kApplicationEventEnableMenuItems,
  kApplicationEventHandleAppleEvent,
  kApplicationEventNewDocument,
  kApplicationEventOpen,
  kApplicationEventOpenDocument,
  kApplicationEventUnhandledException,  // handler(app, exception) -> nonzero: handled
};
enum {
  kWindowEventActivate = 0,
  kWindowEventCancelClose,
  kWindowEventClose,
  kWindowEventCreateControls,
  kWindowEventDeactivate,
  kWindowEventLayout,
  kWindowEventOpen,
};
enum { kControlEventOpen = 0, kControlEventClose };
enum { kTimerEventAction = 0 };
enum { kMenuItemEventAction = 0 };

// ---- Start-up, the event loop and plug-ins ----
// Readies the runtime and its classes; the calling thread becomes the main
// thread. Safe to call again.
void RuntimeInit(void);
// Readies the classes of the plug-in host, before any plug-in loads.
void RuntimeInitExternalClasses(void);
// Finishes the framework's start-up and calls `ready` once (NULL: none), then
// raises the registered application's Open event. Exceptions from `ready`
// pass to the caller.
void RunFrameworkInitialization(void (*ready)(void));
// Makes `app` (an Application) the application object; the framework takes a
// reference and raises its Open event once the framework is initialised.
// Raises IllegalCastException for an object that is not an Application.
void RuntimeRegisterAppObject(DornObject app);
// The application object as a new reference, or nil.
DornObject RuntimeApplication(void);
// Runs the event loop until the application quits. Exceptions that leave an
// event handler are reported by RuntimeUnhandledException and the loop goes on.
void RuntimeRun(void);
// Asks the event loop to end (the quit menu item's action).
void RuntimeQuit(void);
// The yield point of a long handler: lets the framework finish pending work.
void RuntimeBackgroundTask(void);
// Shuts the framework down: closes the windows, stops timers, releases the
// application object. Returns the process's exit status: 1 when the program
// reported an unhandled exception through RuntimeUnhandledException, else 0.
int32_t RuntimeExit(void);
// The framework's window of the class named `class_name` (exact class, any
// case) as a new reference, or nil when none exists.
DornObject RuntimeGetImplicitWindow(const char *class_name);

// Loads the plug-in part `part_id` from the bundle's PlugIns folder
// (executable -> MacOS -> Contents -> PlugIns/<part_id>.so) and runs its entry.
// Returns 1 on success; 0 with one line on standard error otherwise.
int RuntimeLoadPlugin(const char *part_id);
// A table of `count` entry points for the program to fill, owned by the
// framework for the process. Until filled, each entry raises
// PluginEntrypointException when called. NULL for count <= 0.
void **RuntimeAllocatePluginEntrypointsTable(int32_t count);
// The entry point of the plug-in member with this signature string
// ("Module.Declaration", "Class.Declaration", "Class.Property.Get",
// "Class.__init", "Class.__exit"). When none matches, an entry that raises
// PluginEntrypointException naming the signature when called. Never NULL.
// A call through an entry ends with RuntimeRaisePendingException (or goes
// through RuntimeCallPluginMember, which does).
void *RuntimeLookupPluginEntrypoint(const char *signature);

// ---- The framework's classes ----
// Method-table slots of the classes the program extends, in table order.
enum {
  kApplicationSlotAddTrayItem = 0,
  kApplicationSlotDoEvents,
  kApplicationSlotNewDocument,
  kApplicationSlotOpenDocument,
  kApplicationSlotRemoveTrayItem,
  kApplicationSlotSleepCurrentThread,
  kApplicationSlotYieldToNextThread,
  kApplicationSlot_AddMenuHandler,
  kApplicationSlot_AddPollableObject,
  kApplicationSlot_DependencyList,
  kApplicationSlot_DoSingleEvent,
  kApplicationSlot_RemovePollableObject,
  kApplicationSlotTableSize
};
enum {
  kWindowSlotAcceptFileDrop = 0,
  kWindowSlotAcceptMacDataDrop,
  kWindowSlotAcceptPictureDrop,
  kWindowSlotAcceptRawDataDrop,
  kWindowSlotAcceptTextDrop,
  kWindowSlotClose,
  kWindowSlotConstructor,
  kWindowSlotControl,
  kWindowSlotDrawInto,
  kWindowSlotFocusNext,
  kWindowSlotFocusPrevious,
  kWindowSlotHide,
  kWindowSlotInvalidate,
  kWindowSlotInvalidateRect,
  kWindowSlotMaximize,
  kWindowSlotMinimize,
  kWindowSlotOperator_Convert,
  kWindowSlotRefresh,
  kWindowSlotRefreshRect,
  kWindowSlotRestore,
  kWindowSlotSetFocus,
  kWindowSlotShow,
  kWindowSlotShowModal,
  kWindowSlotShowModalWithin,
  kWindowSlotShowWithin,
  kWindowSlotTrueWindow,
  kWindowSlotUpdateNow,
  kWindowSlotWindow,
  kWindowSlot_AddControl,
  kWindowSlot_AddMenuHandler,
  kWindowSlot_ControlByName,
  kWindowSlot_ControlByNameIndex,
  kWindowSlot_DependencyList,
  kWindowSlot_Move,
  kWindowSlot__New,
  kWindowSlotTableSize
};
enum { kControlSlotConstructor = 0, kControlSlotClose, kControlSlotWindow, kControlSlotTableSize };
enum {
  kRectControlSlotInvalidate = kControlSlotTableSize,
  kRectControlSlotRefresh,
  kRectControlSlotSetFocus,
  kRectControlSlotTableSize
};
enum {
  kTimerSlotaddActionNotificationReceiver = 0,
  kTimerSlotremoveActionNotificationReceiver,
  kTimerSlotReset,
  kTimerSlot_CallAction,
  kTimerSlotTableSize
};
enum {
  kMenuItemSlotAppend = 0,
  kMenuItemSlotChild,
  kMenuItemSlotClone,
  kMenuItemSlotClose,
  kMenuItemSlotConstructor,
  kMenuItemSlotConstructorItem,
  kMenuItemSlotConstructorTextTag,
  kMenuItemSlotItemCount,  // Count
  kMenuItemSlotEnable,
  kMenuItemSlotHandle,
  kMenuItemSlotInsert,
  kMenuItemSlotItem,
  kMenuItemSlotMenuItem,
  kMenuItemSlotMenuItemTextTag,
  kMenuItemSlotPopUp,
  kMenuItemSlotPopUpAt,
  kMenuItemSlotRemoveIndex,
  kMenuItemSlotRemoveItem,
  kMenuItemSlotRemoveName,
  kMenuItemSlot_DependencyList,
  kMenuItemSlot_DisableEntirely,
  kMenuItemSlot_Lookup,
  kMenuItemSlot_LookupIndex,
  kMenuItemSlot_SelfEnable,
  kMenuItemSlot_Swap,
  kMenuItemSlot_InstallClone,
  kMenuItemSlotTableSize  // MenuBar and QuitMenuItem have the same table
};

enum { kFolderItemSlotChild = 0, kFolderItemSlotOpenAsPicture, kFolderItemSlotTableSize };

/* The declared properties of the user-interface classes, read and written by
 * name (RuntimeGetProperty..., RuntimeSetProperty..., property lists). Types:
 * "i4" int32, "b" Boolean, "c" colour 0xRRGGBB, "s" string, "single" 4-byte
 * float (read and written as a double), "u1" one unsigned byte, "o<Class>" an
 * object reference (nil allowed). Setting one of them shows in the front end.
 *   Application: MenuBar o<MenuBar>
 *   Window:      Placement Left Top Width Height MinWidth MinHeight MaxWidth
 *                MaxHeight Frame MacProcId i4; Composite HasBackColor Visible
 *                FullScreen MenuBarVisible CloseButton Resizeable LiveResize
 *                MaximizeButton MinimizeButton FullScreenButton b; BackColor c;
 *                Title s; MenuBar o<MenuBar>; ControlCount i4 (read-only)
 *   Control:     Index TabPanelIndex i4; Name s
 *   RectControl: Left Top Width Height TabIndex i4; LockLeft LockTop LockRight
 *                LockBottom TabStop Visible AutoDeactivate Enabled b; HelpTag
 *                InitialParent s
 *   Label:       TextAlign i4; MultiLine Selectable Transparent Bold Italic
 *                Underline b; TextColor c; Text TextFont DataSource DataField s;
 *                TextSize single (points, 0: the system size); TextUnit u1
 *                (0 default, 1 pixel, 2 point, 3 inch, 4 millimetre)
 *   Canvas:      UseFocusRing AcceptFocus AcceptTabs DoubleBuffer
 *                EraseBackground Transparent b; Backdrop o<Picture>
 *   Timer:       Mode i4 (0 off, 1 fires once then turns off, 2 fires every
 *                Period); Period i4 (milliseconds); Enabled b (True at first).
 *                A timer runs from its creation by these settings; setting
 *                any of them starts its period anew.
 *   MenuItem:    Name Text KeyboardShortcut s ("Cmd+Q"; "" none); AutoEnable
 *                Visible Enabled Checked b. Text "-" is a separator, "&"
 *                marks the mnemonic.
 *   Picture:     Width Height i4 (read-only)
 *   FolderItem:  NativePath Name s, Exists b, Parent o<FolderItem> (read-only)
 */

// Operations of the framework's classes. Each raises NilObjectException for a
// nil object and IllegalCastException for an object of another class; the
// user-interface ones raise ThreadAccessingUIException off the main thread.
// Method-table slots that no function below serves raise RuntimeException
// naming the operation.

// Runs the window's construction once: the framework holds the window (see
// RuntimeGetImplicitWindow), raises Layout, CreateControls, each control's
// Open and the window's Open. It shows when its Visible is True.
void Window_Constructor(DornObject window);
// Raises Close, lets go of the controls and the menu bar, and forgets the
// window. A closed window is not shown again.
void Window_Close(DornObject window);
// Show constructs a window not yet constructed, then sets Visible (a closed
// window stays closed); Hide clears it. Refresh (and Invalidate, RefreshRect, UpdateNow) shows the
// window's state again.
void Window_Show(DornObject window);
void Window_Hide(DornObject window);
void Window_Refresh(DornObject window);
// The control at `index` in the order they were added, as a new reference.
// Raises OutOfBoundsException outside 0 to ControlCount - 1.
DornObject Window_Control(DornObject window, int32_t index);
// Window.MenuBar and Application.MenuBar: the getters return a new reference
// or nil; the setters take a reference (nil allowed) and raise
// IllegalCastException for an object that is not a MenuBar. A window without
// a menu bar of its own shows the application's.
DornObject Window_MenuBar(DornObject window);
void Window_SetMenuBar(DornObject window, DornObject menu_bar);
DornObject Application_MenuBar(DornObject app);
void Application_SetMenuBar(DornObject app, DornObject menu_bar);
// The typed setters of the label and canvas properties that programs set by code.
void Label_SetText(DornObject label, DornString text);
void Label_SetTextSize(DornObject label, float size);
void Label_SetTextUnit(DornObject label, uint8_t unit);
// `picture` may be nil: the canvas then shows no picture.
void Canvas_SetBackdrop(DornObject canvas, DornObject picture);
// RectControl.Refresh and Invalidate: the control's window shows again.
void RectControl_Refresh(DornObject control);
// A new object of `cls` for a control of the window (its constructor not run).
DornObject Window___New(DornObject window, RuntimeClass *cls);
// The window keeps the control under `name` (a reference); a control serving
// _PaneChild is told its window.
void Window__AddControl(DornObject window, DornString name, DornObject control);
// The control added under `name` (any case) as a new reference, or nil.
DornObject Window__ControlByName(DornObject window, DornString name);
// Control.Constructor, which RectControl, Label and Canvas inherit (slot
// kControlSlotConstructor): a control needs nothing more to be added.
void Control_Constructor(DornObject control);
void Timer_Reset(DornObject timer);
// Fires the timer's Action event now.
void Timer__CallAction(DornObject timer);
// Receivers serve the interface "actionNotificationReceiver" (one function,
// PerformAction(receiver, sender)); the timer keeps a reference to each.
void Timer_addActionNotificationReceiver(DornObject timer, DornObject receiver);
void Timer_removeActionNotificationReceiver(DornObject timer, DornObject receiver);
void MenuItem_Constructor(DornObject item);
// Appends `item` (a reference is taken) as the menu's last entry. Raises
// InvalidArgumentException when the item is already in a menu or would hold
// itself.
void MenuItem_Append(DornObject menu, DornObject item);
// The menu's own entry named `name` (any case) as a new reference, or nil.
DornObject MenuItem_Child(DornObject menu, DornString name);
int32_t MenuItem_Count(DornObject menu);
// Entry `index` as a new reference; OutOfBoundsException outside the menu.
DornObject MenuItem_Item(DornObject menu, int32_t index);
// The first item named `name` (any case) at any depth below the menu, each
// level searched in order before the next: a new reference, or nil.
DornObject MenuItem__Lookup(DornObject menu, DornString name);
// Remove(Integer) raises OutOfBoundsException outside the menu; Remove of an
// item or a name the menu does not hold does nothing.
void MenuItem_RemoveIndex(DornObject menu, int32_t index);
void MenuItem_RemoveItem(DornObject menu, DornObject item);
void MenuItem_RemoveName(DornObject menu, DornString name);
// What a QuitMenuItem does when chosen and no handler of its Action event
// answers it: the application quits (RuntimeRun returns).
void QuitMenuAction(void);

// FolderItem.Parent: the folder holding the item as a new FolderItem, or nil
// for the root.
DornObject FolderItem_Parent(DornObject item);
// FolderItem.Child: the existing item `name` in the folder as a new
// FolderItem, or nil when there is none.
DornObject FolderItem_Child(DornObject item, DornString name);
// FolderItem.OpenAsPicture: a new Picture of the PNG or JPEG file (told by
// its content, not its name), with the file's width and height; nil for a
// file that is missing, unreadable, damaged or no picture, and for a folder.
DornObject FolderItem_OpenAsPicture(DornObject item);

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

// Calls operation `slot` of `obj`'s method table as f(obj, args...); `slot`
// must lie within the table of the object's class. Raises NilObjectException
// for a nil object.
template <typename R, typename... A>
R RuntimeCallVirtual(DornObject obj, int32_t slot, A... args) {
  if (obj == nullptr) RaiseNilObjectException();
  using Fn = R (*)(DornObject, A...);
  return reinterpret_cast<Fn>(const_cast<void *>(obj->vtable[slot]))(obj, args...);
}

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
