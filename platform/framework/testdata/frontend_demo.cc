// A small program on the front-end model alone: one window with two labels, a
// picture and a menu bar, and a repeating timer that counts in a label.
// Usage: frontend_demo [--period MS] [--picture PATH]
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/frontend.h"

namespace {

using dorn::ui::EventLoop;
using dorn::ui::MenuView;
using dorn::ui::WindowView;

// Ids run from 1 upward, with separators included. MenuChosen compares against them.
enum MenuId : int32_t {
  kFileMenu = 1,
  kFileQuit,
  kEditMenu,
  kEditUndo,
  kEditSeparator1,
  kEditCut,
  kEditCopy,
  kEditPaste,
  kEditSeparator2,
  kEditSelectAll,
};

MenuView Item(int32_t id, const char *name, const char *text,
              const char *shortcut = "") {
  MenuView item;
  item.id = id;
  item.name = name;
  item.text = text;
  item.shortcut = shortcut;
  return item;
}

// The demo's picture sits beside the program.
std::string DefaultPicture() {
  // readlink does not add a terminator; the returned length bounds the text instead.
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "frontend_demo.png";
  std::string exe(path, static_cast<size_t>(length));
  // For "/opt/demo/frontend_demo" this gives "/opt/demo/frontend_demo.png". With no slash, npos +
  // 1 is 0 and the bare file name remains.
  return exe.substr(0, exe.find_last_of('/') + 1) + "frontend_demo.png";
}

// Holds the one window model. The loop copies it through Windows(); menu choices and ticks change
// it and call ModelChanged so that it is shown again.
class DemoHost : public dorn::ui::Host {
 public:
  explicit DemoHost(const std::string &picture) {
    window_.title = "Frontend Demo";
    window_.frame = {0, 0, 420, 150};
    window_.min_width = 300;
    window_.min_height = 120;
    window_.max_width = 1200;
    window_.max_height = 800;
    // Buttons unlike Tamsel's, for the window-manager test.
    window_.maximize_button = true;
    window_.minimize_button = false;
    window_.visible = true;

    dorn::ui::LabelView greeting;
    greeting.name = "Greeting";
    greeting.frame = {124, 12, 280, 60};
    greeting.text =
        "Hello from the front-end demo, drawn by the framework's window front "
        "end.";
    greeting.text_size = 14;
    greeting.text_color = 0x333333;
    greeting.bold = true;
    greeting.multiline = true;
    window_.labels.push_back(greeting);

    dorn::ui::LabelView status;
    status.name = "Status";
    status.frame = {124, 84, 280, 24};
    status.text = "Ticks: 0";
    status.text_size = 12;
    status.text_color = 0x191919;
    status.underline = true;
    window_.labels.push_back(status);

    dorn::ui::CanvasView canvas;
    canvas.name = "Picture";
    canvas.frame = {12, 12, 96, 96};
    canvas.picture_path = picture;
    window_.canvases.push_back(canvas);

    MenuView file = Item(kFileMenu, "FileMenu", "&File");
    file.children.push_back(Item(kFileQuit, "FileQuit", "&Quit", "Cmd+Q"));
    MenuView edit = Item(kEditMenu, "EditMenu", "&Edit");
    edit.children = {
        Item(kEditUndo, "EditUndo", "&Undo", "Cmd+Z"),
        Item(kEditSeparator1, "EditSeparator1", "-"),
        Item(kEditCut, "EditCut", "Cu&t", "Cmd+X"),
        Item(kEditCopy, "EditCopy", "&Copy", "Cmd+C"),
        Item(kEditPaste, "EditPaste", "&Paste", "Cmd+V"),
        Item(kEditSeparator2, "EditSeparator2", "-"),
        Item(kEditSelectAll, "EditSelectAll", "Select &All", "Cmd+A"),
    };
    window_.menu_bar = {file, edit};
  }

  std::vector<WindowView> Windows() override { return {window_}; }

  void MenuChosen(int32_t id) override {
    if (id == kFileQuit) {
      EventLoop::Get().Quit();
      return;
    }
    // Only the Edit menu, menu_bar[1], is searched. Choosing EditCopy sets the greeting to "You
    // chose EditCopy."; other ids leave the text unchanged, yet ModelChanged is still called.
    for (const MenuView &item : window_.menu_bar[1].children) {
      if (item.id == id)
        window_.labels[0].text = "You chose " + item.name + ".";
    }
    EventLoop::Get().ModelChanged();
  }

  // Closing the only window ends the run.
  void WindowClosed(size_t) override { EventLoop::Get().Quit(); }

  void Tick() {
    // labels[1] is Status. The pre-increment makes the first tick show "Ticks: 1".
    window_.labels[1].text = "Ticks: " + std::to_string(++ticks_);
    EventLoop::Get().ModelChanged();
  }

 private:
  WindowView window_;
  int ticks_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  int period_ms = 700;
  std::string picture = DefaultPicture();
  for (int i = 1; i < argc; ++i) {
    // An option without a following value falls through to the usage message and exit status 2.
    // atoi gives 0 for text that is not a number.
    if (std::strcmp(argv[i], "--period") == 0 && i + 1 < argc) {
      period_ms = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--picture") == 0 && i + 1 < argc) {
      picture = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--period MS] [--picture PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  DemoHost host(picture);
  EventLoop &loop = EventLoop::Get();
  // A repeating timer. host is captured by reference and outlives Run, since both live in main.
  loop.StartTimer(period_ms, true, [&host] { host.Tick(); });
  loop.Run(&host);
  return 0;
}
