// The framework's object runtime as its own sources see it: classes, their
// members and properties, instances and their framework-side state.
#ifndef FRAMEWORK_RUNTIME_INTERNAL_H_
#define FRAMEWORK_RUNTIME_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/framework.h"

namespace dorn {

// How a property is read and written. Built-in classes give C++ functions;
// plug-in classes give the functions of their records.
struct Property {
  std::string name;
  std::string type;  // "String", "Integer", "Boolean", "Double", "i4", "b", "c", "s", ...
  // Built-in accessors.
  std::function<int32_t(DornObject)> get_int;
  std::function<void(DornObject, int32_t)> set_int;
  std::function<DornString(DornObject)> get_string;  // new reference
  std::function<void(DornObject, DornString)> set_string;
  std::function<double(DornObject)> get_double;
  std::function<void(DornObject, double)> set_double;
  std::function<DornObject(DornObject)> get_object;  // new reference
  std::function<void(DornObject, DornObject)> set_object;
  // Plug-in accessors: getter f(instance, param); 0xFFFFFFFF marks the standard accessor.
  uintptr_t plugin_getter = 0;
  uintptr_t plugin_setter = 0;
  int32_t plugin_param = 0;
  // A program class's field: its attributes ("__Scope" ...).
  std::vector<std::pair<std::string, std::string>> attributes;
};

// A method of a class, found by its declaration.
struct Method {
  std::string declaration;
  void *function = nullptr;
};

// Framework-side state of a built-in object; deleted when the object dies.
struct Impl {
  virtual ~Impl() = default;
};

// A member of a program class: its signature string, its function and the
// invoker through which introspection calls it.
struct Member {
  std::string name;
  std::string signature;  // "%%", "%o<Canvas>%", "%%o<Timer>"
  void *function = nullptr;
  RuntimeMemberInvoker invoker = nullptr;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// An interface a class serves: the interface and its functions in the
// interface's member order.
struct InterfaceImpl {
  RuntimeClass *interface = nullptr;
  std::vector<void *> functions;
};

struct ClassInfo;
}  // namespace dorn

// The C-visible class record; its contents are private to the framework.
struct RuntimeClass {
  std::string name;
  RuntimeClass *super = nullptr;
  uint32_t own_data_size = 0;                      // bytes this class adds to its superclass's data
  uint32_t data_offset = kDornInstanceDataOffset;  // where this class's own data begins
  uint32_t instance_size = kDornInstanceDataOffset;
  bool plugin = false;
  // Called on every new instance (root class first) to set up framework state.
  std::function<void(DornObject)> init;
  // Called when the instance dies (most derived class first).
  std::function<void(DornObject)> finalize;
  // Plug-in constructor and destructor, called as f(instance).
  void (*plugin_constructor)(DornObject) = nullptr;
  void (*plugin_destructor)(DornObject) = nullptr;
  // Whether this class or a superclass has a destructor or a finalize
  // function; set when the class is registered, after which neither changes.
  bool runs_destructors = false;
  std::vector<dorn::Property> properties;
  std::vector<dorn::Method> methods;
  std::vector<const void *> vtable;
  // The name of each vtable slot where known (framework classes, members).
  std::vector<std::string> vtable_names;

  // Classes the program registers, and the framework's classes they extend.
  bool program = false;    // registered through RuntimeNewClass
  bool interface = false;  // an interface: member names, no instances
  std::vector<std::string> interface_members;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<dorn::Member> members;
  std::vector<dorn::InterfaceImpl> interfaces;
  std::vector<std::string> events;  // events this class declares, by index
  // Handlers of the superclass's events: event name -> handler(self, ...).
  std::vector<std::pair<std::string, void *>> handlers;
  // Makes the framework-side state of an instance; the nearest class that has
  // one makes it for the whole chain.
  std::function<dorn::Impl *()> make_impl;
};

namespace dorn {

// Case-insensitive ASCII comparison, as the framework compares names.
bool NamesEqual(std::string_view a, std::string_view b);

// Registers a class (replacing one of the same name). The runtime owns it.
RuntimeClass *RegisterClass(std::unique_ptr<RuntimeClass> cls);
RuntimeClass *FindClass(std::string_view name);
void UnregisterPluginClasses();

// A new zero-filled instance with one reference, its init functions run.
DornObject NewObject(RuntimeClass *cls);
// A new instance of `cls` (not null) with one reference and its header set,
// for a class whose own code builds the data: the data is not cleared and no
// init function runs. nullptr when there is no memory.
inline DornObject AllocateObject(RuntimeClass *cls);
bool IsA(DornObject obj, const RuntimeClass *cls);
const Property *FindProperty(const RuntimeClass *cls, std::string_view name);
const Method *FindMethod(const RuntimeClass *cls, std::string_view declaration);

// The framework class whose instances carry framework-side state of type T;
// instances of its subclasses carry T or a type derived from T. Bound when the
// framework registers its classes.
template <typename T>
RuntimeClass *&ImplClass() {
  static RuntimeClass *cls = nullptr;
  return cls;
}

// The object's state as a T, or nullptr when the object is no instance of T's
// class: the object's class says what its state is.
template <typename T>
T *ImplOf(DornObject obj) {
  RuntimeClass *cls = ImplClass<T>();
  return obj != nullptr && obj->impl != nullptr && (obj->cls == cls || IsA(obj, cls))
             ? static_cast<T *>(static_cast<Impl *>(obj->impl))
             : nullptr;
}

// Built-in classes, registered once by EnsureBuiltins.
void EnsureBuiltins();
void RegisterValueClasses();
void RegisterExceptionClasses();
void RegisterFolderItemClass();
// Gives the FolderItem class its Parent property and its method table (Child,
// OpenAsPicture); runs after the Picture class exists.
void AddFolderItemOperations();

// The framework-side state of a new instance of `cls`, made by the nearest class
// of the chain that makes one (nullptr when none does).
Impl *MakeImplFor(const RuntimeClass *cls);

// The events of a class chain, root class first: an event's index is its
// place in this list.
std::vector<std::string> AllEvents(const RuntimeClass *cls);
// The index of an event that `cls` or a superclass declares, or -1.
int32_t FindEvent(const RuntimeClass *cls, const std::string &event);
// The handler of event `index` that a class of `obj`'s chain installed (the
// one nearest the root), or nullptr.
void *ClassEventHandler(DornObject obj, int32_t index);

// Raises event `index` on `obj` with no arguments besides the sender: the
// attached delegate first, else the class handler. An exception that leaves
// the handler is reported as unhandled and the caller goes on. Returns true
// when a handler ran.
bool RaiseEvent(DornObject obj, int32_t index);
// Runs `routine` through the program's exception-trap routine (or a trap of
// the framework's own when none is installed); returns the RuntimeException
// that escaped it (owned by the caller), or nullptr.
DornObject RunTrapped(const std::function<void()> &routine);
// Reports an exception that left an event handler or the framework's own work.
void ReportUnhandled(DornObject exception);

// Called by the runtime as an object dies: clears weak references to it and
// drops the event handlers attached to it. Most objects have neither, and
// while no delegate holds a weak reference that costs one test.
extern size_t g_weak_references;  // delegates holding a weak reference (events.cc)
void ForgetObjectReferences(DornObject obj);
inline void ForgetObject(DornObject obj) {
  if (obj->events != nullptr || g_weak_references != 0) ForgetObjectReferences(obj);
}

// The functions an object's class serves for an interface, or nullptr.
const std::vector<void *> *InterfaceFunctions(DornObject obj, const RuntimeClass *interface);

// Raises the main-thread check of every user-interface member.
void CheckMainThread();

// A stub that, when called with any arguments, raises an exception of class
// `exception_class` with `message`. Stubs are kept for the process; the same
// class and message give the same stub.
void *RaisingStub(const std::string &exception_class, const std::string &message);

// The program's executable path: the tests' override
// (dorn_test::ProgramSetExecutablePath), else the running executable.
std::string ExecutablePath();

// Throws a DornException holding a new exception of `class_name`.
[[noreturn]] void Raise(const char *class_name, const std::string &message);

// Registers the framework classes that the program subclasses or uses, and
// the class of delegates.
void RegisterProgramClasses();
void RegisterDelegateClass();

// The application object (borrowed), or nullptr.
DornObject Application();

// Holds one reference for the length of a call, released however the call
// ends; `adopt` takes over one the caller owns instead of taking a new one.
class ObjectGuard {
 public:
  explicit ObjectGuard(DornObject obj, bool adopt = false) : obj_(obj) {
    if (!adopt) RuntimeLockObject(obj_);
  }
  ~ObjectGuard() { RuntimeUnlockObject(obj_); }
  ObjectGuard(const ObjectGuard &) = delete;
  ObjectGuard &operator=(const ObjectGuard &) = delete;

 private:
  DornObject obj_;
};

// The same for a list of objects, such as the controls whose handlers run in turn.
class ObjectsGuard {
 public:
  explicit ObjectsGuard(std::vector<DornObject> objects) : objects_(std::move(objects)) {
    for (DornObject obj : objects_) RuntimeLockObject(obj);
  }
  ~ObjectsGuard() {
    for (DornObject obj : objects_) RuntimeUnlockObject(obj);
  }
  ObjectsGuard(const ObjectsGuard &) = delete;
  ObjectsGuard &operator=(const ObjectsGuard &) = delete;
  const std::vector<DornObject> &objects() const { return objects_; }

 private:
  std::vector<DornObject> objects_;
};

// Blocks for objects and strings. Small blocks go back to a free list of
// their size when freed and are handed out again, as a refresh makes and drops
// dozens of each; sanitizer builds use malloc and free directly, so that they
// still see every misuse. AllocateBlock gives uninitialised memory, or nullptr.
// Taking a block from its list, and giving it back, are inline.
namespace block_pool {
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif
// Each block starts with a header naming its size class (0 for a block too
// large to pool), so that it goes back to the list it came from.
constexpr size_t kHeader = 8;
constexpr size_t kGrain = 8;
constexpr size_t kLimit = 256;
struct Link {
  Link *next;  // a freed block's link sits where its contents go
};
// The framework is loaded with the program, so its lists sit in static TLS.
extern __thread Link *g_free[kLimit / kGrain + 1] __attribute__((tls_model("initial-exec")));
// Whether this thread's lists are given back when it ends.
extern __thread bool g_freed_at_exit __attribute__((tls_model("initial-exec")));
void *AllocateFresh(size_t size);
void FreeUnpooled(void *block);
// Arranges for this thread's lists to be freed when the thread ends; false
// when they were freed already, as the thread is ending: a block freed now
// goes straight back to malloc.
bool FreeListsAtThreadExit();
}  // namespace block_pool

inline void *AllocateBlock(size_t size) {
  using namespace block_pool;
  if (kPooled && size - 1 < kLimit) {
    const size_t size_class = (size + kGrain - 1) / kGrain;
    if (Link *link = g_free[size_class]) {
      g_free[size_class] = link->next;
      return link;
    }
  }
  return AllocateFresh(size);
}

inline void FreeBlock(void *block) {
  using namespace block_pool;
  if (kPooled && block != nullptr) {
    const size_t size_class = *reinterpret_cast<const size_t *>(static_cast<char *>(block) - kHeader);
    Link *const head = size_class != 0 ? g_free[size_class] : nullptr;
    if (size_class != 0 && (head != nullptr || g_freed_at_exit || FreeListsAtThreadExit())) {
      auto *link = static_cast<Link *>(block);
      link->next = head;
      g_free[size_class] = link;
      return;
    }
  }
  FreeUnpooled(block);
}

// Live counts of objects and strings, for tests.
extern int32_t g_live_objects;
extern int32_t g_live_strings;

inline DornObject AllocateObject(RuntimeClass *cls) {
  auto *obj = static_cast<DornObject>(AllocateBlock(cls->instance_size));
  if (obj == nullptr) return nullptr;
  obj->vtable = cls->vtable.empty() ? nullptr : cls->vtable.data();
  obj->ref_count = 1;
  obj->cls = cls;
  obj->impl = nullptr;
  obj->events = nullptr;
  obj->magic = kDornObjectMagic;
  ++g_live_objects;
  return obj;
}

// The exception pending in the current plug-in call.
void SetPendingException(DornObject exception);

// Makes an exception of a class by name with a message; falls back to RuntimeException.
DornObject NewException(const char *class_name, const std::string &message);

// Converts bytes between encodings; false when the bytes cannot be read.
bool ConvertBytes(const std::string &in, uint32_t from, uint32_t to, std::string *out);

// Host string helpers.
std::string StringBytes(DornString s);  // the text bytes, "" for nil
// The text converted to UTF-8 (the bytes as they are when they cannot be
// converted); "" for nil.
std::string Utf8Text(DornString s);
// A new UTF-8 host string; the caller owns it.
DornString NewUtf8String(const std::string &text);

}  // namespace dorn

#endif  // FRAMEWORK_RUNTIME_INTERNAL_H_
