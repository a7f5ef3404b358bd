// The window front end under a private Xvfb display, in this process: a
// refresh that changes one label, in its text or only in its look, draws that
// label alone, and the change reaches the screen's pixels there alone.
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
#include <thread>
#include <string>
#include <vector>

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

// One change to one label's model, and the label it changes.
struct Change {
  const char *what;
  int label;  // index in the window's labels; -1: a refresh that changes nothing
  void (*apply)(LabelView *label);
};

const Change kChanges[] = {
    {"text", 0, [](LabelView *l) { l->text = "Load: 80%"; }},
    {"text colour only", 1, [](LabelView *l) { l->text_color = 0xC01010; }},
    {"bold only", 2, [](LabelView *l) { l->bold = !l->bold; }},
    {"italic only", 0, [](LabelView *l) { l->italic = true; }},
    {"underline only", 1, [](LabelView *l) { l->underline = true; }},
    {"size only", 2, [](LabelView *l) { l->text_size = 18; }},
    {"alignment only", 0, [](LabelView *l) { l->text_align = 3; }},
    {"enabled only", 1, [](LabelView *l) { l->enabled = false; }},
    {"nothing", -1, nullptr},
};

// What one refresh did: draws and whether the pixels changed, per label.
struct Outcome {
  bool settled = false;
  std::array<int32_t, kLabels> draws = {};
  std::array<bool, kLabels> pixels_changed = {};
};

// Drives the window from a repeating timer: waits until the window keeps
// still, applies one change, waits until the window has taken it and keeps
// still again, and records what was drawn; then the next change.
class Refresher {
 public:
  explicit Refresher(FakeHost *host) : host_(host) {
    WindowView window;
    window.title = kTitle;
    window.frame = {0, 0, 360, 150};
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
    if (next_ > 0) {
      // The change before is on the screen: what did it take?
      Outcome outcome;
      outcome.settled = true;
      for (int i = 0; i < kLabels; ++i) {
        outcome.draws[i] = read.draws[i] - before_.draws[i];
        outcome.pixels_changed[i] = read.labels[i] != before_.labels[i];
      }
      outcomes_.push_back(outcome);
    }
    if (next_ == std::size(kChanges)) {
      EventLoop::Get().Quit();
      return;
    }
    before_ = read;
    const Change &change = kChanges[next_++];
    if (change.apply) change.apply(&host_->windows[0].labels[change.label]);
    EventLoop::Get().ModelChanged();
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The window has taken the change once the host was asked for it again.
    calls_ = -1;
  }

 private:
  struct Read {
    bool ok = false;
    std::array<std::vector<Rgb>, kLabels> labels;
    std::array<int32_t, kLabels> draws = {};
    bool operator==(const Read &o) const {
      return ok == o.ok && labels == o.labels && draws == o.draws;
    }
  };

  Read ReadWindow() {
    Read read;
    Window window = window_test::FindTopLevel(Xvfb().display(), kTitle);
    if (!window) return read;
    WindowPixels pixels(Xvfb().display(), window);
    if (!pixels.ok()) return read;
    read.ok = true;
    for (int i = 0; i < kLabels; ++i) {
      const dorn::ui::Rect &frame = host_->windows[0].labels[i].frame;
      read.labels[i] =
          pixels.Area(frame.left, frame.top + kMenuBarHeight, frame.width, frame.height);
      read.draws[i] = WindowLabelDraws(host_->windows[0].labels[i].name);
      // Drawn at all: the first draw has come.
      read.ok = read.ok && read.draws[i] > 0;
    }
    return read;
  }

  FakeHost *host_;
  size_t next_ = 0;
  Read last_, before_;
  int calls_ = -1;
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
    setenv("PLATFORM_FRONTEND", "window", 1);
    EventLoop::Get().Reset();
  }

  void TearDown() override {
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

TEST_F(WindowFrontEndTest, ARefreshDrawsTheChangedLabelAloneAndItsPixelsChange) {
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
    ASSERT_TRUE(outcome.settled) << "a change of " << change.what << " never settled";
    for (int i = 0; i < kLabels; ++i) {
      const bool changed = i == change.label;
      EXPECT_EQ(outcome.draws[i], changed ? 1 : 0)
          << "draws of Label" << i << " after a change of " << change.what << " to Label"
          << change.label;
      EXPECT_EQ(outcome.pixels_changed[i], changed)
          << "pixels of Label" << i << " after a change of " << change.what << " to Label"
          << change.label;
    }
  }
}

}  // namespace
}  // namespace dorn_test
