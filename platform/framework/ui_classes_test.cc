// The window, its controls, timers and menus through the test program: controls
// made, added and found by name, labels' sizes and units, property lists,
// timers by mode, the menu tree and its look-ups, the front end's model of the
// window, and the quit item ending the event loop.
#include "framework/ui_classes.h"

#include <map>

#include "framework/frontend_internal.h"
#include "framework/frontend_test_helper.h"
#include "framework/program_test_classes.h"
#include "framework/program_test_fixture.h"

namespace {

using program_test::IntOf;
using program_test::Object;
using program_test::OpenStandardInput;
using program_test::RaisedBy;
using program_test::Text;
using program_test::TextProperty;

class UiClassesTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The variable is set after the base SetUp and overwrites any value already in the environment
    // (the third argument is 1). RuntimeRun then drives the headless front end, which reads
    // commands from standard input and prints to standard output.
    setenv("PLATFORM_FRONTEND", "headless", 1);
  }
  void TearDown() override {
    // Several tests change these shared hooks. Restoring them here means the next test starts with
    // no tick callback and a tick period of 10.
    program_test::OnTick = nullptr;
    program_test::TickPeriod = 10;
    ProgramTest::TearDown();
    // This is checked after the base teardown, so every event-loop timer armed during the test
    // must have been disarmed by then. A timer left armed shows up here as a count above zero.
    EXPECT_EQ(0, dorn_test::EventLoopLiveTimers());
  }

  // The application object with a TestMenuBar, registered as a program does.
  void RegisterApplication() {
    // The application's menu bar field keeps its own reference to the bar. The tests reach the
    // application again after these locals go, through RuntimeApplication.
    Object app(RuntimeNewObject(program_test::TestAppClass()));
    Object bar(program_test::NewTestMenuBar());
    // The bar is set before registration, so windows made later in the test can take the
    // application's bar as their own (see WindowMenuItemAccessorsReachTheMenuBar).
    Application_SetMenuBar(app.get(), bar.get());
    RuntimeRegisterAppObject(app.get());
  }

  // Runs the event loop headless until the program quits; returns what it printed.
  std::string RunLoop(OpenStandardInput &) {
    // What the headless front end prints is captured, so tests can search it for the menu items it
    // listed or for its closing report.
    testing::internal::CaptureStdout();
    // This returns only once the program quits. Each caller makes sure of that with an OnTick hook
    // that calls RuntimeQuit.
    RuntimeRun();
    return testing::internal::GetCapturedStdout();
  }
};

// This returns nullptr for a name the window does not hold (see the "Nothing" check below).
// Callers wrap the result in an Object.
DornObject Control(DornObject window, const char *name) {
  return Window__ControlByName(window, Text(name).get());
}

TEST_F(UiClassesTest, ControlsAreMadeAddedAndFoundByName) {
  Object window(program_test::TestWindowInstance());
  static const struct {
    const char *name;
    const char *class_name;
  } kControls[] = {{"Picture", "Canvas"},
                   {"Caption", "Label"},
                   {"Status", "Label"},
                   {"Ticker", "TestWindow._wrapper_Ticker"}};
  // The loop index i is also the control's index, so kControls must list the controls in the
  // window's own order.
  ASSERT_EQ(4, IntOf(window.get(), "ControlCount"));
  for (int32_t i = 0; i < 4; ++i) {
    const auto &c = kControls[i];
    SCOPED_TRACE(c.name);
    Object by_name(Control(window.get(), c.name));
    ASSERT_NE(nullptr, by_name.get());
    EXPECT_STREQ(c.class_name, RuntimeObjectClassName(by_name.get()));
    // Names are found in any case; accessors and indexes give the same object.
    std::string lower = c.name;
    // Each byte goes through unsigned char before tolower, since a negative char value is
    // undefined behavior for tolower.
    for (char &ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    Object by_lower_name(Control(window.get(), lower.c_str()));
    EXPECT_EQ(by_name.get(), by_lower_name.get());
    Object by_accessor(RuntimeInvokeMember(window.get(), c.name, nullptr));
    EXPECT_EQ(by_name.get(), by_accessor.get());
    // Looking the control up through the virtual slot at index i checks that the table order
    // matches the window's control order.
    Object by_index(RuntimeCallVirtual<DornObject>(window.get(), kWindowSlotControl, i));
    EXPECT_EQ(by_name.get(), by_index.get());
  }
  Object missing(Control(window.get(), "Nothing"));
  EXPECT_EQ(nullptr, missing.get());
  // Index 4 is one past the last of the four controls, and the message names the count.
  EXPECT_EQ("OutOfBoundsException: The window has 4 controls; there is no control 4.",
            RaisedBy([&] { Window_Control(window.get(), 4); }));
  // Each control knows its window: a RectControl by Control.Window, the timer
  // through _PaneChild.
  Object label(Control(window.get(), "Caption"));
  // Control.Window is reached through the method table rather than the ControlImpl field.
  Object owner(RuntimeCallVirtual<DornObject>(label.get(), kControlSlotWindow));
  EXPECT_EQ(window.get(), owner.get());
  Object timer(Control(window.get(), "Ticker"));
  // The timer is not a RectControl, so its owner is read from the timer's own fields.
  EXPECT_EQ(window.get(), program_test::TimerFields(timer.get())->owner_window);
}

TEST_F(UiClassesTest, LabelsKeepTheirTextSizeAsAFloatAndTheirUnitAsAByte) {
  Object window(program_test::TestWindowInstance());
  static const struct {
    const char *label;
    float size;
    int32_t unit;
  } kLabels[] = {{"Caption", 14.0f, 2}, {"Status", 12.0f, 0}};
  for (const auto &c : kLabels) {
    SCOPED_TRACE(c.label);
    Object label(Control(window.get(), c.label));
    double size = 0;
    ASSERT_TRUE(RuntimeGetPropertyDouble(label.get(), "TextSize", &size));
    // An exact compare works because 14 and 12 are exact in float, and widening them to double
    // keeps the value.
    EXPECT_EQ(static_cast<double>(c.size), size);
    EXPECT_EQ(c.unit, IntOf(label.get(), "TextUnit"));
  }
  Object label(Control(window.get(), "Status"));
  // 8.25 is 33/4, exact in float, so the double read back compares equal to 8.25 exactly.
  Label_SetTextSize(label.get(), 8.25f);
  // 255 is the largest value one byte holds, so it is kept as is.
  Label_SetTextUnit(label.get(), 255);
  double size = 0;
  RuntimeGetPropertyDouble(label.get(), "TextSize", &size);
  EXPECT_EQ(8.25, size);
  EXPECT_EQ(255, IntOf(label.get(), "TextUnit"));
  RuntimeSetPropertyInt32(label.get(), "TextUnit", 258);  // one byte: 258 keeps 2
  EXPECT_EQ(2, IntOf(label.get(), "TextUnit"));

  Object canvas(Control(window.get(), "Picture"));
  // The setter checks the object's class before writing. The message names both the actual class
  // and the wanted class.
  EXPECT_EQ("IllegalCastException: An object of class Canvas cannot be cast to Label.",
            RaisedBy([&] { Label_SetTextSize(canvas.get(), 10.0f); }));
  // A nil object raises NilObjectException, here with no message after the class name.
  EXPECT_EQ("NilObjectException", RaisedBy([] { Label_SetText(nullptr, nullptr); }));
}

TEST_F(UiClassesTest, PropertyListsApplyToTheWindowAndItsLabels) {
  Object window(program_test::TestWindowInstance());
  Object caption(Control(window.get(), "Caption"));
  Object status(Control(window.get(), "Status"));
  EXPECT_EQ(program_test::kTestWindowTitle, TextProperty(window.get(), "Title"));
  EXPECT_EQ("Hello from the test program.", TextProperty(caption.get(), "Text"));
  EXPECT_EQ("Caption", TextProperty(caption.get(), "Name"));
  EXPECT_EQ("Ticks: 0", TextProperty(status.get(), "Text"));
  static const struct {
    const char *what;
    DornObject object;
    const char *property;
    int32_t expected;
  } kCases[] = {
      {"window", window.get(), "Width", 360},
      {"window", window.get(), "Height", 150},
      {"window", window.get(), "MinWidth", 240},
      {"window", window.get(), "MinHeight", 120},
      {"window", window.get(), "MaxWidth", 800},
      {"window", window.get(), "MaxHeight", 600},
      {"window", window.get(), "Resizeable", 1},
      {"window", window.get(), "MaximizeButton", 0},
      {"window", window.get(), "Visible", 1},
      {"Caption", caption.get(), "Index", INT32_MIN},
      {"Caption", caption.get(), "Left", 124},
      {"Caption", caption.get(), "Top", 12},
      {"Caption", caption.get(), "Width", 220},
      {"Caption", caption.get(), "Height", 48},
      {"Caption", caption.get(), "LockLeft", 1},
      {"Caption", caption.get(), "LockRight", 0},
      {"Caption", caption.get(), "MultiLine", 1},  // the list spells it "Multiline"
      {"Caption", caption.get(), "Bold", 1},
      {"Caption", caption.get(), "TextColor", 0x333333},
      {"Status", status.get(), "Top", 84},
      {"Status", status.get(), "Bold", 0},
      {"Status", status.get(), "TextColor", 0x191919},
  };
  for (const auto &c : kCases) {
    // The table loop has no SCOPED_TRACE, so the streamed text names the object and property of a
    // failing case.
    EXPECT_EQ(c.expected, IntOf(c.object, c.property)) << c.what << "." << c.property;
  }
}

// Counts the Action events of timers made in a test.
std::map<DornObject, int> g_fired;
// The first argument is the delegate's target (the window) and goes unused. The timer that raised
// the Action is what keys the count.
void CountAction(DornObject, DornObject timer) { ++g_fired[timer]; }

TEST_F(UiClassesTest, TimersFireByTheirMode) {
  // Each window tick lasts 700 ms. Over the three ticks the loop runs, a period-1 timer would come
  // due many times; only a single-mode timer stops after its first firing.
  program_test::TickPeriod = 700;
  Object window(program_test::TestWindowInstance());
  // Timers of the other modes beside the window's, each counting its Action.
  static const struct {
    const char *what;
    int32_t mode;
    bool enabled;
    int fires;
  } kTimers[] = {{"mode 0", 0, true, 0}, {"mode 1", 1, true, 1}, {"disabled", 2, false, 0}};
  std::vector<Object> timers;
  g_fired.clear();
  for (const auto &c : kTimers) {
    // The vector keeps one reference to each timer for the whole run, so the counts can be read
    // back afterwards.
    timers.emplace_back(RuntimeNewObject(RuntimeFindClass("Timer")));
    DornObject timer = timers.back().get();
    RuntimeSetPropertyInt32(timer, "Period", 1);
    RuntimeSetPropertyInt32(timer, "Mode", c.mode);
    RuntimeSetPropertyBoolean(timer, "Enabled", c.enabled);
    Object delegate(RuntimeCreateDelegate("( Timer )", window.get(),
                                          reinterpret_cast<void *>(&CountAction),
                                          kDornDelegateWeakTarget));
    // RuntimeEventThunkSender passes the timer as CountAction's second argument, so each count
    // lands under its own timer.
    RuntimeAddEventHandler(timer, kTimerEventAction, delegate.get(), &RuntimeEventThunkSender);
  }
  int ticks = 0;
  // This hook runs on each tick of the window's own timer. Quitting on the third tick bounds the
  // loop to about 3 × 700 ms.
  program_test::OnTick = [&](DornObject, DornObject) {
    if (++ticks == 3) RuntimeQuit();
  };
  {
    OpenStandardInput input;
    RunLoop(input);
  }
  EXPECT_EQ(3, ticks) << "mode 2, period 700: fires again and again";
  // The window's tick handler keeps its Ticks property and the Status text in step; both show 3
  // after three ticks.
  EXPECT_EQ(3, IntOf(window.get(), "Ticks"));
  Object status(Control(window.get(), "Status"));
  EXPECT_EQ("Ticks: 3", TextProperty(status.get(), "Text"));
  for (size_t i = 0; i < timers.size(); ++i) {
    SCOPED_TRACE(kTimers[i].what);
    EXPECT_EQ(kTimers[i].fires, g_fired[timers[i].get()]);
  }
  // After its one firing, the single-mode timer reads kTimerModeOff (0).
  EXPECT_EQ(0, IntOf(timers[1].get(), "Mode")) << "a single timer turns itself off";
}

TEST_F(UiClassesTest, MenuTreeIsBuiltAndLookedUpAtAnyDepth) {
  Object bar(program_test::NewTestMenuBar());
  ASSERT_EQ(2, MenuItem_Count(bar.get()));
  Object file(MenuItem_Item(bar.get(), 0));
  Object edit(MenuItem_Item(bar.get(), 1));
  EXPECT_EQ("&File", TextProperty(file.get(), "Text"));
  EXPECT_EQ("&Edit", TextProperty(edit.get(), "Text"));
  // "editmenu" finds the entry named EditMenu, so Child matches names regardless of case.
  Object edit_by_name(MenuItem_Child(bar.get(), Text("editmenu").get()));
  EXPECT_EQ(edit.get(), edit_by_name.get());
  Object not_direct(MenuItem_Child(bar.get(), Text("EditCopy").get()));
  EXPECT_EQ(nullptr, not_direct.get()) << "Child looks at the menu's own entries only";

  const std::vector<std::string> edit_names = {"EditUndo", "UntitledSeparator", "EditCopy"};
  ASSERT_EQ(3, MenuItem_Count(edit.get()));
  for (int32_t i = 0; i < 3; ++i) {
    // The Edit menu's order is undo, separator, copy, which fixes the names expected at each
    // index.
    Object item(RuntimeCallVirtual<DornObject>(edit.get(), kMenuItemSlotItem, i));
    EXPECT_EQ(edit_names[i], TextProperty(item.get(), "Name"));
  }
  // The bar has two entries, so index 2 is one past the end.
  EXPECT_EQ("OutOfBoundsException: The menu has 2 items; there is no item 2.",
            RaisedBy([&] { MenuItem_Item(bar.get(), 2); }));

  static const struct {
    const char *name;
    const char *class_name;  // nullptr: not found
    const char *text;
    const char *shortcut;
  } kLookups[] = {
      {"FileQuit", "QuitMenuItem", "&Quit", "Cmd+Q"},
      {"fileQUIT", "QuitMenuItem", "&Quit", "Cmd+Q"},
      {"EditCopy", "MenuItem", "&Copy", "Cmd+C"},
      {"UntitledSeparator", "MenuItem", "-", ""},
      {"EditMenu", "MenuItem", "&Edit", ""},
      {"Nothing", nullptr, "", ""},
  };
  // _Lookup searches the whole tree, case-insensitively. "fileQUIT" reaches the same item as
  // "FileQuit", and the top-level EditMenu is found as well. The separator has the text "-" and no
  // shortcut.
  for (const auto &c : kLookups) {
    SCOPED_TRACE(c.name);
    Object item(
        RuntimeCallVirtual<DornObject>(bar.get(), kMenuItemSlot_Lookup, Text(c.name).get()));
    if (c.class_name == nullptr) {
      EXPECT_EQ(nullptr, item.get());
      continue;
    }
    ASSERT_NE(nullptr, item.get());
    EXPECT_STREQ(c.class_name, RuntimeObjectClassName(item.get()));
    EXPECT_EQ(c.text, TextProperty(item.get(), "Text"));
    EXPECT_EQ(c.shortcut, TextProperty(item.get(), "KeyboardShortcut"));
    int auto_enable = 0;
    RuntimeGetPropertyBoolean(item.get(), "AutoEnable", &auto_enable);
    // Every item the test bar holds, the separator and the top-level menus included, has
    // AutoEnable on.
    EXPECT_TRUE(auto_enable);
  }
}

TEST_F(UiClassesTest, MenuTreeStaysATree) {
  Object bar(program_test::NewTestMenuBar());
  Object file(MenuItem_Child(bar.get(), Text("FileMenu").get()));
  Object edit(MenuItem_Child(bar.get(), Text("EditMenu").get()));
  Object quit(MenuItem__Lookup(bar.get(), Text("FileQuit").get()));
  // Quit is still under File, so appending it anywhere else is refused until it has been removed.
  EXPECT_EQ(
      "InvalidArgumentException: The menu item \"FileQuit\" is already in a menu; remove it "
      "first.",
      RaisedBy([&] { MenuItem_Append(edit.get(), quit.get()); }));
  // File already sits in the bar. The "already in a menu" check comes before any check against
  // appending an item to itself.
  EXPECT_EQ(
      "InvalidArgumentException: The menu item \"FileMenu\" is already in a menu; remove it "
      "first.",
      RaisedBy([&] { MenuItem_Append(file.get(), file.get()); }));
  // The bar has no parent, but quit lies below it, so appending the bar under quit would make a
  // cycle. The message shows the bar's empty name.
  EXPECT_EQ("InvalidArgumentException: The menu item \"\" cannot be appended below itself.",
            RaisedBy([&] { MenuItem_Append(quit.get(), bar.get()); }));
  EXPECT_EQ("NilObjectException", RaisedBy([&] { MenuItem_Append(edit.get(), nullptr); }));

  // Removed items leave their menu and may go into another.
  MenuItem_RemoveItem(file.get(), quit.get());
  EXPECT_EQ(0, MenuItem_Count(file.get()));
  // Only the test's Object still holds quit.
  EXPECT_EQ(1, quit->ref_count) << "the menu let go of its reference";
  MenuItem_Append(edit.get(), quit.get());
  // "edituNDO" removes EditUndo regardless of case. An unknown name removes nothing and raises
  // nothing.
  MenuItem_RemoveName(edit.get(), Text("edituNDO").get());
  MenuItem_RemoveName(edit.get(), Text("Nothing").get());
  // Edit was [Undo, Separator, Copy] plus the appended Quit. Removing Undo by name leaves
  // [Separator, Copy, Quit]; removing index 0 leaves [Copy, Quit]. That gives the count of 2 and
  // puts Quit at index 1.
  MenuItem_RemoveIndex(edit.get(), 0);
  ASSERT_EQ(2, MenuItem_Count(edit.get()));
  Object last(MenuItem_Item(edit.get(), 1));
  EXPECT_EQ(quit.get(), last.get());
  // A negative index is out of bounds too, and the message names it as given.
  EXPECT_EQ("OutOfBoundsException: The menu has 2 items; there is no item -1.",
            RaisedBy([&] { MenuItem_RemoveIndex(edit.get(), -1); }));
  // A menu that dies lets its items go: they may be appended again.
  MenuItem_RemoveItem(bar.get(), edit.get());
  // Edit is now out of the bar, so dropping the test's reference lets it die. That frees quit to
  // join File again.
  edit.reset();
  MenuItem_Append(file.get(), quit.get());
  EXPECT_EQ(1, MenuItem_Count(file.get()));
}

TEST_F(UiClassesTest, WindowMenuItemAccessorsReachTheMenuBar) {
  {
    Object window(program_test::TestWindowInstance());
    // With no application registered the window has no menu bar, so the item accessor raises
    // NilObjectException.
    EXPECT_EQ("NilObjectException",
              RaisedBy([&] { RuntimeInvokeMember(window.get(), "FileQuit", nullptr); }))
        << "no application, so Layout set no menu bar";
    // Closing ends this window for good, so the window made after registration is a new one that
    // picks up the application's bar.
    Window_Close(window.get());
  }
  RegisterApplication();
  Object window(program_test::TestWindowInstance());
  Object app(RuntimeApplication());
  Object app_bar(Application_MenuBar(app.get()));
  Object window_bar(Window_MenuBar(window.get()));
  EXPECT_EQ(app_bar.get(), window_bar.get()) << "Layout gave the window the application's bar";
  // A menu-item accessor on the window finds its item through the menu bar at any depth. Here
  // FileQuit lies one level down.
  Object quit(RuntimeInvokeMember(window.get(), "FileQuit", nullptr));
  Object found(MenuItem__Lookup(app_bar.get(), Text("FileQuit").get()));
  EXPECT_EQ(found.get(), quit.get());
  Object copy(RuntimeInvokeMember(window.get(), "EditCopy", nullptr));
  EXPECT_STREQ("MenuItem", RuntimeObjectClassName(copy.get()));
  // SetMenuBar checks the class of what it is given, just as the label setters do.
  EXPECT_EQ("IllegalCastException: An object of class Canvas cannot be cast to MenuBar.",
            RaisedBy([&] {
              Object canvas(Control(window.get(), "Picture"));
              Window_SetMenuBar(window.get(), canvas.get());
            }));
}

// This flattens the menu tree depth-first, adding two spaces of indent per level and appending the
// shortcut after a space when there is one. For example, Quit under File becomes "  &Quit Cmd+Q".
std::vector<std::string> MenuTexts(const std::vector<dorn::ui::MenuView> &menus) {
  std::vector<std::string> texts;
  for (const auto &menu : menus) {
    texts.push_back(menu.text + (menu.shortcut.empty() ? "" : " " + menu.shortcut));
    for (const std::string &child : MenuTexts(menu.children)) texts.push_back("  " + child);
  }
  return texts;
}

void RaiseNoRuntimeException() {
  // A Dictionary is raised although it is not an exception class. The tests expect RaisedBy to
  // report just "Dictionary".
  Object not_an_exception(RuntimeNewInstanceByName("Dictionary"));
  RuntimeRaiseException(not_an_exception.get());
}

// A subclass whose handler of `event` raises what the trap passes on.
RuntimeClass *SubclassRaisingIn(const char *name, const char *superclass, const char *event) {
  const RuntimeEventHandlerDefinition handlers[] = {
      {event, reinterpret_cast<void *>(+[](DornObject) { RaiseNoRuntimeException(); })}};
  RuntimeClassDefinition def{};
  def.name = name;
  def.superclass = RuntimeFindClass(superclass);
  def.handlers = handlers;
  def.handler_count = 1;
  return RuntimeNewClass(&def);
}

// A handler's exception that the trap passes on leaves every reference the
// framework took while it ran its handlers in turn.
TEST_F(UiClassesTest, ExceptionPassingOnFromHandlersInTurnLeavesNoReference) {
  Object window(RuntimeNewObject(RuntimeFindClass("Window")));
  Object label(RuntimeNewObject(SubclassRaisingIn("FailingLabel", "Label", "Open")));
  Window__AddControl(window.get(), Text("Failing").get(), label.get());
  // Construction runs the controls' Open handlers, and the FailingLabel handler raises in the
  // middle of that.
  EXPECT_EQ("Dictionary", RaisedBy([&] { Window_Constructor(window.get()); }));
  // The two remaining references are the window's control entry and the test's Object.
  EXPECT_EQ(2, label->ref_count) << "the window's and the test's";

  // This is the single method of the actionNotificationReceiver interface, and it raises like the
  // handlers above.
  void *const perform[] = {
      reinterpret_cast<void *>(+[](DornObject, DornObject) { RaiseNoRuntimeException(); })};
  const RuntimeInterfaceDefinition receiver_interface[] = {
      {"actionNotificationReceiver", perform, 1}};
  RuntimeClassDefinition receiver_def{};
  receiver_def.name = "FailingReceiver";
  receiver_def.interfaces = receiver_interface;
  receiver_def.interface_count = 1;
  Object timer(RuntimeNewObject(RuntimeFindClass("Timer")));
  Object receiver(RuntimeNewObject(RuntimeNewClass(&receiver_def)));
  Timer_addActionNotificationReceiver(timer.get(), receiver.get());
  EXPECT_EQ("Dictionary", RaisedBy([&] { Timer__CallAction(timer.get()); }));
  // These are the timer's receivers entry and the test's Object.
  EXPECT_EQ(2, receiver->ref_count) << "the timer's and the test's";

  // A window closes for good even when its Close handler raises so.
  Object closing(RuntimeNewObject(SubclassRaisingIn("FailingWindow", "Window", "Close")));
  Object caption(RuntimeNewObject(RuntimeFindClass("Label")));
  Window_Constructor(closing.get());
  Window__AddControl(closing.get(), Text("Caption").get(), caption.get());
  EXPECT_EQ("Dictionary", RaisedBy([&] { Window_Close(closing.get()); }));
  // Even though the Close handler raised, the window left the framework's list, and its implicit
  // instance is cleared.
  EXPECT_EQ(nullptr, RuntimeGetImplicitWindow("FailingWindow"));
  EXPECT_EQ(1, closing->ref_count);
  // Closing let go of the window's control, so only the test still holds the caption.
  EXPECT_EQ(1, caption->ref_count);
}

TEST_F(UiClassesTest, FrontEndModelShowsTheObjects) {
  RegisterApplication();
  Object window(program_test::TestWindowInstance());
  std::vector<dorn::ui::WindowView> views = dorn::WindowViews();
  ASSERT_EQ(1u, views.size());
  const dorn::ui::WindowView &view = views[0];
  EXPECT_EQ(program_test::kTestWindowTitle, view.title);
  EXPECT_EQ(360, view.frame.width);
  EXPECT_EQ(150, view.frame.height);
  EXPECT_EQ(240, view.min_width);
  EXPECT_EQ(600, view.max_height);
  EXPECT_TRUE(view.visible);
  EXPECT_FALSE(view.maximize_button);
  ASSERT_EQ(2u, view.labels.size());
  EXPECT_EQ("Caption", view.labels[0].name);
  EXPECT_EQ("Hello from the test program.", view.labels[0].text);
  EXPECT_EQ(14.0f, view.labels[0].text_size);
  EXPECT_EQ(2, view.labels[0].text_unit);
  EXPECT_EQ(0x333333u, view.labels[0].text_color);
  EXPECT_TRUE(view.labels[0].bold);
  EXPECT_TRUE(view.labels[0].multiline);
  EXPECT_EQ(124, view.labels[0].frame.left);
  EXPECT_EQ("Status", view.labels[1].name);
  EXPECT_FALSE(view.labels[1].bold);
  ASSERT_EQ(1u, view.canvases.size());
  EXPECT_EQ("Picture", view.canvases[0].name);
  const std::string &path = view.canvases[0].picture_path;
  // Only the part from the last '/' on is compared, since the directory in front of it depends on
  // where the file lives.
  EXPECT_EQ("/frontend_demo.png", path.substr(path.rfind('/'))) << path;
  // The window uses the application's bar here, which holds File with Quit and Edit with Undo, a
  // separator and Copy.
  const std::vector<std::string> menus = {"&File",         "  &Quit Cmd+Q", "&Edit",
                                          "  &Undo Cmd+Z", "  -",           "  &Copy Cmd+C"};
  EXPECT_EQ(menus, MenuTexts(view.menu_bar));

  // Changes to the objects reach the model, and the front end hears of them.
  dorn::ui::internal::TakeModelChanged();
  Object status(Control(window.get(), "Status"));
  Label_SetText(status.get(), Text("Ticks: 9").get());
  EXPECT_TRUE(dorn::ui::internal::TakeModelChanged());
  Object canvas(Control(window.get(), "Picture"));
  // Clearing the backdrop counts as a change, and the model's picture path becomes empty (checked
  // below).
  Canvas_SetBackdrop(canvas.get(), nullptr);
  EXPECT_TRUE(dorn::ui::internal::TakeModelChanged());
  // A value set again unchanged gives the front end nothing to show.
  Label_SetText(status.get(), Text("Ticks: 9").get());
  Canvas_SetBackdrop(canvas.get(), nullptr);
  RuntimeSetPropertyBoolean(status.get(), "Bold", 0);
  // Writing the same text, the same nil backdrop and an unchanged Bold again leaves nothing
  // pending.
  EXPECT_FALSE(dorn::ui::internal::TakeModelChanged());
  views = dorn::WindowViews();
  EXPECT_EQ("Ticks: 9", views[0].labels[1].text);
  EXPECT_EQ("", views[0].canvases[0].picture_path);

  // Without a menu bar of its own the window shows the application's; with
  // MenuBarVisible off, none.
  Object other(RuntimeNewObject(RuntimeFindClass("MenuBar")));
  Object solo(RuntimeNewObject(RuntimeFindClass("MenuItem")));
  RuntimeSetPropertyString(solo.get(), "Text", Text("Solo").get());
  MenuItem_Append(other.get(), solo.get());
  // The window's own bar takes the place of the application's in the model.
  Window_SetMenuBar(window.get(), other.get());
  EXPECT_EQ(std::vector<std::string>{"Solo"}, MenuTexts(dorn::WindowViews()[0].menu_bar));
  // With no bar of its own, the window falls back to the application's bar.
  Window_SetMenuBar(window.get(), nullptr);
  EXPECT_EQ(menus, MenuTexts(dorn::WindowViews()[0].menu_bar));
  RuntimeSetPropertyBoolean(window.get(), "MenuBarVisible", 0);
  EXPECT_TRUE(dorn::WindowViews()[0].menu_bar.empty());

  // Hide and Show go through the method table.
  RuntimeCallVirtual<void>(window.get(), kWindowSlotHide);
  EXPECT_FALSE(dorn::WindowViews()[0].visible);
  RuntimeCallVirtual<void>(window.get(), kWindowSlotShow);
  EXPECT_TRUE(dorn::WindowViews()[0].visible);
  // Show constructs a window that is not yet; a closed window stays closed.
  Object plain(RuntimeNewObject(RuntimeFindClass("Window")));
  // Show first constructs this never-constructed window. Windows are listed in creation order, so
  // it comes second.
  Window_Show(plain.get());
  ASSERT_EQ(2u, dorn::WindowViews().size());
  EXPECT_TRUE(dorn::WindowViews()[1].visible);
  Window_Close(window.get());
  // This window is closed for good, so Show does not bring it back; only plain remains in the
  // model.
  Window_Show(window.get());
  EXPECT_EQ(1u, dorn::WindowViews().size());
  EXPECT_EQ(nullptr, RuntimeGetImplicitWindow("TestWindow.TestWindow"));
}

TEST_F(UiClassesTest, QuitItemEndsTheLoop) {
  // The quit item is reached three ways: by its Cmd+Q shortcut, by the line "ctrl+q", and by
  // naming it in a menu command.
  static const char *const kLines[] = {"Cmd+Q\n", "ctrl+q\n", "menu FileQuit\n"};
  for (const char *line : kLines) {
    SCOPED_TRACE(line);
    RegisterApplication();
    Object window(program_test::TestWindowInstance());
    // The timer stops a loop that the quit item failed to end.
    int ticks = 0;
    program_test::OnTick = [&](DornObject, DornObject) {
      // This is only a fallback stop. At the default 10 ms tick period, 500 ticks is far past when
      // the quit item should have ended the loop.
      if (++ticks == 500) RuntimeQuit();
    };
    std::string out;
    {
      OpenStandardInput input;
      input.Write(line);
      out = RunLoop(input);
    }
    EXPECT_LT(ticks, 500) << "the loop ran until the timer stopped it";
    // The headless front end lists the menu items it shows, quit among them.
    EXPECT_NE(std::string::npos, out.find("    item FileQuit \"&Quit\" Cmd+Q\n")) << out;
    // A quit through the quit item leaves an exit code of 0.
    EXPECT_EQ(0, RuntimeExit());
    // The hook captures this iteration's ticks by reference, so it must not outlive the iteration.
    program_test::OnTick = nullptr;
  }
}

int g_quit_actions = 0;
void CountQuitAction(DornObject, DornObject) { ++g_quit_actions; }

TEST_F(UiClassesTest, QuitItemWithAHandlerOfItsOwnLeavesQuittingToIt) {
  RegisterApplication();
  Object window(program_test::TestWindowInstance());
  Object quit(RuntimeInvokeMember(window.get(), "FileQuit", nullptr));
  Object delegate(RuntimeCreateDelegate("( MenuItem )", window.get(),
                                        reinterpret_cast<void *>(&CountQuitAction),
                                        kDornDelegateWeakTarget));
  RuntimeAddEventHandler(quit.get(), kMenuItemEventAction, delegate.get(),
                         &RuntimeEventThunkSender);
  g_quit_actions = 0;
  int ticks = 0;
  program_test::OnTick = [&](DornObject, DornObject) {
    if (++ticks == 20) RuntimeQuit();
  };
  {
    OpenStandardInput input;
    // Two presses are sent. If the first one had quit, the second would go uncounted, so a count
    // of 2 shows the loop kept running.
    input.Write("Cmd+Q\nCmd+Q\n");
    RunLoop(input);
  }
  EXPECT_EQ(2, g_quit_actions);
  EXPECT_EQ(20, ticks) << "the timer, not the quit item, ended the loop";
}

TEST_F(UiClassesTest, ClosingTheLastVisibleWindowQuits) {
  RegisterApplication();
  Object window(program_test::TestWindowInstance());
  // Only the test's reference is dropped; the framework's window list still holds the window.
  window.reset();
  int ticks = 0;
  program_test::OnTick = [&](DornObject, DornObject) {
    if (++ticks == 500) RuntimeQuit();
  };
  std::string out;
  {
    OpenStandardInput input;
    // Closing the only visible window leaves no window to reach the menus from, so the program
    // quits.
    input.Write("close\n");
    out = RunLoop(input);
  }
  EXPECT_LT(ticks, 500);
  EXPECT_EQ(nullptr, RuntimeGetImplicitWindow("TestWindow.TestWindow"));
  // "no window\n" is ten characters, exactly what the last ten characters of the output must be.
  EXPECT_EQ("no window\n", out.substr(out.size() - 10)) << out;
}

}  // namespace
