// The framework's event loop: timers kept by due time and fired on the main
// thread, the quit request, and the choice of front end when the loop runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "framework/frontend.h"
#include "framework/frontend_internal.h"
#include "framework/frontend_test_helper.h"
#include "one_line_text.h"

namespace dorn::ui {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
  Clock::duration period;
  bool repeating = false;
  Clock::time_point due;
  std::function<void()> fire;
};

struct LoopState {
  std::map<int32_t, Timer> timers;
  int32_t next_id = 1;
  bool quit = false;
  bool model_changed = false;
  bool running = false;
};

LoopState &State() {
  static LoopState state;
  return state;
}

enum class FrontEndKind { kWindow, kHeadless };

// DISPLAY as it may be printed on one line; "" when unset.
std::string DisplayForReport() {
  const char *display = std::getenv("DISPLAY");
  return platform_text::OneLineText(display ? display : "");
}

// The front end PLATFORM_FRONTEND asks for, else a window where the display
// opens. An unknown PLATFORM_FRONTEND, running headless for any reason but
// the asking, or no DISPLAY at all, says so in one line on standard error.
FrontEndKind ChooseFrontEnd() {
  const char *forced = std::getenv("PLATFORM_FRONTEND");
  std::string choice = forced ? forced : "";
  if (choice == "headless") return FrontEndKind::kHeadless;
  const bool window = internal::ConnectDisplay();
  if (!choice.empty() && choice != "window") {
    std::fprintf(stderr,
                 "frontend: unknown PLATFORM_FRONTEND \"%s\" (window or "
                 "headless); %s\n",
                 platform_text::OneLineText(choice).c_str(),
                 window ? "showing a window" : "running headless");
    return window ? FrontEndKind::kWindow : FrontEndKind::kHeadless;
  }
  if (window) return FrontEndKind::kWindow;
  if (choice == "window") {
    std::fprintf(stderr,
                 "frontend: PLATFORM_FRONTEND=window but no X display can be "
                 "opened (DISPLAY=%s); running headless\n",
                 DisplayForReport().c_str());
  } else if (std::string display = DisplayForReport(); !display.empty()) {
    std::fprintf(stderr,
                 "frontend: the X display cannot be opened (DISPLAY=%s); "
                 "running headless (set PLATFORM_FRONTEND=headless to ask for it)\n",
                 display.c_str());
  }
  return FrontEndKind::kHeadless;
}

}  // namespace

EventLoop &EventLoop::Get() {
  static EventLoop loop;
  return loop;
}

int32_t EventLoop::StartTimer(int32_t period_ms, bool repeating,
                              std::function<void()> fire) {
  LoopState &state = State();
  // A repeating timer of period 0 would keep the loop from ever sleeping.
  int32_t floor_ms = repeating ? 1 : 0;
  Timer timer;
  timer.period = std::chrono::milliseconds(std::max(period_ms, floor_ms));
  timer.repeating = repeating;
  timer.due = Clock::now() + timer.period;
  timer.fire = std::move(fire);
  int32_t id = state.next_id++;
  state.timers.emplace(id, std::move(timer));
  return id;
}

void EventLoop::StopTimer(int32_t id) { State().timers.erase(id); }

void EventLoop::ModelChanged() { State().model_changed = true; }

void EventLoop::Run(Host *host) {
  LoopState &state = State();
  if (state.quit || state.running || host == nullptr) return;
  // An exception that no handler traps ends this run, not every later one.
  struct Running {
    Running() { State().running = true; }
    ~Running() { State().running = false; }
  } running;
  if (ChooseFrontEnd() == FrontEndKind::kWindow) {
    internal::RunWindows(host);
  } else {
    internal::RunHeadless(host);
  }
}

void EventLoop::Quit() { State().quit = true; }

bool EventLoop::quitting() const { return State().quit; }

void EventLoop::Reset() {
  LoopState &state = State();
  state.timers.clear();
  state.quit = false;
  state.model_changed = false;
}

namespace internal {

void FireDueTimers() {
  LoopState &state = State();
  Clock::time_point now = Clock::now();
  std::vector<std::pair<Clock::time_point, int32_t>> due;
  for (const auto &[id, timer] : state.timers) {
    if (timer.due <= now) due.emplace_back(timer.due, id);
  }
  std::sort(due.begin(), due.end());
  for (const auto &entry : due) {
    if (state.quit) return;
    auto it = state.timers.find(entry.second);
    if (it == state.timers.end()) continue;  // stopped by an earlier handler
    // The handler may stop or restart its own timer, so it runs from a copy.
    std::function<void()> fire = it->second.fire;
    if (it->second.repeating) {
      Timer &timer = it->second;
      timer.due += timer.period;
      // A timer that fell behind (a long handler) fires once, not in a burst.
      if (timer.due <= now) timer.due = now + timer.period;
    } else {
      state.timers.erase(it);
    }
    if (fire) fire();
  }
}

std::optional<Clock::duration> TimeUntilNextTimer() {
  const LoopState &state = State();
  if (state.timers.empty()) return std::nullopt;
  Clock::time_point next = Clock::time_point::max();
  for (const auto &entry : state.timers)
    next = std::min(next, entry.second.due);
  return std::max(next - Clock::now(), Clock::duration::zero());
}

bool TakeModelChanged() { return std::exchange(State().model_changed, false); }

bool QuitRequested() { return State().quit; }

}  // namespace internal
}  // namespace dorn::ui

namespace dorn_test {

int32_t EventLoopLiveTimers() {
  return static_cast<int32_t>(dorn::ui::State().timers.size());
}

}  // namespace dorn_test
