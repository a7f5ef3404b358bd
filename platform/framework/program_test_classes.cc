// The tests' small program: its classes registered through the class runtime
// and its handlers, written as an application written against the framework.
#include "framework/program_test_classes.h"

#include <cstring>

#include "framework/program_test_fixture.h"

namespace program_test {

std::function<void(DornObject)> OnOpen;
std::function<void(DornObject, DornObject)> OnTick;
int32_t TickPeriod = 10;
int MenuBarConstructorRuns = 0;

namespace {

#define FN(f) reinterpret_cast<void *>(&f)

std::string BigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

const RuntimeAttribute *PublicScope() {
  static RuntimeAttribute *table = [] {
    RuntimeAttribute *t = RuntimeAllocateAttributeTable(1);
    t[0] = {"__Scope", "Public"};
    return t;
  }();
  return table;
}

const RuntimeAttribute *PublicHidden() {
  static RuntimeAttribute *table = [] {
    RuntimeAttribute *t = RuntimeAllocateAttributeTable(2);
    t[0] = {"__Scope", "Public"};
    t[1] = {"Hidden", ""};
    return t;
  }();
  return table;
}

const RuntimeAttribute kPrivateScope[] = {{"__Scope", "Private"}};

// ---- TestApp ----

void AppEventOpen(DornObject self) {
  if (OnOpen) OnOpen(self);
}

void AppConstructor(DornObject) {}

// ---- TestWindow._wrapper_Ticker ----

void TimerSetWindow(DornObject self, DornObject window) {
  if (self == nullptr) RaiseNilObjectException();
  TestTimerFields *f = TimerFields(self);
  RuntimeLockUnlockObjects(window, f->owner_window);
  f->owner_window = window;
}

DornObject TimerWindow(DornObject self) {
  if (self == nullptr) RaiseNilObjectException();
  RuntimeLockObject(TimerFields(self)->owner_window);
  return TimerFields(self)->owner_window;
}

int32_t TimerIndex(DornObject self) {
  if (self == nullptr) RaiseNilObjectException();
  return TimerFields(self)->index;
}

void TimerSetIndex(DornObject self, int32_t index) {
  if (self == nullptr) RaiseNilObjectException();
  TimerFields(self)->index = index;
}

void TimerConstructor(DornObject) {}

void TimerDestructor(DornObject self) {
  TestTimerFields *f = TimerFields(self);
  DornObject window = f->owner_window;
  f->owner_window = nullptr;
  RuntimeUnlockObject(window);
}

// ---- TestWindow.TestWindow ----

DornObject ControlNamed(DornObject window, const char *name, const char *class_name) {
  if (window == nullptr) RaiseNilObjectException();
  Object control(
      RuntimeCallVirtual<DornObject>(window, kWindowSlot_ControlByName, Text(name).get()));
  RuntimeCheckCast(control.get(), RuntimeFindClass(class_name));
  return control.release();
}

DornObject WindowCaption(DornObject self) { return ControlNamed(self, "Caption", "Label"); }
DornObject WindowTicker(DornObject self) { return ControlNamed(self, "Ticker", "Timer"); }

void WindowTickerAction(DornObject self, DornObject timer) {
  if (OnTick) OnTick(self, timer);
}

// The invoker of "%%o<Timer>": the first argument, cast to Timer.
DornObject TickerActionInvoker(void *function, DornObject target, DornObject arguments) {
  if (target == nullptr || arguments == nullptr) RaiseNilObjectException();
  Object timer(RuntimeArrayElement(arguments, 0));
  RuntimeCheckCast(timer.get(), RuntimeFindClass("Timer"));
  reinterpret_cast<void (*)(DornObject, DornObject)>(function)(target, timer.get());
  return nullptr;
}

void WindowLayout(DornObject self) {
  static StaticString list(TextEntry("Title", "Test") + IntEntry("Width", 320) +
                           IntEntry("Height", 100) + BoolEntry("Visible", true));
  RuntimeMassPropertySetter(self, list.get());
}

void AddControl(DornObject window, const char *name, RuntimeClass *cls, int32_t constructor_slot) {
  Object control(RuntimeCallVirtual<DornObject>(window, kWindowSlot__New, cls));
  RuntimeCallVirtual<void>(control.get(), constructor_slot);
  RuntimeCallVirtual<void>(window, kWindowSlot_AddControl, Text(name).get(), control.get());
}

void WindowCreateControls(DornObject self) {
  AddControl(self, "Caption", RuntimeFindClass("Label"), kControlSlotConstructor);
  {
    Object label(WindowCaption(self));
    RuntimeSetPropertyDouble(label.get(), "TextSize", 14.0);
    static StaticString list(TextEntry("Name", "Caption") + IntEntry("Left", 10) +
                             TextEntry("Text", "Hello"));
    RuntimeMassPropertySetter(label.get(), list.get());
  }
  AddControl(self, "Ticker", TestTimerClass(), RuntimeVtableSlot(TestTimerClass(), "Constructor"));
  Object timer(WindowTicker(self));
  StaticString list(IntEntry("Mode", 2) + IntEntry("Period", TickPeriod));
  RuntimeMassPropertySetter(timer.get(), list.get());
  Object delegate(
      RuntimeCreateDelegate("( Timer )", self, FN(WindowTickerAction), kDornDelegateWeakTarget));
  RuntimeAddEventHandler(timer.get(), kTimerEventAction, delegate.get(), &RuntimeEventThunkSender);
}

// ---- TestMenuBar ----

void MenuBarConstructor(DornObject) { ++MenuBarConstructorRuns; }

}  // namespace

const char *const kTestWindowMembers[] = {"Layout", "CreateControls", "Caption", "Ticker",
                                          "Ticker_Action"};
const int kTestWindowMemberCount = 5;

std::string IntEntry(const std::string &name, int32_t value) {
  return name + " " + BigEndian(static_cast<uint32_t>(value));
}

std::string BoolEntry(const std::string &name, bool value) {
  return name + " " + std::string(1, value ? '\1' : '\0');
}

std::string ColorEntry(const std::string &name, uint8_t r, uint8_t g, uint8_t b) {
  return name + " " + std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

std::string TextEntry(const std::string &name, const std::string &text) {
  return name + " " + BigEndian(static_cast<uint32_t>(text.size())) + text;
}

StaticString::StaticString(const std::string &text) {
  // One length byte, the text, a NUL.
  std::string block(1, static_cast<char>(text.size() > 255 ? 255 : text.size()));
  block += text;
  block.push_back('\0');
  block_.assign(block.begin(), block.end());
  record_ = {1, block_.data(), 0, static_cast<int32_t>(text.size()), kDornEncodingUTF8, 0};
}

TestTimerFields *TimerFields(DornObject timer) {
  return reinterpret_cast<TestTimerFields *>(reinterpret_cast<char *>(timer) +
                                             RuntimeClassDataOffset(TestTimerClass()));
}

RuntimeClass *TestAppClass() {
  static RuntimeClass *cls = [] {
    RuntimeClass *super = RuntimeFindClass("Application");
    int32_t inherited = 0;
    void **vtable = RuntimeNewVtable(super, 2, &inherited);
    vtable[inherited] = FN(AppEventOpen);
    vtable[inherited + 1] = FN(AppConstructor);
    const RuntimeMemberDefinition members[] = {
        {"Event_Open", "%%", FN(AppEventOpen), nullptr, PublicScope(), 1},
        {"Constructor", "%%", FN(AppConstructor), nullptr, PublicScope(), 1}};
    const RuntimeEventHandlerDefinition handlers[] = {{"Open", FN(AppEventOpen)}};
    RuntimeClassDefinition def{};
    def.name = "TestApp";
    def.superclass = super;
    def.vtable = vtable;
    def.vtable_count = inherited + 2;
    def.members = members;
    def.member_count = 2;
    def.handlers = handlers;
    def.handler_count = 1;
    return RuntimeNewClass(&def);
  }();
  return cls;
}

RuntimeClass *TestTimerClass() {
  static RuntimeClass *cls = [] {
    RuntimeClass *super = RuntimeFindClass("Timer");
    int32_t inherited = 0;
    void **vtable = RuntimeNewVtable(super, 5, &inherited);
    void *own[] = {FN(TimerSetWindow), FN(TimerWindow), FN(TimerIndex), FN(TimerSetIndex),
                   FN(TimerConstructor)};
    memcpy(vtable + inherited, own, sizeof own);
    const RuntimeMemberDefinition members[] = {
        {"_SetWindow", "%%o<Window>", FN(TimerSetWindow), nullptr, PublicHidden(), 2},
        {"Window", "%o<Window>%", FN(TimerWindow), nullptr, PublicScope(), 1},
        {"_Index", "%i4%", FN(TimerIndex), nullptr, PublicHidden(), 2},
        {"_SetIndex", "%%i4", FN(TimerSetIndex), nullptr, PublicHidden(), 2},
        {"Constructor", "%%", FN(TimerConstructor), nullptr, PublicScope(), 1}};
    const RuntimePropertyDefinition properties[] = {
        {"Index", "i4", 0, PublicScope(), 1}, {"ownerWindow", "o<Window>", 4, kPrivateScope, 1}};
    void *const pane[] = {FN(TimerSetWindow), FN(TimerWindow), FN(TimerIndex), FN(TimerSetIndex)};
    const RuntimeInterfaceDefinition interfaces[] = {{"_PaneChild", pane, 4}};
    RuntimeClassDefinition def{};
    def.name = "TestWindow._wrapper_Ticker";
    def.superclass = super;
    def.data_size = sizeof(TestTimerFields);
    def.vtable = vtable;
    def.vtable_count = inherited + 5;
    def.attributes = kPrivateScope;
    def.attribute_count = 1;
    def.members = members;
    def.member_count = 5;
    def.properties = properties;
    def.property_count = 2;
    def.interfaces = interfaces;
    def.interface_count = 1;
    def.destructor = &TimerDestructor;
    return RuntimeNewClass(&def);
  }();
  return cls;
}

RuntimeClass *TestWindowClass() {
  static RuntimeClass *cls = [] {
    RuntimeClass *super = RuntimeFindClass("Window");
    int32_t inherited = 0;
    void **vtable = RuntimeNewVtable(super, kTestWindowMemberCount, &inherited);
    void *own[] = {FN(WindowLayout), FN(WindowCreateControls), FN(WindowCaption), FN(WindowTicker),
                   FN(WindowTickerAction)};
    memcpy(vtable + inherited, own, sizeof own);
    const RuntimeMemberDefinition members[] = {
        {"Layout", "%%", own[0], nullptr, PublicScope(), 1},
        {"CreateControls", "%%", own[1], nullptr, PublicScope(), 1},
        {"Caption", "%o<Label>%", own[2], nullptr, PublicScope(), 1},
        {"Ticker", "%o<Timer>%", own[3], nullptr, PublicScope(), 1},
        {"Ticker_Action", "%%o<Timer>", own[4], &TickerActionInvoker, PublicScope(), 1}};
    const RuntimeEventHandlerDefinition handlers[] = {{"Layout", own[0]},
                                                      {"CreateControls", own[1]}};
    RuntimeClassDefinition def{};
    def.name = "TestWindow.TestWindow";
    def.superclass = super;
    def.vtable = vtable;
    def.vtable_count = inherited + kTestWindowMemberCount;
    def.attributes = PublicScope();
    def.attribute_count = 1;
    def.members = members;
    def.member_count = kTestWindowMemberCount;
    def.handlers = handlers;
    def.handler_count = 2;
    return RuntimeNewClass(&def);
  }();
  return cls;
}

RuntimeClass *TestMenuBarClass() {
  static RuntimeClass *cls = [] {
    RuntimeClass *super = RuntimeFindClass("MenuBar");
    int32_t inherited = 0;
    void **vtable = RuntimeNewVtable(super, 0, &inherited);
    vtable[kMenuItemSlotConstructor] = FN(MenuBarConstructor);
    const RuntimeMemberDefinition members[] = {
        {"Constructor", "%%", FN(MenuBarConstructor), nullptr, PublicScope(), 1}};
    RuntimeClassDefinition def{};
    def.name = "TestMenuBar";
    def.superclass = super;
    def.vtable = vtable;
    def.vtable_count = inherited;
    def.members = members;
    def.member_count = 1;
    return RuntimeNewClass(&def);
  }();
  return cls;
}

DornObject TestWindowInstance() {
  Object window(RuntimeGetImplicitWindow("TestWindow.TestWindow"));
  if (window == nullptr) {
    window.reset(RuntimeNewObject(TestWindowClass()));
    RuntimeCallVirtual<void>(window.get(), kWindowSlotConstructor);
  }
  RuntimeCheckCast(window.get(), TestWindowClass());
  return window.release();
}

#undef FN

}  // namespace program_test
