// A small program driven through the framework from start to exit: its
// application object and Open event, its window with a timer whose Action
// reaches the window through a delegate, the event loop and quitting, the
// exception-trap routine and the report of unhandled exceptions.
#include <cstdlib>
#include <thread>

#include "framework/frontend_test_helper.h"
#include "framework/program_test_classes.h"
#include "framework/program_test_fixture.h"

namespace {

using program_test::Object;
using program_test::OpenStandardInput;
using program_test::RaisedBy;
using program_test::TextOf;

using program_test::CallWithExceptionTrap;

// Used as the ready routine of RunFrameworkInitialization, which runs it before Open. It makes the
// implicit test window and drops only this function's reference. The window stays findable through
// RuntimeGetImplicitWindow until it is closed.
void OpenDefaultWindow() { Object window(program_test::TestWindowInstance()); }

// Each test runs on the headless front end with the trap count at zero. Afterwards the shared
// hooks are cleared and no timer may outlive the test.
class StartupTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The overwrite flag 1 replaces any inherited value, so the environment cannot pick another
    // front end.
    setenv("PLATFORM_FRONTEND", "headless", 1);
    // Counts calls made through CallWithExceptionTrap; tests compare exact or minimum counts, so
    // it starts at zero.
    program_test::TrapCalls = 0;
  }
  void TearDown() override {
    // These hooks are globals read by the test classes. Clearing them keeps a lambda that captured
    // a finished test's locals from running in a later test.
    program_test::OnOpen = nullptr;
    program_test::OnTick = nullptr;
    program_test::TickPeriod = 10;
    ProgramTest::TearDown();
    // Checked after the base TearDown, so a timer still counted here outlived the whole test.
    EXPECT_EQ(0, dorn_test::EventLoopLiveTimers());
  }

  // Creates, constructs and registers the application object as a program's
  // start-up does; the framework holds it from then on.
  void RegisterApplication() {
    RuntimeClass *cls = program_test::TestAppClass();
    Object app(RuntimeNewObject(cls));
    // The Constructor is called through its vtable slot, as a program's start-up does, before the
    // menu bar is set.
    RuntimeCallVirtual<void>(app.get(), RuntimeVtableSlot(cls, "Constructor"));
    Object bar(program_test::NewTestMenuBar());
    // ASSERT_TRUE inside this helper returns only from the helper; the calling test carries on.
    ASSERT_TRUE(RuntimeSetPropertyObject(app.get(), "MenuBar", bar.get()));
    // Registering locks the object for the framework, so the local Object's release leaves the
    // application alive. Open waits here unless the framework is already initialised.
    RuntimeRegisterAppObject(app.get());
  }
};

TEST_F(StartupTest, ProgramRunsUntilItQuits) {
  int opens = 0;
  int ticks = 0;
  DornObject window_at_open = nullptr;
  program_test::OnOpen = [&](DornObject app) {
    ++opens;
    EXPECT_TRUE(RuntimeObjectIsa(app, program_test::TestAppClass()));
    // Because the ready routine runs before Open, this returns the window that OpenDefaultWindow
    // already made.
    Object window(program_test::TestWindowInstance());
    window_at_open = window.get();
  };
  program_test::OnTick = [&](DornObject window, DornObject timer) {
    ++ticks;
    EXPECT_EQ(window_at_open, window);
    EXPECT_TRUE(RuntimeObjectIsa(timer, program_test::TestTimerClass()));
    // Tick 2's exception goes through the trap to the report on standard error, and the loop keeps
    // running. Tick 3 quits, so the run ends with ticks at 3.
    if (ticks == 2) RaiseNilObjectException();  // reported; the loop goes on
    if (ticks == 3) RuntimeQuit();
  };
  program_test::TickPeriod = 5;

  RuntimeSetExceptionHelper(&CallWithExceptionTrap);
  RuntimeInitExternalClasses();
  RegisterApplication();
  // RaiseOpenOnce returns early until RunFrameworkInitialization marks the framework initialised.
  EXPECT_EQ(0, opens) << "Open waits for the framework's initialisation";
  // Capture starts before Open and lasts through the run, so it would show any report from Open as
  // well as from the ticks.
  testing::internal::CaptureStderr();
  RunFrameworkInitialization(&OpenDefaultWindow);
  EXPECT_EQ(1, opens);

  // The class is named "TestWindow.TestWindow" elsewhere; this test expects the lookup to ignore
  // case.
  Object window(RuntimeGetImplicitWindow("testwindow.testwindow"));
  ASSERT_NE(nullptr, window.get());
  EXPECT_EQ(window_at_open, window.get());
  DornString title = nullptr;
  RuntimeGetPropertyString(window.get(), "Title", &title);
  EXPECT_EQ(program_test::kTestWindowTitle, TextOf(title));  // Layout applied the window's list
  RuntimeUnlockString(title);
  Object timer(RuntimeInvokeMember(window.get(), "Ticker", nullptr));
  EXPECT_EQ(window.get(), program_test::TimerFields(timer.get())->owner_window)
      << "the window told its timer through _PaneChild";
  // Only the framework's references remain once the loop runs and exits.
  timer.reset();
  window.reset();

  {
    // The headless front end quits at the end of input, so the run is given input that stays open
    // until tick 3 quits it.
    OpenStandardInput input;
    RuntimeRun();
  }
  EXPECT_EQ(3, ticks);
  // Only tick 2's NilObjectException appears. Its message is empty, so the report has no ": text"
  // part.
  EXPECT_EQ("Unhandled exception NilObjectException\n", testing::internal::GetCapturedStderr());
  EXPECT_GE(program_test::TrapCalls, 4) << "Layout, CreateControls, Open and each Action";

  // Status 0: exceptions from handlers are reported without marking the program's own report,
  // which only RuntimeUnhandledException sets.
  EXPECT_EQ(0, RuntimeExit());
  // RuntimeExit closed all windows and released the application object.
  EXPECT_EQ(nullptr, RuntimeGetImplicitWindow("TestWindow.TestWindow"));
  EXPECT_EQ(nullptr, RuntimeApplication());
}

// There is no window here, so Open is the only call through the trap: TrapCalls is 1. The message
// follows the class name after a colon.
TEST_F(StartupTest, ExceptionLeavingOpenIsReportedThroughTheTrapRoutine) {
  program_test::OnOpen = [](DornObject) {
    Object e(RuntimeNewException("OutOfBoundsException", "Out of Bounds"));
    RuntimeRaiseException(e.get());
  };
  RuntimeSetExceptionHelper(&CallWithExceptionTrap);
  RegisterApplication();
  testing::internal::CaptureStderr();
  RunFrameworkInitialization(nullptr);
  EXPECT_EQ("Unhandled exception OutOfBoundsException: Out of Bounds\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, program_test::TrapCalls);
  EXPECT_EQ(0, RuntimeExit()) << "an event handler's exception is not the program's report";
}

// An object that is no exception passes through both the program's trap and the framework's own.
// Each pass registers a new application; RuntimeExit reset the Open flag, so Open runs again.
TEST_F(StartupTest, ExceptionThatIsNoRuntimeExceptionPassesOn) {
  program_test::OnOpen = [](DornObject) {
    Object not_an_exception(RuntimeNewInstanceByName("Dictionary"));
    RuntimeRaiseException(not_an_exception.get());
  };
  for (RuntimeExceptionHelper helper : {&CallWithExceptionTrap, RuntimeExceptionHelper{nullptr}}) {
    SCOPED_TRACE(helper ? "program's trap routine" : "framework's own trap");
    RuntimeSetExceptionHelper(helper);
    RegisterApplication();
    try {
      RunFrameworkInitialization(nullptr);
      ADD_FAILURE() << "no exception";
    } catch (const DornException &e) {
      EXPECT_STREQ("Dictionary", RuntimeObjectClassName(e.object()));
    }
    RuntimeExit();
  }
}

// Run 1's first tick raises, which leaves RuntimeRun before RuntimeQuit is reached. Run 2's tick
// quits. ticks is shared, so it reads 1 and then 2. RuntimeExit resets the loop in between, so run
// 1's timer does not carry over.
TEST_F(StartupTest, ExceptionThatLeavesTheLoopEndsOnlyThatRun) {
  int ticks = 0;
  program_test::OnTick = [&](DornObject, DornObject) {
    ++ticks;
    if (ticks == 1) {
      Object not_an_exception(RuntimeNewInstanceByName("Dictionary"));
      RuntimeRaiseException(not_an_exception.get());
    }
    RuntimeQuit();
  };
  program_test::TickPeriod = 5;
  OpenStandardInput input;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RegisterApplication();
    RunFrameworkInitialization(&OpenDefaultWindow);
    const std::string raised = RaisedBy([] { RuntimeRun(); });
    EXPECT_EQ(run == 1 ? "Dictionary" : "no exception", raised);
    EXPECT_EQ(run, ticks);
    RuntimeExit();
  }
}

int32_t g_handled = 0;
std::string g_handled_class;

// Returns g_handled as the application's answer and records which exception reached the handler.
int32_t QuietUnhandledException(DornObject, DornObject exception) {
  g_handled_class = RuntimeObjectClassName(exception);
  return g_handled;
}

RuntimeClass *QuietAppClass() {
  // The class is built once per process. Its Open handler is RaiseNilObjectException itself, so
  // each Open raises without any test hook.
  static RuntimeClass *cls = [] {
    const RuntimeEventHandlerDefinition handlers[] = {
        {"UnhandledException", reinterpret_cast<void *>(&QuietUnhandledException)},
        {"Open", reinterpret_cast<void *>(&RaiseNilObjectException)}};
    RuntimeClassDefinition def{};
    def.name = "QuietApp";
    def.superclass = RuntimeFindClass("Application");
    def.handlers = handlers;
    // Must equal the number of entries in handlers.
    def.handler_count = 2;
    return RuntimeNewClass(&def);
  }();
  return cls;
}

TEST_F(StartupTest, ApplicationMayHandleUnhandledExceptions) {
  // 1 has low byte 1, so the exception counts as handled and nothing is printed. 0x100 has low
  // byte 0, so it is reported despite being nonzero.
  for (int32_t handled : {1, 0x100}) {  // a Boolean result is its low byte
    SCOPED_TRACE(handled);
    g_handled = handled;
    g_handled_class.clear();
    Object app(RuntimeNewObject(QuietAppClass()));
    RuntimeRegisterAppObject(app.get());
    testing::internal::CaptureStderr();
    RunFrameworkInitialization(nullptr);
    EXPECT_EQ(handled == 1 ? "" : "Unhandled exception NilObjectException\n",
              testing::internal::GetCapturedStderr());
    // The handler is called in both cases; only its result decides the report.
    EXPECT_EQ("NilObjectException", g_handled_class);
    RuntimeExit();
  }
}

TEST_F(StartupTest, ProgramReportMakesTheExitStatus) {
  Object e(RuntimeNewException("PluginEntrypointException",
                               "No plug-in member has the signature \"X.Y\"."));
  testing::internal::CaptureStderr();
  // A null exception is ignored and does not touch the exit status.
  RuntimeUnhandledException(nullptr);
  RuntimeUnhandledException(e.get());
  EXPECT_EQ(
      "Unhandled exception PluginEntrypointException: No plug-in member has the signature "
      "\"X.Y\".\n",
      testing::internal::GetCapturedStderr());
  // The first RuntimeExit returns 1 and clears the flag, so the second returns 0.
  EXPECT_EQ(1, RuntimeExit());
  EXPECT_EQ(0, RuntimeExit());
}

TEST_F(StartupTest, ReportIsOneLineWhateverTheMessageHolds) {
  Object e(RuntimeNewException("KeyNotFoundException",
                               "The key \"a\nb\r\tc\x1B[31m\" is not in the dictionary."));
  testing::internal::CaptureStderr();
  RuntimeUnhandledException(e.get());
  // Newline, carriage return, tab and escape come out as \n, \r, \t and \x1B, keeping the report
  // on one line.
  EXPECT_EQ(
      "Unhandled exception KeyNotFoundException: The key \"a\\nb\\r\\tc\\x1B[31m\" is not in the "
      "dictionary.\n",
      testing::internal::GetCapturedStderr());
  RuntimeExit();
}

TEST_F(StartupTest, UserInterfaceMembersCheckTheThread) {
  Object label(RuntimeNewObject(RuntimeFindClass("Label")));
  // Runs the setter on a worker thread and joins it before returning what it raised.
  auto from_other_thread = [&] {
    std::string raised;
    std::thread worker(
        [&] { raised = RaisedBy([&] { RuntimeSetPropertyInt32(label.get(), "Left", 5); }); });
    worker.join();
    return raised;
  };
  // The thread check is made only once an application object is registered.
  EXPECT_EQ("no exception", from_other_thread()) << "no application object yet";
  RegisterApplication();
  EXPECT_EQ(
      "ThreadAccessingUIException: A thread has attempted to manipulate a user interface "
      "element. This can only be done from the application's main thread.",
      from_other_thread());
  // The main thread is the one that loaded the framework or called RuntimeInit; this test runs on
  // it.
  EXPECT_EQ("no exception", RaisedBy([&] { RuntimeSetPropertyInt32(label.get(), "Left", 6); }));
  EXPECT_EQ("no exception", RaisedBy([] { RuntimeCheckMainThread(); }));
}

TEST_F(StartupTest, ApplicationObjectMustBeAnApplication) {
  Object window(RuntimeNewObject(RuntimeFindClass("Window")));
  // The cast check fails before g_app is assigned, so nothing is registered.
  EXPECT_EQ("IllegalCastException: An object of class Window cannot be cast to Application.",
            RaisedBy([&] { RuntimeRegisterAppObject(window.get()); }));
  // A null object raises NilObjectException before the cast check.
  EXPECT_EQ("NilObjectException", RaisedBy([] { RuntimeRegisterAppObject(nullptr); }));
  EXPECT_EQ(nullptr, RuntimeApplication());
}

TEST_F(StartupTest, ImplicitWindowIsMadeOnceAndFoundByClassName) {
  Object first(program_test::TestWindowInstance());
  Object second(program_test::TestWindowInstance());
  // TestWindowInstance returns the one implicit window instead of making a second.
  EXPECT_EQ(first.get(), second.get());
  Object found(RuntimeGetImplicitWindow("TestWindow.TestWindow"));
  EXPECT_EQ(first.get(), found.get());
  // Only the window's own class name matches, not its superclass's.
  EXPECT_EQ(nullptr, RuntimeGetImplicitWindow("Window"));
  EXPECT_EQ(nullptr, RuntimeGetImplicitWindow(nullptr));
  // The window owns its controls; an unknown name gives nil.
  Object label(RuntimeInvokeMember(first.get(), "Caption", nullptr));
  ASSERT_NE(nullptr, label.get());
  Object none(Window__ControlByName(first.get(), program_test::Text("Nothing").get()));
  EXPECT_EQ(nullptr, none.get());
  // Closing the window lets the framework forget it.
  Window_Close(first.get());
  Object gone(RuntimeGetImplicitWindow("TestWindow.TestWindow"));
  EXPECT_EQ(nullptr, gone.get());
}

}  // namespace
