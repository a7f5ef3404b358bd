// The tests' small program: its classes registered through the class runtime,
// its handlers and its start-up, written as an application written against
// the framework.
#include "framework/program_test_classes.h"

#include <cstring>

#include "framework/program_test_support.h"

namespace program_test {

// These hooks and counters are shared with the tests. `OnOpen` and `OnTick` are called only when
// set. `TickPeriod` is read each time the window's controls are created.
std::function<void(DornObject)> OnOpen;
std::function<void(DornObject, DornObject)> OnTick;
int32_t TickPeriod = 10;
int MenuBarConstructorRuns = 0;
int TrapCalls = 0;

namespace {

// Turns a function's address into the `void *` form that the vtables, member tables and delegates
// take.
#define FN(f) reinterpret_cast<void *>(&f)

// Most significant byte first: 360 becomes 00 00 01 68.
std::string BigEndian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// The table is made once, on first use, by the runtime's allocator. Every definition that asks for
// it gets the same pointer.
const RuntimeAttribute *PublicScope() {
  static RuntimeAttribute *table = [] {
    RuntimeAttribute *t = RuntimeAllocateAttributeTable(1);
    t[0] = {"__Scope", "Public"};
    return t;
  }();
  return table;
}

// Public scope plus a `Hidden` attribute with an empty value.
const RuntimeAttribute *PublicHidden() {
  static RuntimeAttribute *table = [] {
    RuntimeAttribute *t = RuntimeAllocateAttributeTable(2);
    t[0] = {"__Scope", "Public"};
    t[1] = {"Hidden", ""};
    return t;
  }();
  return table;
}

// Unlike the two tables above, this one is a plain static array that the runtime does not
// allocate.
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
  // Adds a reference before returning, so the caller owns what it gets back; the callers wrap it
  // in `Object`.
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

// The field is cleared before the window is unlocked, so anything that runs during the unlock sees
// no window.
void TimerDestructor(DornObject self) {
  TestTimerFields *f = TimerFields(self);
  DornObject window = f->owner_window;
  f->owner_window = nullptr;
  RuntimeUnlockObject(window);
}

// ---- TestWindow.TestWindow ----

struct TestWindowFields {
  int32_t ticks;
};

// The instance data sits at the class data offset inside the object, after the data of the
// superclasses.
TestWindowFields *WindowFields(DornObject window) {
  return reinterpret_cast<TestWindowFields *>(reinterpret_cast<char *>(window) +
                                              RuntimeClassDataOffset(TestWindowClass()));
}

// Looks the control up by name through the window's virtual slot and checks it is of `class_name`.
// It then hands its reference to the caller through `release`.
DornObject ControlNamed(DornObject window, const char *name, const char *class_name) {
  if (window == nullptr) RaiseNilObjectException();
  Object control(
      RuntimeCallVirtual<DornObject>(window, kWindowSlot_ControlByName, Text(name).get()));
  RuntimeCheckCast(control.get(), RuntimeFindClass(class_name));
  return control.release();
}

DornObject WindowPicture(DornObject self) { return ControlNamed(self, "Picture", "Canvas"); }
DornObject WindowCaption(DornObject self) { return ControlNamed(self, "Caption", "Label"); }
DornObject WindowStatus(DornObject self) { return ControlNamed(self, "Status", "Label"); }
DornObject WindowTicker(DornObject self) { return ControlNamed(self, "Ticker", "Timer"); }

// A menu item found at any depth below the window's menu bar.
DornObject MenuItemNamed(DornObject window, const char *name, const char *class_name) {
  // The bar is owned locally and released on return. The lookup searches every depth below it, not
  // just its top-level menus.
  Object bar(Window_MenuBar(window));
  if (bar == nullptr) RaiseNilObjectException();
  Object item(RuntimeCallVirtual<DornObject>(bar.get(), kMenuItemSlot_Lookup, Text(name).get()));
  RuntimeCheckCast(item.get(), RuntimeFindClass(class_name));
  return item.release();
}

DornObject WindowFileQuit(DornObject self) {
  return MenuItemNamed(self, "FileQuit", "QuitMenuItem");
}
DornObject WindowEditCopy(DornObject self) { return MenuItemNamed(self, "EditCopy", "MenuItem"); }

void WindowTickerAction(DornObject self, DornObject timer) {
  // The count lives in the window's own data. On the third tick the status label reads `Ticks: 3`,
  // and only then is `OnTick` called.
  const int32_t ticks = ++WindowFields(self)->ticks;
  Object status(WindowStatus(self));
  if (status == nullptr) RaiseNilObjectException();
  Label_SetText(status.get(), Text("Ticks: " + std::to_string(ticks)).get());
  if (OnTick) OnTick(self, timer);
}

// The invoker of "%%o<Timer>": the first argument, cast to Timer.
DornObject TickerActionInvoker(void *function, DornObject target, DornObject arguments) {
  if (target == nullptr || arguments == nullptr) RaiseNilObjectException();
  // Argument 0 is cast-checked as a `Timer` and held by an `Object` until the handler returns. The
  // signature has no result, so the invoker returns null.
  Object timer(RuntimeArrayElement(arguments, 0));
  RuntimeCheckCast(timer.get(), RuntimeFindClass("Timer"));
  reinterpret_cast<void (*)(DornObject, DornObject)>(function)(target, timer.get());
  return nullptr;
}

void WindowLayout(DornObject self) {
  // The window takes the application's menu bar only when an application object exists.
  if (Object app{RuntimeApplication()}) {
    Object bar(Application_MenuBar(app.get()));
    Window_SetMenuBar(self, bar.get());
  }
  // The list is built once, on first layout. Each entry is the name, a space, then the value in
  // the encoding of the `*Entry` helpers below.
  static StaticString list(TextEntry("Title", kTestWindowTitle) + IntEntry("Width", 360) +
                           IntEntry("Height", 150) + IntEntry("MinWidth", 240) +
                           IntEntry("MinHeight", 120) + IntEntry("MaxWidth", 800) +
                           IntEntry("MaxHeight", 600) + BoolEntry("Resizeable", true) +
                           BoolEntry("MaximizeButton", false) + BoolEntry("Visible", true));
  RuntimeMassPropertySetter(self, list.get());
}

void AddControl(DornObject window, const char *name, RuntimeClass *cls, int32_t constructor_slot) {
  // The control is made through the window's `_New` slot, then constructed through
  // `constructor_slot`, then added under `name`. The local reference is dropped on return.
  Object control(RuntimeCallVirtual<DornObject>(window, kWindowSlot__New, cls));
  RuntimeCallVirtual<void>(control.get(), constructor_slot);
  RuntimeCallVirtual<void>(window, kWindowSlot_AddControl, Text(name).get(), control.get());
}

std::string ControlHead(const std::string &name, int32_t left, int32_t top, int32_t width,
                        int32_t height) {
  // The head entries every control's list starts with.
  return TextEntry("Name", name) + IntEntry("Index", INT32_MIN) + IntEntry("Left", left) +
         IntEntry("Top", top) + IntEntry("Width", width) + IntEntry("Height", height) +
         BoolEntry("LockLeft", true) + BoolEntry("LockTop", true) + BoolEntry("Visible", true);
}

// A label: its text size and unit set by code, then its list.
void AddLabel(DornObject window, const char *name, float size, uint8_t unit,
              const std::string &list_text) {
  AddControl(window, name, RuntimeFindClass("Label"), kControlSlotConstructor);
  Object label(ControlNamed(window, name, "Label"));
  Label_SetTextSize(label.get(), size);
  Label_SetTextUnit(label.get(), unit);
  StaticString list(list_text);
  RuntimeMassPropertySetter(label.get(), list.get());
}

void WindowCreateControls(DornObject self) {
  AddControl(self, "Picture", RuntimeFindClass("Canvas"), kControlSlotConstructor);
  {
    Object canvas(WindowPicture(self));
    Object picture(TestPicture());
    Canvas_SetBackdrop(canvas.get(), picture.get());
    // The picture's list never changes, so it is built once. The label lists are rebuilt on every
    // call.
    static StaticString list(ControlHead("Picture", 12, 12, 96, 96));
    RuntimeMassPropertySetter(canvas.get(), list.get());
  }
  AddLabel(self, "Caption", 14.0f, 2,
           ControlHead("Caption", 124, 12, 220, 48) +
               TextEntry("Text", "Hello from the test program.") +
               ColorEntry("TextColor", 0x33, 0x33, 0x33) + BoolEntry("Multiline", true) +
               BoolEntry("Bold", true));
  AddLabel(self, "Status", 12.0f, 0,
           ControlHead("Status", 124, 84, 220, 24) + TextEntry("Text", "Ticks: 0") +
               ColorEntry("TextColor", 0x19, 0x19, 0x19) + BoolEntry("Bold", false));
  // The timer's constructor slot is looked up by name in the test class, unlike the framework
  // controls, which use `kControlSlotConstructor`.
  AddControl(self, "Ticker", TestTimerClass(), RuntimeVtableSlot(TestTimerClass(), "Constructor"));
  Object timer(WindowTicker(self));
  // Not static: `TickPeriod` is read anew whenever a window's controls are created, so a test can
  // change it before a window opens.
  StaticString list(IntEntry("Mode", 2) + IntEntry("Period", TickPeriod));
  RuntimeMassPropertySetter(timer.get(), list.get());
  Object delegate(
      RuntimeCreateDelegate("( Timer )", self, FN(WindowTickerAction), kDornDelegateWeakTarget));
  RuntimeAddEventHandler(timer.get(), kTimerEventAction, delegate.get(), &RuntimeEventThunkSender);
}

// ---- TestMenuBar ----

// Makes one item: created, constructed, its properties set in a program's
// order; a separator keeps the shortcut its constructor gave it.
DornObject MakeItem(const char *class_name, const char *name, const char *text,
                    const char *shortcut) {
  // The separator passes a null shortcut, so its constructor's shortcut stays. The top menus pass
  // an empty text, so their shortcut is set to it.
  Object item(RuntimeNewObject(RuntimeFindClass(class_name)));
  RuntimeCallVirtual<void>(item.get(), kMenuItemSlotConstructor);
  RuntimeSetPropertyString(item.get(), "Name", Text(name).get());
  RuntimeSetPropertyBoolean(item.get(), "AutoEnable", 1);
  RuntimeSetPropertyString(item.get(), "Text", Text(text).get());
  RuntimeSetPropertyBoolean(item.get(), "Visible", 1);
  if (shortcut != nullptr) {
    RuntimeSetPropertyString(item.get(), "KeyboardShortcut", Text(shortcut).get());
  }
  return item.release();
}

// Appends an item to the bar's menu `menu`, asking the bar for the menu afresh.
void AppendTo(DornObject bar, const char *menu, DornObject item) {
  // Each append asks the bar for the menu by name. That is why the menu must already be appended
  // to the bar, as `MenuBarConstructor` does first.
  Object holder(RuntimeCallVirtual<DornObject>(bar, kMenuItemSlotChild, Text(menu).get()));
  if (holder == nullptr) RaiseNilObjectException();
  RuntimeCallVirtual<void>(holder.get(), kMenuItemSlotAppend, item);
}

void MenuBarConstructor(DornObject self) {
  // Builds File › Quit and then Edit › Undo, separator, Copy, each top menu appended to the bar
  // before its items.
  ++MenuBarConstructorRuns;
  Object file(MakeItem("MenuItem", "FileMenu", "&File", ""));
  RuntimeCallVirtual<void>(self, kMenuItemSlotAppend, file.get());
  Object quit(MakeItem("QuitMenuItem", "FileQuit", "&Quit", "Cmd+Q"));
  AppendTo(self, "FileMenu", quit.get());
  Object edit(MakeItem("MenuItem", "EditMenu", "&Edit", ""));
  RuntimeCallVirtual<void>(self, kMenuItemSlotAppend, edit.get());
  static const struct {
    const char *name, *text, *shortcut;
  } kEditItems[] = {{"EditUndo", "&Undo", "Cmd+Z"},
                    {"UntitledSeparator", "-", nullptr},
                    {"EditCopy", "&Copy", "Cmd+C"}};
  for (const auto &entry : kEditItems) {
    Object item(MakeItem("MenuItem", entry.name, entry.text, entry.shortcut));
    AppendTo(self, "EditMenu", item.get());
  }
}

// Opens or fetches the window, and drops the local reference at once.
void OpenTestWindow() { Object window(TestWindowInstance()); }

}  // namespace

// These names are in the same order as the `own` slots in `TestWindowClass`. The count below must
// match, since it sizes the vtable and the member table.
const char *const kTestWindowMembers[] = {"Layout",        "CreateControls", "Picture",
                                          "Caption",       "Status",         "Ticker",
                                          "Ticker_Action", "FileQuit",       "EditCopy"};
const int kTestWindowMemberCount = 9;

// Runs `routine` and counts the call. A thrown `RuntimeException`, or any subclass of it, is
// returned with a reference the caller owns. Any other `DornException` is rethrown, and a normal
// return gives null.
DornObject CallWithExceptionTrap(void (*routine)(void *), void *argument) {
  ++TrapCalls;
  try {
    routine(argument);
  } catch (const DornException &e) {
    if (!RuntimeObjectIsa(e.object(), RuntimeFindClass("RuntimeException"))) throw;
    RuntimeLockObject(e.object());
    return e.object();
  }
  return nullptr;
}

std::string IntEntry(const std::string &name, int32_t value) {
  return name + " " + BigEndian(static_cast<uint32_t>(value));
}

// One byte: 1 for true, 0 for false.
std::string BoolEntry(const std::string &name, bool value) {
  return name + " " + std::string(1, value ? '\1' : '\0');
}

std::string ColorEntry(const std::string &name, uint8_t r, uint8_t g, uint8_t b) {
  return name + " " + std::string{static_cast<char>(r), static_cast<char>(g), static_cast<char>(b)};
}

std::string TextEntry(const std::string &name, const std::string &text) {
  // A 4-byte big-endian byte count, then the text: "Ticks" is written as 00 00 00 05 followed by
  // its five bytes.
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
  // Built once. `RuntimeNewVtable` reports in `inherited` how many slots the superclass fills, and
  // the two own slots follow them.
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
    // The five own functions go into the slots after the inherited ones, in the order of the
    // member table below.
    memcpy(vtable + inherited, own, sizeof own);
    const RuntimeMemberDefinition members[] = {
        {"_SetWindow", "%%o<Window>", FN(TimerSetWindow), nullptr, PublicHidden(), 2},
        {"Window", "%o<Window>%", FN(TimerWindow), nullptr, PublicScope(), 1},
        {"_Index", "%i4%", FN(TimerIndex), nullptr, PublicHidden(), 2},
        {"_SetIndex", "%%i4", FN(TimerSetIndex), nullptr, PublicHidden(), 2},
        {"Constructor", "%%", FN(TimerConstructor), nullptr, PublicScope(), 1}};
    const RuntimePropertyDefinition properties[] = {
        {"Index", "i4", 0, PublicScope(), 1}, {"ownerWindow", "o<Window>", 4, kPrivateScope, 1}};
    // The interface is given the first four own functions, in vtable order. The constructor is not
    // part of it.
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
    // `TimerDestructor` is installed here, so the window reference held by the timer is dropped
    // when the timer is destroyed.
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
    // `own` holds the functions in `kTestWindowMembers` order. The members and handlers below take
    // their entries from it, so they name the same functions as the vtable.
    void *own[] = {FN(WindowLayout),       FN(WindowCreateControls), FN(WindowPicture),
                   FN(WindowCaption),      FN(WindowStatus),         FN(WindowTicker),
                   FN(WindowTickerAction), FN(WindowFileQuit),       FN(WindowEditCopy)};
    memcpy(vtable + inherited, own, sizeof own);
    const RuntimeMemberDefinition members[] = {
        {"Layout", "%%", own[0], nullptr, PublicScope(), 1},
        {"CreateControls", "%%", own[1], nullptr, PublicScope(), 1},
        {"Picture", "%o<Canvas>%", own[2], nullptr, PublicScope(), 1},
        {"Caption", "%o<Label>%", own[3], nullptr, PublicScope(), 1},
        {"Status", "%o<Label>%", own[4], nullptr, PublicScope(), 1},
        {"Ticker", "%o<Timer>%", own[5], nullptr, PublicScope(), 1},
        {"Ticker_Action", "%%o<Timer>", own[6], &TickerActionInvoker, PublicScope(), 1},
        {"FileQuit", "%o<QuitMenuItem>%", own[7], nullptr, PublicScope(), 1},
        {"EditCopy", "%o<MenuItem>%", own[8], nullptr, PublicScope(), 1}};
    const RuntimePropertyDefinition properties[] = {{"Ticks", "i4", 0, PublicScope(), 1}};
    const RuntimeEventHandlerDefinition handlers[] = {{"Layout", own[0]},
                                                      {"CreateControls", own[1]}};
    RuntimeClassDefinition def{};
    def.name = "TestWindow.TestWindow";
    def.superclass = super;
    def.data_size = sizeof(TestWindowFields);
    def.properties = properties;
    def.property_count = 1;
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
    // No own slots are added. The inherited constructor slot is overwritten in place, so the
    // vtable count stays at `inherited`.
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
  // An implicit window the runtime already has is reused. Otherwise a new one is made and
  // constructed, and either way the cast is checked before an owned reference is returned.
  Object window(RuntimeGetImplicitWindow("TestWindow.TestWindow"));
  if (window == nullptr) {
    window.reset(RuntimeNewObject(TestWindowClass()));
    RuntimeCallVirtual<void>(window.get(), kWindowSlotConstructor);
  }
  RuntimeCheckCast(window.get(), TestWindowClass());
  return window.release();
}

DornObject NewTestMenuBar() {
  Object bar(RuntimeNewObject(TestMenuBarClass()));
  RuntimeCallVirtual<void>(bar.get(), kMenuItemSlotConstructor);
  return bar.release();
}

// Looks for the image beside the executable. A missing executable or parent folder raises, but a
// missing image file only gives null.
DornObject TestPicture() {
  Object executable(AppFolderItemGetter());
  if (executable == nullptr) RaiseNilObjectException();
  Object folder(FolderItem_Parent(executable.get()));
  if (folder == nullptr) RaiseNilObjectException();
  Object file(RuntimeCallVirtual<DornObject>(folder.get(), kFolderItemSlotChild,
                                             Text("frontend_demo.png").get()));
  if (file == nullptr) return nullptr;
  return RuntimeCallVirtual<DornObject>(file.get(), kFolderItemSlotOpenAsPicture);
}

int32_t RunTestProgram() {
  RuntimeInit();
  // The trap is installed before anything that may raise.
  RuntimeSetExceptionHelper(&CallWithExceptionTrap);
  Object bar;
  try {
    // The framework classes are set up first, because the test classes find their superclasses by
    // name. Each test class is then built once, here.
    RuntimeInitExternalClasses();
    TestAppClass();
    TestWindowClass();
    TestTimerClass();
    TestMenuBarClass();
    Object app(RuntimeNewObject(TestAppClass()));
    RuntimeCallVirtual<void>(app.get(), RuntimeVtableSlot(TestAppClass(), "Constructor"));
    bar.reset(NewTestMenuBar());
    Application_SetMenuBar(app.get(), bar.get());
    RuntimeRegisterAppObject(app.get());
    // The application is registered with the runtime, so the local reference is dropped before the
    // run.
    app.reset();
    RunFrameworkInitialization(&OpenTestWindow);
    RuntimeRun();
  } catch (const DornException &e) {
    RuntimeUnhandledException(e.object());
  }
  // The bar is released only after `RuntimeRun` returns or an unhandled exception has been
  // reported, and before `RuntimeExit`.
  bar.reset();
  return RuntimeExit();
}

#undef FN

}  // namespace program_test
