// The class runtime as the program sees it: registration of the program's
// classes with their method tables, members, fields, event handlers and
// interfaces; object creation, class tests and casts; introspection.
#include <array>
#include <cstring>
#include <utility>

#include "framework/runtime_internal.h"

namespace dorn {
namespace {

// Attribute tables and method tables handed to the program live as long as
// the classes that point into them: for the process.
std::vector<std::unique_ptr<RuntimeAttribute[]>> &AttributeTables() {
  // The vector is created with new and never deleted, so it is never destroyed, and the tables it
  // owns stay valid even while other statics are torn down at exit.
  static auto *tables = new std::vector<std::unique_ptr<RuntimeAttribute[]>>;
  return *tables;
}

// Holds the tables made by RuntimeNewVtable, kept alive the same way as the attribute tables.
std::vector<std::unique_ptr<void *[]>> &Vtables() {
  static auto *tables = new std::vector<std::unique_ptr<void *[]>>;
  return *tables;
}

// ---- Stubs that raise: one function per message, from a fixed pool ----

struct StubInfo {
  std::string exception_class;
  std::string message;
};

// One PooledStub instantiation exists per index, so at most 256 distinct exception and message
// pairs get their own function; further pairs share OverflowStub.
constexpr int kStubPoolSize = 256;
StubInfo g_stubs[kStubPoolSize];
int g_stub_count = 0;

// A plain function pointer carries no data, so each stub finds its exception class and message
// through its own compile-time index.
template <int I>
void PooledStub() {
  Raise(g_stubs[I].exception_class.c_str(), g_stubs[I].message);
}

void OverflowStub() { Raise("RuntimeException", "An operation that does not exist was called."); }

// Expands 0..255 into the addresses of PooledStub<0> through PooledStub<255>, so kStubs[i] raises
// with g_stubs[i].
template <int... I>
constexpr std::array<void (*)(), sizeof...(I)> MakeStubs(std::integer_sequence<int, I...>) {
  return {&PooledStub<I>...};
}

const std::array<void (*)(), kStubPoolSize> kStubs =
    MakeStubs(std::make_integer_sequence<int, kStubPoolSize>());

// ---- Generic field accessors of program classes ----

char *FieldAddress(DornObject obj, uint32_t offset) {
  return reinterpret_cast<char *>(obj) + offset;
}

// Builds get and set closures that copy bytes at data_offset + def.offset inside the object, for
// the types "i4", "b", "s" and "o<Class>"; any other type raises.
Property FieldProperty(const RuntimePropertyDefinition &def, uint32_t data_offset,
                       uint32_t data_size, const std::string &class_name) {
  Property p;
  p.name = def.name ? def.name : "";
  p.type = def.type ? def.type : "";
  const std::string where = class_name + "." + p.name;
  // Checks that the field fits in the class's own data without computing def.offset + size, which
  // could wrap: with data_size 8, an "i4" at offset 6 fails because 4 > 8 - 6.
  auto need = [&](uint32_t size) {
    if (def.offset > data_size || size > data_size - def.offset) {
      Raise("RuntimeException", "The field " + where + " lies outside the class's data.");
    }
  };
  const uint32_t at = data_offset + def.offset;
  if (p.type == "i4") {
    need(4);
    // memcpy avoids assuming the field is aligned for int32_t.
    p.get_int = [at](DornObject o) {
      int32_t v;
      memcpy(&v, FieldAddress(o, at), 4);
      return v;
    };
    p.set_int = [at](DornObject o, int32_t v) { memcpy(FieldAddress(o, at), &v, 4); };
  } else if (p.type == "b") {
    need(1);
    p.get_int = [at](DornObject o) { return static_cast<int32_t>(*FieldAddress(o, at) != 0); };
    // Stores 1 for any nonzero value and 0 otherwise; the getter likewise returns only 0 or 1.
    p.set_int = [at](DornObject o, int32_t v) { *FieldAddress(o, at) = v != 0; };
  } else if (p.type == "s") {
    need(sizeof(DornString));
    p.get_string = [at](DornObject o) {
      DornString s;
      memcpy(&s, FieldAddress(o, at), sizeof s);
      // The caller gets a locked reference and must unlock it.
      RuntimeLockString(s);
      return s;
    };
    p.set_string = [at](DornObject o, DornString v) {
      DornString old;
      memcpy(&old, FieldAddress(o, at), sizeof old);
      // The new value is written before the old one is released, and both go to one call, so
      // setting a field to the string it already holds does not drop it first.
      memcpy(FieldAddress(o, at), &v, sizeof v);
      RuntimeLockUnlockStrings(v, old);
    };
  } else if (p.type.size() > 3 && p.type.compare(0, 2, "o<") == 0 && p.type.back() == '>') {
    need(sizeof(DornObject));
    const std::string type_name = p.type.substr(2, p.type.size() - 3);
    p.get_object = [at](DornObject o) {
      DornObject v;
      memcpy(&v, FieldAddress(o, at), sizeof v);
      RuntimeLockObject(v);
      return v;
    };
    p.set_object = [at, type_name](DornObject o, DornObject v) {
      // The cast check runs before any write, so a wrong class raises IllegalCastException and
      // leaves the field unchanged; a nil value passes the check.
      RuntimeCheckCast(v, RuntimeFindClass(type_name.c_str()));
      DornObject old;
      memcpy(&old, FieldAddress(o, at), sizeof old);
      memcpy(FieldAddress(o, at), &v, sizeof v);
      RuntimeLockUnlockObjects(v, old);
    };
  } else {
    Raise("RuntimeException", "The field " + where + " has the type \"" + p.type +
                                  "\", which has no generic accessor.");
  }
  return p;
}

// ---- The framework's own invokers ----

DornObject InvokeNoResult(void *function, DornObject target, DornObject) {
  if (target == nullptr) RaiseNilObjectException();
  reinterpret_cast<void (*)(DornObject)>(function)(target);
  return nullptr;
}

DornObject InvokeObjectResult(void *function, DornObject target, DornObject) {
  if (target == nullptr) RaiseNilObjectException();
  return reinterpret_cast<DornObject (*)(DornObject)>(function)(target);
}

// Returns nullptr for every other signature; such a member needs an invoker from the program, or
// RuntimeInvokeMember raises.
RuntimeMemberInvoker DefaultInvoker(const std::string &signature) {
  if (signature == "%%") return &InvokeNoResult;
  // "%o<Class>%": no parameters, an object result.
  if (signature.size() > 5 && signature.compare(0, 3, "%o<") == 0 &&
      signature.compare(signature.size() - 2, 2, ">%") == 0 &&
      signature.find('%', 1) == signature.size() - 1) {
    return &InvokeObjectResult;
  }
  return nullptr;
}

// A null table gives an empty list; entries without a name are skipped and a null value becomes an
// empty string, so a present attribute is never reported as absent.
std::vector<std::pair<std::string, std::string>> CopyAttributes(const RuntimeAttribute *table,
                                                                int32_t count) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int32_t i = 0; table != nullptr && i < count; ++i) {
    if (table[i].name == nullptr) continue;
    out.emplace_back(table[i].name, table[i].value ? table[i].value : "");
  }
  return out;
}

const char *AttributeIn(const std::vector<std::pair<std::string, std::string>> &attributes,
                        const char *name) {
  // The first entry whose name matches wins.
  for (const auto &a : attributes) {
    if (NamesEqual(a.first, name)) return a.second.c_str();
  }
  return nullptr;
}

// Searches the class before its superclasses, so a member a subclass redefines hides the inherited
// one.
const Member *FindMember(const RuntimeClass *cls, const std::string &name) {
  for (; cls != nullptr; cls = cls->super) {
    for (const Member &m : cls->members) {
      if (NamesEqual(m.name, name)) return &m;
    }
  }
  return nullptr;
}

// Builds the program class of `def`; raises for a definition that cannot work.
std::unique_ptr<RuntimeClass> BuildClass(const RuntimeClassDefinition &def) {
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = def.name;
  cls->super = def.superclass;
  cls->program = true;
  cls->own_data_size = def.data_size;
  RuntimeClass *super = def.superclass;
  // Field offsets count from the end of the superclass instance, or from kDornInstanceDataOffset
  // for a root class.
  const uint32_t data_offset = super ? super->instance_size : kDornInstanceDataOffset;

  cls->attributes = CopyAttributes(def.attributes, def.attribute_count);
  for (int32_t i = 0; def.members != nullptr && i < def.member_count; ++i) {
    const RuntimeMemberDefinition &m = def.members[i];
    if (m.name == nullptr) Raise("RuntimeException", cls->name + " has a member without a name.");
    Member member;
    member.name = m.name;
    member.signature = m.signature ? m.signature : "%%";
    member.function = m.function;
    // A member with no signature counts as "%%" and so gets InvokeNoResult unless it brings its
    // own invoker.
    member.invoker = m.invoker ? m.invoker : DefaultInvoker(member.signature);
    member.attributes = CopyAttributes(m.attributes, m.attribute_count);
    cls->members.push_back(std::move(member));
  }

  // The method table: inherited slots keep their names; own slots take the
  // name of the member whose function they hold.
  const size_t inherited = super ? super->vtable.size() : 0;
  if (def.vtable != nullptr) {
    if (def.vtable_count < 0 || static_cast<size_t>(def.vtable_count) < inherited) {
      Raise("RuntimeException",
            "The method table of " + cls->name + " is shorter than its superclass's.");
    }
    cls->vtable_names.resize(static_cast<size_t>(def.vtable_count));
    for (size_t i = 0; super != nullptr && i < inherited && i < super->vtable_names.size(); ++i) {
      cls->vtable_names[i] = super->vtable_names[i];
    }
    for (int32_t i = 0; i < def.vtable_count; ++i) {
      void *fn = def.vtable[i];
      // Only own slots, at indices at or beyond the inherited count, take a member's name; when
      // several members share one function, the last one in the list names the slot.
      for (const Member &m : cls->members) {
        if (fn != nullptr && m.function == fn && static_cast<size_t>(i) >= inherited) {
          cls->vtable_names[i] = m.name;
        }
      }
      // An empty slot gets a stub that raises naming the slot: a Timer subclass whose table adds
      // one null slot after the 4 inherited ones raises "The method table slot 4 of Gappy is
      // empty." when called.
      if (fn == nullptr) {
        fn = RaisingStub("RuntimeException", "The method table slot " + std::to_string(i) + " of " +
                                                 cls->name + " is empty.");
      }
      cls->vtable.push_back(fn);
    }
  } else if (super != nullptr) {
    // With no table of its own, the class uses its superclass's slots and names unchanged.
    cls->vtable = super->vtable;
    cls->vtable_names = super->vtable_names;
  }

  for (int32_t i = 0; def.properties != nullptr && i < def.property_count; ++i) {
    cls->properties.push_back(
        FieldProperty(def.properties[i], data_offset, def.data_size, cls->name));
    cls->properties.back().attributes =
        CopyAttributes(def.properties[i].attributes, def.properties[i].attribute_count);
  }

  for (int32_t i = 0; def.handlers != nullptr && i < def.handler_count; ++i) {
    const RuntimeEventHandlerDefinition &h = def.handlers[i];
    const std::string event = h.event ? h.event : "";
    // The event is looked up from the superclass, not from this class, so a class can handle only
    // events that its ancestors declare; a class without a superclass can have no handlers.
    if (FindEvent(super, event) < 0) {
      Raise("RuntimeException", cls->name + " handles the event \"" + event +
                                    "\", which its superclass does not declare.");
    }
    cls->handlers.emplace_back(event, h.handler);
  }

  for (int32_t i = 0; def.interfaces != nullptr && i < def.interface_count; ++i) {
    const RuntimeInterfaceDefinition &d = def.interfaces[i];
    RuntimeClass *iface = d.name ? FindClass(d.name) : nullptr;
    if (iface == nullptr || !iface->interface) {
      Raise("RuntimeException",
            cls->name + " serves the unknown interface \"" + (d.name ? d.name : "") + "\".");
    }
    // Fewer functions than the interface has members raises; extra functions are copied as well.
    if (d.count < static_cast<int32_t>(iface->interface_members.size()) || d.functions == nullptr) {
      Raise("RuntimeException",
            cls->name + " serves the interface " + iface->name + " with too few functions.");
    }
    cls->interfaces.push_back({iface, std::vector<void *>(d.functions, d.functions + d.count)});
  }

  if (def.destructor != nullptr) {
    auto destructor = def.destructor;
    // The program's destructor becomes the class's finalizer.
    cls->finalize = [destructor](DornObject o) { destructor(o); };
  }
  return cls;
}

// Reads or writes a property through one of its accessors; 0 when the class
// chain has no such property or it lacks that accessor.
template <typename T>
int GetThrough(DornObject obj, const char *name, std::function<T(DornObject)> Property::*getter,
               T *value) {
  // A null object, name or destination pointer reads nothing and returns 0.
  const Property *p = obj && name && value ? FindProperty(obj->cls, name) : nullptr;
  if (p == nullptr || !(p->*getter)) return 0;
  *value = (p->*getter)(obj);
  return 1;
}

template <typename T>
int SetThrough(DornObject obj, const char *name,
               std::function<void(DornObject, T)> Property::*setter, T value) {
  const Property *p = obj && name ? FindProperty(obj->cls, name) : nullptr;
  if (p == nullptr || !(p->*setter)) return 0;
  (p->*setter)(obj, value);
  return 1;
}

}  // namespace

// Equal exception class and message pairs share one stub; once the pool is full, new pairs get
// OverflowStub and its generic message.
void *RaisingStub(const std::string &exception_class, const std::string &message) {
  for (int i = 0; i < g_stub_count; ++i) {
    if (g_stubs[i].exception_class == exception_class && g_stubs[i].message == message) {
      return reinterpret_cast<void *>(kStubs[i]);
    }
  }
  if (g_stub_count == kStubPoolSize) return reinterpret_cast<void *>(&OverflowStub);
  g_stubs[g_stub_count] = {exception_class, message};
  return reinterpret_cast<void *>(kStubs[g_stub_count++]);
}

// Lists events from the root class down, so an event keeps the same index in every subclass of the
// class that declares it.
std::vector<std::string> AllEvents(const RuntimeClass *cls) {
  std::vector<const RuntimeClass *> chain;
  for (; cls != nullptr; cls = cls->super) chain.push_back(cls);
  std::vector<std::string> events;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    events.insert(events.end(), (*it)->events.begin(), (*it)->events.end());
  }
  return events;
}

// Returns -1 for an unknown event and for a null class, whose event list is empty.
int32_t FindEvent(const RuntimeClass *cls, const std::string &event) {
  const std::vector<std::string> events = AllEvents(cls);
  for (size_t i = 0; i < events.size(); ++i) {
    if (NamesEqual(events[i], event)) return static_cast<int32_t>(i);
  }
  return -1;
}

// The index is taken against the object's full event list; the handler of the class closest to the
// root wins, the reverse of member lookup.
void *ClassEventHandler(DornObject obj, int32_t index) {
  if (obj == nullptr) return nullptr;
  const std::vector<std::string> events = AllEvents(obj->cls);
  if (index < 0 || static_cast<size_t>(index) >= events.size()) return nullptr;
  std::vector<const RuntimeClass *> chain;
  for (const RuntimeClass *c = obj->cls; c != nullptr; c = c->super) chain.push_back(c);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const auto &h : (*it)->handlers) {
      if (NamesEqual(h.first, events[index])) return h.second;
    }
  }
  return nullptr;
}

// The returned vector belongs to the class, so it lives as long as the class does.
const std::vector<void *> *InterfaceFunctions(DornObject obj, const RuntimeClass *interface) {
  if (obj == nullptr || interface == nullptr) return nullptr;
  for (const RuntimeClass *c = obj->cls; c != nullptr; c = c->super) {
    for (const InterfaceImpl &i : c->interfaces) {
      if (i.interface == interface) return &i.functions;
    }
  }
  return nullptr;
}

}  // namespace dorn

using namespace dorn;

extern "C" {

// A count of zero or less returns nullptr; otherwise the table lives for the process.
RuntimeAttribute *RuntimeAllocateAttributeTable(int32_t count) {
  if (count <= 0) return nullptr;
  auto table = std::make_unique<RuntimeAttribute[]>(static_cast<size_t>(count));
  RuntimeAttribute *raw = table.get();
  AttributeTables().push_back(std::move(table));
  return raw;
}

// Makes inherited + own_count + 1 value-initialized slots, copies the superclass slots into the
// front and leaves the rest null for the caller to fill; a negative own_count returns nullptr.
void **RuntimeNewVtable(RuntimeClass *superclass, int32_t own_count, int32_t *inherited_count) {
  if (own_count < 0) return nullptr;
  const size_t inherited = superclass ? superclass->vtable.size() : 0;
  auto table = std::make_unique<void *[]>(inherited + static_cast<size_t>(own_count) + 1);
  for (size_t i = 0; i < inherited; ++i) table[i] = const_cast<void *>(superclass->vtable[i]);
  if (inherited_count) *inherited_count = static_cast<int32_t>(inherited);
  void **raw = table.get();
  Vtables().push_back(std::move(table));
  return raw;
}

RuntimeClass *RuntimeNewClass(const RuntimeClassDefinition *definition) {
  // Built-in classes are set up first, so a framework name is found and refused rather than
  // registered again.
  EnsureBuiltins();
  if (definition == nullptr || definition->name == nullptr || definition->name[0] == '\0') {
    Raise("RuntimeException", "A class definition needs a class name.");
  }
  if (RuntimeClass *existing = FindClass(definition->name)) {
    // A program class already registered under this name is returned as is, and the new definition
    // is not used.
    if (existing->program) return existing;
    Raise("RuntimeException",
          std::string("The class name ") + definition->name + " belongs to the framework.");
  }
  return RegisterClass(BuildClass(*definition));
}

RuntimeClass *RuntimeFindClass(const char *name) { return name ? FindClass(name) : nullptr; }

const char *RuntimeClassName(const RuntimeClass *cls) { return cls ? cls->name.c_str() : ""; }

uint32_t RuntimeClassDataOffset(const RuntimeClass *cls) {
  return cls ? cls->data_offset : kDornInstanceDataOffset;
}

// Compares names exactly with ==, unlike the NamesEqual lookups elsewhere; the lowest matching
// slot wins.
int32_t RuntimeVtableSlot(const RuntimeClass *cls, const char *name) {
  if (cls == nullptr || name == nullptr) return -1;
  for (size_t i = 0; i < cls->vtable_names.size(); ++i) {
    if (cls->vtable_names[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

const char *RuntimeAttributeValue(const RuntimeClass *cls, const char *member,
                                  const char *attribute) {
  if (cls == nullptr || attribute == nullptr) return nullptr;
  // A null member means the class's own attributes; otherwise a method member is searched before a
  // property of that name.
  if (member == nullptr) return AttributeIn(cls->attributes, attribute);
  if (const Member *m = FindMember(cls, member)) return AttributeIn(m->attributes, attribute);
  const Property *p = FindProperty(cls, member);
  return p ? AttributeIn(p->attributes, attribute) : nullptr;
}

const char *RuntimeMemberSignature(const RuntimeClass *cls, const char *member) {
  const Member *m = member ? FindMember(cls, member) : nullptr;
  return m ? m->signature.c_str() : nullptr;
}

DornObject RuntimeInvokeMember(DornObject target, const char *member, DornObject arguments) {
  // Checks run in order: a nil target, then a missing member, then a member without an invoker.
  if (target == nullptr) RaiseNilObjectException();
  const Member *m = member ? FindMember(target->cls, member) : nullptr;
  if (m == nullptr) {
    Raise("RuntimeException",
          target->cls->name + " has no member \"" + (member ? member : "") + "\".");
  }
  if (m->invoker == nullptr) {
    Raise("RuntimeException", target->cls->name + "." + m->name +
                                  " has no invoker for the signature \"" + m->signature + "\".");
  }
  return m->invoker(m->function, target, arguments);
}

DornObject RuntimeNewObject(RuntimeClass *cls) {
  // Interfaces have no instances, so asking for one gives nullptr rather than an object.
  if (cls == nullptr || cls->interface) return nullptr;
  return NewObject(cls);
}

int RuntimeObjectIsa(DornObject obj, const RuntimeClass *cls) {
  if (obj == nullptr || cls == nullptr) return 0;
  // An interface test asks whether some class in the chain serves it; a class test goes through
  // IsA.
  if (cls->interface) return InterfaceFunctions(obj, cls) != nullptr;
  return IsA(obj, cls);
}

DornObject RuntimeCheckCast(DornObject obj, RuntimeClass *cls) {
  // A nil object or class passes unchanged.
  if (obj == nullptr || cls == nullptr || RuntimeObjectIsa(obj, cls)) return obj;
  Raise("IllegalCastException",
        "An object of class " + obj->cls->name + " cannot be cast to " + cls->name + ".");
}

RuntimeClass *RuntimeObjectClass(DornObject obj) { return obj ? obj->cls : nullptr; }

int RuntimeSetPropertyString(DornObject obj, const char *name, DornString value) {
  const Property *p = obj && name ? FindProperty(obj->cls, name) : nullptr;
  if (p == nullptr) return 0;
  // A generic field setter comes first; a plugin setter is used only when it is neither 0 nor
  // 0xFFFFFFFF.
  if (p->set_string) {
    p->set_string(obj, value);
    return 1;
  }
  if (p->plugin_setter != 0 && p->plugin_setter != 0xFFFFFFFFu) {
    RuntimeCallPluginMember<void>(reinterpret_cast<void *>(p->plugin_setter), obj, p->plugin_param,
                                  value);
    return 1;
  }
  return 0;
}

int RuntimeGetPropertyBoolean(DornObject obj, const char *name, int *value) {
  int32_t v = 0;
  if (value == nullptr || !RuntimeGetPropertyInt32(obj, name, &v)) return 0;
  *value = v != 0;
  return 1;
}

int RuntimeSetPropertyBoolean(DornObject obj, const char *name, int value) {
  // Writes 1 or 0 through the integer setter, so true is always stored as 1.
  return RuntimeSetPropertyInt32(obj, name, value != 0);
}

int RuntimeGetPropertyDouble(DornObject obj, const char *name, double *value) {
  return GetThrough(obj, name, &Property::get_double, value);
}

int RuntimeSetPropertyDouble(DornObject obj, const char *name, double value) {
  return SetThrough(obj, name, &Property::set_double, value);
}

int RuntimeGetPropertyObject(DornObject obj, const char *name, DornObject *value) {
  return GetThrough(obj, name, &Property::get_object, value);
}

int RuntimeSetPropertyObject(DornObject obj, const char *name, DornObject value) {
  return SetThrough(obj, name, &Property::set_object, value);
}

}  // extern "C"
