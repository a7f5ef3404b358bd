// The framework's object runtime as its own sources see it: classes, their
// members and properties, instances and their framework-side state.
#ifndef FRAMEWORK_RUNTIME_INTERNAL_H_
#define FRAMEWORK_RUNTIME_INTERNAL_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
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
  // Plug-in accessors: getter f(instance, param); 0xFFFFFFFF marks the standard accessor.
  uintptr_t plugin_getter = 0;
  uintptr_t plugin_setter = 0;
  int32_t plugin_param = 0;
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

struct ClassInfo;
}  // namespace dorn

// The C-visible class record; its contents are private to the framework.
struct RuntimeClass {
  std::string name;
  RuntimeClass *super = nullptr;
  uint32_t own_data_size = 0;  // bytes this class adds to its superclass's data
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
  std::vector<dorn::Property> properties;
  std::vector<dorn::Method> methods;
  std::vector<const void *> vtable;
};

namespace dorn {

// Case-insensitive ASCII comparison, as the framework compares names.
bool NamesEqual(const std::string &a, const std::string &b);

// Registers a class (replacing one of the same name). The runtime owns it.
RuntimeClass *RegisterClass(std::unique_ptr<RuntimeClass> cls);
RuntimeClass *FindClass(const std::string &name);
void UnregisterPluginClasses();

// A new zero-filled instance with one reference, its init functions run.
DornObject NewObject(RuntimeClass *cls);
bool IsA(DornObject obj, const RuntimeClass *cls);
const Property *FindProperty(const RuntimeClass *cls, const std::string &name);
const Method *FindMethod(const RuntimeClass *cls, const std::string &declaration);

template <typename T>
T *ImplOf(DornObject obj) {
  return obj ? dynamic_cast<T *>(static_cast<Impl *>(obj->impl)) : nullptr;
}

// Built-in classes, registered once by EnsureBuiltins.
void EnsureBuiltins();
void RegisterValueClasses();
void RegisterExceptionClasses();
void RegisterFolderItemClass();

// Live counts of objects and strings, for tests.
extern int32_t g_live_objects;
extern int32_t g_live_strings;

// The exception pending in the current plug-in call.
void SetPendingException(DornObject exception);

// Makes an exception of a class by name with a message; falls back to RuntimeException.
DornObject NewException(const char *class_name, const std::string &message);

// Converts bytes between encodings; false when the bytes cannot be read.
bool ConvertBytes(const std::string &in, uint32_t from, uint32_t to, std::string *out);

// Host string helpers.
std::string StringBytes(DornString s);  // the text bytes, "" for nil

}  // namespace dorn

#endif  // FRAMEWORK_RUNTIME_INTERNAL_H_
