// The host side of the plug-in API: the resolver and every host function it
// hands out, the reading of definition records, the index of plug-in members
// by signature string, and plug-in loading.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>

#include "framework/framework_test_helper.h"
#include "framework/runtime_internal.h"

namespace dorn {

// Declared here for the host function table and the test hooks below; their definitions are not in
// this file.
DornObject NewObjectArray(int32_t element_type, int32_t upper_bound);
void ArrayInsert(DornObject array, int32_t index, DornObject obj);
DornObject ArrayGet(DornObject array, int32_t index);
void ArraySet(DornObject array, DornObject obj, int32_t index);
void SetHideElementStore(bool hide);
DornObject FolderItemFromFSSpecImpl(const void *spec);
DornObject FolderItemFromParentFSRefImpl(const void *parent, const void *name);

namespace {

// All host-side plug-in state. HostReset replaces it with a default-built value, which clears
// every field.
struct HostState {
  // The value DornGetDNVersion returns; HostSetVersion changes it.
  double version = dorn_test::kCurrentHostVersion;
  // Names mapped to true make Resolve answer nullptr; mapping to false gives them back.
  std::map<std::string, bool> withheld;
  // Requests per name, counted even when the name is withheld or unknown.
  std::map<std::string, int> resolve_calls;
  std::map<std::string, void *> members;  // signature -> address
  // Each signature appears once, in first-registration order. A re-registered signature replaces
  // its address in members but keeps its place here.
  std::vector<std::string> member_order;
  std::vector<dorn_test::RegisteredRecord> records;
  // Stays -1 until a plug-in calls RegisterPluginVersion.
  int32_t reported_version = -1;
  // String builds still allowed to succeed before failures start; -1 turns the fault off.
  // fail_builds_count is how many builds then fail.
  int fail_builds_in = -1;
  int fail_builds_count = 0;
  int raise_count = 0;
  // HostFailNewInstance: the class whose instance creation fails, and how many
  // of its creations go through first (-1: none fails).
  std::string fail_instance_class;
  int fail_instance_in = -1;
};

// Made on the heap and never destroyed, so it remains usable during static destruction.
HostState &State() {
  static auto *state = new HostState;
  return *state;
}

// memcpy reads the 4 bytes without any alignment requirement, in host byte order.
uint32_t Word(const void *base, size_t offset) {
  uint32_t w;
  memcpy(&w, static_cast<const char *>(base) + offset, 4);
  return w;
}

// Treats a 32-bit word as the address of a C string; a word of 0 gives nullptr.
const char *Text(uint32_t address) { return reinterpret_cast<const char *>(address); }

// Worked case for HostFailStringBuilds(2, 3): two builds pass while fail_builds_in falls to 0,
// then three throw bad_alloc. On the third, fail_builds_count reaches 0 and fail_builds_in goes
// back to -1, so later builds pass. A count of 0 or 1 gives exactly one failure.
void MaybeRunOutOfMemory() {
  HostState &s = State();
  if (s.fail_builds_in < 0) return;
  if (s.fail_builds_in > 0) {
    --s.fail_builds_in;
    return;
  }
  if (--s.fail_builds_count <= 0) s.fail_builds_in = -1;
  throw std::bad_alloc();
}

void AddMember(const std::string &signature, uint32_t address) {
  // Entries whose address word is 0 or 0xFFFFFFFF are left out of the index.
  if (address != 0 && address != 0xFFFFFFFFu) {
    if (State().members.count(signature) == 0) State().member_order.push_back(signature);
    State().members[signature] = reinterpret_cast<void *>(address);
  }
}

// Reads a property table of `entry_size`-byte entries into the class and the index.
void ReadProperties(const std::string &owner, uint32_t table, uint32_t count, size_t entry_size,
                    RuntimeClass *cls) {
  // A table word of 0 means no table, whatever the count says.
  for (uint32_t i = 0; table != 0 && i < count; ++i) {
    const char *e = reinterpret_cast<const char *>(table) + i * entry_size;
    Property p;
    // Per entry: name at offset 4, type at 8, getter at 16, setter at 20, parameter at 24. A
    // missing name or type becomes "".
    p.name = Text(Word(e, 4)) ? Text(Word(e, 4)) : "";
    p.type = Word(e, 8) ? Text(Word(e, 8)) : "";
    p.plugin_getter = Word(e, 16);
    p.plugin_setter = Word(e, 20);
    p.plugin_param = static_cast<int32_t>(Word(e, 24));
    // Accessors are indexed as Owner.Name.Get and Owner.Name.Set; an accessor word of 0 adds no
    // key.
    AddMember(owner + "." + p.name + ".Get", Word(e, 16));
    AddMember(owner + "." + p.name + ".Set", Word(e, 20));
    if (cls) cls->properties.push_back(p);
  }
}

void ReadMethods(const std::string &owner, uint32_t table, uint32_t count, size_t entry_size,
                 RuntimeClass *cls) {
  for (uint32_t i = 0; table != 0 && i < count; ++i) {
    const char *e = reinterpret_cast<const char *>(table) + i * entry_size;
    // An entry with no declaration word is skipped entirely, its function included.
    if (Word(e, 8) == 0) continue;
    std::string declaration = Text(Word(e, 8));
    // The key is the owner, a dot and the declaration text exactly as written, e.g.
    // "FakeQuor.Twice(value as integer) as integer". A lookup must match spacing and case, since
    // the map compares whole strings.
    AddMember(owner + "." + declaration, Word(e, 0));
    if (cls) cls->methods.push_back({declaration, reinterpret_cast<void *>(Word(e, 0))});
  }
}

// Keeps a byte copy of size bytes of the definition, its address, and word 0 as the control
// version, for HostRecords.
void Record(bool module, void *definition, size_t size) {
  dorn_test::RegisteredRecord r;
  r.module = module;
  r.control_version = static_cast<int32_t>(Word(definition, 0));
  r.address = definition;
  r.bytes.assign(static_cast<uint8_t *>(definition), static_cast<uint8_t *>(definition) + size);
  State().records.push_back(std::move(r));
}

// ---- Host functions, in the shapes the plug-in calls them ----

DornObject HostNewInstance(const char *class_name) {
  HostState &s = State();
  // The fault only counts down on creations of the named class. Worked case for
  // HostFailNewInstance("Dictionary", 1): the first Dictionary is made (1 goes to 0), the second
  // returns nullptr (0 goes to -1), and later ones are made again.
  if (s.fail_instance_in >= 0 && class_name != nullptr &&
      NamesEqual(class_name, s.fail_instance_class) && s.fail_instance_in-- == 0) {
    return nullptr;  // HostFailNewInstance
  }
  return RuntimeNewInstanceByName(class_name);
}

void HostRegisterClass(void *definition) {
  if (definition == nullptr) return;
  // A control version below 10 selects the old layout: 40-byte property entries, 16-byte method
  // entries and a 100-byte record. Otherwise these are 48, 24 and 116.
  const bool old = Word(definition, 0) < 10;
  const size_t prop_size = old ? 40 : 48;
  const size_t method_size = old ? 16 : 24;
  const char *name = Text(Word(definition, 4));
  if (name == nullptr) return;
  EnsureBuiltins();
  // A same-named class that came from a plug-in does not block registration; one from the
  // framework or the program does, with one line on stderr.
  if (RuntimeClass *existing = FindClass(name); existing != nullptr && !existing->plugin) {
    fprintf(stderr,
            "plug-in class [%s] not registered: the framework or the program has a class of that "
            "name\n",
            name);
    return;
  }
  // The instance data offset goes into the record before the host keeps it.
  uint32_t offset = kDornInstanceDataOffset;
  memcpy(static_cast<char *>(definition) + 16, &offset, 4);
  Record(false, definition, old ? 100 : 116);

  auto cls = std::make_unique<RuntimeClass>();
  cls->name = name;
  cls->plugin = true;
  cls->own_data_size = Word(definition, 12);
  cls->plugin_constructor = reinterpret_cast<void (*)(DornObject)>(Word(definition, 20));
  cls->plugin_destructor = reinterpret_cast<void (*)(DornObject)>(Word(definition, 24));
  // The constructor and destructor words are indexed as Name.__init and Name.__exit; a word of 0
  // adds no key.
  AddMember(std::string(name) + ".__init", Word(definition, 20));
  AddMember(std::string(name) + ".__exit", Word(definition, 24));
  // Two property and method table pairs are read, at offsets 28/32 and 36/40 and again at 84/88
  // and 92/96, all filling the same class lists and the index.
  ReadProperties(name, Word(definition, 28), Word(definition, 32), prop_size, cls.get());
  ReadMethods(name, Word(definition, 36), Word(definition, 40), method_size, cls.get());
  ReadProperties(name, Word(definition, 84), Word(definition, 88), prop_size, cls.get());
  ReadMethods(name, Word(definition, 92), Word(definition, 96), method_size, cls.get());
  RegisterClass(std::move(cls));
}

// A module makes no class: its methods and properties only enter the signature index, which is why
// cls is nullptr.
void HostRegisterModule(void *definition) {
  if (definition == nullptr) return;
  const bool old = Word(definition, 0) < 10;
  const char *name = Text(Word(definition, 4));
  if (name == nullptr) return;
  Record(true, definition, old ? 48 : 96);
  ReadMethods(name, Word(definition, 8), Word(definition, 12), old ? 16 : 24, nullptr);
  ReadProperties(name, Word(definition, 24), Word(definition, 28), old ? 40 : 48, nullptr);
}

DornString HostBuildString(const char *bytes, int32_t length) {
  // With the string-build fault armed this throws bad_alloc before any string is made; the same
  // holds for the two builders below.
  MaybeRunOutOfMemory();
  return RuntimeNewString(bytes, length, kDornEncodingNone);
}

DornString HostBuildStringWithEncoding(const char *bytes, int32_t length, uint32_t encoding) {
  MaybeRunOutOfMemory();
  return RuntimeNewString(bytes, length, encoding);
}

// A null string is ignored.
void HostSetStringEncoding(DornString s, uint32_t encoding) {
  if (s != nullptr) s->encoding = encoding;
}

uint32_t HostGetStringEncoding(DornString s) {
  // A null string reports no encoding.
  return s ? s->encoding : static_cast<uint32_t>(kDornEncodingNone);
}

DornString HostConvertString(DornString s, uint32_t encoding) {
  MaybeRunOutOfMemory();
  return RuntimeConvertString(s, encoding);
}

const char *HostStringGetCString(DornString s) { return s ? RuntimeStringText(s) : nullptr; }

// Converts into a malloc'd, NUL-terminated copy. host[0] keeps the pointer for
// PluginDisposeStringData, and g_live_strings counts it. Returns false for a null argument, a
// failed conversion or a failed allocation, with nothing counted.
bool HostGetStringData(DornString s, uint32_t encoding, DornStringData *record) {
  if (s == nullptr || record == nullptr) return false;
  std::string out;
  if (!ConvertBytes(StringBytes(s), s->encoding, encoding, &out)) return false;
  char *copy = static_cast<char *>(malloc(out.size() + 1));
  if (copy == nullptr) return false;
  memcpy(copy, out.data(), out.size());
  copy[out.size()] = '\0';
  record->data = copy;
  record->length = static_cast<int32_t>(out.size());
  record->host[0] = copy;
  ++g_live_strings;
  return true;
}

// Frees through host[0] and then clears it, so a second dispose of the same record does nothing
// and the counter falls only once.
void HostDisposeStringData(DornStringData *record) {
  if (record == nullptr || record->host[0] == nullptr) return;
  free(record->host[0]);
  record->host[0] = nullptr;
  record->data = nullptr;
  --g_live_strings;
}

int32_t HostLenB(DornString s) { return s ? s->length : 0; }

// The only global method offered is LenB, matched against this one declaration, and only when no
// module is given.
void *HostLoadGlobalMethod(void *module, const char *declaration) {
  if (module == nullptr && declaration != nullptr &&
      NamesEqual(declaration, "LenB( s as string ) as integer")) {
    return reinterpret_cast<void *>(&HostLenB);
  }
  return nullptr;
}

// Returns the function stored for the declaration in the object's class, or nullptr when the class
// has none.
void *HostLoadObjectMethod(DornObject obj, const char *declaration) {
  if (obj == nullptr || declaration == nullptr) return nullptr;
  const Method *m = FindMethod(obj->cls, declaration);
  return m ? m->function : nullptr;
}

DornObject HostCreateArray(int32_t element_type, int32_t upper_bound) {
  EnsureBuiltins();
  return NewObjectArray(element_type, upper_bound);
}

int32_t HostUBound(DornObject array) { return RuntimeArrayUBound(array); }

// The array argument is ignored: every array gets the same insert, get and set procedures.
void *HostInsertProc(DornObject) { return reinterpret_cast<void *>(&ArrayInsert); }
void *HostGetProc(DornObject) { return reinterpret_cast<void *>(&ArrayGet); }
void *HostSetProc(DornObject) { return reinterpret_cast<void *>(&ArraySet); }

DornObject HostBooleanToVariant(uint8_t value) { return RuntimeBooleanToVariant(value != 0); }

void HostSetPropValueString(DornObject obj, const char *name, DornString value) {
  if (obj == nullptr || name == nullptr) return;
  const Property *p = FindProperty(obj->cls, name);
  // Nothing happens when the property is missing or has no string setter.
  if (p != nullptr && p->set_string) p->set_string(obj, value);
}

void HostSetPropValueInteger(DornObject obj, const char *name, int32_t value) {
  RuntimeSetPropertyInt32(obj, name, value);
}

// Only records the exception as pending and counts it; the plug-in's call returns normally and the
// caller raises later.
void HostRaiseException(DornObject exception) {
  ++State().raise_count;
  SetPendingException(exception);
}

double HostGetDNVersion() { return State().version; }

void HostRegisterPluginVersion(int32_t version) { State().reported_version = version; }

// Every host function by name; the second names lead to the same functions.
struct HostFunction {
  const char *name;
  void *address;
};

#define HOST_FN(name, fn) {name, reinterpret_cast<void *>(&fn)}
// Several names lead to the same function, e.g. "PluginObjectArrayGetProc" and
// "RuntimeArrayDirectGetGetProc" both give HostGetProc.
const HostFunction kHostFunctions[] = {
    HOST_FN("PluginNewInstance", HostNewInstance),
    HOST_FN("PluginRegisterClass", HostRegisterClass),
    HOST_FN("PluginRegisterModule", HostRegisterModule),
    HOST_FN("DornBuildString", HostBuildString),
    HOST_FN("DornBuildStringWithEncoding", HostBuildStringWithEncoding),
    HOST_FN("DornSetStringEncoding", HostSetStringEncoding),
    HOST_FN("DornGetStringEncoding", HostGetStringEncoding),
    HOST_FN("DornConvertString", HostConvertString),
    HOST_FN("StringGetCString", HostStringGetCString),
    HOST_FN("PluginGetStringData", HostGetStringData),
    HOST_FN("PluginDisposeStringData", HostDisposeStringData),
    HOST_FN("DornLoadGlobalMethod", HostLoadGlobalMethod),
    HOST_FN("DornLoadObjectMethod", HostLoadObjectMethod),
    HOST_FN("DornLockString", RuntimeLockString),
    HOST_FN("DornUnlockString", RuntimeUnlockString),
    HOST_FN("DornLockObject", RuntimeLockObject),
    HOST_FN("DornUnlockObject", RuntimeUnlockObject),
    HOST_FN("RuntimeArrayCreateSingleDimBoundedArray", HostCreateArray),
    HOST_FN("RuntimeUBound", HostUBound),
    HOST_FN("PluginObjectArrayInsertProc", HostInsertProc),
    HOST_FN("RuntimeArrayDirectGetInsertProc", HostInsertProc),
    HOST_FN("PluginObjectArrayGetProc", HostGetProc),
    HOST_FN("RuntimeArrayDirectGetGetProc", HostGetProc),
    HOST_FN("PluginObjectArraySetProc", HostSetProc),
    HOST_FN("RuntimeArrayDirectGetSetProc", HostSetProc),
    HOST_FN("StringToVariant", RuntimeStringToVariant),
    HOST_FN("Int32ToVariant", RuntimeInt32ToVariant),
    HOST_FN("Int64ToVariant", RuntimeInt64ToVariant),
    HOST_FN("DoubleToVariant", RuntimeDoubleToVariant),
    HOST_FN("BooleanToVariant", HostBooleanToVariant),
    HOST_FN("DornSetPropValueString", HostSetPropValueString),
    HOST_FN("DornSetPropValueInteger", HostSetPropValueInteger),
    HOST_FN("DornSetPropValueInt", HostSetPropValueInteger),
    HOST_FN("FolderItemFromFSSpec", FolderItemFromFSSpecImpl),
    HOST_FN("DornFolderItemFromParentFSRef", FolderItemFromParentFSRefImpl),
    HOST_FN("RuntimeRaiseException", HostRaiseException),
    HOST_FN("DornGetDNVersion", HostGetDNVersion),
    HOST_FN("RegisterPluginVersion", HostRegisterPluginVersion),
};
#undef HOST_FN

void *Resolve(const char *name) {
  if (name == nullptr) return nullptr;
  HostState &s = State();
  // The count goes up before the withheld check, so withheld and unknown names are counted too.
  ++s.resolve_calls[name];
  auto w = s.withheld.find(name);
  if (w != s.withheld.end() && w->second) return nullptr;
  // A linear scan with exact strcmp; the first matching name wins.
  for (const HostFunction &f : kHostFunctions) {
    if (strcmp(f.name, name) == 0) return f.address;
  }
  return nullptr;
}

bool LoadPlugin(const std::string &path, std::string *error) {
  // RTLD_NOW resolves every symbol at load, so unresolved ones fail here with dlerror's text.
  // RTLD_LOCAL keeps the plug-in's symbols out of later global lookups.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = "cannot load plug-in [" + path + "]: " + dlerror();
    return false;
  }
  auto main_proc = reinterpret_cast<DornPluginMainProc>(dlsym(handle, "DornPluginMain"));
  if (main_proc == nullptr) {
    *error = "no entry point [DornPluginMain] in shared library [" + path + "]";
    // The handle is closed only when the entry point is missing. After a successful load it stays
    // open, so the member addresses the plug-in registered remain callable.
    dlclose(handle);
    return false;
  }
  // During this call the plug-in gets host functions through Resolve and registers its classes and
  // modules.
  main_proc(&Resolve);
  return true;
}

}  // namespace
}  // namespace dorn

using namespace dorn;

extern "C" {

void *RuntimeResolveHostFunction(const char *name) { return Resolve(name); }

int RuntimeLoadPluginFile(const char *path) {
  std::string error;
  if (path == nullptr || !LoadPlugin(path, &error)) {
    // error carries no newline; adding it here makes each failure exactly one line.
    fprintf(stderr, "%s\n", path ? error.c_str() : "cannot load plug-in: no path");
    return 0;
  }
  return 1;
}

void *RuntimeFindPluginMember(const char *signature) {
  if (signature == nullptr) return nullptr;
  auto &members = State().members;
  // An exact match on the whole signature string.
  auto it = members.find(signature);
  return it == members.end() ? nullptr : it->second;
}

int32_t RuntimePluginMemberCount(void) {
  return static_cast<int32_t>(State().member_order.size());
}

const char *RuntimePluginMemberSignature(int32_t index) {
  const auto &order = State().member_order;
  // An out-of-range index gives nullptr. The returned pointer is meant to be used only while
  // member_order stays unchanged, since a later registration or HostReset can change it.
  if (index < 0 || index >= static_cast<int32_t>(order.size())) return nullptr;
  return order[index].c_str();
}

}  // extern "C"

namespace dorn_test {

// The pending exception is taken and unlocked, plug-in classes are unregistered, then the state is
// replaced, which empties the member index, withheld names and counters.
void HostReset() {
  DornObject pending = RuntimeTakePendingException();
  RuntimeUnlockObject(pending);
  UnregisterPluginClasses();
  State() = HostState();
  SetHideElementStore(false);
}

void HostSetVersion(double version) { State().version = version; }

void HostWithhold(const std::string &name, bool withheld) { State().withheld[name] = withheld; }

int HostResolveCalls(const std::string &name) { return State().resolve_calls[name]; }

int32_t HostLiveObjects() { return g_live_objects; }
int32_t HostLiveStrings() { return g_live_strings; }

const std::vector<RegisteredRecord> &HostRecords() { return State().records; }

int32_t HostReportedPluginVersion() { return State().reported_version; }

bool HostLoadPluginCopy(const std::string &path, std::string *error) {
  const char *tmpdir = getenv("TMPDIR");
  std::string pattern =
      std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") + "/plugin-copy-XXXXXX";
  char *temp = pattern.data();
  // mkstemp writes the chosen name into pattern's buffer in place; the descriptor is closed right
  // away and the file is reopened by name for the copy.
  int fd = mkstemp(temp);
  if (fd < 0) {
    *error = "cannot make a temporary file";
    return false;
  }
  close(fd);
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // The empty temporary file is removed before reporting that the source is missing.
      unlink(temp);
      *error = "cannot load plug-in [" + path + "]: no such file";
      return false;
    }
    std::ofstream out(temp, std::ios::binary);
    out << in.rdbuf();
  }
  bool ok = LoadPlugin(temp, error);
  // The copy is unlinked right after loading; the library stays loaded, because an opened file's
  // name can be removed without unloading it.
  unlink(temp);
  return ok;
}

std::string BuildDir() {
  // TAMSEL_BUILD_DIR wins when set. Otherwise the path goes two levels up from the executable,
  // e.g. "/b/bin/test" gives "/b". If readlink fails, the result is ".".
  if (const char *dir = getenv("TAMSEL_BUILD_DIR")) return dir;
  // Test programs live in <build>/bin.
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return ".";
  std::string path(exe, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/'));
}

std::string BrackwellPath() { return BuildDir() + "/Tamsel.app/Contents/PlugIns/Brackwell.so"; }

void HostFailStringBuilds(int n, int count) {
  State().fail_builds_in = n;
  State().fail_builds_count = count;
}

void HostHideElementStore(bool hide) { SetHideElementStore(hide); }

int HostRaiseCount() { return State().raise_count; }

// Registers a plug-in class directly from the test, with a data size and constructor but no
// properties, methods, record or index entries.
void HostDefineClass(const std::string &name, uint32_t data_size,
                     void (*constructor)(DornObject)) {
  EnsureBuiltins();
  auto cls = std::make_unique<RuntimeClass>();
  cls->name = name;
  cls->plugin = true;
  cls->own_data_size = data_size;
  cls->plugin_constructor = constructor;
  RegisterClass(std::move(cls));
}

// ---- Node-making faults (added for the registry node and module tests) ----
void HostFailNewInstance(const std::string &class_name, int n) {
  State().fail_instance_class = class_name;
  State().fail_instance_in = n;
}

}  // namespace dorn_test
