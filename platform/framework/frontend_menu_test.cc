// Tests of menu shortcuts and look-ups: "Cmd+Q" and its kin parsed, items
// found by shortcut and by name across windows and submenus.
#include <gtest/gtest.h>

#include "framework/frontend_internal.h"
#include "framework/frontend_test_fixture.h"

namespace {

using dorn::ui::MenuView;
using dorn::ui::WindowView;
using dorn::ui::internal::CaptionWithoutMnemonic;
using dorn::ui::internal::FindItemByName;
using dorn::ui::internal::FindItemByShortcut;
using dorn::ui::internal::kAltKey;
using dorn::ui::internal::kCommandKey;
using dorn::ui::internal::KeyCombo;
using dorn::ui::internal::kShiftKey;
using dorn::ui::internal::MenuHit;
using dorn::ui::internal::ParseShortcut;
using dorn_test::MenuItem;

// Each case gives the text, whether parsing should succeed, and the expected modifiers and key;
// the cases expect "Ctrl" and "Control" to mean the command key, spaces around parts to be
// ignored, keys to come back lower-case, "Del" to become "delete", and "F5" to be accepted where
// "F99" is not.
TEST(FrontendShortcut, Parses) {
  static const struct {
    const char *text;
    bool ok;
    uint32_t modifiers;
    const char *key;
  } kCases[] = {
      {"Cmd+Q", true, kCommandKey, "q"},
      {"cmd+q", true, kCommandKey, "q"},
      {"Ctrl+Q", true, kCommandKey, "q"},
      {" Control + q ", true, kCommandKey, "q"},
      {"Cmd+Shift+Z", true, kCommandKey | kShiftKey, "z"},
      {"Option+Cmd+A", true, kCommandKey | kAltKey, "a"},
      {"Cmd++", true, kCommandKey, "+"},
      {"F5", true, 0, "f5"},
      {"Cmd+Del", true, kCommandKey, "delete"},
      {"q", true, 0, "q"},
      {"", false, 0, ""},
      {"   ", false, 0, ""},
      {"Cmd+", false, 0, ""},
      {"Hyper+Q", false, 0, ""},
      {"Cmd+Banana", false, 0, ""},
      {"hello", false, 0, ""},
      {"F99", false, 0, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string("shortcut \"") + c.text + "\"");
    std::optional<KeyCombo> combo = ParseShortcut(c.text);
    ASSERT_EQ(combo.has_value(), c.ok);
    // A failed parse has no modifiers or key to check, so the failing rows leave them as 0 and "".
    if (!c.ok) continue;
    EXPECT_EQ(combo->modifiers, c.modifiers);
    EXPECT_EQ(combo->key, c.key);
  }
}

// A single "&" marks a mnemonic and is dropped, "&&" stands for a literal "&", and a non-ASCII
// letter after "&" survives whole.
TEST(FrontendShortcut, CaptionWithoutMnemonic) {
  EXPECT_EQ(CaptionWithoutMnemonic("&Ablage"), "Ablage");
  EXPECT_EQ(CaptionWithoutMnemonic("Select &All"), "Select All");
  EXPECT_EQ(CaptionWithoutMnemonic("Fish && Chips"), "Fish & Chips");
  EXPECT_EQ(CaptionWithoutMnemonic("&Rückgängig"), "Rückgängig");
}

// The first window is not visible, so its Cmd+Q item must lose to the shown window's. The Edit
// menu holds one of each kind of item a lookup must skip: disabled, invisible, a separator and a
// submenu. It ends with a plain item that has no shortcut.
std::vector<WindowView> Windows() {
  WindowView hidden;  // not visible: its items are out of reach
  MenuView hidden_menu = MenuItem(1, "HiddenMenu", "&Hidden");
  hidden_menu.children.push_back(MenuItem(2, "HiddenQuit", "Quit", "Cmd+Q"));
  hidden.menu_bar.push_back(hidden_menu);

  WindowView shown;
  shown.visible = true;
  MenuView file = MenuItem(10, "FileMenu", "&Ablage");
  file.children.push_back(MenuItem(11, "FileQuit", "Beenden", "Cmd+Q"));
  MenuView edit = MenuItem(20, "EditMenu", "&Bearbeiten");
  MenuView disabled = MenuItem(21, "EditUndo", "&Rückgängig", "Cmd+Z");
  disabled.enabled = false;
  MenuView invisible = MenuItem(22, "EditCut", "&Ausschneiden", "Cmd+X");
  invisible.visible = false;
  MenuView more = MenuItem(23, "MoreMenu", "Mehr", "Cmd+M");  // a submenu
  more.children.push_back(MenuItem(24, "MoreCopy", "&Kopieren", "Cmd+C"));
  // The separator carries a shortcut, so skipping it is tested by the "Cmd+S" case rather than by
  // having nothing to match.
  edit.children = {disabled, MenuItem(25, "Separator", "-", "Cmd+S"), invisible,
                   more, MenuItem(26, "EditClear", "&Löschen")};
  shown.menu_bar = {file, edit};
  return {hidden, shown};
}

// Name cases are expected to match an item's name or its caption without "&", ignoring case as
// "löschen" against "&Löschen" shows, but never a submenu's name such as "EditMenu".
TEST(FrontendMenu, FindsItems) {
  static const struct {
    const char *how;  // "shortcut" or "name"
    const char *what;
    int32_t id;  // 0: none
  } kCases[] = {
      {"shortcut", "Cmd+Q", 11},
      {"shortcut", "ctrl+q", 11},
      {"shortcut", "Cmd+C", 24},  // in a submenu
      {"shortcut", "Cmd+Z", 0},   // disabled
      {"shortcut", "Cmd+X", 0},   // invisible
      {"shortcut", "Cmd+M", 0},   // a submenu is not chosen
      {"shortcut", "Cmd+S", 0},   // a separator is not chosen
      {"shortcut", "Cmd+K", 0},
      {"name", "FileQuit", 11},
      {"name", "EditClear", 26},
      {"name", "löschen", 26},  // caption without "&"
      {"name", "Beenden", 11},
      {"name", "HiddenQuit", 0},
      {"name", "EditMenu", 0},
      {"name", "Nothing", 0},
  };
  std::vector<WindowView> windows = Windows();
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::string(c.how) + " \"" + c.what + "\"");
    std::optional<MenuHit> hit;
    if (std::string(c.how) == "shortcut") {
      std::optional<KeyCombo> combo = ParseShortcut(c.what);
      // Every shortcut case must parse; otherwise the assertion ends the test before any lookup
      // runs.
      ASSERT_TRUE(combo.has_value());
      hit = FindItemByShortcut(windows, *combo);
    } else {
      hit = FindItemByName(windows, c.what);
    }
    // A missing hit is compared as id 0, which is why no item in Windows() uses 0.
    EXPECT_EQ(hit.has_value() ? hit->id : 0, c.id);
  }
}

}  // namespace
