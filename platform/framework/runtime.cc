// The object runtime: class registry, instances, reference counts and the
// by-name lookups of properties and methods.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <unordered_map>

#include "framework/runtime_internal.h"
#include "keyed_hash.h"

namespace dorn {

int32_t g_live_objects = 0;

namespace {

// An ASCII letter in lower case; other bytes as they are.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Classes by their names in lower case (the framework ignores ASCII case in
// names), hashed under the process's key: a lookup costs the same however
// many classes there are, whatever their names. Looked up by a view, so that
// finding one makes no string.
using ClassMap = std::unordered_map<std::string, std::unique_ptr<RuntimeClass>,
                                    platform_hash::KeyedTextHash, std::equal_to<>>;

ClassMap &Classes() {
  static auto *classes = new ClassMap;
  return *classes;
}

std::vector<std::unique_ptr<RuntimeClass>> &ReplacedClasses() {
  static auto *classes = new std::vector<std::unique_ptr<RuntimeClass>>;
  return *classes;
}

std::string Lower(const std::string &s) {
  std::string out = s;
  for (char &c : out) c = Folded(c);
  return out;
}

void InitChain(RuntimeClass *cls, DornObject obj) {
  if (cls == nullptr) return;
  InitChain(cls->super, obj);
  if (cls->init) cls->init(obj);
}

void Destroy(DornObject obj) {
  // Keep the object alive while its destructors run, so that they may lock and
  // unlock it without freeing it twice.
  obj->ref_count = 1;
  ForgetObject(obj);
  for (RuntimeClass *c = obj->cls->runs_destructors ? obj->cls : nullptr; c != nullptr;
       c = c->super) {
    if (c->plugin_destructor) {
      // A plug-in call in progress may have raised already: its exception
      // stays pending for its caller while the destructor runs.
      DornObject outer = RuntimeTakePendingException();
      c->plugin_destructor(obj);
      // Nobody called the destructor to catch what it raised: report it.
      if (DornObject raised = RuntimeTakePendingException()) {
        ReportUnhandled(raised);
        RuntimeUnlockObject(raised);
      }
      SetPendingException(outer);
      RuntimeUnlockObject(outer);
    }
    if (c->finalize) c->finalize(obj);
  }
  // State that a class keeps in the instance's own data is destroyed in place.
  auto *impl = static_cast<Impl *>(obj->impl);
  const char *begin = reinterpret_cast<const char *>(obj);
  const char *at = reinterpret_cast<const char *>(impl);
  if (impl != nullptr && at >= begin && at < begin + obj->cls->instance_size) {
    impl->~Impl();
  } else {
    delete impl;
  }
  obj->impl = nullptr;
  obj->magic = 0;
  FreeBlock(obj);
  --g_live_objects;
}

}  // namespace

namespace block_pool {

__thread Link *g_free[kLimit / kGrain + 1] __attribute__((tls_model("initial-exec")));
__thread bool g_freed_at_exit __attribute__((tls_model("initial-exec")));

namespace {

// Whether this thread's lists were given back as it ends.
__thread bool g_lists_released __attribute__((tls_model("initial-exec")));

// Runs as the thread ends: its free blocks go back to malloc. A block freed
// after this (by a later exit destructor, in any round) finds no list to join:
// it goes back to malloc at once.
void FreeThreadLists(void *) {
  g_freed_at_exit = false;
  g_lists_released = true;
  for (Link *&head : g_free) {
    while (Link *link = head) {
      head = link->next;
      free(reinterpret_cast<char *>(link) - kHeader);
    }
  }
}

}  // namespace

bool FreeListsAtThreadExit() {
  if (g_lists_released) return false;
  static pthread_key_t key;
  static const bool have_key = pthread_key_create(&key, &FreeThreadLists) == 0;
  // Any non-null value makes the thread run FreeThreadLists as it ends.
  // Without a key the lists stay (asked once per thread).
  if (have_key) pthread_setspecific(key, &g_freed_at_exit);
  g_freed_at_exit = true;
  return true;
}

// A block from malloc: pooled sizes get their class's full size, so that the
// block fits any request of that class when it comes back.
void *AllocateFresh(size_t size) {
  if (!kPooled) return malloc(size);
  if (size > SIZE_MAX - kHeader - kGrain) return nullptr;
  const size_t size_class = (size + kGrain - 1) / kGrain;
  const bool pooled = size > 0 && size <= kLimit;
  auto *start = static_cast<char *>(malloc(kHeader + (pooled ? size_class * kGrain : size)));
  if (start == nullptr) return nullptr;
  *reinterpret_cast<size_t *>(start) = pooled ? size_class : 0;
  return start + kHeader;
}

void FreeUnpooled(void *block) {
  if (!kPooled || block == nullptr) {
    free(block);
    return;
  }
  free(static_cast<char *>(block) - kHeader);
}

}  // namespace block_pool

bool NamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

RuntimeClass *RegisterClass(std::unique_ptr<RuntimeClass> cls) {
  RuntimeClass *super = cls->super;
  cls->data_offset = super ? super->instance_size : kDornInstanceDataOffset;
  cls->instance_size = cls->data_offset + cls->own_data_size;
  cls->runs_destructors = cls->plugin_destructor != nullptr || static_cast<bool>(cls->finalize) ||
                          (super != nullptr && super->runs_destructors);
  if (cls->vtable.empty() && super) cls->vtable = super->vtable;
  RuntimeClass *raw = cls.get();
  std::unique_ptr<RuntimeClass> &slot = Classes()[Lower(cls->name)];
  // Instances of a class registered again still point at the old record.
  if (slot) ReplacedClasses().push_back(std::move(slot));
  slot = std::move(cls);
  return raw;
}

RuntimeClass *FindClass(std::string_view name) {
  EnsureBuiltins();
  // Names of ordinary length fold into a buffer on the stack.
  char folded[64];
  std::string longer;
  std::string_view key;
  if (name.size() <= sizeof folded) {
    for (size_t i = 0; i < name.size(); ++i) folded[i] = Folded(name[i]);
    key = std::string_view(folded, name.size());
  } else {
    longer = Lower(std::string(name));
    key = longer;
  }
  auto it = Classes().find(key);
  return it == Classes().end() ? nullptr : it->second.get();
}

void UnregisterPluginClasses() {
  auto &classes = Classes();
  for (auto it = classes.begin(); it != classes.end();) {
    if (it->second->plugin) {
      it = classes.erase(it);
    } else {
      ++it;
    }
  }
}

DornObject NewObject(RuntimeClass *cls) {
  if (cls == nullptr) return nullptr;
  DornObject obj = AllocateObject(cls);
  if (obj == nullptr) return nullptr;
  memset(reinterpret_cast<char *>(obj) + kDornInstanceDataOffset, 0,
         cls->instance_size - kDornInstanceDataOffset);
  obj->impl = MakeImplFor(cls);
  InitChain(cls, obj);
  return obj;
}

Impl *MakeImplFor(const RuntimeClass *cls) {
  for (; cls != nullptr; cls = cls->super) {
    if (cls->make_impl) return cls->make_impl();
  }
  return nullptr;
}

bool IsA(DornObject obj, const RuntimeClass *cls) {
  if (obj == nullptr || cls == nullptr) return false;
  for (RuntimeClass *c = obj->cls; c != nullptr; c = c->super) {
    if (c == cls) return true;
  }
  return false;
}

const Property *FindProperty(const RuntimeClass *cls, std::string_view name) {
  for (; cls != nullptr; cls = cls->super) {
    for (const Property &p : cls->properties) {
      if (NamesEqual(p.name, name)) return &p;
    }
  }
  return nullptr;
}

const Method *FindMethod(const RuntimeClass *cls, std::string_view declaration) {
  for (; cls != nullptr; cls = cls->super) {
    for (const Method &m : cls->methods) {
      if (NamesEqual(m.declaration, declaration)) return &m;
    }
  }
  return nullptr;
}

void EnsureBuiltins() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterValueClasses();
  RegisterExceptionClasses();
  RegisterFolderItemClass();
  RegisterProgramClasses();
}

}  // namespace dorn

using namespace dorn;

extern "C" {

void RuntimeLockObject(DornObject obj) {
  if (obj != nullptr) ++obj->ref_count;
}

void RuntimeUnlockObject(DornObject obj) {
  if (obj == nullptr) return;
  if (--obj->ref_count == 0) Destroy(obj);
}

void RuntimeLockUnlockObjects(DornObject new_obj, DornObject old_obj) {
  RuntimeLockObject(new_obj);  // first, in case both are the same object
  RuntimeUnlockObject(old_obj);
}

DornObject RuntimeNewInstanceByName(const char *class_name) {
  if (class_name == nullptr) return nullptr;
  RuntimeClass *cls = FindClass(class_name);
  DornObject obj = NewObject(cls);
  if (obj == nullptr) return nullptr;
  for (RuntimeClass *c = cls; c != nullptr; c = c->super) {
    if (c->plugin_constructor) {
      c->plugin_constructor(obj);
      break;
    }
  }
  return obj;
}

int RuntimeObjectIsaName(DornObject obj, const char *class_name) {
  if (obj == nullptr || class_name == nullptr) return 0;
  for (RuntimeClass *c = obj->cls; c != nullptr; c = c->super) {
    if (NamesEqual(c->name, class_name)) return 1;
  }
  return 0;
}

const char *RuntimeObjectClassName(DornObject obj) {
  return obj ? obj->cls->name.c_str() : "";
}

void *RuntimeInstanceData(DornObject obj) {
  return obj ? reinterpret_cast<char *>(obj) + obj->cls->data_offset : nullptr;
}

int RuntimeGetPropertyInt32(DornObject obj, const char *name, int32_t *value) {
  if (obj == nullptr || name == nullptr || value == nullptr) return 0;
  const Property *p = FindProperty(obj->cls, name);
  if (p == nullptr) return 0;
  if (p->get_int) {
    *value = p->get_int(obj);
    return 1;
  }
  if (p->plugin_getter == 0xFFFFFFFFu) {
    memcpy(value, static_cast<char *>(RuntimeInstanceData(obj)) + p->plugin_param, 4);
    return 1;
  }
  if (p->plugin_getter != 0) {
    auto fn = reinterpret_cast<int32_t (*)(DornObject, int32_t)>(p->plugin_getter);
    *value = RuntimeCallPluginMember<int32_t>(reinterpret_cast<void *>(fn), obj, p->plugin_param);
    return 1;
  }
  return 0;
}

int RuntimeSetPropertyInt32(DornObject obj, const char *name, int32_t value) {
  if (obj == nullptr || name == nullptr) return 0;
  const Property *p = FindProperty(obj->cls, name);
  if (p == nullptr) return 0;
  if (p->set_int) {
    p->set_int(obj, value);
    return 1;
  }
  if (p->plugin_setter == 0xFFFFFFFFu) {
    memcpy(static_cast<char *>(RuntimeInstanceData(obj)) + p->plugin_param, &value, 4);
    return 1;
  }
  if (p->plugin_setter != 0) {
    RuntimeCallPluginMember<void>(reinterpret_cast<void *>(p->plugin_setter), obj,
                                  p->plugin_param, value);
    return 1;
  }
  return 0;
}

int RuntimeGetPropertyString(DornObject obj, const char *name, DornString *value) {
  if (obj == nullptr || name == nullptr || value == nullptr) return 0;
  const Property *p = FindProperty(obj->cls, name);
  if (p == nullptr) return 0;
  if (p->get_string) {
    *value = p->get_string(obj);
    return 1;
  }
  if (p->plugin_getter != 0 && p->plugin_getter != 0xFFFFFFFFu) {
    *value = RuntimeCallPluginMember<DornString>(reinterpret_cast<void *>(p->plugin_getter), obj,
                                                 p->plugin_param);
    return 1;
  }
  return 0;
}

}  // extern "C"
