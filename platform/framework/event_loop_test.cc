// Tests of the event loop: timers by mode, stopping, quitting from a handler,
// reset, one printed state per model change, and the choice of front end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <memory>

#include "framework/frontend.h"
#include "framework/frontend_test_fixture.h"
#include "framework/frontend_test_helper.h"

namespace {

using dorn::ui::EventLoop;
using dorn_test::CountOf;
using dorn_test::EventLoopLiveTimers;

class EventLoopTest : public dorn_test::HeadlessLoopTest {
 protected:
  EventLoop &loop_ = EventLoop::Get();
};

TEST_F(EventLoopTest, RepeatingTimerFiresRepeatedlyAndOneShotOnce) {
  int ticks = 0, once = 0;
  loop_.StartTimer(2, true, [&] {
    if (++ticks == 5) loop_.Quit();
  });
  loop_.StartTimer(1, false, [&] { ++once; });
  EXPECT_EQ(EventLoopLiveTimers(), 2);
  RunLoop();
  EXPECT_EQ(ticks, 5);
  EXPECT_EQ(once, 1);
  // The one-shot timer is gone once it fired; the repeating one stays.
  EXPECT_EQ(EventLoopLiveTimers(), 1);
  EXPECT_TRUE(loop_.quitting());
}

TEST_F(EventLoopTest, StoppedTimersFireNoMore) {
  int never = 0, stopped_after_three = 0;
  int32_t idle = loop_.StartTimer(1, true, [&] { ++never; });
  loop_.StopTimer(idle);
  loop_.StopTimer(9999);  // unknown: nothing happens
  int32_t self = 0;
  self = loop_.StartTimer(1, true, [&] {
    if (++stopped_after_three < 3) return;
    loop_.StopTimer(self);
    // A repeating timer still running would fire again before this one-shot.
    loop_.StartTimer(0, false, [&] { loop_.Quit(); });
  });
  RunLoop();
  EXPECT_EQ(never, 0);
  EXPECT_EQ(stopped_after_three, 3);
  EXPECT_EQ(EventLoopLiveTimers(), 0);
}

TEST_F(EventLoopTest, QuitFromHandlerEndsRunBeforeLaterTimers) {
  int later = 0;
  loop_.StartTimer(1, false, [&] { loop_.Quit(); });
  loop_.StartTimer(1, true, [&] { ++later; });
  RunLoop();
  EXPECT_EQ(later, 0);
}

TEST_F(EventLoopTest, QuitBeforeRunReturnsAtOnce) {
  int fired = 0;
  loop_.StartTimer(0, false, [&] { ++fired; });
  loop_.Quit();
  EXPECT_EQ(RunLoop(), "");
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(host_.windows_calls, 0);
}

// Set when a handler below is destroyed (a global: the handler's own captures
// would be gone with it).
bool g_restarted_handler_gone = false;
struct HandlerMark {
  ~HandlerMark() { g_restarted_handler_gone = true; }
};

// A handler that stops its own timer and starts a new one with itself, until
// it has fired three times. Only the timers hold its mark.
struct Restarter {
  EventLoop *loop;
  int *fired;
  int32_t *own;
  std::shared_ptr<HandlerMark> mark;
  void operator()() const {
    ++*fired;
    loop->StopTimer(*own);
    EXPECT_FALSE(g_restarted_handler_gone) << "the handler was destroyed while it ran";
    if (*fired == 3) {
      loop->Quit();
      return;
    }
    *own = loop->StartTimer(1, true, *this);
  }
};

TEST_F(EventLoopTest, HandlersStartTimersAndRestartTheirOwn) {
  std::vector<int> order;
  loop_.StartTimer(1, false, [&] {
    order.push_back(1);
    loop_.StartTimer(1, false, [&] {
      order.push_back(2);
      loop_.StartTimer(0, false, [&] {
        order.push_back(3);
        loop_.Quit();
      });
    });
  });
  RunLoop();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  // A repeating timer whose handler stops its own timer and starts it anew. The
  // running handler stays whole though its timer is gone, and the new timer fires.
  loop_.Reset();
  g_restarted_handler_gone = false;
  int fired = 0;
  int32_t own = 0;
  own = loop_.StartTimer(1, true,
                         Restarter{&loop_, &fired, &own, std::make_shared<HandlerMark>()});
  RunLoop();
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(EventLoopLiveTimers(), 0);
}

TEST_F(EventLoopTest, ResetForgetsTimersAndQuit) {
  int forgotten = 0;
  loop_.StartTimer(0, true, [&] { ++forgotten; });
  loop_.Quit();
  loop_.Reset();
  EXPECT_FALSE(loop_.quitting());
  EXPECT_EQ(EventLoopLiveTimers(), 0);
  loop_.StartTimer(3, false, [&] { loop_.Quit(); });
  RunLoop();
  EXPECT_EQ(forgotten, 0);
}

TEST_F(EventLoopTest, EndOfInputQuitsWhileTimersRun) {
  int ticks = 0;
  loop_.StartTimer(100000, true, [&] { ++ticks; });
  EndInput();
  RunLoop();
  EXPECT_TRUE(loop_.quitting());
  EXPECT_EQ(ticks, 0);
}

TEST_F(EventLoopTest, PrintsOncePerChangeNotPerTick) {
  dorn::ui::WindowView window;
  window.title = "Counter";
  window.visible = true;
  dorn::ui::LabelView label;
  label.name = "Count";
  label.text = "n=0";
  window.labels.push_back(label);
  host_.windows.push_back(window);
  int ticks = 0;
  loop_.StartTimer(1, true, [&] {
    ++ticks;
    if (ticks == 3) host_.windows[0].labels[0].text = "n=1";
    if (ticks == 6) loop_.Quit();
    loop_.ModelChanged();  // on every tick, changed or not
  });
  std::string out = RunLoop();
  EXPECT_EQ(CountOf(out, "window \"Counter\""), 2) << out;
  EXPECT_EQ(CountOf(out, "label Count \"n=0\""), 1) << out;
  EXPECT_EQ(CountOf(out, "label Count \"n=1\""), 1) << out;
  EXPECT_LT(out.find("n=0"), out.find("n=1")) << out;
}

// Sets an environment variable for the test's span (nullptr: unset), then
// restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char *name_;
  std::string old_;
  bool had_ = false;
};

TEST_F(EventLoopTest, RunningHeadlessUnaskedSaysWhyOnOneLine) {
  // No display with these names opens: the first cannot be parsed, the second
  // names a display number no server has.
  static const struct {
    const char *frontend;  // nullptr: unset
    const char *display;   // nullptr: unset
    const char *errors;
  } kCases[] = {
      {nullptr, ":9999\n\xFF",
       "frontend: the X display cannot be opened (DISPLAY=:9999\\n\\xFF); running "
       "headless (set PLATFORM_FRONTEND=headless to ask for it)\n"},
      {nullptr, ":9999",
       "frontend: the X display cannot be opened (DISPLAY=:9999); running "
       "headless (set PLATFORM_FRONTEND=headless to ask for it)\n"},
      {"window", ":9999\n\xFF",
       "frontend: PLATFORM_FRONTEND=window but no X display can be opened "
       "(DISPLAY=:9999\\n\\xFF); running headless\n"},
      {"window", nullptr,
       "frontend: PLATFORM_FRONTEND=window but no X display can be opened "
       "(DISPLAY=); running headless\n"},
      {"win\ndow\xFF", nullptr,
       "frontend: unknown PLATFORM_FRONTEND \"win\\ndow\\xFF\" (window or headless); "
       "running headless\n"},
      {"", nullptr, ""},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
      {"headless", ":9999\n\xFF", ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "PLATFORM_FRONTEND="
                 << (c.frontend ? testing::PrintToString(std::string(c.frontend)) : "(unset)")
                 << " DISPLAY="
                 << (c.display ? testing::PrintToString(std::string(c.display)) : "(unset)"));
    TearDown();
    SetUp();
    ScopedEnv frontend("PLATFORM_FRONTEND", c.frontend);
    ScopedEnv display("DISPLAY", c.display);
    EndInput();
    std::string errors;
    std::string out = RunLoop(&errors);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(out, "no window\n");  // the headless front end ran
  }
}

}  // namespace
