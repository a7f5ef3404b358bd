// Tests of the menu bar: the tree it builds, its one shared instance, and a
// building that fails half-way.
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/tamsel.h"
#include "framework/framework_test_helper.h"

namespace tamsel_test {
namespace {

using program_test::TextProperty;

bool BooleanProperty(DornObject obj, const char *name) {
  // The value starts at -1, so a getter that writes nothing reads as true; the expectation reports
  // that failure instead.
  int value = -1;
  EXPECT_TRUE(RuntimeGetPropertyBoolean(obj, name, &value)) << name;
  return value != 0;
}

// One entry of a menu as the bar holds it.
struct ExpectedItem {
  const char *name;
  const char *class_name;
  const char *text;
  size_t bytes;  // the caption's length in UTF-8
  const char *shortcut;
};

// The count is asserted first so the loop never asks for an index the menu lacks; that fatal
// failure returns from this helper only.
void ExpectItems(DornObject menu, const ExpectedItem *expected, int32_t count) {
  ASSERT_EQ(count, MenuItem_Count(menu)) << TextProperty(menu, "Name");
  for (int32_t i = 0; i < count; ++i) {
    const ExpectedItem &e = expected[i];
    SCOPED_TRACE(std::string("item ") + std::to_string(i) + " " + e.name);
    Object item(MenuItem_Item(menu, i));
    EXPECT_EQ(e.name, TextProperty(item.get(), "Name"));
    EXPECT_STREQ(e.class_name, RuntimeObjectClassName(item.get()));
    // Only the quit item must be a QuitMenuItem; every other item must not be one.
    EXPECT_EQ(std::string(e.class_name) == "QuitMenuItem",
              RuntimeObjectIsaName(item.get(), "QuitMenuItem") != 0);
    const std::string text = TextProperty(item.get(), "Text");
    EXPECT_EQ(e.text, text);
    // Bytes are checked as well as text: "&Rückgängig" has 11 characters but 13 bytes, since ü and
    // ä take two each in UTF-8.
    EXPECT_EQ(e.bytes, text.size());
    EXPECT_EQ(e.shortcut, TextProperty(item.get(), "KeyboardShortcut"));
    EXPECT_TRUE(BooleanProperty(item.get(), "AutoEnable"));
    EXPECT_TRUE(BooleanProperty(item.get(), "Visible"));
  }
}

using MenuBarTest = TamselTest;

TEST_F(MenuBarTest, BuildsTheGermanFileAndEditMenus) {
  static const ExpectedItem kMenus[] = {
      {"FileMenu", "MenuItem", "&Ablage", 7, ""},
      {"EditMenu", "MenuItem", "&Bearbeiten", 11, ""},
  };
  static const ExpectedItem kFileItems[] = {
      {"FileQuit", "QuitMenuItem", "Beenden", 7, "Cmd+Q"},
  };
  // Separators keep the shortcut their constructor gave them.
  static const ExpectedItem kEditItems[] = {
      {"EditUndo", "MenuItem", "&Rückgängig", 13, "Cmd+Z"},
      {"UntitledMenu1", "MenuItem", "-", 1, ""},
      {"EditCut", "MenuItem", "&Ausschneiden", 13, "Cmd+X"},
      {"EditCopy", "MenuItem", "&Kopieren", 9, "Cmd+C"},
      {"EditPaste", "MenuItem", "&Einfügen", 10, "Cmd+V"},
      {"EditClear", "MenuItem", "&Löschen", 9, ""},
      {"UntitledMenu0", "MenuItem", "-", 1, ""},
      {"EditSelectAll", "MenuItem", "&Alles auswählen", 17, "Cmd+A"},
  };
  Object bar(MenuBar1Instance());
  ASSERT_NE(nullptr, bar.get());
  EXPECT_STREQ("MenuBar1.MenuBar1", RuntimeObjectClassName(bar.get()));
  EXPECT_TRUE(RuntimeObjectIsaName(bar.get(), "MenuBar"));
  // The bar holds just the two menus, File as item 0 and Edit as item 1, in the order they were
  // appended.
  ExpectItems(bar.get(), kMenus, 2);
  Object file(MenuItem_Item(bar.get(), 0));
  Object edit(MenuItem_Item(bar.get(), 1));
  ExpectItems(file.get(), kFileItems, 1);
  ExpectItems(edit.get(), kEditItems, 8);
}

TEST_F(MenuBarTest, ClassDeclaresItsOwnMembersAfterMenuBars) {
  RuntimeClass *cls = MenuBar1Class();
  EXPECT_EQ(cls, RuntimeFindClass("MenuBar1.MenuBar1"));
  // Registration returns at once when the class exists, so the same class is still found by name.
  RegisterMenuBar1Class();  // a second registration changes nothing
  EXPECT_EQ(cls, MenuBar1Class());
  EXPECT_STREQ("Public", RuntimeAttributeValue(cls, nullptr, "__Scope"));
  // The two own operations take the first slots after the inherited table, while Constructor
  // reuses the inherited constructor slot.
  EXPECT_EQ(kMenuItemSlotTableSize, RuntimeVtableSlot(cls, "Untitled0"));
  EXPECT_EQ(kMenuItemSlotTableSize + 1, RuntimeVtableSlot(cls, "Untitled1"));
  EXPECT_EQ(kMenuItemSlotConstructor, RuntimeVtableSlot(cls, "Constructor"));
  for (const char *member : {"Untitled0", "Untitled1", "Constructor"}) {
    SCOPED_TRACE(member);
    EXPECT_STREQ("%%", RuntimeMemberSignature(cls, member));
    EXPECT_STREQ("Public", RuntimeAttributeValue(cls, member, "__Scope"));
  }
}

TEST_F(MenuBarTest, OneInstanceBuiltOnceUntilReleased) {
  const int32_t before = dorn_test::HostLiveObjects();
  Object first(MenuBar1Instance());
  const int32_t with_bar = dorn_test::HostLiveObjects();
  Object second(MenuBar1Instance());
  EXPECT_EQ(first.get(), second.get());
  // The second call only adds a reference to the kept bar, so no host object is made.
  EXPECT_EQ(with_bar, dorn_test::HostLiveObjects()) << "the second call made nothing";
  // A rerun of the constructor would have appended the two menus again.
  EXPECT_EQ(2, MenuItem_Count(first.get())) << "the constructor ran once";

  // Released by the program, the bar lives on while others hold it.
  ReleaseMenuBar1Instance();
  // With the slot emptied, this call builds a new bar while `first` and `second` keep the old one
  // alive.
  Object third(MenuBar1Instance());
  EXPECT_NE(first.get(), third.get());
  EXPECT_EQ(2, MenuItem_Count(third.get()));
  first.reset();
  second.reset();
  third.reset();
  // This drops the slot's reference to the second bar, after the test's own references are gone.
  ReleaseMenuBar1Instance();
  EXPECT_EQ(before, dorn_test::HostLiveObjects()) << "both bars and all their items are gone";
  ReleaseMenuBar1Instance();  // releasing an empty slot is harmless
}

// While it lives, the bar's Child operation records the names asked for and,
// when told to, finds no "EditMenu", as a framework whose menu lookup fails would.
class ChildProbe {
 public:
  explicit ChildProbe(bool edit_menu_missing) {
    // A throwaway bar gives access to the table, and the replacement stays there after `probe` is
    // released.
    Object probe(RuntimeNewObject(MenuBar1Class()));
    table_ = const_cast<void **>(probe->vtable);
    saved_ = table_[kMenuItemSlotChild];
    table_[kMenuItemSlotChild] = reinterpret_cast<void *>(&Child);
    edit_menu_missing_ = edit_menu_missing;
    // The recorded names are static and cleared here, so each probe starts with an empty list.
    asked_.clear();
  }
  // Only the slot is restored; the recorded names and the flag stay until the next probe.
  ~ChildProbe() { table_[kMenuItemSlotChild] = saved_; }
  ChildProbe(const ChildProbe &) = delete;
  ChildProbe &operator=(const ChildProbe &) = delete;
  static const std::vector<std::string> &asked() { return asked_; }

 private:
  static DornObject Child(DornObject menu, DornString name) {
    // Each name is recorded before the missing-menu check, so the failing look-up is recorded too.
    asked_.push_back(TextOf(name));
    if (edit_menu_missing_ && TextOf(name) == "EditMenu") return nullptr;
    return MenuItem_Child(menu, name);
  }
  // These are static because Child is a plain function in the table and has no object to keep
  // state in.
  static inline bool edit_menu_missing_ = false;
  static inline std::vector<std::string> asked_;
  void **table_ = nullptr;
  void *saved_ = nullptr;
};

TEST_F(MenuBarTest, EachItemIsAppendedToTheMenuTheBarGivesAfresh) {
  ChildProbe probe(/*edit_menu_missing=*/false);
  Object bar(MenuBar1Instance());
  std::vector<std::string> expected = {"FileMenu"};
  // FileQuit asks for FileMenu once, and each of the eight Edit items asks for EditMenu. The two
  // menus go straight onto the bar and ask nothing.
  expected.insert(expected.end(), 8, "EditMenu");
  EXPECT_EQ(expected, ChildProbe::asked());
}

TEST_F(MenuBarTest, HalfBuiltBarIsReleasedAndTheNextCallBuildsAgain) {
  const int32_t before = dorn_test::HostLiveObjects();
  {
    ChildProbe fault(/*edit_menu_missing=*/true);
    // The first Edit item's look-up gets nil, so building raises after the File menu and the empty
    // Edit menu are appended.
    EXPECT_EQ("NilObjectException", RaisedBy([] { Object bar(MenuBar1Instance()); }));
    EXPECT_EQ(before, dorn_test::HostLiveObjects()) << "the half-built bar and its items are gone";
    EXPECT_EQ("NilObjectException", RaisedBy([] { Object bar(MenuBar1Instance()); }))
        << "the slot stayed empty, so the building ran again";
  }
  // With the probe gone, the Child slot holds the original again and the full bar is built.
  Object bar(MenuBar1Instance());
  ASSERT_EQ(2, MenuItem_Count(bar.get()));
  Object edit(MenuItem_Item(bar.get(), 1));
  EXPECT_EQ(8, MenuItem_Count(edit.get()));
}

TEST_F(MenuBarTest, WindowShowsTheApplicationsBar) {
  Object bar(MenuBar1Instance());
  Object window(Window1Instance());
  Object window_bar(Window_MenuBar(window.get()));
  // The window's bar is the very object the application's instance slot holds.
  EXPECT_EQ(bar.get(), window_bar.get());
}

}  // namespace
}  // namespace tamsel_test
