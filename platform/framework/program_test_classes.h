// A small program written against the framework, for its tests: an
// application class, a window class with a label and a timer control, the
// timer's wrapper class and a menu-bar class, registered the way a program
// registers its classes. Also property lists and static strings as a program
// holds them.
#ifndef FRAMEWORK_PROGRAM_TEST_CLASSES_H_
#define FRAMEWORK_PROGRAM_TEST_CLASSES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/framework.h"

namespace program_test {

// ---- Property lists ----
std::string IntEntry(const std::string &name, int32_t value);
std::string BoolEntry(const std::string &name, bool value);
std::string ColorEntry(const std::string &name, uint8_t r, uint8_t g, uint8_t b);
std::string TextEntry(const std::string &name, const std::string &text);

// A string constant held in the framework's static string record (word 1 =
// 1, text block of a length byte, the text and a NUL, UTF-8).
class StaticString {
 public:
  explicit StaticString(const std::string &text);
  DornString get() { return &record_; }

 private:
  std::vector<char> block_;
  DornstringStruct record_;
};

// ---- The classes ----
// "TestApp": Application subclass; Event_Open handles Open and calls OnOpen.
RuntimeClass *TestAppClass();
// "TestWindow.TestWindow": Window subclass. Layout applies the window list;
// CreateControls makes the label "Caption" and the timer "Ticker" (Mode 2,
// Period TickPeriod()) whose Action calls Ticker_Action, which calls OnTick.
RuntimeClass *TestWindowClass();
// "TestWindow._wrapper_Ticker": Timer subclass with the fields Index and
// ownerWindow, serving _PaneChild.
RuntimeClass *TestTimerClass();
// "TestMenuBar": MenuBar subclass whose own Constructor replaces MenuBar's.
RuntimeClass *TestMenuBarClass();

// The own members of TestWindow.TestWindow, in registration order.
extern const char *const kTestWindowMembers[];
extern const int kTestWindowMemberCount;

// Hooks the handlers call; tests set and clear them.
extern std::function<void(DornObject app)> OnOpen;
extern std::function<void(DornObject window, DornObject timer)> OnTick;
extern int32_t TickPeriod;
extern int MenuBarConstructorRuns;

// The window's shared instance, made on first use as a program makes it.
DornObject TestWindowInstance();

// The fields of a TestTimer instance.
struct TestTimerFields {
  int32_t index;
  DornObject owner_window;
};
TestTimerFields *TimerFields(DornObject timer);

}  // namespace program_test

#endif  // FRAMEWORK_PROGRAM_TEST_CLASSES_H_
