// The menu bar "MenuBar1": a File menu with the quit item and an Edit menu,
// captioned in German, built once in code and shared by the application and
// the status window.
#include "app/references.h"
#include "app/tamsel.h"

namespace {

// Where an item goes: the bar itself, or one of the bar's two menus.
enum class Holder { kBar, kFileMenu, kEditMenu };

// One item of the tree, made and appended in table order. A separator keeps
// the shortcut its constructor gave it (`shortcut` nil).
struct ItemDesign {
  DornString name;
  const char *class_name;
  DornString text;
  DornString shortcut;
  Holder holder;
};

constinit StringConstant kFileMenu("FileMenu");
constinit StringConstant kFileQuit("FileQuit");
constinit StringConstant kEditMenu("EditMenu");
constinit StringConstant kEditUndo("EditUndo");
constinit StringConstant kUntitledMenu1("UntitledMenu1");
constinit StringConstant kEditCut("EditCut");
constinit StringConstant kEditCopy("EditCopy");
constinit StringConstant kEditPaste("EditPaste");
constinit StringConstant kEditClear("EditClear");
constinit StringConstant kUntitledMenu0("UntitledMenu0");
constinit StringConstant kEditSelectAll("EditSelectAll");

constinit StringConstant kAblage("&Ablage");
constinit StringConstant kBeenden("Beenden");
constinit StringConstant kBearbeiten("&Bearbeiten");
constinit StringConstant kRueckgaengig("&Rückgängig");
constinit StringConstant kSeparator("-");
constinit StringConstant kAusschneiden("&Ausschneiden");
constinit StringConstant kKopieren("&Kopieren");
constinit StringConstant kEinfuegen("&Einfügen");
constinit StringConstant kLoeschen("&Löschen");
constinit StringConstant kAllesAuswaehlen("&Alles auswählen");

constinit StringConstant kNoShortcut("");
constinit StringConstant kCmdQ("Cmd+Q");
constinit StringConstant kCmdZ("Cmd+Z");
constinit StringConstant kCmdX("Cmd+X");
constinit StringConstant kCmdC("Cmd+C");
constinit StringConstant kCmdV("Cmd+V");
constinit StringConstant kCmdA("Cmd+A");

const ItemDesign kFileItems[] = {
    {kFileMenu.get(), "MenuItem", kAblage.get(), kNoShortcut.get(), Holder::kBar},
    {kFileQuit.get(), "QuitMenuItem", kBeenden.get(), kCmdQ.get(), Holder::kFileMenu},
};

const ItemDesign kEditItems[] = {
    {kEditMenu.get(), "MenuItem", kBearbeiten.get(), kNoShortcut.get(), Holder::kBar},
    {kEditUndo.get(), "MenuItem", kRueckgaengig.get(), kCmdZ.get(), Holder::kEditMenu},
    {kUntitledMenu1.get(), "MenuItem", kSeparator.get(), nullptr, Holder::kEditMenu},
    {kEditCut.get(), "MenuItem", kAusschneiden.get(), kCmdX.get(), Holder::kEditMenu},
    {kEditCopy.get(), "MenuItem", kKopieren.get(), kCmdC.get(), Holder::kEditMenu},
    {kEditPaste.get(), "MenuItem", kEinfuegen.get(), kCmdV.get(), Holder::kEditMenu},
    {kEditClear.get(), "MenuItem", kLoeschen.get(), kNoShortcut.get(), Holder::kEditMenu},
    {kUntitledMenu0.get(), "MenuItem", kSeparator.get(), nullptr, Holder::kEditMenu},
    {kEditSelectAll.get(), "MenuItem", kAllesAuswaehlen.get(), kCmdA.get(), Holder::kEditMenu},
};

const RuntimeAttribute kPublicScope[] = {{"__Scope", "Public"}};

RuntimeClass *g_menu_bar_class = nullptr;
DornObject g_menu_bar = nullptr;  // the instance slot: one reference, or nil

// A new item, constructed and with its properties set, owned by the caller.
DornObject MakeItem(const ItemDesign &design) {
  ObjectRef item(RuntimeNewObject(RuntimeFindClass(design.class_name)));
  RuntimeCallVirtual<void>(item.get(), kMenuItemSlotConstructor);
  RuntimeSetPropertyString(item.get(), "Name", design.name);
  RuntimeSetPropertyBoolean(item.get(), "AutoEnable", 1);
  RuntimeSetPropertyString(item.get(), "Text", design.text);
  RuntimeSetPropertyBoolean(item.get(), "Visible", 1);
  if (design.shortcut != nullptr) {
    RuntimeSetPropertyString(item.get(), "KeyboardShortcut", design.shortcut);
  }
  return item.release();
}

// Makes each item and appends it: a menu to the bar, any other item to the
// menu that the bar gives for the holder's name, asked afresh for each item.
void BuildItems(DornObject bar, const ItemDesign *designs, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ItemDesign &design = designs[i];
    ObjectRef item(MakeItem(design));
    if (design.holder == Holder::kBar) {
      RuntimeCallVirtual<void>(bar, kMenuItemSlotAppend, item.get());
      continue;
    }
    DornString menu_name = design.holder == Holder::kFileMenu ? kFileMenu.get() : kEditMenu.get();
    ObjectRef menu(RuntimeCallVirtual<DornObject>(bar, kMenuItemSlotChild, menu_name));
    if (menu == nullptr) RaiseNilObjectException();
    RuntimeCallVirtual<void>(menu.get(), kMenuItemSlotAppend, item.get());
  }
}

void Untitled0(DornObject self) {
  BuildItems(self, kFileItems, sizeof kFileItems / sizeof kFileItems[0]);
}

void Untitled1(DornObject self) {
  BuildItems(self, kEditItems, sizeof kEditItems / sizeof kEditItems[0]);
}

// Builds the menus through the instance's own operations; MenuItem's own
// constructor does not run for the bar.
void Constructor(DornObject self) {
  RuntimeCallVirtual<void>(self, RuntimeVtableSlot(MenuBar1Class(), "Untitled0"));
  RuntimeCallVirtual<void>(self, RuntimeVtableSlot(MenuBar1Class(), "Untitled1"));
}

}  // namespace

void RegisterMenuBar1Class() {
  if (g_menu_bar_class != nullptr) return;
  RuntimeClass *menu_bar = RuntimeFindClass("MenuBar");
  int32_t inherited = 0;
  void **vtable = RuntimeNewVtable(menu_bar, 2, &inherited);
  void *const untitled0 = reinterpret_cast<void *>(&Untitled0);
  void *const untitled1 = reinterpret_cast<void *>(&Untitled1);
  void *const constructor = reinterpret_cast<void *>(&Constructor);
  vtable[inherited] = untitled0;
  vtable[inherited + 1] = untitled1;
  vtable[kMenuItemSlotConstructor] = constructor;
  const RuntimeMemberDefinition members[] = {
      {"Untitled0", "%%", untitled0, nullptr, kPublicScope, 1},
      {"Untitled1", "%%", untitled1, nullptr, kPublicScope, 1},
      {"Constructor", "%%", constructor, nullptr, kPublicScope, 1},
  };
  RuntimeClassDefinition definition{};
  definition.name = "MenuBar1.MenuBar1";
  definition.superclass = menu_bar;
  definition.vtable = vtable;
  definition.vtable_count = inherited + 2;
  definition.attributes = kPublicScope;
  definition.attribute_count = 1;
  definition.members = members;
  definition.member_count = 3;
  g_menu_bar_class = RuntimeNewClass(&definition);
}

RuntimeClass *MenuBar1Class() {
  if (g_menu_bar_class == nullptr) RegisterMenuBar1Class();
  return g_menu_bar_class;
}

DornObject MenuBar1Instance() {
  if (g_menu_bar == nullptr) {
    // A bar whose building fails is released here and never reaches the slot.
    ObjectRef bar(RuntimeNewObject(MenuBar1Class()));
    RuntimeCallVirtual<void>(bar.get(), kMenuItemSlotConstructor);
    RuntimeLockUnlockObjects(bar.get(), g_menu_bar);
    g_menu_bar = bar.get();
  }
  RuntimeLockObject(g_menu_bar);
  return g_menu_bar;
}

void ReleaseMenuBar1Instance() {
  DornObject bar = g_menu_bar;
  g_menu_bar = nullptr;
  RuntimeUnlockObject(bar);
}
