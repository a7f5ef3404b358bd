// The state of the framework's user-interface objects (windows, controls,
// timers, menus, pictures) as the framework's own sources read and write it.
#ifndef FRAMEWORK_UI_CLASSES_H_
#define FRAMEWORK_UI_CLASSES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/frontend.h"
#include "framework/runtime_internal.h"

namespace dorn {

struct ApplicationImpl : Impl {
  DornObject menu_bar = nullptr;  // a MenuBar, one reference
  ~ApplicationImpl() override { RuntimeUnlockObject(menu_bar); }
};

struct ControlEntry {
  std::string name;    // the name the control was added under
  DornObject control;  // one reference
};

struct WindowImpl : Impl {
  int32_t placement = 0, left = 0, top = 0, width = 600, height = 400;
  int32_t min_width = 64, min_height = 64, max_width = 32000, max_height = 32000;
  int32_t frame = 0, mac_proc_id = 0;
  bool composite = false, has_back_color = false, visible = false, full_screen = false;
  bool menu_bar_visible = true, close_button = true, resizeable = true, live_resize = true;
  bool maximize_button = true, minimize_button = true, full_screen_button = false;
  uint32_t back_color = 0xFFFFFF;  // 0xRRGGBB
  std::string title;               // UTF-8
  DornObject menu_bar = nullptr;   // a MenuBar, one reference
  std::vector<ControlEntry> controls;
  bool open = false;    // constructed, and held by the framework's window list
  bool closed = false;  // closed for good: not constructed or shown again
  ~WindowImpl() override;
};

struct ControlImpl : Impl {
  int32_t index = INT32_MIN, tab_panel_index = 0;
  std::string name;
  DornObject window = nullptr;  // the owning window while it holds the control; no reference
};

struct RectControlImpl : ControlImpl {
  int32_t left = 0, top = 0, width = 80, height = 20, tab_index = 0;
  bool lock_left = true, lock_top = true, lock_right = false, lock_bottom = false;
  bool tab_stop = true, visible = true, auto_deactivate = true, enabled = true;
  std::string help_tag, initial_parent;
};

struct LabelImpl : RectControlImpl {
  int32_t text_align = 0;
  bool multiline = false, selectable = false, transparent = false;
  bool bold = false, italic = false, underline = false;
  uint32_t text_color = 0;  // 0xRRGGBB
  std::string text, text_font = "System", data_source, data_field;
  float text_size = 0;    // points; 0: the system size
  uint8_t text_unit = 0;  // the framework's font unit
};

struct CanvasImpl : RectControlImpl {
  bool use_focus_ring = true, accept_focus = false, accept_tabs = false;
  bool double_buffer = false, erase_background = true, transparent = false;
  DornObject backdrop = nullptr;  // a Picture, one reference
  ~CanvasImpl() override { RuntimeUnlockObject(backdrop); }
};

// Timer modes.
enum { kTimerModeOff = 0, kTimerModeSingle = 1, kTimerModeMultiple = 2 };

struct TimerImpl : Impl {
  int32_t mode = kTimerModeMultiple, period = 1000;
  bool enabled = true;
  int32_t loop_timer = 0;             // the event loop's timer while armed, else 0
  std::vector<DornObject> receivers;  // action notification receivers, one reference each
  ~TimerImpl() override;
};

struct MenuItemImpl : Impl {
  MenuItemImpl();
  ~MenuItemImpl() override;
  const int32_t id;  // the item's id in the front end's model, unique for the process
  std::string name, text, shortcut;
  bool auto_enable = false, visible = true, enabled = true, checked = false;
  std::vector<DornObject> children;  // one reference each
  DornObject parent = nullptr;       // the menu holding this item; no reference
};

struct PictureImpl : Impl {
  std::string path;  // the file the picture was read from
  int32_t width = 0, height = 0;
};

// A new Picture of the PNG or JPEG file at `path`, or nullptr when the file
// is missing, no such picture, or cannot be decoded whole (picture.cc).
DornObject OpenPicture(const std::string &path);

// The windows the framework holds (one reference each), in creation order.
const std::vector<DornObject> &OpenWindows();
// Closes every window, most recent first.
void CloseAllWindows();

// Tells the front end that what the windows show may have changed.
void ShowChange();

// ---- The front end's model of the program's windows (ui_model.cc) ----

// What every open window shows, in creation order, built from the objects:
// its properties, its labels and canvases, and its menu bar (the
// application's when the window has none of its own).
std::vector<ui::WindowView> WindowViews();
// Raises the Action event of the menu item shown under `id`; a QuitMenuItem
// that no handler answers quits through QuitMenuAction. Unknown ids do nothing.
void ChooseMenuItem(int32_t id);
// The user closed the window at `index` of WindowViews(): closes it, and
// quits when no visible window remains to reach the menus from.
void CloseWindowByUser(size_t index);
// The front end's host: the model above and the two handlers.
std::unique_ptr<ui::Host> NewProgramHost();

}  // namespace dorn

#endif  // FRAMEWORK_UI_CLASSES_H_
