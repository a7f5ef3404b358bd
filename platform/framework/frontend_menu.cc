// Menu shortcuts and menu look-ups shared by the window and headless front
// ends: "Cmd+Q" and its kin parsed to a key combination, items found by
// shortcut or by name.
#include <cctype>
#include <functional>

#include "framework/frontend_internal.h"

namespace dorn::ui::internal {
namespace {

// Parses shortcut texts into KeyCombo values and searches the visible windows' menu bars for leaf
// items. ParseShortcut splits a text at each "+" after its first character. It maps every part but
// the last through kModifiers into modifier bits, and turns the last part into a canonical key
// with CanonicalKey. FindItemByShortcut parses each item's own shortcut the same way and compares
// the combos, so a line "ctrl+q" matches an item given "Cmd+Q". All three look-ups share
// FindItem's walk, so ChoosableItems lists every item the other two can reach.
struct ModifierName {
  const char *name;
  uint32_t modifier;
};
// Several spellings map to one bit, so Cmd, Ctrl and Control are the same modifier.
constexpr ModifierName kModifiers[] = {
    {"cmd", kCommandKey},     {"command", kCommandKey}, {"ctrl", kCommandKey},
    {"control", kCommandKey}, {"shift", kShiftKey},     {"alt", kAltKey},
    {"option", kAltKey},      {"opt", kAltKey},
};

// Key names, each with the name it is known by after parsing.
struct KeyName {
  const char *name;
  const char *canonical;
};
constexpr KeyName kKeyNames[] = {
    {"delete", "delete"}, {"del", "delete"},        {"backspace", "backspace"},
    {"return", "return"}, {"enter", "return"},      {"tab", "tab"},
    {"escape", "escape"}, {"esc", "escape"},        {"space", " "},
    {"up", "up"},         {"down", "down"},         {"left", "left"},
    {"right", "right"},   {"home", "home"},         {"end", "end"},
    {"pageup", "pageup"}, {"pagedown", "pagedown"},
};

// A single character is only lowered, so "Q" gives "q" and "+" stays "+". Function keys F1 to F24
// are normalised: "F07" gives "f7", while "f0", "f25" and "fx" are rejected.
std::optional<std::string> CanonicalKey(std::string_view key) {
  std::string lower = LowerAscii(key);
  if (lower.size() == 1) return lower;
  for (const KeyName &entry : kKeyNames) {
    if (lower == entry.name) return std::string(entry.canonical);
  }
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < lower.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(lower[i])))
        return std::nullopt;
      n = n * 10 + (lower[i] - '0');
    }
    if (n >= 1 && n <= 24) {
      std::string key(1, 'f');
      key += std::to_string(n);
      return key;
    }
  }
  return std::nullopt;
}

// Only a caption of exactly "-" is a separator.
bool IsSeparator(const MenuView &item) { return item.text == "-"; }

// Walks the visible, enabled entries of the visible windows' menu bars,
// depth first; stops at the first leaf item that `match` accepts.
std::optional<MenuHit> FindItem(
    const std::vector<WindowView> &windows,
    const std::function<bool(const MenuView &)> &match) {
  // A std::function lets the lambda call itself on submenus.
  std::function<std::optional<MenuHit>(const std::vector<MenuView> &)> walk =
      [&](const std::vector<MenuView> &items) -> std::optional<MenuHit> {
    for (const MenuView &item : items) {
      if (!item.visible || !item.enabled || IsSeparator(item)) continue;
      // An entry with children is a submenu: it is searched into but never matched itself.
      if (!item.children.empty()) {
        if (auto hit = walk(item.children)) return hit;
      } else if (match(item)) {
        return MenuHit{item.id, item.name};
      }
    }
    return std::nullopt;
  };
  for (const WindowView &window : windows) {
    if (!window.visible) continue;
    // The bar's own entries are menus even when they hold nothing yet.
    for (const MenuView &menu : window.menu_bar) {
      // A hidden or disabled bar menu hides its whole subtree from every look-up.
      if (!menu.visible || !menu.enabled) continue;
      if (auto hit = walk(menu.children)) return hit;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// For example, "Cmd+Shift+Z" takes "cmd", then "shift", then the key "z", giving modifiers 3.
std::optional<KeyCombo> ParseShortcut(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  KeyCombo combo;
  while (true) {
    // The last part is the key; a trailing "+" (as in "Cmd++") is the key "+".
    size_t plus = text.find('+', 1);
    if (plus == std::string_view::npos) break;
    std::string modifier = LowerAscii(TrimBlanks(text.substr(0, plus)));
    bool known = false;
    for (const ModifierName &entry : kModifiers) {
      if (modifier == entry.name) {
        combo.modifiers |= entry.modifier;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    text = text.substr(plus + 1);
    if (TrimBlanks(text).empty() && !text.empty()) return std::nullopt;
  }
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  std::optional<std::string> key = CanonicalKey(text);
  if (!key) return std::nullopt;
  combo.key = *key;
  return combo;
}

std::optional<MenuHit> FindItemByShortcut(
    const std::vector<WindowView> &windows, const KeyCombo &combo) {
  return FindItem(windows, [&](const MenuView &item) {
    // An item whose shortcut is empty or does not parse never matches.
    std::optional<KeyCombo> own = ParseShortcut(item.shortcut);
    return own && *own == combo;
  });
}

std::optional<MenuHit> FindItemByName(const std::vector<WindowView> &windows,
                                      std::string_view name) {
  // An exact, case-sensitive name match in any window comes first; the caption is compared only
  // when no name matches.
  if (auto hit = FindItem(
          windows, [&](const MenuView &item) { return item.name == name; })) {
    return hit;
  }
  // Lowering is ASCII only, so "rückgängig" matches "&Rückgängig": the "ü" bytes are the same on
  // both sides.
  std::string wanted = LowerAscii(name);
  return FindItem(windows, [&](const MenuView &item) {
    return LowerAscii(CaptionWithoutMnemonic(item.text)) == wanted;
  });
}

std::vector<MenuView> ChoosableItems(const std::vector<WindowView> &windows) {
  std::vector<MenuView> items;
  // The match never accepts, so the walk visits every reachable leaf and collects it in search
  // order.
  FindItem(windows, [&](const MenuView &item) {
    items.push_back(item);
    return false;
  });
  return items;
}

// For example, "Save && &Quit" becomes "Save & Quit", and a lone trailing "&" is dropped.
std::string CaptionWithoutMnemonic(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace dorn::ui::internal
