// The status window "Window1.Window1": its class and method table, the two
// events that give it its design and its eight controls, the control and
// menu-item accessors, and its single shared instance.
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "app/property_lists.h"
#include "app/references.h"
#include "app/tamsel.h"

namespace {

#define FN(f) reinterpret_cast<void *>(&f)

RuntimeClass *g_window1_class = nullptr;

// Window1's own operations follow Window's in its method table.
enum : int32_t {
  kSlotLayout = kWindowSlotTableSize,
  kSlotCreateControls,
  kSlot_CreateControls0,
};

constinit StringConstant kCanvas1("Canvas1");
constinit StringConstant kDriver("Driver");
constinit StringConstant kMetaldriver("Metaldriver");
constinit StringConstant kVRAM("VRAM");
constinit StringConstant kVRAM_free("VRAM_free");
constinit StringConstant kGPUload("GPUload");
constinit StringConstant kTimer1("Timer1");
constinit StringConstant kLabel1("Label1");

// The control of that name, cast to the class `type`, as a new reference;
// nil when the window has none.
DornObject ControlNamed(DornObject window, DornString name, const char *type) {
  if (window == nullptr) RaiseNilObjectException();
  ObjectRef control(RuntimeCallVirtual<DornObject>(window, kWindowSlot_ControlByName, name));
  RuntimeCheckCast(control.get(), RuntimeFindClass(type));
  return control.release();
}

// ---- Making the controls ----

enum class Kind { kCanvas, kLabel, kTimer };

struct ControlDesign {
  DornString name;
  Kind kind;
  Window1Design list;
  float text_size;    // labels only
  uint8_t text_unit;  // labels only
};

// In the order they are made.
constinit const ControlDesign kControls[] = {
    {kCanvas1.get(), Kind::kCanvas, Window1Design::kCanvas1, 0.0f, 0},
    {kDriver.get(), Kind::kLabel, Window1Design::kDriver, 14.0f, 2},
    {kMetaldriver.get(), Kind::kLabel, Window1Design::kMetaldriver, 14.0f, 0},
    {kVRAM.get(), Kind::kLabel, Window1Design::kVRAM, 14.0f, 0},
    {kVRAM_free.get(), Kind::kLabel, Window1Design::kVRAM_free, 14.0f, 0},
    {kGPUload.get(), Kind::kLabel, Window1Design::kGPUload, 14.0f, 0},
    {kTimer1.get(), Kind::kTimer, Window1Design::kTimer1, 0.0f, 0},
    {kLabel1.get(), Kind::kLabel, Window1Design::kLabel1, 8.0f, 0},
};

// Makes the control through the window, runs its constructor and adds it to
// the window under its name.
void AddControl(DornObject window, const ControlDesign &design) {
  RuntimeClass *cls = design.kind == Kind::kTimer   ? Window1TimerWrapperClass()
                      : design.kind == Kind::kLabel ? RuntimeFindClass("Label")
                                                    : RuntimeFindClass("Canvas");
  const int32_t constructor =
      design.kind == Kind::kTimer ? RuntimeVtableSlot(cls, "Constructor") : kControlSlotConstructor;
  ObjectRef control(RuntimeCallVirtual<DornObject>(window, kWindowSlot__New, cls));
  RuntimeCallVirtual<void>(control.get(), constructor);
  RuntimeCallVirtual<void>(window, kWindowSlot_AddControl, design.name, control.get());
}

// One step of a control's design: it looks the control up again by name, cast
// to `type`, and lets go of it when the step ends.
template <typename Step>
void ControlStep(DornObject window, const ControlDesign &design, const char *type, Step step) {
  ObjectRef control(ControlNamed(window, design.name, type));
  step(control.get());
}

// Timer1's Action event goes to the window's Timer1_Action; the delegate does
// not keep the window alive.
void HookTimer1Action(DornObject window, DornObject timer) {
  ObjectRef delegate(RuntimeCreateDelegate("( Timer )", window, FN(Window1_Timer1_Action),
                                           kDornDelegateWeakTarget));
  RuntimeAddEventHandler(timer, kTimerEventAction, delegate.get(), &RuntimeEventThunkSender);
}

// What code sets goes in before the control's list; the timer's hook after it.
void DesignControl(DornObject window, const ControlDesign &design) {
  auto apply_list = [&design](DornObject control) {
    RuntimeMassPropertySetter(control, Window1PropertyList(design.list));
  };
  switch (design.kind) {
    case Kind::kCanvas:
      ControlStep(window, design, "Canvas", [](DornObject canvas) {
        ObjectRef logo(LogoPicture());
        Canvas_SetBackdrop(canvas, logo.get());
      });
      ControlStep(window, design, "Canvas", apply_list);
      break;
    case Kind::kLabel:
      ControlStep(window, design, "Label",
                  [&design](DornObject label) { Label_SetTextSize(label, design.text_size); });
      ControlStep(window, design, "Label",
                  [&design](DornObject label) { Label_SetTextUnit(label, design.text_unit); });
      ControlStep(window, design, "Label", apply_list);
      break;
    case Kind::kTimer:
      ControlStep(window, design, "Timer", apply_list);
      ControlStep(window, design, "Timer",
                  [window](DornObject timer) { HookTimer1Action(window, timer); });
      break;
  }
}

void CreateControls0(DornObject self) {
  for (const ControlDesign &design : kControls) {
    AddControl(self, design);
    DesignControl(self, design);
  }
}

// ---- The window's events ----

void Layout(DornObject self) {
  {
    ObjectRef menu_bar(MenuBar1Instance());
    Window_SetMenuBar(self, menu_bar.get());
  }
  RuntimeMassPropertySetter(self, Window1PropertyList(Window1Design::kWindow));
}

void CreateControls(DornObject self) { RuntimeCallVirtual<void>(self, kSlot_CreateControls0); }

// ---- Menu-item accessors ----

constinit StringConstant kEditMenu("EditMenu");
constinit StringConstant kEditSelectAll("EditSelectAll");
constinit StringConstant kUntitledMenu0("UntitledMenu0");
constinit StringConstant kEditClear("EditClear");
constinit StringConstant kEditPaste("EditPaste");
constinit StringConstant kEditCopy("EditCopy");
constinit StringConstant kEditCut("EditCut");
constinit StringConstant kUntitledMenu1("UntitledMenu1");
constinit StringConstant kEditUndo("EditUndo");
constinit StringConstant kFileMenu("FileMenu");
constinit StringConstant kFileQuit("FileQuit");

struct MenuItemAccess {
  const char *member;
  DornString name;
  const char *type;
  const char *signature;
};

// In the order of the method table.
constinit const MenuItemAccess kMenuItems[] = {
    {"EditMenu", kEditMenu.get(), "MenuItem", "%o<MenuItem>%"},
    {"EditSelectAll", kEditSelectAll.get(), "MenuItem", "%o<MenuItem>%"},
    {"UntitledMenu0", kUntitledMenu0.get(), "MenuItem", "%o<MenuItem>%"},
    {"EditClear", kEditClear.get(), "MenuItem", "%o<MenuItem>%"},
    {"EditPaste", kEditPaste.get(), "MenuItem", "%o<MenuItem>%"},
    {"EditCopy", kEditCopy.get(), "MenuItem", "%o<MenuItem>%"},
    {"EditCut", kEditCut.get(), "MenuItem", "%o<MenuItem>%"},
    {"UntitledMenu1", kUntitledMenu1.get(), "MenuItem", "%o<MenuItem>%"},
    {"EditUndo", kEditUndo.get(), "MenuItem", "%o<MenuItem>%"},
    {"FileMenu", kFileMenu.get(), "MenuItem", "%o<MenuItem>%"},
    {"FileQuit", kFileQuit.get(), "QuitMenuItem", "%o<QuitMenuItem>%"},
};
constexpr int kMenuItemCount = sizeof kMenuItems / sizeof kMenuItems[0];

// The item of that name at any depth below the window's menu bar, cast to its
// class, as a new reference. Raises NilObjectException when the window has no
// menu bar.
template <int kItem>
DornObject MenuItemAccessor(DornObject self) {
  ObjectRef menu_bar(Window_MenuBar(self));
  if (menu_bar == nullptr) RaiseNilObjectException();
  ObjectRef item(
      RuntimeCallVirtual<DornObject>(menu_bar.get(), kMenuItemSlot_Lookup, kMenuItems[kItem].name));
  RuntimeCheckCast(item.get(), RuntimeFindClass(kMenuItems[kItem].type));
  return item.release();
}

template <int... kItems>
std::array<void *, sizeof...(kItems)> MenuItemFunctions(std::integer_sequence<int, kItems...>) {
  return {FN(MenuItemAccessor<kItems>)...};
}

// ---- Invokers of the framework's introspection ----

// A control accessor (or FileQuit): the member's object result.
DornObject ObjectResultInvoker(void *function, DornObject target, DornObject) {
  if (target == nullptr) RaiseNilObjectException();
  return reinterpret_cast<DornObject (*)(DornObject)>(function)(target);
}

// Timer1_Action: its one argument, cast to Timer.
DornObject TimerActionInvoker(void *function, DornObject target, DornObject arguments) {
  if (target == nullptr || arguments == nullptr) RaiseNilObjectException();
  ObjectRef timer(RuntimeArrayElement(arguments, 0));
  RuntimeCheckCast(timer.get(), RuntimeFindClass("Timer"));
  reinterpret_cast<void (*)(DornObject, DornObject)>(function)(target, timer.get());
  return nullptr;
}

constexpr RuntimeAttribute kPublic[] = {{"__Scope", "Public"}};
constexpr RuntimeAttribute kPublicHidden[] = {{"__Scope", "Public"}, {"Hidden", ""}};

}  // namespace

void RegisterWindow1Class() {
  if (g_window1_class != nullptr) return;
  std::vector<RuntimeMemberDefinition> members = {
      {"Layout", "%%", FN(Layout), nullptr, kPublic, 1},
      {"CreateControls", "%%", FN(CreateControls), nullptr, kPublic, 1},
      {"_CreateControls0", "%%", FN(CreateControls0), nullptr, kPublicHidden, 2},
      {"Canvas1", "%o<Canvas>%", FN(Window1_Canvas1), &ObjectResultInvoker, kPublic, 1},
      {"Driver", "%o<Label>%", FN(Window1_Driver), &ObjectResultInvoker, kPublic, 1},
      {"Metaldriver", "%o<Label>%", FN(Window1_Metaldriver), &ObjectResultInvoker, kPublic, 1},
      {"VRAM", "%o<Label>%", FN(Window1_VRAM), &ObjectResultInvoker, kPublic, 1},
      {"VRAM_free", "%o<Label>%", FN(Window1_VRAM_free), &ObjectResultInvoker, kPublic, 1},
      {"GPUload", "%o<Label>%", FN(Window1_GPUload), &ObjectResultInvoker, kPublic, 1},
      {"Timer1", "%o<Timer>%", FN(Window1_Timer1), &ObjectResultInvoker, kPublic, 1},
      {"Label1", "%o<Label>%", FN(Window1_Label1), &ObjectResultInvoker, kPublic, 1},
      {"Timer1_Action", "%%o<Timer>", FN(Window1_Timer1_Action), &TimerActionInvoker, kPublic, 1},
  };
  static const auto kMenuFunctions =
      MenuItemFunctions(std::make_integer_sequence<int, kMenuItemCount>());
  for (int i = 0; i < kMenuItemCount; ++i) {
    const MenuItemAccess &item = kMenuItems[i];
    // The framework's own invoker serves "%o<MenuItem>%"; FileQuit needs ours.
    const bool quit = strcmp(item.type, "QuitMenuItem") == 0;
    members.push_back({item.member, item.signature, kMenuFunctions[i],
                       quit ? &ObjectResultInvoker : nullptr, kPublic, 1});
  }
  const auto own_count = static_cast<int32_t>(members.size());
  int32_t inherited = 0;
  void **vtable = RuntimeNewVtable(RuntimeFindClass("Window"), own_count, &inherited);
  for (int32_t i = 0; i < own_count; ++i) vtable[inherited + i] = members[i].function;
  const RuntimeEventHandlerDefinition handlers[] = {{"Layout", FN(Layout)},
                                                    {"CreateControls", FN(CreateControls)}};
  RuntimeClassDefinition def{};
  def.name = "Window1.Window1";
  def.superclass = RuntimeFindClass("Window");
  def.vtable = vtable;
  def.vtable_count = inherited + own_count;
  def.attributes = kPublic;
  def.attribute_count = 1;
  def.members = members.data();
  def.member_count = own_count;
  def.handlers = handlers;
  def.handler_count = 2;
  g_window1_class = RuntimeNewClass(&def);
}

RuntimeClass *Window1Class() {
  RegisterWindow1Class();
  return g_window1_class;
}

DornObject Window1Instance() {
  ObjectRef window(RuntimeGetImplicitWindow("Window1.Window1"));
  if (window == nullptr) {
    window.reset(RuntimeNewObject(Window1Class()));
    RuntimeCallVirtual<void>(window.get(), kWindowSlotConstructor);
  }
  RuntimeCheckCast(window.get(), Window1Class());
  return window.release();
}

DornObject Window1_Canvas1(DornObject window) {
  return ControlNamed(window, kCanvas1.get(), "Canvas");
}
DornObject Window1_Driver(DornObject window) {
  return ControlNamed(window, kDriver.get(), "Label");
}
DornObject Window1_Metaldriver(DornObject window) {
  return ControlNamed(window, kMetaldriver.get(), "Label");
}
DornObject Window1_VRAM(DornObject window) { return ControlNamed(window, kVRAM.get(), "Label"); }
DornObject Window1_VRAM_free(DornObject window) {
  return ControlNamed(window, kVRAM_free.get(), "Label");
}
DornObject Window1_GPUload(DornObject window) {
  return ControlNamed(window, kGPUload.get(), "Label");
}
DornObject Window1_Timer1(DornObject window) {
  return ControlNamed(window, kTimer1.get(), "Timer");
}
DornObject Window1_Label1(DornObject window) {
  return ControlNamed(window, kLabel1.get(), "Label");
}

#undef FN
