// The framework's front ends and event loop, seen from the framework's
// classes: a plain model of what one window shows, timers, and menu choices.
// A front end (a real FLTK window, or a headless one that prints the window's
// state as text and reads menu shortcuts from standard input) shows the model.
#ifndef FRAMEWORK_FRONTEND_H_
#define FRAMEWORK_FRONTEND_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dorn::ui {

struct Rect {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Rect &) const = default;
};

// A text label.
struct LabelView {
  std::string name;
  Rect frame;
  std::string text;
  float text_size = 0;      // points; 0: the system size
  uint8_t text_unit = 0;    // the framework's font unit
  uint32_t text_color = 0;  // 0xRRGGBB
  std::string text_font = "System";
  int32_t text_align = 0;
  bool bold = false, italic = false, underline = false, multiline = false;
  bool visible = true, enabled = true;
  bool operator==(const LabelView &) const = default;
};

// A picture area showing a backdrop picture (a PNG or JPEG file), or nothing.
struct CanvasView {
  std::string name;
  Rect frame;
  std::string picture_path;  // "" for no picture
  bool visible = true;
};

// A menu, or an item of one. Text "-" is a separator; "&" marks the mnemonic.
struct MenuView {
  int32_t id = 0;  // unique while the item lives; handed back when it is chosen
  std::string name;
  std::string text;
  std::string shortcut;  // "Cmd+Q" and the like, "" for none
  bool visible = true, enabled = true;
  std::vector<MenuView> children;
};

// Everything one window shows.
struct WindowView {
  std::string title;
  Rect frame;  // left/top are the placement; width/height the content size
  int32_t min_width = 64, min_height = 64, max_width = 32000, max_height = 32000;
  bool visible = false, resizeable = true, live_resize = true;
  bool close_button = true, minimize_button = true, maximize_button = false;
  bool full_screen_button = false;
  bool has_back_color = false;
  uint32_t back_color = 0xFFFFFF;
  std::vector<LabelView> labels;      // in the order they were added
  std::vector<CanvasView> canvases;   // in the order they were added
  std::vector<MenuView> menu_bar;     // the menus of the bar, in order
};

// What the framework gives a front end: the current model and the handlers of
// what the user does.
class Host {
 public:
  virtual ~Host() = default;
  // The windows to show, in creation order.
  virtual std::vector<WindowView> Windows() = 0;
  // The user chose the menu item with this id (from a menu or its shortcut).
  virtual void MenuChosen(int32_t id) = 0;
  // The user closed the window (by its index in Windows()).
  virtual void WindowClosed(size_t index) = 0;
};

// The event loop: timers fire on the main thread; Quit ends Run.
class EventLoop {
 public:
  static EventLoop &Get();

  // Starts a timer that calls `fire` after `period_ms`, again every period when
  // `repeating`. Returns its id. A timer that fires while a handler runs waits.
  int32_t StartTimer(int32_t period_ms, bool repeating, std::function<void()> fire);
  void StopTimer(int32_t id);
  // Tells the front end that the model changed (it repaints or reprints).
  void ModelChanged();
  // Runs until Quit: the front end chosen by the display and PLATFORM_FRONTEND
  // ("window" or "headless"). Returns at once when Quit came first.
  void Run(Host *host);
  void Quit();
  bool quitting() const;
  // Forgets timers and the quit request (for tests).
  void Reset();

 private:
  EventLoop() = default;
};

}  // namespace dorn::ui

#endif  // FRAMEWORK_FRONTEND_H_
