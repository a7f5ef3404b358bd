// The class runtime through a program's classes: method tables in the orders
// the framework classes define, members with signatures and attributes,
// fields, interfaces, introspection, casts and refused definitions.
#include <cstring>

#include "framework/program_test_classes.h"
#include "framework/program_test_fixture.h"

namespace {

using program_test::Object;
using program_test::RaisedBy;
using program_test::Text;
using program_test::TextOf;

// Each test runs with the program test classes available through the fixture.
class ClassRuntimeTest : public program_test::ProgramTest {};

// For each slot index, records which of the known Application and TestApp names RuntimeVtableSlot
// puts there; a slot that none of them claims stays empty.
std::vector<std::string> SlotNames(const RuntimeClass *cls, int32_t count) {
  std::vector<std::string> names(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    for (const char *candidate :
         {"AddTrayItem", "DoEvents", "NewDocument", "OpenDocument", "RemoveTrayItem",
          "SleepCurrentThread", "YieldToNextThread", "_AddMenuHandler", "_AddPollableObject",
          "_DependencyList", "_DoSingleEvent", "_RemovePollableObject", "Event_Open",
          "Constructor"}) {
      if (RuntimeVtableSlot(cls, candidate) == i) names[i] = candidate;
    }
  }
  return names;
}

// The 12 inherited Application slots keep their order, and TestApp's Event_Open and Constructor
// follow at 12 and 13.
TEST_F(ClassRuntimeTest, ApplicationSubclassInheritsTheApplicationOrderFirst) {
  RuntimeClass *app = program_test::TestAppClass();
  EXPECT_STREQ("TestApp", RuntimeClassName(app));
  const std::vector<std::string> expected = {
      "AddTrayItem",        "DoEvents",           "NewDocument",       "OpenDocument",
      "RemoveTrayItem",     "SleepCurrentThread", "YieldToNextThread", "_AddMenuHandler",
      "_AddPollableObject", "_DependencyList",    "_DoSingleEvent",    "_RemovePollableObject",
      "Event_Open",         "Constructor"};
  EXPECT_EQ(expected, SlotNames(app, 14));
  EXPECT_STREQ("%%", RuntimeMemberSignature(app, "Event_Open"));
  EXPECT_STREQ("Public", RuntimeAttributeValue(app, "Constructor", "__Scope"));
  // A second registration gives the registered class back.
  EXPECT_EQ(app, program_test::TestAppClass());
  // Only a lower-case name is given, yet the registered TestApp comes back, so class lookup here
  // does not depend on case and the empty definition is never built.
  RuntimeClassDefinition again{};
  again.name = "testapp";
  EXPECT_EQ(app, RuntimeNewClass(&again));
}

// The 35 Window slots come first in framework order, and the test window's own members follow from
// slot 35 on.
TEST_F(ClassRuntimeTest, WindowSubclassFollowsTheWindowTable) {
  RuntimeClass *window = program_test::TestWindowClass();
  static const char *const kWindowOrder[] = {"AcceptFileDrop",
                                             "AcceptMacDataDrop",
                                             "AcceptPictureDrop",
                                             "AcceptRawDataDrop",
                                             "AcceptTextDrop",
                                             "Close",
                                             "Constructor",
                                             "Control",
                                             "DrawInto",
                                             "FocusNext",
                                             "FocusPrevious",
                                             "Hide",
                                             "Invalidate",
                                             "Invalidate(X,Y,Width,Height)",
                                             "Maximize",
                                             "Minimize",
                                             "Operator_Convert",
                                             "Refresh",
                                             "RefreshRect",
                                             "Restore",
                                             "SetFocus",
                                             "Show",
                                             "ShowModal",
                                             "ShowModalWithin",
                                             "ShowWithin",
                                             "TrueWindow",
                                             "UpdateNow",
                                             "Window",
                                             "_AddControl",
                                             "_AddMenuHandler",
                                             "_ControlByName",
                                             "_ControlByNameIndex",
                                             "_DependencyList",
                                             "_Move",
                                             "__New"};
  // Guards that the name list matches the framework table before slots are compared one by one.
  ASSERT_EQ(35, kWindowSlotTableSize);
  for (int32_t i = 0; i < kWindowSlotTableSize; ++i) {
    SCOPED_TRACE(kWindowOrder[i]);
    EXPECT_EQ(i, RuntimeVtableSlot(window, kWindowOrder[i]));
  }
  for (int i = 0; i < program_test::kTestWindowMemberCount; ++i) {
    SCOPED_TRACE(program_test::kTestWindowMembers[i]);
    EXPECT_EQ(kWindowSlotTableSize + i,
              RuntimeVtableSlot(window, program_test::kTestWindowMembers[i]));
  }
  // "%o<Label>%" gets the default object-result invoker; "%%o<Timer>" matches no default, so that
  // member brings its own.
  EXPECT_STREQ("%o<Label>%", RuntimeMemberSignature(window, "Caption"));
  EXPECT_STREQ("%%o<Timer>", RuntimeMemberSignature(window, "Ticker_Action"));
  EXPECT_STREQ("Public", RuntimeAttributeValue(window, nullptr, "__Scope"));
}

// The 9 slots are checked by position; the Hidden attribute shows that a present attribute with an
// empty value reads as "" while an absent one reads as nullptr.
TEST_F(ClassRuntimeTest, TimerWrapperHasFieldsInterfacesAndAttributes) {
  RuntimeClass *timer = program_test::TestTimerClass();
  const char *const order[] = {"addActionNotificationReceiver",
                               "removeActionNotificationReceiver",
                               "Reset",
                               "_CallAction",
                               "_SetWindow",
                               "Window",
                               "_Index",
                               "_SetIndex",
                               "Constructor"};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(i, RuntimeVtableSlot(timer, order[i])) << order[i];
  EXPECT_STREQ("Private", RuntimeAttributeValue(timer, nullptr, "__Scope"));
  EXPECT_STREQ("", RuntimeAttributeValue(timer, "_SetWindow", "Hidden"));
  EXPECT_EQ(nullptr, RuntimeAttributeValue(timer, "Window", "Hidden"));

  Object t(RuntimeNewObject(timer));
  // One object answers the class test for Timer and the interface tests for the interfaces its
  // class chain serves, and fails for an unrelated class.
  EXPECT_TRUE(RuntimeObjectIsa(t.get(), RuntimeFindClass("Timer")));
  EXPECT_TRUE(RuntimeObjectIsa(t.get(), RuntimeFindClass("_PaneChild")));
  EXPECT_TRUE(RuntimeObjectIsa(t.get(), RuntimeFindClass("actionSource")));
  EXPECT_FALSE(RuntimeObjectIsa(t.get(), RuntimeFindClass("Window")));

  // Generic field accessors: Index ("i4") and ownerWindow ("o<Window>").
  ASSERT_TRUE(RuntimeSetPropertyInt32(t.get(), "index", -2147483647 - 1));
  EXPECT_EQ(INT32_MIN, program_test::TimerFields(t.get())->index);
  Object w(RuntimeNewObject(RuntimeFindClass("Window")));
  ASSERT_TRUE(RuntimeSetPropertyObject(t.get(), "ownerWindow", w.get()));
  // The field holds its own reference next to the test's holder, so the count is 2.
  EXPECT_EQ(2, w->ref_count);
  Object label(RuntimeNewObject(RuntimeFindClass("Label")));
  // The cast check runs before the write, so ownerWindow still holds w afterwards.
  EXPECT_EQ("IllegalCastException: An object of class Label cannot be cast to Window.",
            RaisedBy([&] { RuntimeSetPropertyObject(t.get(), "ownerWindow", label.get()); }));
  // The framework reaches the fields through _PaneChild, the program through the table.
  RuntimeCallVirtual<void>(t.get(), RuntimeVtableSlot(timer, "_SetIndex"), 7);
  EXPECT_EQ(7, RuntimeCallVirtual<int32_t>(t.get(), RuntimeVtableSlot(timer, "_Index")));
  // The class's destructor releases ownerWindow when the timer dies.
  t.reset();
  EXPECT_EQ(1, w->ref_count);
}

TEST_F(ClassRuntimeTest, MenuBarSubclassReplacesTheArgumentlessConstructor) {
  RuntimeClass *bar = program_test::TestMenuBarClass();
  EXPECT_EQ(26, kMenuItemSlotTableSize);
  EXPECT_EQ(kMenuItemSlotConstructor, RuntimeVtableSlot(bar, "Constructor"));
  EXPECT_EQ(kMenuItemSlot_Lookup, RuntimeVtableSlot(bar, "_Lookup(String)"));
  EXPECT_EQ(kMenuItemSlot_InstallClone, RuntimeVtableSlot(bar, "_InstallClone"));
  Object b(RuntimeNewObject(bar));
  const int before = program_test::MenuBarConstructorRuns;
  // The constructor slot runs the program's replacement, counted through MenuBarConstructorRuns.
  RuntimeCallVirtual<void>(b.get(), kMenuItemSlotConstructor);
  EXPECT_EQ(before + 1, program_test::MenuBarConstructorRuns);
  EXPECT_TRUE(RuntimeObjectIsa(b.get(), RuntimeFindClass("MenuItem")));
  // Operations the framework does not offer raise instead of jumping nowhere.
  EXPECT_EQ("RuntimeException: MenuItem.PopUp is not supported by this framework.",
            RaisedBy([&] { RuntimeCallVirtual<void>(b.get(), kMenuItemSlotPopUp); }));
}

// A subclass instance passes a cast to its framework class and to its own class, nil passes, and
// neither cast changes the reference count.
TEST_F(ClassRuntimeTest, CheckCastPassesSubclassesAndNil) {
  Object window(RuntimeNewObject(program_test::TestWindowClass()));
  EXPECT_EQ(window.get(), RuntimeCheckCast(window.get(), RuntimeFindClass("Window")));
  EXPECT_EQ(window.get(), RuntimeCheckCast(window.get(), program_test::TestWindowClass()));
  EXPECT_EQ(nullptr, RuntimeCheckCast(nullptr, RuntimeFindClass("Timer")));
  EXPECT_EQ(1, window->ref_count);
  EXPECT_EQ(
      "IllegalCastException: An object of class TestWindow.TestWindow cannot be cast to Timer.",
      RaisedBy([&] { RuntimeCheckCast(window.get(), RuntimeFindClass("Timer")); }));
  EXPECT_FALSE(RuntimeObjectIsa(nullptr, RuntimeFindClass("Window")));
  // Neither a null class nor an interface such as _PaneChild yields an object.
  EXPECT_EQ(nullptr, RuntimeNewObject(nullptr));
  EXPECT_EQ(nullptr, RuntimeNewObject(RuntimeFindClass("_PaneChild")));
}

TEST_F(ClassRuntimeTest, IntrospectionCallsMembersThroughTheirInvokers) {
  Object window(program_test::TestWindowInstance());
  // The framework's own invoker for "%o<Label>%".
  Object label(RuntimeInvokeMember(window.get(), "Caption", nullptr));
  ASSERT_NE(nullptr, label.get());
  EXPECT_STREQ("Label", RuntimeObjectClassName(label.get()));

  // The program's invoker for "%%o<Timer>" takes the timer from the argument list.
  DornObject seen = nullptr;
  program_test::OnTick = [&](DornObject, DornObject timer) { seen = timer; };
  Object timer(RuntimeInvokeMember(window.get(), "Ticker", nullptr));
  using InsertProc = void (*)(DornObject, int32_t, DornObject);
  auto make_array = reinterpret_cast<DornObject (*)(int32_t, int32_t)>(
      RuntimeResolveHostFunction("RuntimeArrayCreateSingleDimBoundedArray"));
  // The argument list is built through host functions the way a program would build it, with the
  // timer at index 0.
  Object arguments(make_array(kDornArrayTypeObject, -1));
  auto insert = reinterpret_cast<InsertProc (*)(DornObject)>(
      RuntimeResolveHostFunction("PluginObjectArrayInsertProc"))(arguments.get());
  insert(arguments.get(), 0, timer.get());
  EXPECT_EQ(nullptr, RuntimeInvokeMember(window.get(), "Ticker_Action", arguments.get()));
  EXPECT_EQ(timer.get(), seen);
  program_test::OnTick = nullptr;

  // The target and member both exist here, so the exception comes from the program's invoker
  // finding no argument list.
  EXPECT_EQ("NilObjectException",
            RaisedBy([&] { RuntimeInvokeMember(window.get(), "Ticker_Action", nullptr); }));
  // A nil target raises before any member lookup.
  EXPECT_EQ("NilObjectException",
            RaisedBy([&] { RuntimeInvokeMember(nullptr, "Caption", nullptr); }));
  EXPECT_EQ("RuntimeException: TestWindow.TestWindow has no member \"Nothing\".",
            RaisedBy([&] { RuntimeInvokeMember(window.get(), "Nothing", nullptr); }));
}

// Each case uses a Window subclass with 8 bytes of data: "Far" needs 4 bytes at offset 6 but only
// 2 remain; "d" has no generic accessor; Window's chain does not declare "Action"; "Printable" is
// no known interface; _PaneChild needs more than one function.
TEST_F(ClassRuntimeTest, RefusesDefinitionsThatCannotWork) {
  static const RuntimeEventHandlerDefinition kBadEvent[] = {{"Action", nullptr}};
  static const RuntimePropertyDefinition kFarField[] = {{"Far", "i4", 6, nullptr, 0}};
  static const RuntimePropertyDefinition kOddType[] = {{"Ratio", "d", 0, nullptr, 0}};
  static void *const kOne[] = {nullptr};
  static const RuntimeInterfaceDefinition kUnknown[] = {{"Printable", kOne, 1}};
  static const RuntimeInterfaceDefinition kShort[] = {{"_PaneChild", kOne, 1}};
  static const struct {
    const char *name;
    const RuntimeEventHandlerDefinition *handlers;
    const RuntimePropertyDefinition *properties;
    const RuntimeInterfaceDefinition *interfaces;
    const char *expected;
  } kCases[] = {
      {"", nullptr, nullptr, nullptr, "RuntimeException: A class definition needs a class name."},
      {"Label", nullptr, nullptr, nullptr,
       "RuntimeException: The class name Label belongs to the framework."},
      {"Bad.Event", kBadEvent, nullptr, nullptr,
       "RuntimeException: Bad.Event handles the event \"Action\", which its superclass does not "
       "declare."},
      {"Bad.Field", nullptr, kFarField, nullptr,
       "RuntimeException: The field Bad.Field.Far lies outside the class's data."},
      {"Bad.Type", nullptr, kOddType, nullptr,
       "RuntimeException: The field Bad.Type.Ratio has the type \"d\", which has no generic "
       "accessor."},
      {"Bad.Interface", nullptr, nullptr, kUnknown,
       "RuntimeException: Bad.Interface serves the unknown interface \"Printable\"."},
      {"Bad.Short", nullptr, nullptr, kShort,
       "RuntimeException: Bad.Short serves the interface _PaneChild with too few functions."},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    RuntimeClassDefinition def{};
    def.name = c.name;
    def.superclass = RuntimeFindClass("Window");
    def.data_size = 8;
    def.handlers = c.handlers;
    def.handler_count = c.handlers ? 1 : 0;
    def.properties = c.properties;
    def.property_count = c.properties ? 1 : 0;
    def.interfaces = c.interfaces;
    def.interface_count = c.interfaces ? 1 : 0;
    EXPECT_EQ(c.expected, RaisedBy([&] { RuntimeNewClass(&def); }));
    // "Label" is a framework class and stays registered, so only the other names are checked for
    // absence.
    if (strcmp(c.name, "Label") != 0) {
      EXPECT_EQ(nullptr, RuntimeFindClass(c.name));
    }
  }
  // A null definition is refused with the same message as an empty name.
  EXPECT_EQ("RuntimeException: A class definition needs a class name.",
            RaisedBy([] { RuntimeNewClass(nullptr); }));
}

TEST_F(ClassRuntimeTest, EmptySlotsRaiseInsteadOfJumpingNowhere) {
  RuntimeClass *super = RuntimeFindClass("Timer");
  int32_t inherited = -1;
  // The Timer table has 4 slots, so RuntimeNewVtable copies them and leaves the one own slot null.
  void **vtable = RuntimeNewVtable(super, 1, &inherited);
  EXPECT_EQ(kTimerSlotTableSize, inherited);
  RuntimeClassDefinition def{};
  def.name = "Gappy";
  def.superclass = super;
  def.vtable = vtable;
  def.vtable_count = inherited + 1;
  RuntimeClass *cls = RuntimeNewClass(&def);
  Object obj(RuntimeNewObject(cls));
  EXPECT_EQ("RuntimeException: The method table slot 4 of Gappy is empty.",
            RaisedBy([&] { RuntimeCallVirtual<void>(obj.get(), inherited); }));
  // Calling through the table with a nil object raises NilObjectException instead of reading a
  // slot.
  EXPECT_EQ("NilObjectException", RaisedBy([] { RuntimeCallVirtual<void>(nullptr, 0); }));
}

// Framework class properties keep the values they are given, reached through the same generic
// calls as program fields.
TEST_F(ClassRuntimeTest, UserInterfacePropertiesKeepTheirState) {
  Object label(RuntimeNewObject(RuntimeFindClass("Label")));
  ASSERT_TRUE(RuntimeSetPropertyString(label.get(), "Text", Text("GPU load: 25%").get()));
  ASSERT_TRUE(RuntimeSetPropertyDouble(label.get(), "TextSize", 14.0));
  ASSERT_TRUE(RuntimeSetPropertyInt32(label.get(), "TextUnit", 2));
  DornString text = nullptr;
  // The property name is matched without regard to case: "text" finds "Text".
  ASSERT_TRUE(RuntimeGetPropertyString(label.get(), "text", &text));
  EXPECT_EQ("GPU load: 25%", TextOf(text));
  // The getter hands back a locked string, which the caller must unlock.
  RuntimeUnlockString(text);
  double size = 0;
  ASSERT_TRUE(RuntimeGetPropertyDouble(label.get(), "TextSize", &size));
  EXPECT_EQ(14.0, size);
  int32_t unit = 0;
  ASSERT_TRUE(RuntimeGetPropertyInt32(label.get(), "TextUnit", &unit));
  EXPECT_EQ(2, unit);

  Object canvas(RuntimeNewObject(RuntimeFindClass("Canvas")));
  Object picture(RuntimeNewObject(RuntimeFindClass("Picture")));
  ASSERT_TRUE(RuntimeSetPropertyObject(canvas.get(), "Backdrop", picture.get()));
  ASSERT_TRUE(RuntimeSetPropertyObject(canvas.get(), "Backdrop", nullptr));  // nil allowed
  ASSERT_TRUE(RuntimeSetPropertyObject(canvas.get(), "Backdrop", picture.get()));
  // Clearing the backdrop released its reference, so setting it again leaves 2 references rather
  // than 3.
  EXPECT_EQ(2, picture->ref_count);

  Object app(RuntimeNewObject(program_test::TestAppClass()));
  Object bar(RuntimeNewObject(program_test::TestMenuBarClass()));
  ASSERT_TRUE(RuntimeSetPropertyObject(app.get(), "MenuBar", bar.get()));
  DornObject got = nullptr;
  ASSERT_TRUE(RuntimeGetPropertyObject(app.get(), "MenuBar", &got));
  EXPECT_EQ(bar.get(), got);
  // The object getter returns a locked reference, which the caller releases.
  RuntimeUnlockObject(got);
  EXPECT_EQ("IllegalCastException: An object of class Picture cannot be cast to MenuBar.",
            RaisedBy([&] { RuntimeSetPropertyObject(app.get(), "MenuBar", picture.get()); }));
  EXPECT_FALSE(RuntimeSetPropertyString(label.get(), "NoSuchProperty", nullptr));

  // A reader without a place to put the value reads nothing.
  EXPECT_FALSE(RuntimeGetPropertyInt32(label.get(), "TextUnit", nullptr));
  EXPECT_FALSE(RuntimeGetPropertyBoolean(label.get(), "Bold", nullptr));
  EXPECT_FALSE(RuntimeGetPropertyString(label.get(), "Text", nullptr));
  EXPECT_FALSE(RuntimeGetPropertyDouble(label.get(), "TextSize", nullptr));
  EXPECT_FALSE(RuntimeGetPropertyObject(canvas.get(), "Backdrop", nullptr));
}

}  // namespace
