// The front end's model of the program's windows, built from the objects
// whenever the front end asks, and what the user does handed back to them:
// menu choices raise the items' Action events, closing a window closes it.
#include "framework/ui_classes.h"

namespace dorn {
namespace {

ui::Rect FrameOf(const RectControlImpl &c) { return {c.left, c.top, c.width, c.height}; }

// Builds the view of a menu item and then its children, recursively, so every call copies the
// whole submenu tree. The item must be a MenuItemImpl because its Impl is dereferenced without a
// check.
ui::MenuView MenuViewOf(DornObject item) {
  const MenuItemImpl &m = *ImplOf<MenuItemImpl>(item);
  ui::MenuView view;
  view.id = m.id;
  view.name = m.name;
  view.text = m.text;
  view.shortcut = m.shortcut;
  view.visible = m.visible;
  view.enabled = m.enabled;
  for (DornObject child : m.children) view.children.push_back(MenuViewOf(child));
  return view;
}

ui::LabelView LabelViewOf(const std::string &name, const LabelImpl &l) {
  ui::LabelView view;
  view.name = name;
  view.frame = FrameOf(l);
  view.text = l.text;
  view.text_size = l.text_size;
  view.text_unit = l.text_unit;
  view.text_color = l.text_color;
  view.text_font = l.text_font;
  view.text_align = l.text_align;
  view.bold = l.bold;
  view.italic = l.italic;
  view.underline = l.underline;
  view.multiline = l.multiline;
  view.visible = l.visible;
  view.enabled = l.enabled;
  return view;
}

ui::CanvasView CanvasViewOf(const std::string &name, const CanvasImpl &c) {
  ui::CanvasView view;
  view.name = name;
  view.frame = FrameOf(c);
  // The picture path is set only when the backdrop is a PictureImpl. Any other backdrop, or none,
  // leaves the path as default-constructed.
  if (auto *picture = ImplOf<PictureImpl>(c.backdrop)) view.picture_path = picture->path;
  view.visible = c.visible;
  return view;
}

// The menu bar a window shows: its own, else the application's.
DornObject ShownMenuBar(const WindowImpl &w) {
  // A window's own menu bar wins. Without one it falls back to the application's bar, and it
  // returns nullptr only when neither exists.
  if (w.menu_bar != nullptr) return w.menu_bar;
  auto *app = ImplOf<ApplicationImpl>(Application());
  return app ? app->menu_bar : nullptr;
}

ui::WindowView WindowViewOf(const WindowImpl &w) {
  ui::WindowView view;
  view.title = w.title;
  view.frame = {w.left, w.top, w.width, w.height};
  view.min_width = w.min_width;
  view.min_height = w.min_height;
  view.max_width = w.max_width;
  view.max_height = w.max_height;
  view.visible = w.visible;
  view.resizeable = w.resizeable;
  view.live_resize = w.live_resize;
  view.close_button = w.close_button;
  view.minimize_button = w.minimize_button;
  view.maximize_button = w.maximize_button;
  view.full_screen_button = w.full_screen_button;
  view.has_back_color = w.has_back_color;
  view.back_color = w.back_color;
  // Each control goes into the labels list or the canvases list by its kind, keeping its order
  // from w.controls. A control of any other kind does not appear in the view.
  for (const ControlEntry &entry : w.controls) {
    if (auto *label = ImplOf<LabelImpl>(entry.control)) {
      view.labels.push_back(LabelViewOf(entry.name, *label));
    } else if (auto *canvas = ImplOf<CanvasImpl>(entry.control)) {
      view.canvases.push_back(CanvasViewOf(entry.name, *canvas));
    }
  }
  DornObject bar = ShownMenuBar(w);
  // When menu_bar_visible is off, menu_bar stays empty even if a bar exists. Only the bar's
  // children become top-level menus, and the bar item itself is never shown.
  if (bar != nullptr && w.menu_bar_visible) {
    for (DornObject menu : ImplOf<MenuItemImpl>(bar)->children) {
      view.menu_bar.push_back(MenuViewOf(menu));
    }
  }
  return view;
}

// Searches depth-first. It returns the menu itself when its id matches, otherwise the first match
// among its descendants in child order, and nullptr for a null menu.
DornObject FindMenuItem(DornObject menu, int32_t id) {
  if (menu == nullptr) return nullptr;
  const MenuItemImpl &m = *ImplOf<MenuItemImpl>(menu);
  if (m.id == id) return menu;
  for (DornObject child : m.children) {
    if (DornObject found = FindMenuItem(child, id)) return found;
  }
  return nullptr;
}

// The item shown under `id`: only items of a menu bar that a window shows.
DornObject ShownMenuItem(int32_t id) {
  // Windows are searched in OpenWindows order. If two windows show items with the same id, for
  // example when both fall back to the application's bar, the first window's item is the one
  // returned.
  for (DornObject window : OpenWindows()) {
    if (DornObject found = FindMenuItem(ShownMenuBar(*ImplOf<WindowImpl>(window)), id)) {
      return found;
    }
  }
  return nullptr;
}

class ProgramHost : public ui::Host {
 public:
  std::vector<ui::WindowView> Windows() override { return WindowViews(); }
  void MenuChosen(int32_t id) override { ChooseMenuItem(id); }
  void WindowClosed(size_t index) override { CloseWindowByUser(index); }
};

}  // namespace

std::vector<ui::WindowView> WindowViews() {
  std::vector<ui::WindowView> views;
  // The view at index i describes OpenWindows()[i]. CloseWindowByUser treats the index the front
  // end sends back in that same order.
  for (DornObject window : OpenWindows())
    views.push_back(WindowViewOf(*ImplOf<WindowImpl>(window)));
  return views;
}

void ChooseMenuItem(int32_t id) {
  DornObject item = ShownMenuItem(id);
  if (item == nullptr) return;
  ObjectGuard keep(item);  // the handler may drop the menu that holds it
  const bool handled = RaiseEvent(item, kMenuItemEventAction);
  // The quit action runs only as a fallback, when the item is a QuitMenuItem and no Action handler
  // reported the event handled.
  if (!handled && IsA(item, FindClass("QuitMenuItem"))) QuitMenuAction();
}

void CloseWindowByUser(size_t index) {
  const std::vector<DornObject> &windows = OpenWindows();
  // An index past the end of the open windows, for example one from a stale view, does nothing.
  if (index >= windows.size()) return;
  Window_Close(windows[index]);
  // The program quits once no open window is visible. For example, with two windows open and one
  // of them hidden, closing the visible one reaches RuntimeQuit.
  for (DornObject window : OpenWindows()) {
    if (ImplOf<WindowImpl>(window)->visible) return;
  }
  RuntimeQuit();
}

// Each call makes a new host. The host holds no state of its own, so every host reads and changes
// the same windows.
std::unique_ptr<ui::Host> NewProgramHost() { return std::make_unique<ProgramHost>(); }

}  // namespace dorn
