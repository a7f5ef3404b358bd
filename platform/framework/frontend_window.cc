// The window front end: each visible window of the model as an FLTK window
// with its menu bar, labels and picture areas; menu choices and closes go back
// to the host from the loop, never from inside FLTK's own event handling.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>
#include <FL/x.H>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "framework/frontend_internal.h"
#include "one_line_text.h"

namespace dorn::ui::internal {
namespace {

constexpr int kMenuBarHeight = 25;
// The window background when the model sets no colour of its own.
constexpr uint32_t kDefaultBackColor = 0xECECEC;

Display *g_display = nullptr;

ControlDrawHook g_control_drawn = nullptr;

Fl_Color ToFlColor(uint32_t rgb) {
  return fl_rgb_color(static_cast<uchar>(rgb >> 16),
                      static_cast<uchar>(rgb >> 8), static_cast<uchar>(rgb));
}

// ---- Labels.

double FlTextWidth(const char *text, int n) { return fl_width(text, n); }

Fl_Font LabelFont(const LabelView &view) {
  std::string name = LowerAscii(view.text_font);
  Fl_Font font = FL_HELVETICA;
  if (name.find("courier") != std::string::npos ||
      name.find("mono") != std::string::npos) {
    font = FL_COURIER;
  } else if (name.find("times") != std::string::npos ||
             name.find("serif") != std::string::npos) {
    font = FL_TIMES;
  }
  // FLTK's bold and italic faces follow each family at +1 and +2.
  return font + (view.bold ? FL_BOLD : 0) + (view.italic ? FL_ITALIC : 0);
}

// The framework's font units: 0 default and 2 point (a point is a pixel at the
// screen's nominal 72 dpi), 1 pixel, 3 inch, 4 millimetre.
Fl_Fontsize LabelFontSize(const LabelView &view) {
  if (view.text_size <= 0) return FL_NORMAL_SIZE;
  double size = view.text_size;
  if (view.text_unit == 3) size *= 72.0;
  if (view.text_unit == 4) size *= 72.0 / 25.4;
  return static_cast<Fl_Fontsize>(
      std::lround(std::max(1.0, std::min(size, 512.0))));
}

// A control: placed by its frame below the menu bar, on the window's
// background. It is drawn again only when something it shows changed.
class ControlWidget : public Fl_Widget {
 public:
  ControlWidget() : Fl_Widget(0, 0, 0, 0) { box(FL_FLAT_BOX); }

 protected:
  // Tells the test's hook, if one is set, that the control named `name` is
  // being drawn.
  static void Drawing(const std::string &name) {
    if (g_control_drawn) g_control_drawn(name);
  }

  // `changed`: what the control shows inside its frame changed.
  void Place(const Rect &frame, bool shown, int offset_y, Fl_Color back, bool changed) {
    int top = frame.top + offset_y;
    if (frame.left != x() || top != y() || frame.width != w() || frame.height != h()) {
      // The place it leaves shows what lies below it again.
      if (Fl_Window *top_window = window())
        top_window->damage(FL_DAMAGE_ALL, x(), y(), w(), h());
      resize(frame.left, top, frame.width, frame.height);
      changed = true;
    }
    if (back != color()) {
      color(back);
      changed = true;
    }
    if (shown != (visible() != 0)) {
      if (shown) {
        show();
      } else {
        hide();
      }
    }
    if (changed) redraw();
  }
};

class LabelWidget : public ControlWidget {
 public:
  void Show(const LabelView &view, int offset_y, Fl_Color back) {
    bool changed = !(view == view_);
    if (changed) view_ = view;
    Place(view.frame, view.visible, offset_y, back, changed);
  }

 protected:
  void draw() override {
    Drawing(view_.name);
    draw_box();
    fl_push_clip(x(), y(), w(), h());
    fl_font(LabelFont(view_), LabelFontSize(view_));
    Fl_Color color = ToFlColor(view_.text_color);
    fl_color(view_.enabled ? color : fl_inactive(color));
    int line_height = fl_height();
    int baseline = y() + line_height - fl_descent();
    for (const std::string &line :
         LayoutLines(view_.text, view_.multiline ? w() : 0, FlTextWidth)) {
      int width = static_cast<int>(std::ceil(fl_width(line.c_str())));
      int left = x();
      if (view_.text_align == 2) left = x() + (w() - width) / 2;
      if (view_.text_align == 3) left = x() + w() - width;
      fl_draw(line.c_str(), static_cast<int>(line.size()), left, baseline);
      if (view_.underline)
        fl_line(left, baseline + 1, left + width, baseline + 1);
      baseline += line_height;
      if (baseline - line_height > y() + h()) break;
    }
    fl_pop_clip();
  }

 private:
  LabelView view_;
};

// ---- Picture areas.

// A PNG or JPEG file by its first bytes; nullptr (and one line on standard
// error) for anything else.
std::unique_ptr<Fl_RGB_Image> LoadPicture(const std::string &path) {
  unsigned char magic[8] = {};
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char *>(magic), sizeof magic);
  std::unique_ptr<Fl_RGB_Image> image;
  static const unsigned char kPng[8] = {0x89, 'P',  'N',  'G',
                                        '\r', '\n', 0x1A, '\n'};
  if (file.gcount() == 8 && std::memcmp(magic, kPng, 8) == 0) {
    image = std::make_unique<Fl_PNG_Image>(path.c_str());
  } else if (file.gcount() >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 &&
             magic[2] == 0xFF) {
    image = std::make_unique<Fl_JPEG_Image>(path.c_str());
  }
  if (!image || image->fail() || image->w() <= 0 || image->h() <= 0) {
    std::fprintf(stderr, "frontend: cannot load picture \"%s\"\n",
                 platform_text::OneLineText(path).c_str());
    return nullptr;
  }
  return image;
}

class CanvasWidget : public ControlWidget {
 public:
  void Show(const CanvasView &view, int offset_y, Fl_Color back) {
    name_ = view.name;
    bool changed = view.picture_path != path_;
    if (changed) {
      path_ = view.picture_path;
      scaled_.reset();
      picture_.reset();
      if (!path_.empty()) picture_ = LoadPicture(path_);
    }
    Place(view.frame, view.visible, offset_y, back, changed);
  }

 protected:
  // A picture that fits is drawn at its size from the top left corner; a
  // larger one is scaled down to fit, keeping its proportions.
  void draw() override {
    Drawing(name_);
    draw_box();
    if (!picture_) return;
    Fl_Image *image = picture_.get();
    if (image->w() > w() || image->h() > h()) {
      double scale = std::min(static_cast<double>(w()) / image->w(),
                              static_cast<double>(h()) / image->h());
      int width = std::max(1, static_cast<int>(image->w() * scale));
      int height = std::max(1, static_cast<int>(image->h() * scale));
      if (!scaled_ || scaled_->w() != width || scaled_->h() != height) {
        scaled_.reset(picture_->copy(width, height));
      }
      image = scaled_.get();
    }
    fl_push_clip(x(), y(), w(), h());
    image->draw(x(), y());
    fl_pop_clip();
  }

 private:
  std::string name_;
  std::string path_;
  std::unique_ptr<Fl_RGB_Image> picture_;
  std::unique_ptr<Fl_Image> scaled_;
};

// ---- Menus.

int FlShortcut(const std::string &text) {
  std::optional<KeyCombo> combo = ParseShortcut(text);
  if (!combo) return 0;
  int modifiers = 0;
  if (combo->modifiers & kCommandKey) modifiers |= FL_COMMAND;
  if (combo->modifiers & kShiftKey) modifiers |= FL_SHIFT;
  if (combo->modifiers & kAltKey) modifiers |= FL_ALT;
  const std::string &key = combo->key;
  static const struct {
    const char *name;
    int key;
  } kKeys[] = {
      {"delete", FL_Delete},
      {"backspace", FL_BackSpace},
      {"return", FL_Enter},
      {"tab", FL_Tab},
      {"escape", FL_Escape},
      {"up", FL_Up},
      {"down", FL_Down},
      {"left", FL_Left},
      {"right", FL_Right},
      {"home", FL_Home},
      {"end", FL_End},
      {"pageup", FL_Page_Up},
      {"pagedown", FL_Page_Down},
  };
  if (key.size() == 1) return modifiers | static_cast<unsigned char>(key[0]);
  if (key[0] == 'f') return modifiers | (FL_F + std::atoi(key.c_str() + 1));
  for (const auto &entry : kKeys) {
    if (key == entry.name) return modifiers | entry.key;
  }
  return 0;
}

// FLTK shows "@" at the start of a caption as a symbol; "@@" is a plain "@".
std::string MenuCaption(const std::string &text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '@') out += '@';
  }
  return out;
}

// A menu bar's item array with the captions it points to.
struct MenuTable {
  std::deque<std::string> captions;
  std::vector<Fl_Menu_Item> items;

  void Add(const std::vector<MenuView> &entries, bool in_bar,
           Fl_Callback *callback) {
    size_t previous = SIZE_MAX;  // the last item of this level, for dividers
    for (const MenuView &entry : entries) {
      if (!entry.visible) continue;
      if (entry.text == "-") {
        if (previous != SIZE_MAX) items[previous].flags |= FL_MENU_DIVIDER;
        continue;
      }
      captions.push_back(MenuCaption(entry.text));
      Fl_Menu_Item item{};
      item.text = captions.back().c_str();
      if (!entry.enabled) item.flags |= FL_MENU_INACTIVE;
      previous = items.size();
      if (in_bar || !entry.children.empty()) {
        item.flags |= FL_SUBMENU;
        items.push_back(item);
        Add(entry.children, false, callback);
        items.push_back(Fl_Menu_Item{});
      } else {
        item.shortcut_ = FlShortcut(entry.shortcut);
        item.callback_ = callback;
        item.user_data_ =
            reinterpret_cast<void *>(static_cast<intptr_t>(entry.id));
        items.push_back(item);
      }
    }
  }
};

// What decides the menu bar's items, to rebuild them only when it changes.
std::string MenuKey(const std::vector<MenuView> &entries) {
  std::string key;
  for (const MenuView &entry : entries) {
    key += std::to_string(entry.id) + '\x1f' + entry.text + '\x1f' +
           entry.shortcut + '\x1f' + (entry.visible ? 'v' : '-') +
           (entry.enabled ? 'e' : '-') + '{' + MenuKey(entry.children) + "}";
  }
  return key;
}

// ---- Windows.

// The buttons and actions that the window manager offers, as the window's
// properties ask, told through the Motif hints that window managers read
// (their layout is the X11 convention: flags, functions, decorations, input
// mode, status). Maximizing needs a resizable window. X11 has no hint that
// takes full screen away; the window manager decides that alone.
struct ButtonHints {
  bool close = true, minimize = true, maximize = false, resize = true;
  bool operator==(const ButtonHints &) const = default;
};

void SendButtonHints(Window xid, const ButtonHints &buttons) {
  enum : unsigned long { kFunctionsGiven = 1, kDecorationsGiven = 2 };
  enum : unsigned long { kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32 };
  enum : unsigned long {
    kBorder = 2,
    kResizeHandles = 4,
    kTitle = 8,
    kWindowMenu = 16,
    kMinimizeButton = 32,
    kMaximizeButton = 64
  };
  const bool maximize = buttons.maximize && buttons.resize;
  unsigned long functions = kMove;
  unsigned long decorations = kBorder | kTitle | kWindowMenu;
  if (buttons.resize) {
    functions |= kResize;
    decorations |= kResizeHandles;
  }
  if (buttons.minimize) {
    functions |= kMinimize;
    decorations |= kMinimizeButton;
  }
  if (maximize) {
    functions |= kMaximize;
    decorations |= kMaximizeButton;
  }
  if (buttons.close) functions |= kClose;
  long hints[5] = {static_cast<long>(kFunctionsGiven | kDecorationsGiven),
                   static_cast<long>(functions), static_cast<long>(decorations), 0, 0};
  Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(fl_display, xid, atom, atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(hints), 5);
}

class FrontEnd;

class ShownWindow : public Fl_Double_Window {
 public:
  ShownWindow(FrontEnd *front_end, size_t index, const WindowView &view);
  void Apply(const WindowView &view);
  // Shows the window if it is not shown, and tells the window manager its
  // buttons when they changed.
  void ShowWithButtons();

 private:
  static void OnClose(Fl_Widget *widget, void *data);
  static void OnMenu(Fl_Widget *widget, void *data);
  void ApplyMenu(const WindowView &view);
  template <typename Widget, typename View>
  void ApplyControls(const std::vector<View> &views,
                     std::vector<Widget *> *widgets);

  FrontEnd *front_end_;
  size_t index_;
  Fl_Group *content_;
  Fl_Menu_Bar *menu_bar_ = nullptr;
  MenuTable menu_table_;
  std::string menu_key_;
  int menu_height_ = 0;
  int model_width_ = -1, model_height_ = -1;
  Fl_Color back_ = FL_BACKGROUND_COLOR;
  // The size limits last sent: min width, min height, max width, max height.
  std::array<int, 4> limits_ = {};
  std::vector<CanvasWidget *> canvases_;  // owned by content_
  std::vector<LabelWidget *> labels_;     // owned by content_
  std::vector<std::string> canvas_names_, label_names_;
  ButtonHints buttons_;
  std::optional<ButtonHints> buttons_sent_;
};

class FrontEnd {
 public:
  explicit FrontEnd(Host *host) : host_(host) {}

  void Run() {
    Fl::scheme("gtk+");
    // Window managers and task bars show and group windows by their X11
    // class: the program's own name, as its executable is named.
    Fl_Window::default_xclass(program_invocation_short_name);
    TakeModelChanged();
    Apply();
    while (!QuitRequested()) {
      FireDueTimers();
      Dispatch();
      if (QuitRequested()) break;
      if (TakeModelChanged()) Apply();
      auto wait = TimeUntilNextTimer();
      if (wait) {
        Fl::wait(std::chrono::duration<double>(*wait).count());
      } else {
        Fl::wait();
      }
    }
    windows_.clear();
    Fl::flush();
  }

  void Chosen(int32_t id) { chosen_.push_back(id); }
  void Closed(size_t index) { closed_.push_back(index); }

 private:
  // Hands what the user did to the host, in the order it came.
  void Dispatch() {
    std::vector<int32_t> chosen = std::exchange(chosen_, {});
    std::vector<size_t> closed = std::exchange(closed_, {});
    for (int32_t id : chosen) {
      if (QuitRequested()) return;
      host_->MenuChosen(id);
    }
    for (size_t index : closed) {
      if (QuitRequested()) return;
      host_->WindowClosed(index);
    }
  }

  void Apply() {
    std::vector<WindowView> views = host_->Windows();
    windows_.resize(std::max(windows_.size(), views.size()));
    for (size_t i = 0; i < windows_.size(); ++i) {
      if (i >= views.size() || !views[i].visible) {
        if (windows_[i]) windows_[i]->hide();
        if (i >= views.size()) windows_[i].reset();
        continue;
      }
      if (!windows_[i]) {
        windows_[i] = std::make_unique<ShownWindow>(this, i, views[i]);
      } else {
        windows_[i]->Apply(views[i]);
      }
      windows_[i]->ShowWithButtons();
    }
    windows_.resize(views.size());
  }

  Host *host_;
  std::vector<std::unique_ptr<ShownWindow>> windows_;  // by index in the model
  std::vector<int32_t> chosen_;
  std::vector<size_t> closed_;
};

ShownWindow::ShownWindow(FrontEnd *front_end, size_t index,
                         const WindowView &view)
    : Fl_Double_Window(std::max(1, view.frame.width),
                       std::max(1, view.frame.height)),
      front_end_(front_end),
      index_(index) {
  content_ = new Fl_Group(0, 0, w(), h());
  // Controls keep their place and size when the window is resized.
  content_->resizable(nullptr);
  content_->end();
  end();
  resizable(content_);
  callback(OnClose, this);
  if (view.frame.left != 0 || view.frame.top != 0)
    position(view.frame.left, view.frame.top);
  Apply(view);
}

void ShownWindow::Apply(const WindowView &view) {
  // Title and size limits go to the X server only when they change.
  if (view.title != (label() ? label() : "")) copy_label(view.title.c_str());
  Fl_Color back = ToFlColor(view.has_back_color ? view.back_color : kDefaultBackColor);
  if (back != back_) {
    back_ = back;
    color(back_);
    content_->color(back_);
    redraw();
  }
  ApplyMenu(view);
  if (view.frame.width != model_width_ || view.frame.height != model_height_) {
    model_width_ = view.frame.width;
    model_height_ = view.frame.height;
    size(std::max(1, model_width_), std::max(1, model_height_) + menu_height_);
  }
  if (content_->y() != menu_height_ || content_->w() != w() ||
      content_->h() != h() - menu_height_)
    content_->resize(0, menu_height_, w(), h() - menu_height_);
  std::array<int, 4> limits = {w(), h(), w(), h()};
  if (view.resizeable) {
    limits = {std::max(1, view.min_width),
              std::max(1, view.min_height) + menu_height_,
              std::max(view.min_width, view.max_width),
              std::max(view.min_height, view.max_height) + menu_height_};
  }
  if (limits != limits_) {
    limits_ = limits;
    size_range(limits[0], limits[1], limits[2], limits[3]);
  }
  buttons_ = {view.close_button, view.minimize_button, view.maximize_button, view.resizeable};
  ApplyControls(view.canvases, &canvases_);
  ApplyControls(view.labels, &labels_);
}

void ShownWindow::ShowWithButtons() {
  if (!shown()) {
    // A window shown again is a new X window, without the hints.
    show();
    buttons_sent_.reset();
  }
  if (buttons_sent_ == buttons_) return;
  buttons_sent_ = buttons_;
  SendButtonHints(fl_xid(this), buttons_);
}

void ShownWindow::ApplyMenu(const WindowView &view) {
  std::string key = MenuKey(view.menu_bar);
  if (menu_bar_ && key == menu_key_) return;
  menu_key_ = key;
  int height = view.menu_bar.empty() ? 0 : kMenuBarHeight;
  if (height != menu_height_) {
    // The bar sits above the content, which keeps the model's size.
    size(w(), h() - menu_height_ + height);
    menu_height_ = height;
  }
  if (!menu_bar_) {
    begin();
    menu_bar_ = new Fl_Menu_Bar(0, 0, w(), kMenuBarHeight);
    end();
  }
  menu_table_ = MenuTable{};
  menu_table_.Add(view.menu_bar, true, OnMenu);
  menu_table_.items.push_back(Fl_Menu_Item{});
  menu_bar_->menu(menu_table_.items.data());
  menu_bar_->user_data(this);
  menu_bar_->resize(0, 0, w(), kMenuBarHeight);
  if (height == 0) {
    menu_bar_->hide();
  } else {
    menu_bar_->show();
  }
}

template <typename Widget, typename View>
void ShownWindow::ApplyControls(const std::vector<View> &views,
                                std::vector<Widget *> *widgets) {
  std::vector<std::string> &names =
      std::is_same_v<Widget, LabelWidget> ? label_names_ : canvas_names_;
  std::vector<std::string> wanted;
  for (const View &view : views) wanted.push_back(view.name);
  if (wanted != names) {
    for (Widget *widget : *widgets) {
      content_->remove(widget);
      delete widget;
    }
    widgets->clear();
    Fl_Group::current(nullptr);
    for (size_t i = 0; i < views.size(); ++i) {
      auto *widget = new Widget();
      // Pictures go behind the labels, whatever order they were made in.
      if (std::is_same_v<Widget, CanvasWidget>) {
        content_->insert(*widget, static_cast<int>(i));
      } else {
        content_->add(widget);
      }
      widgets->push_back(widget);
    }
    names = wanted;
    redraw();
  }
  for (size_t i = 0; i < views.size(); ++i)
    (*widgets)[i]->Show(views[i], menu_height_, back_);
}

void ShownWindow::OnClose(Fl_Widget *, void *data) {
  // FLTK closes a window on Escape too; only the close button counts.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  auto *window = static_cast<ShownWindow *>(data);
  window->front_end_->Closed(window->index_);
}

void ShownWindow::OnMenu(Fl_Widget *widget, void *data) {
  auto *window = static_cast<ShownWindow *>(widget->user_data());
  window->front_end_->Chosen(
      static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
}

}  // namespace

bool ConnectDisplay() {
  if (g_display) return true;
  const char *name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  g_display = XOpenDisplay(nullptr);
  if (!g_display) return false;
  fl_open_display(g_display);
  return true;
}

void RunWindows(Host *host) {
  FrontEnd front_end(host);
  front_end.Run();
}

void SetControlDrawHook(ControlDrawHook hook) { g_control_drawn = hook; }

}  // namespace dorn::ui::internal
