// The window front end under a private Xvfb display, in this process: a
// refresh that changes one control (a label's text or look, a picture area's
// frame) draws that control alone, and the change reaches the screen's pixels
// there alone; an unknown front end asked for is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/frontend_internal.h"
#include "framework/frontend_test_fixture.h"
#include "framework/frontend_test_helper.h"
// Last: Xlib's macros (None, Bool, Status) would clash with the test library's
// names.
#include "framework/testdata/window_pixels.h"

namespace dorn_test {
namespace {

using dorn::ui::EventLoop;
using dorn::ui::LabelView;
using dorn::ui::WindowView;
using window_test::Rgb;
using window_test::WindowPixels;

constexpr char kTitle[] = "Front End Window Test";
constexpr int kLabels = 3;
constexpr int kMenuBarHeight = 25;

// Xvfb on a display it picks itself, for the whole test program; it ends
// with this process.
class XvfbDisplay {
 public:
  // Starts the server and names it in DISPLAY; false (with the reason in
  // `error`) when it does not come up within 10 s.
  bool Start(std::string *error) {
    int fds[2];
    if (pipe(fds) != 0) {
      *error = "no pipe";
      return false;
    }
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
             "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd ready = {fds[0], POLLIN, 0};
    char c;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      *error = "Xvfb gave no display number within 10 s";
      return false;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    display_ = XOpenDisplay(nullptr);
    if (!display_) *error = "no connection to Xvfb on :" + number;
    return display_ != nullptr;
  }

  // The test's own connection, for reading pixels.
  Display *display() const { return display_; }

 private:
  pid_t pid_ = -1;
  Display *display_ = nullptr;
};

XvfbDisplay &Xvfb() {
  static XvfbDisplay *const xvfb = new XvfbDisplay;
  return *xvfb;
}

// The controls of the test's window: three labels, then a picture area.
constexpr int kControls = kLabels + 1;
constexpr int kCanvas = kLabels;
// The picture's own size, and the area the picture area stays in whatever
// frame a change gives it, well apart from the labels.
constexpr int kPictureWidth = 48, kPictureHeight = 32;
constexpr dorn::ui::Rect kCanvasZone = {320, 0, 150, 120};

// Draws of controls by name, as the window front end reports them.
std::map<std::string, int32_t> &DrawCounts() {
  static std::map<std::string, int32_t> counts;
  return counts;
}

void CountDraw(const std::string &name) { ++DrawCounts()[name]; }

int32_t Draws(const std::string &name) {
  auto found = DrawCounts().find(name);
  return found == DrawCounts().end() ? 0 : found->second;
}

// One change to one control's model, and the control it changes.
struct Change {
  const char *what;
  int control;  // a label's index, kCanvas; -1: a refresh that changes nothing
  void (*apply)(WindowView *window);
  // The picture area's frame then shows the whole picture at its own size.
  bool whole_picture = false;
};

LabelView &Label(WindowView *window, int i) { return window->labels[i]; }

const Change kChanges[] = {
    {"text", 0, [](WindowView *w) { Label(w, 0).text = "Load: 80%"; }},
    {"text colour only", 1, [](WindowView *w) { Label(w, 1).text_color = 0xC01010; }},
    {"bold only", 2, [](WindowView *w) { Label(w, 2).bold = !Label(w, 2).bold; }},
    {"italic only", 0, [](WindowView *w) { Label(w, 0).italic = true; }},
    {"underline only", 1, [](WindowView *w) { Label(w, 1).underline = true; }},
    {"size only", 2, [](WindowView *w) { Label(w, 2).text_size = 18; }},
    {"alignment only", 0, [](WindowView *w) { Label(w, 0).text_align = 3; }},
    {"enabled only", 1, [](WindowView *w) { Label(w, 1).enabled = false; }},
    // The same picture in a new frame: apart from the old one, smaller (the
    // picture scaled down), and back to the picture's size.
    {"picture area moved only", kCanvas,
     [](WindowView *w) {
       w->canvases[0].frame = {400, 60, kPictureWidth, kPictureHeight};
     },
     true},
    {"picture area shrunk only", kCanvas,
     [](WindowView *w) {
       w->canvases[0].frame = {400, 60, 24, 16};
     }},
    {"picture area grown only", kCanvas,
     [](WindowView *w) {
       w->canvases[0].frame = {400, 60, kPictureWidth, kPictureHeight};
     },
     true},
    {"nothing", -1, nullptr},
};

// What one refresh did, per control: draws, and whether the pixels of its
// area changed.
struct Outcome {
  bool settled = false;
  bool asked = false;  // the front end asked the host for the windows again
  std::array<int32_t, kControls> draws = {};
  std::array<bool, kControls> pixels_changed = {};
  bool whole_picture = false;  // the picture area's frame shows the picture
};

// Drives the window from a repeating timer: waits until the window keeps
// still, applies one change, waits until the window has taken it and keeps
// still again, and records what was drawn; then the next change.
class Refresher {
 public:
  explicit Refresher(FakeHost *host) : host_(host) {
    WindowView window;
    window.title = kTitle;
    window.frame = {0, 0, 480, 150};
    window.visible = true;
    for (int i = 0; i < kLabels; ++i) {
      LabelView label;
      label.name = "Label" + std::to_string(i);
      label.frame = {10, 10 + 40 * i, 300, 30};
      label.text = "Load: 12%";
      label.text_size = 14;
      label.text_color = 0x191919;
      window.labels.push_back(label);
    }
    dorn::ui::CanvasView canvas;
    canvas.name = "Canvas";
    canvas.frame = {330, 10, kPictureWidth, kPictureHeight};
    canvas.picture_path = TEST_PICTURE_PATH;
    window.canvases.push_back(canvas);
    // A menu bar, as every window of the program has.
    dorn::ui::MenuView file;
    file.id = 1;
    file.text = "File";
    window.menu_bar.push_back(file);
    host_->windows = {window};
  }

  const std::vector<Outcome> &outcomes() const { return outcomes_; }

  void Tick() {
    Read read = ReadWindow();
    const bool still = read.ok && read == last_ && calls_ == host_->windows_calls;
    last_ = read;
    calls_ = host_->windows_calls;
    if (!still) {
      if (std::chrono::steady_clock::now() < deadline_) return;
      outcomes_.push_back(Outcome{});  // not settled in time
      EventLoop::Get().Quit();
      return;
    }
    if (next_ == 0) {
      picture_ = read.canvas_frame;  // first shown at the picture's own size
    } else {
      // The change before is on the screen: what did it take?
      Outcome outcome;
      outcome.settled = true;
      outcome.asked = host_->windows_calls > calls_at_change_;
      for (int i = 0; i < kControls; ++i) {
        outcome.draws[i] = read.draws[i] - before_.draws[i];
        outcome.pixels_changed[i] = read.zones[i] != before_.zones[i];
      }
      outcome.whole_picture = read.canvas_frame == picture_;
      outcomes_.push_back(outcome);
    }
    if (next_ == std::size(kChanges)) {
      EventLoop::Get().Quit();
      return;
    }
    before_ = read;
    const Change &change = kChanges[next_++];
    if (change.apply) change.apply(&host_->windows[0]);
    EventLoop::Get().ModelChanged();
    calls_at_change_ = host_->windows_calls;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The window has taken the change once the host was asked for it again.
    calls_ = -1;
  }

 private:
  struct Read {
    bool ok = false;
    std::array<std::vector<Rgb>, kControls> zones;
    std::array<int32_t, kControls> draws = {};
    std::vector<Rgb> canvas_frame;  // the picture area's frame
    bool operator==(const Read &o) const {
      return ok == o.ok && zones == o.zones && draws == o.draws && canvas_frame == o.canvas_frame;
    }
  };

  Read ReadWindow() {
    Read read;
    Window window = window_test::FindTopLevel(Xvfb().display(), kTitle);
    if (!window) return read;
    WindowPixels pixels(Xvfb().display(), window);
    if (!pixels.ok()) return read;
    read.ok = true;
    const WindowView &view = host_->windows[0];
    auto area = [&pixels](const dorn::ui::Rect &r) {
      return pixels.Area(r.left, r.top + kMenuBarHeight, r.width, r.height);
    };
    for (int i = 0; i < kControls; ++i) {
      const bool canvas = i == kCanvas;
      read.zones[i] = area(canvas ? kCanvasZone : view.labels[i].frame);
      read.draws[i] = Draws(canvas ? view.canvases[0].name : view.labels[i].name);
      // Drawn at all: the first draw has come.
      read.ok = read.ok && read.draws[i] > 0;
    }
    read.canvas_frame = area(view.canvases[0].frame);
    return read;
  }

  FakeHost *host_;
  size_t next_ = 0;
  Read last_, before_;
  int calls_ = -1;
  int calls_at_change_ = 0;
  std::vector<Rgb> picture_;
  std::chrono::steady_clock::time_point deadline_ =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<Outcome> outcomes_;
};

class WindowFrontEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    if (!Xvfb().display() && !Xvfb().Start(&error)) FAIL() << error;
  }

  void SetUp() override {
    ASSERT_NE(Xvfb().display(), nullptr);
    dorn::ui::internal::SetControlDrawHook(CountDraw);
    setenv("PLATFORM_FRONTEND", "window", 1);
    EventLoop::Get().Reset();
  }

  void TearDown() override {
    dorn::ui::internal::SetControlDrawHook(nullptr);
    EventLoop::Get().Reset();
    EXPECT_EQ(EventLoopLiveTimers(), 0);
    // The window is gone with the loop, once the server has heard of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window_test::FindTopLevel(Xvfb().display(), kTitle) != 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(window_test::FindTopLevel(Xvfb().display(), kTitle), 0u) << "the window outlived the loop";
  }
};

TEST_F(WindowFrontEndTest, ARefreshDrawsTheChangedControlAloneAndItsPixelsChange) {
  FakeHost host;
  Refresher refresher(&host);
  EventLoop &loop = EventLoop::Get();
  int32_t timer = loop.StartTimer(20, true, [&refresher] { refresher.Tick(); });
  loop.Run(&host);
  loop.StopTimer(timer);

  const std::vector<Outcome> &outcomes = refresher.outcomes();
  ASSERT_EQ(outcomes.size(), std::size(kChanges)) << "the window never kept still";
  for (size_t c = 0; c < std::size(kChanges); ++c) {
    const Change &change = kChanges[c];
    const Outcome &outcome = outcomes[c];
    SCOPED_TRACE(testing::Message()
                 << "after a change of " << change.what << " to control " << change.control);
    ASSERT_TRUE(outcome.settled) << "the change never settled";
    EXPECT_TRUE(outcome.asked) << "the front end did not ask the host again";
    for (int i = 0; i < kControls; ++i) {
      const bool changed = i == change.control;
      EXPECT_EQ(outcome.draws[i], changed ? 1 : 0) << "draws of control " << i;
      EXPECT_EQ(outcome.pixels_changed[i], changed) << "pixels of control " << i;
    }
    if (change.whole_picture) {
      EXPECT_TRUE(outcome.whole_picture) << "the picture area does not show its picture";
    }
  }
}

TEST_F(WindowFrontEndTest, AnUnknownFrontEndIsNamedAndTheWindowShows) {
  setenv("PLATFORM_FRONTEND", "headles", 1);
  FakeHost host;
  WindowView window;
  window.title = kTitle;
  window.frame = {0, 0, 200, 100};
  window.visible = true;
  host.windows = {window};
  bool shown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  EventLoop &loop = EventLoop::Get();
  int32_t timer = loop.StartTimer(20, true, [&] {
    shown = window_test::FindTopLevel(Xvfb().display(), kTitle) != 0;
    if (shown || std::chrono::steady_clock::now() > deadline) loop.Quit();
  });
  Capture errors(STDERR_FILENO);
  loop.Run(&host);
  std::string said = errors.Take();
  loop.StopTimer(timer);
  EXPECT_TRUE(shown) << "no window";
  EXPECT_EQ(said,
            "frontend: unknown PLATFORM_FRONTEND \"headles\" (window or headless); "
            "showing a window\n");
}

}  // namespace
}  // namespace dorn_test
