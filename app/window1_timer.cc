// The class "Window1._wrapper_Timer1": a Timer that the status window owns
// as a control, with the index and owner window the framework's pane-child
// interface reads and sets.
#include <cstddef>
#include <cstring>

#include "app/tamsel.h"

namespace {

// FN turns a function's address into a void pointer so that it can sit in the vtable, member and
// interface arrays below.
#define FN(f) reinterpret_cast<void *>(&f)

// The class's own instance data.
struct TimerFields {
  int32_t index;            // 0: Index ("i4")
  DornObject owner_window;  // 4: ownerWindow ("o<Window>"), one reference
};
// The offsets checked here are the same ones the property table below reads, so changing the field
// order or types breaks the build rather than the property lookups.
static_assert(sizeof(TimerFields) == 8 && offsetof(TimerFields, owner_window) == 4);

RuntimeClass *g_timer_class = nullptr;

// Instance data lives at the class's data offset within the object, so g_timer_class must be
// registered before any accessor runs.
TimerFields *Fields(DornObject self) {
  if (self == nullptr) RaiseNilObjectException();
  return reinterpret_cast<TimerFields *>(reinterpret_cast<char *>(self) +
                                         RuntimeClassDataOffset(g_timer_class));
}

// The incoming and stored windows both go to the runtime before the field is overwritten, keeping
// the field's single reference accounted for.
void SetWindow(DornObject self, DornObject window) {
  TimerFields *f = Fields(self);
  RuntimeLockUnlockObjects(window, f->owner_window);
  f->owner_window = window;
}

DornObject Window(DornObject self) {
  DornObject window = Fields(self)->owner_window;
  RuntimeLockObject(window);
  return window;
}

int32_t Index(DornObject self) { return Fields(self)->index; }

void SetIndex(DornObject self, int32_t index) { Fields(self)->index = index; }

void Constructor(DornObject) {}

// The field is cleared before the old window is unlocked, so it never points at a window that the
// unlock may free.
void Destructor(DornObject self) {
  TimerFields *f = Fields(self);
  DornObject window = f->owner_window;
  f->owner_window = nullptr;
  RuntimeUnlockObject(window);
}

constexpr RuntimeAttribute kPublic[] = {{"__Scope", "Public"}};
constexpr RuntimeAttribute kPublicHidden[] = {{"__Scope", "Public"}, {"Hidden", ""}};
constexpr RuntimeAttribute kPrivate[] = {{"__Scope", "Private"}};

}  // namespace

void RegisterWindow1TimerWrapperClass() {
  // Registration runs once; later calls return at once.
  if (g_timer_class != nullptr) return;
  RuntimeClass *timer = RuntimeFindClass("Timer");
  void *const own[] = {FN(SetWindow), FN(Window), FN(Index), FN(SetIndex), FN(Constructor)};
  constexpr int32_t kOwnCount = sizeof own / sizeof own[0];
  int32_t inherited = 0;
  // The new vtable keeps Timer's inherited slots first. The five own functions follow them, so
  // with N inherited slots the table holds N+5.
  void **vtable = RuntimeNewVtable(timer, kOwnCount, &inherited);
  memcpy(vtable + inherited, own, sizeof own);
  // member_count is kOwnCount, so this array must keep exactly as many entries as own.
  const RuntimeMemberDefinition members[] = {
      {"_SetWindow", "%%o<Window>", FN(SetWindow), nullptr, kPublicHidden, 2},
      {"Window", "%o<Window>%", FN(Window), nullptr, kPublic, 1},
      {"_Index", "%i4%", FN(Index), nullptr, kPublicHidden, 2},
      {"_SetIndex", "%%i4", FN(SetIndex), nullptr, kPublicHidden, 2},
      {"Constructor", "%%", FN(Constructor), nullptr, kPublic, 1}};
  const RuntimePropertyDefinition properties[] = {
      {"Index", "i4", offsetof(TimerFields, index), kPublic, 1},
      {"ownerWindow", "o<Window>", offsetof(TimerFields, owner_window), kPrivate, 1}};
  void *const action_source[] = {FN(Timer_addActionNotificationReceiver),
                                 FN(Timer_removeActionNotificationReceiver)};
  void *const pane_child[] = {FN(SetWindow), FN(Window), FN(Index), FN(SetIndex)};
  // Each count here must match its array's length: 2 and 4.
  const RuntimeInterfaceDefinition interfaces[] = {{"actionSource", action_source, 2},
                                                   {"_PaneChild", pane_child, 4}};
  RuntimeClassDefinition def{};
  def.name = "Window1._wrapper_Timer1";
  def.superclass = timer;
  def.data_size = sizeof(TimerFields);
  def.vtable = vtable;
  def.vtable_count = inherited + kOwnCount;
  def.attributes = kPrivate;
  def.attribute_count = 1;
  def.members = members;
  def.member_count = kOwnCount;
  def.properties = properties;
  def.property_count = 2;
  def.interfaces = interfaces;
  def.interface_count = 2;
  def.destructor = &Destructor;
  g_timer_class = RuntimeNewClass(&def);
}

RuntimeClass *Window1TimerWrapperClass() {
  // The class is registered on first use, so callers never see a null class.
  RegisterWindow1TimerWrapperClass();
  return g_timer_class;
}

#undef FN
