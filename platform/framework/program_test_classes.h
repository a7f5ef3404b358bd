// A small program written against the framework, for its tests and for runs
// of the real front ends: an application class, a window class with a
// picture, two labels and a timer control, the timer's wrapper class and a
// menu-bar class with a File and an Edit menu, registered and started the way
// a program registers its classes and starts. Also property lists and static
// strings as a program holds them.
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
// "TestWindow.TestWindow": Window subclass with the field Ticks ("i4").
// Layout sets the window's menu bar to the application's (when there is an
// application) and applies the window's list (kTestWindowTitle, 360x150,
// 240x120 to 800x600, resizable, visible). CreateControls makes, in order:
// the canvas "Picture" (Backdrop := TestPicture()), the labels "Caption"
// (TextSize 14, TextUnit 2, bold, "Hello from the test program.") and
// "Status" (TextSize 12, TextUnit 0, "Ticks: 0"), and the timer "Ticker"
// (Mode 2, Period TickPeriod), whose Action runs Ticker_Action: Ticks + 1,
// "Ticks: N" into Status, then OnTick.
RuntimeClass *TestWindowClass();
// "TestWindow._wrapper_Ticker": Timer subclass with the fields Index and
// ownerWindow, serving _PaneChild.
RuntimeClass *TestTimerClass();
// "TestMenuBar": MenuBar subclass whose own Constructor replaces MenuBar's
// and builds FileMenu "&File" { FileQuit, a QuitMenuItem "&Quit" Cmd+Q } and
// EditMenu "&Edit" { EditUndo "&Undo" Cmd+Z, separator "-", EditCopy
// "&Copy" Cmd+C }.
RuntimeClass *TestMenuBarClass();

constexpr char kTestWindowTitle[] = "Test Program";

// The own members of TestWindow.TestWindow, in registration order.
extern const char *const kTestWindowMembers[];
extern const int kTestWindowMemberCount;

// Hooks the handlers call; tests set and clear them.
extern std::function<void(DornObject app)> OnOpen;
extern std::function<void(DornObject window, DornObject timer)> OnTick;
extern int32_t TickPeriod;
extern int MenuBarConstructorRuns;

// The program's exception-trap routine, and how often it ran.
DornObject CallWithExceptionTrap(void (*routine)(void *), void *argument);
extern int TrapCalls;

// The window's shared instance, made on first use as a program makes it.
DornObject TestWindowInstance();
// A new TestMenuBar, constructed (its menus built), owned by the caller.
DornObject NewTestMenuBar();
// The picture "frontend_demo.png" beside the executable (executable ->
// parent -> child), a new reference; nil when the file is not there or is no
// picture. Raises NilObjectException when the executable has no folder.
DornObject TestPicture();

// Runs the program as an application runs: registers its classes, makes the
// application object with a TestMenuBar, initialises the framework (which
// makes the window), runs the event loop until the program quits and shuts
// down. Returns the exit status of RuntimeExit.
int32_t RunTestProgram();

// The fields of a TestTimer instance.
struct TestTimerFields {
  int32_t index;
  DornObject owner_window;
};
TestTimerFields *TimerFields(DornObject timer);

}  // namespace program_test

#endif  // FRAMEWORK_PROGRAM_TEST_CLASSES_H_
