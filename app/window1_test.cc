// The status window: its one shared instance, its design and controls, the
// control and menu-item accessors, the method table the framework's
// introspection reads, and the timer's wrapper class.
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/tamsel.h"
#include "framework/program_test_helper.h"

namespace tamsel_test {
namespace {

using program_test::IntOf;
using program_test::TextProperty;
using Window1Test = TamselTest;

// Starts at -1 so that a failed read can never pass as 0 or 1; the EXPECT records the failure
// under the property's name.
int BoolOf(DornObject obj, const char *name) {
  int value = -1;
  EXPECT_TRUE(RuntimeGetPropertyBoolean(obj, name, &value)) << name;
  return value;
}

// Pairs a control's name with its accessor and the class the accessor casts to, so that one loop
// can check by-index lookup, by-name lookup and the cast together.
struct ControlAccessor {
  const char *name;
  DornObject (*get)(DornObject window);
  const char *type;
};
// In the order the window makes its controls.
const ControlAccessor kControls[] = {
    {"Canvas1", &Window1_Canvas1, "Canvas"},        {"Driver", &Window1_Driver, "Label"},
    {"Metaldriver", &Window1_Metaldriver, "Label"}, {"VRAM", &Window1_VRAM, "Label"},
    {"VRAM_free", &Window1_VRAM_free, "Label"},     {"GPUload", &Window1_GPUload, "Label"},
    {"Timer1", &Window1_Timer1, "Timer"},           {"Label1", &Window1_Label1, "Label"},
};

// Window1Instance makes a window only when RuntimeGetImplicitWindow gives nil. The second call
// must therefore return the held window. A count of eight, not sixteen, shows that construction
// and CreateControls0's loop ran once.
TEST_F(Window1Test, SecondInstanceIsTheSameWindow) {
  Object first(Window1Instance());
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("Window1.Window1", RuntimeObjectClassName(first.get()));
  Object second(Window1Instance());
  EXPECT_EQ(first.get(), second.get());
  Object held(RuntimeGetImplicitWindow("Window1.Window1"));
  EXPECT_EQ(first.get(), held.get());
  EXPECT_EQ(8, IntOf(first.get(), "ControlCount"));  // the controls were made once
}

// Title, size and the three flags come from the window's property list, which Layout applies after
// it puts MenuBar1Instance() on the window. The bar must be that shared object itself, not a copy.
TEST_F(Window1Test, WindowShowsItsDesignAndTheSharedMenuBar) {
  Object window(Window1Instance());
  EXPECT_EQ("Tamsel", TextProperty(window.get(), "Title"));
  EXPECT_EQ(594, IntOf(window.get(), "Width"));
  EXPECT_EQ(181, IntOf(window.get(), "Height"));
  EXPECT_EQ(1, BoolOf(window.get(), "Visible"));
  EXPECT_EQ(1, BoolOf(window.get(), "Resizeable"));
  EXPECT_EQ(0, BoolOf(window.get(), "MaximizeButton"));
  Object bar(Window_MenuBar(window.get()));
  Object shared(MenuBar1Instance());
  EXPECT_EQ(shared.get(), bar.get());
}

TEST_F(Window1Test, ControlsAreMadeInOrderWithTheirDesign) {
  Object window(Window1Instance());
  // Index i of Window_Control matches row i of kControls because AddControl runs in kControls
  // order before each control's design.
  for (int32_t i = 0; i < 8; ++i) {
    const ControlAccessor &c = kControls[i];
    Object control(Window_Control(window.get(), i));
    // The timer is no Control: it has no Name of its own.
    if (std::string(c.type) != "Timer") {
      EXPECT_EQ(c.name, TextProperty(control.get(), "Name"));
    }
    // The accessor finds the control by name through ControlByName, so it must return the same
    // object that the by-index lookup returned.
    Object by_accessor(c.get(window.get()));
    EXPECT_EQ(control.get(), by_accessor.get()) << c.name;
    EXPECT_TRUE(RuntimeObjectIsaName(by_accessor.get(), c.type)) << c.name;
  }
  // Text comes from each label's property list; size and unit come from the design table, where
  // Driver alone has unit 2 and Label1 alone has size 8.
  const struct {
    DornObject (*get)(DornObject);
    const char *name;
    const char *text;
    double size;
    int32_t unit;
  } kLabels[] = {
      {&Window1_Driver, "Driver", "Driver: ", 14.0, 2},
      {&Window1_Metaldriver, "Metaldriver", "Metal Driver: ", 14.0, 0},
      {&Window1_VRAM, "VRAM", "VRAM: ", 14.0, 0},
      {&Window1_VRAM_free, "VRAM_free", "VRAM free: ", 14.0, 0},
      {&Window1_GPUload, "GPUload", "GPU load %: ", 14.0, 0},
      {&Window1_Label1, "Label1", "by tovan", 8.0, 0},
  };
  for (const auto &c : kLabels) {
    Object label(c.get(window.get()));
    EXPECT_EQ(c.text, LabelText(label.get())) << c.name;
    double size = 0;
    EXPECT_TRUE(RuntimeGetPropertyDouble(label.get(), "TextSize", &size)) << c.name;
    EXPECT_EQ(c.size, size) << c.name;
    EXPECT_EQ(c.unit, IntOf(label.get(), "TextUnit")) << c.name;
    EXPECT_EQ(INT32_MIN, IntOf(label.get(), "Index")) << c.name;
  }
}

// What a control shows of its design as the window looks it up: how many
// controls the window holds by then, the values set in code, a value of its
// list (Left, the timer's Period 700) and, for the timer, whether its Action is hooked.
std::string DesignState(DornObject window, DornString name) {
  // Looks the control up through the window's own ControlByName rather than an accessor. A probe
  // callback can then read the control without another cast or nil check.
  Object control(Window__ControlByName(window, name));
  // ControlCount shows that controls are added one at a time. Driver's steps see 2 because only
  // Canvas1 and Driver exist when Driver is designed.
  std::string state = TextOf(name) + " controls=" + std::to_string(IntOf(window, "ControlCount"));
  if (RuntimeObjectIsaName(control.get(), "Label")) {
    double size = -1;
    EXPECT_TRUE(RuntimeGetPropertyDouble(control.get(), "TextSize", &size));
    state += " size=" + std::to_string(static_cast<int>(size)) +
             " unit=" + std::to_string(IntOf(control.get(), "TextUnit"));
  } else if (RuntimeObjectIsaName(control.get(), "Canvas")) {
    DornObject backdrop = nullptr;
    EXPECT_TRUE(RuntimeGetPropertyObject(control.get(), "Backdrop", &backdrop));
    state += backdrop != nullptr ? " backdrop" : " no backdrop";
    // The getter hands over a reference, which is let go here once presence is noted.
    RuntimeUnlockObject(backdrop);
  } else {
    // The timer has no Left, so its state is whether the list ran (Period 700) and whether Action
    // has a delegate, and it returns early.
    const bool hooked = RuntimeEventDelegate(control.get(), kTimerEventAction) != nullptr;
    const bool listed = IntOf(control.get(), "Period") == 700;
    return state + (listed ? " listed" : " not listed") + (hooked ? " hooked" : " not hooked");
  }
  return state + " left=" + std::to_string(IntOf(control.get(), "Left"));
}

// The probe records DesignState whenever a control is looked up by name. Each ControlStep looks
// its control up before it runs its step, so each entry shows the state before that step. Canvas1
// has two steps (backdrop, list), giving 2 entries. Each of the six labels has three (size, unit,
// list), giving 18. Timer1 has two (list, hook), giving 2. That makes 22 in all. Left is always 0
// because the list is applied last and no lookup follows it.
TEST_F(Window1Test, ControlsAreDesignedOneAtATimeStepByStep) {
  // Lets LogoPicture find the logo through the built program's bundle, so Canvas1's second entry
  // shows a backdrop.
  dorn_test::ProgramSetExecutablePath(BuiltExecutable());  // the bundle's logo
  std::vector<std::string> seen;
  ControlLookupProbe probe(
      [&seen](DornObject window, DornString name) { seen.push_back(DesignState(window, name)); });
  Object window(Window1Instance());
  // Each step looks its control up anew: code-set values, then the list, then the hook.
  const std::vector<std::string> expected = {
      "Canvas1 controls=1 no backdrop left=0",
      "Canvas1 controls=1 backdrop left=0",
      "Driver controls=2 size=0 unit=0 left=0",
      "Driver controls=2 size=14 unit=0 left=0",
      "Driver controls=2 size=14 unit=2 left=0",
      "Metaldriver controls=3 size=0 unit=0 left=0",
      "Metaldriver controls=3 size=14 unit=0 left=0",
      "Metaldriver controls=3 size=14 unit=0 left=0",
      "VRAM controls=4 size=0 unit=0 left=0",
      "VRAM controls=4 size=14 unit=0 left=0",
      "VRAM controls=4 size=14 unit=0 left=0",
      "VRAM_free controls=5 size=0 unit=0 left=0",
      "VRAM_free controls=5 size=14 unit=0 left=0",
      "VRAM_free controls=5 size=14 unit=0 left=0",
      "GPUload controls=6 size=0 unit=0 left=0",
      "GPUload controls=6 size=14 unit=0 left=0",
      "GPUload controls=6 size=14 unit=0 left=0",
      "Timer1 controls=7 not listed not hooked",
      "Timer1 controls=7 listed not hooked",
      "Label1 controls=8 size=0 unit=0 left=0",
      "Label1 controls=8 size=8 unit=0 left=0",
      "Label1 controls=8 size=8 unit=0 left=0",
  };
  EXPECT_EQ(expected, seen);
  Object timer(Window1_Timer1(window.get()));
  // The hook is the timer's last step and no lookup follows it, so it can only be confirmed here,
  // after construction.
  EXPECT_NE(nullptr, RuntimeEventDelegate(timer.get(), kTimerEventAction));
}

TEST_F(Window1Test, CanvasStartsWithTheLogo) {
  // Installs the logo picture in a temporary bundle so that LogoPicture returns non-nil.
  TempBundle bundle;
  bundle.InstallPicture(kLogoFile);
  Object window(Window1Instance());
  Object canvas(Window1_Canvas1(window.get()));
  DornObject backdrop = nullptr;
  ASSERT_TRUE(RuntimeGetPropertyObject(canvas.get(), "Backdrop", &backdrop));
  // Takes over the reference the property getter handed out.
  Object held(backdrop);
  Object logo(LogoPicture());
  ASSERT_NE(nullptr, logo);
  // Identity, not equality: the canvas's backdrop is the very picture object LogoPicture returns.
  EXPECT_EQ(logo.get(), held.get());
}

// The timer is made from the wrapper class, yet it must still be a Timer. Mode and Period come
// from its property list, and both ownerWindow and the Window member give the window it was made
// through.
TEST_F(Window1Test, TimerIsTheWrapperTypedAsTimerOwnedByTheWindow) {
  Object window(Window1Instance());
  Object timer(Window1_Timer1(window.get()));
  ASSERT_NE(nullptr, timer);
  EXPECT_EQ(Window1TimerWrapperClass(), RuntimeObjectClass(timer.get()));
  EXPECT_TRUE(RuntimeObjectIsaName(timer.get(), "Timer"));
  EXPECT_EQ(2, IntOf(timer.get(), "Mode"));
  EXPECT_EQ(700, IntOf(timer.get(), "Period"));
  DornObject owner = nullptr;
  ASSERT_TRUE(RuntimeGetPropertyObject(timer.get(), "ownerWindow", &owner));
  EXPECT_EQ(window.get(), Object(owner).get());
  Object by_member(RuntimeInvokeMember(timer.get(), "Window", nullptr));
  EXPECT_EQ(window.get(), by_member.get());
  // Its Action goes to the window's handler, without keeping the window alive.
  DornObject delegate = RuntimeEventDelegate(timer.get(), kTimerEventAction);
  ASSERT_NE(nullptr, delegate);
  // HookTimer1Action makes the delegate with the window as target, the "( Timer )" signature and
  // the weak-target flag, so the delegate does not keep the window alive.
  EXPECT_EQ(window.get(), Object(RuntimeDelegateTarget(delegate)).get());
  std::string signature;
  uint32_t flags = 0;
  ASSERT_TRUE(dorn_test::DelegateMadeWith(delegate, &signature, &flags));
  EXPECT_EQ("( Timer )", signature);
  EXPECT_EQ(uint32_t{kDornDelegateWeakTarget}, flags);
}

// ControlNamed raises before any lookup when the window is nil. On a bare window the lookup gives
// nil, and the cast check lets that nil through.
TEST_F(Window1Test, ControlAccessorsRaiseForNilWindowAndGiveNilForMissingControl) {
  // A window whose construction never ran has no controls.
  Object bare(RuntimeNewObject(Window1Class()));
  for (const ControlAccessor &c : kControls) {
    EXPECT_EQ("NilObjectException", RaisedClass([&] { Object o(c.get(nullptr)); })) << c.name;
    EXPECT_EQ(nullptr, Object(c.get(bare.get()))) << c.name;
  }
}

// In method-table order, matching the accessor table RegisterWindow1Class walks.
const char *const kMenuItems[] = {"EditMenu",  "EditSelectAll", "UntitledMenu0", "EditClear",
                                  "EditPaste", "EditCopy",      "EditCut",       "UntitledMenu1",
                                  "EditUndo",  "FileMenu",      "FileQuit"};

// Each accessor is reached by name through introspection. MenuItemAccessor searches at any depth
// below the bar, so nested items such as EditUndo are found. Only FileQuit's result may be a
// QuitMenuItem.
TEST_F(Window1Test, MenuItemAccessorsFindTheBarsItems) {
  Object window(Window1Instance());
  Object bar(MenuBar1Instance());
  for (const char *name : kMenuItems) {
    Object item(RuntimeInvokeMember(window.get(), name, nullptr));
    ASSERT_NE(nullptr, item) << name;
    EXPECT_EQ(name, TextProperty(item.get(), "Name"));
    EXPECT_EQ(std::string(name) == "FileQuit",
              RuntimeObjectIsaName(item.get(), "QuitMenuItem") != 0)
        << name;
  }
  // EditUndo is the very item appended to the Edit menu.
  Object edit(MenuItem_Child(bar.get(), Text("EditMenu").get()));
  Object undo(MenuItem_Child(edit.get(), Text("EditUndo").get()));
  EXPECT_EQ(undo.get(), Object(RuntimeInvokeMember(window.get(), "EditUndo", nullptr)).get());
}

// Puts a plain MenuItem named FileQuit in place of the real one. FileQuit's accessor casts to
// QuitMenuItem, so it must raise IllegalCastException, while FileMenu's accessor, which casts to
// MenuItem, still succeeds.
TEST_F(Window1Test, FileQuitAccessorRefusesAPlainMenuItem) {
  Object window(Window1Instance());
  Object bar(MenuBar1Instance());
  Object file(MenuItem_Child(bar.get(), Text("FileMenu").get()));
  ASSERT_NE(nullptr, file.get());
  MenuItem_RemoveName(file.get(), Text("FileQuit").get());
  Object plain(RuntimeNewObject(RuntimeFindClass("MenuItem")));
  MenuItem_Constructor(plain.get());
  RuntimeSetPropertyString(plain.get(), "Name", Text("FileQuit").get());
  MenuItem_Append(file.get(), plain.get());
  EXPECT_EQ("IllegalCastException", RaisedClass([&] {
              Object o(RuntimeInvokeMember(window.get(), "FileQuit", nullptr));
            }));
  // The plain items' accessors still take plain items.
  Object menu(RuntimeInvokeMember(window.get(), "FileMenu", nullptr));
  EXPECT_EQ(file.get(), menu.get());
}

TEST_F(Window1Test, MenuItemAccessorsRaiseWithoutAMenuBar) {
  Object window(Window1Instance());
  // With no bar, MenuItemAccessor raises NilObjectException before any item lookup.
  Window_SetMenuBar(window.get(), nullptr);
  for (const char *name : kMenuItems) {
    EXPECT_EQ("NilObjectException",
              RaisedClass([&] { Object o(RuntimeInvokeMember(window.get(), name, nullptr)); }))
        << name;
  }
}

// Own slots start at kWindowSlotTableSize and follow the members vector. That is the twelve listed
// members, then the eleven menu-item accessors appended in kMenuItems order. Only _CreateControls0
// carries the Hidden attribute.
TEST_F(Window1Test, MethodTableFollowsWindowsOperations) {
  const struct {
    const char *member;
    const char *signature;
  } kMembers[] = {
      {"Layout", "%%"},
      {"CreateControls", "%%"},
      {"_CreateControls0", "%%"},
      {"Canvas1", "%o<Canvas>%"},
      {"Driver", "%o<Label>%"},
      {"Metaldriver", "%o<Label>%"},
      {"VRAM", "%o<Label>%"},
      {"VRAM_free", "%o<Label>%"},
      {"GPUload", "%o<Label>%"},
      {"Timer1", "%o<Timer>%"},
      {"Label1", "%o<Label>%"},
      {"Timer1_Action", "%%o<Timer>"},
      {"EditMenu", "%o<MenuItem>%"},
      {"EditSelectAll", "%o<MenuItem>%"},
      {"UntitledMenu0", "%o<MenuItem>%"},
      {"EditClear", "%o<MenuItem>%"},
      {"EditPaste", "%o<MenuItem>%"},
      {"EditCopy", "%o<MenuItem>%"},
      {"EditCut", "%o<MenuItem>%"},
      {"UntitledMenu1", "%o<MenuItem>%"},
      {"EditUndo", "%o<MenuItem>%"},
      {"FileMenu", "%o<MenuItem>%"},
      {"FileQuit", "%o<QuitMenuItem>%"},
  };
  RuntimeClass *cls = Window1Class();
  EXPECT_STREQ("Public", RuntimeAttributeValue(cls, nullptr, "__Scope"));
  int32_t slot = kWindowSlotTableSize;
  for (const auto &m : kMembers) {
    EXPECT_EQ(slot++, RuntimeVtableSlot(cls, m.member)) << m.member;
    EXPECT_STREQ(m.signature, RuntimeMemberSignature(cls, m.member)) << m.member;
    EXPECT_STREQ("Public", RuntimeAttributeValue(cls, m.member, "__Scope")) << m.member;
    const bool hidden = std::string(m.member) == "_CreateControls0";
    EXPECT_EQ(hidden, RuntimeAttributeValue(cls, m.member, "Hidden") != nullptr) << m.member;
  }
  // Registering again changes nothing.
  RegisterWindow1Class();
  EXPECT_EQ(cls, Window1Class());
}

TEST_F(Window1Test, InvokersRaiseForNilWindowAndNilArguments) {
  Object window(Window1Instance());
  Object driver(RuntimeInvokeMember(window.get(), "Driver", nullptr));
  EXPECT_EQ("Driver", TextProperty(driver.get(), "Name"));
  // TimerActionInvoker checks the argument array before reading element 0, so a nil array raises
  // rather than failing inside the read.
  EXPECT_EQ("NilObjectException", RaisedClass([&] {
              Object o(RuntimeInvokeMember(window.get(), "Timer1_Action", nullptr));
            }));
  // The window's own invokers, as the framework calls them, with a nil window.
  Object timer(Window1_Timer1(window.get()));
  // The argument array holds the timer; made through the plug-in API's array calls.
  using Create = DornObject (*)(int32_t, int32_t);
  using SetProc = void *(*)(DornObject);
  using Set = void (*)(DornObject, DornObject, int32_t);
  // A one-slot object array holding the timer, so that only the nil target can trip the invokers
  // below.
  Object arguments(reinterpret_cast<Create>(RuntimeResolveHostFunction(
      "RuntimeArrayCreateSingleDimBoundedArray"))(kDornArrayTypeObject, 0));
  void *set = reinterpret_cast<SetProc>(RuntimeResolveHostFunction("PluginObjectArraySetProc"))(
      arguments.get());
  reinterpret_cast<Set>(set)(arguments.get(), timer.get(), 0);
  // Driver and Timer1 go through ObjectResultInvoker, Timer1_Action through TimerActionInvoker.
  // Both test the target first, so a valid argument array does not prevent the raise.
  for (const char *member : {"Driver", "Timer1", "Timer1_Action"}) {
    SCOPED_TRACE(member);
    RuntimeMemberInvoker invoker = nullptr;
    void *function = nullptr;
    ASSERT_TRUE(dorn_test::MemberInvokerOf(Window1Class(), member, &invoker, &function));
    ASSERT_NE(nullptr, invoker);
    EXPECT_EQ("NilObjectException", RaisedClass([&] {
                Object o(invoker(function, nullptr, arguments.get()));
              }));
  }
}

// An operation of the object's method table, by member name.
template <typename Fn>
Fn Op(DornObject obj, const char *member) {
  // Reads the entry straight from the object's vtable by the slot its class gives the member.
  // Calls through it skip the framework's invokers, so the nil checks seen in the test below
  // belong to the wrapper's own functions.
  const int32_t slot = RuntimeVtableSlot(RuntimeObjectClass(obj), member);
  return reinterpret_cast<Fn>(const_cast<void *>(obj->vtable[slot]));
}

// Its five members follow Timer's own slots in this order, all public, and all hidden except
// Window and Constructor.
TEST_F(Window1Test, TimerWrapperServesThePaneChildMembers) {
  using IndexFn = int32_t (*)(DornObject);
  using SetIndexFn = void (*)(DornObject, int32_t);
  using WindowFn = DornObject (*)(DornObject);
  using SetWindowFn = void (*)(DornObject, DornObject);
  RuntimeClass *cls = Window1TimerWrapperClass();
  EXPECT_STREQ("Window1._wrapper_Timer1", RuntimeClassName(cls));
  EXPECT_STREQ("Private", RuntimeAttributeValue(cls, nullptr, "__Scope"));
  const struct {
    const char *member;
    const char *signature;
    bool hidden;
  } kMembers[] = {{"_SetWindow", "%%o<Window>", true},
                  {"Window", "%o<Window>%", false},
                  {"_Index", "%i4%", true},
                  {"_SetIndex", "%%i4", true},
                  {"Constructor", "%%", false}};
  int32_t slot = kTimerSlotTableSize;  // after Timer's own four
  for (const auto &m : kMembers) {
    SCOPED_TRACE(m.member);
    EXPECT_EQ(slot++, RuntimeVtableSlot(cls, m.member));
    EXPECT_STREQ(m.signature, RuntimeMemberSignature(cls, m.member));
    EXPECT_STREQ("Public", RuntimeAttributeValue(cls, m.member, "__Scope"));
    EXPECT_EQ(m.hidden, RuntimeAttributeValue(cls, m.member, "Hidden") != nullptr);
  }
  // Its two fields: the index public, the owner window private.
  EXPECT_STREQ("Public", RuntimeAttributeValue(cls, "Index", "__Scope"));
  EXPECT_STREQ("Private", RuntimeAttributeValue(cls, "ownerWindow", "__Scope"));
  Object timer(RuntimeNewObject(cls));
  EXPECT_TRUE(RuntimeObjectIsaName(timer.get(), "Timer"));
  EXPECT_TRUE(RuntimeObjectIsa(timer.get(), RuntimeFindClass("_PaneChild")));
  EXPECT_TRUE(RuntimeObjectIsa(timer.get(), RuntimeFindClass("actionSource")));
  Op<void (*)(DornObject)>(timer.get(), "Constructor")(timer.get());
  // A freshly constructed wrapper has no owner window yet.
  EXPECT_EQ(nullptr, Object(Op<WindowFn>(timer.get(), "Window")(timer.get())));

  Op<SetIndexFn>(timer.get(), "_SetIndex")(timer.get(), -3);
  EXPECT_EQ(-3, Op<IndexFn>(timer.get(), "_Index")(timer.get()));
  // _SetIndex, _Index and the Index property share one field: -3 written one way reads back the
  // other two ways.
  EXPECT_EQ(-3, IntOf(timer.get(), "Index"));
  Object window(RuntimeNewObject(RuntimeFindClass("Window")));
  Op<SetWindowFn>(timer.get(), "_SetWindow")(timer.get(), window.get());
  EXPECT_EQ(window.get(), Object(Op<WindowFn>(timer.get(), "Window")(timer.get())).get());

  // Each of the four operations raises NilObjectException for a nil self, even when the other
  // argument is valid.
  EXPECT_EQ("NilObjectException", RaisedClass([&] {
              Op<SetWindowFn>(timer.get(), "_SetWindow")(nullptr, window.get());
            }));
  EXPECT_EQ("NilObjectException",
            RaisedClass([&] { Op<IndexFn>(timer.get(), "_Index")(nullptr); }));
  EXPECT_EQ("NilObjectException",
            RaisedClass([&] { Op<SetIndexFn>(timer.get(), "_SetIndex")(nullptr, 1); }));
  EXPECT_EQ("NilObjectException",
            RaisedClass([&] { Op<WindowFn>(timer.get(), "Window")(nullptr); }));
}

}  // namespace
}  // namespace tamsel_test
