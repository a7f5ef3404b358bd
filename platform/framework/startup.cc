// Start-up and shutdown of an application: the runtime, the application
// object and its Open event, the event loop, the report of unhandled
// exceptions and the main-thread check of the user-interface members.
#include <pthread.h>

#include <cstdio>

#include "framework/frontend.h"
#include "framework/frontend_internal.h"
#include "framework/program_test_helper.h"
#include "framework/ui_classes.h"
#include "one_line_text.h"

namespace dorn {
namespace {

// The thread that loaded the framework is the main thread until RuntimeInit
// names another.
pthread_t g_main_thread = pthread_self();

DornObject g_app = nullptr;
bool g_initialized = false;       // RunFrameworkInitialization has run
bool g_open_raised = false;       // the application's Open event has been raised
bool g_program_reported = false;  // the program reported an unhandled exception

constexpr char kThreadMessage[] =
    "A thread has attempted to manipulate a user interface element. This can only be done "
    "from the application's main thread.";

void RaiseOpenOnce() {
  if (g_app == nullptr || !g_initialized || g_open_raised) return;
  g_open_raised = true;
  RaiseEvent(g_app, kApplicationEventOpen);
}

}  // namespace

DornObject Application() { return g_app; }

void CheckMainThread() {
  if (g_app != nullptr && !pthread_equal(pthread_self(), g_main_thread)) {
    Raise("ThreadAccessingUIException", kThreadMessage);
  }
}

void ReportUnhandled(DornObject exception) {
  if (g_app != nullptr) {
    if (void *handler = ClassEventHandler(g_app, kApplicationEventUnhandledException)) {
      DornObject app = g_app;
      ObjectGuard keep(app);
      const int32_t handled =
          reinterpret_cast<int32_t (*)(DornObject, DornObject)>(handler)(app, exception);
      if ((handled & 0xFF) != 0) return;  // a Boolean result comes in the low byte
    }
  }
  DornString message = nullptr;
  RuntimeGetPropertyString(exception, "Message", &message);
  // One line, whatever the message holds.
  const std::string text = platform_text::OneLineText(Utf8Text(message));
  RuntimeUnlockString(message);
  if (!text.empty()) {
    fprintf(stderr, "Unhandled exception %s: %s\n", RuntimeObjectClassName(exception),
            text.c_str());
  } else {
    fprintf(stderr, "Unhandled exception %s\n", RuntimeObjectClassName(exception));
  }
}

}  // namespace dorn

using namespace dorn;

extern "C" {

void RuntimeUnhandledException(DornObject exception) {
  if (exception == nullptr) return;
  g_program_reported = true;
  ReportUnhandled(exception);
}

void RuntimeInit(void) {
  EnsureBuiltins();
  g_main_thread = pthread_self();
}

void RuntimeInitExternalClasses(void) {
  // The plug-in host reads plug-in records into the same class registry, so
  // readying the built-in classes readies it.
  EnsureBuiltins();
}

void RunFrameworkInitialization(void (*ready)(void)) {
  EnsureBuiltins();
  g_initialized = true;
  if (ready != nullptr) ready();
  RaiseOpenOnce();
}

void RuntimeRegisterAppObject(DornObject app) {
  EnsureBuiltins();
  if (app == nullptr) RaiseNilObjectException();
  RuntimeCheckCast(app, FindClass("Application"));
  RuntimeLockUnlockObjects(app, g_app);
  g_app = app;
  g_open_raised = false;
  RaiseOpenOnce();
}

DornObject RuntimeApplication(void) {
  RuntimeLockObject(g_app);
  return g_app;
}

void RuntimeRun(void) {
  g_initialized = true;
  RaiseOpenOnce();
  std::unique_ptr<ui::Host> host = NewProgramHost();
  ui::EventLoop::Get().Run(host.get());
}

void RuntimeQuit(void) { ui::EventLoop::Get().Quit(); }

void RuntimeBackgroundTask(void) {
  // Timers and input are taken between handlers, never inside one; nothing of
  // the framework waits for a handler's yield point.
}

int32_t RuntimeExit(void) {
  CloseAllWindows();
  DornObject app = g_app;
  g_app = nullptr;
  RuntimeUnlockObject(app);
  g_initialized = false;
  g_open_raised = false;
  // The loop is over: its timers and its quit request go with it.
  ui::EventLoop::Get().Reset();
  const int32_t status = g_program_reported ? 1 : 0;
  g_program_reported = false;
  return status;
}

DornObject RuntimeGetImplicitWindow(const char *class_name) {
  if (class_name == nullptr) return nullptr;
  for (DornObject window : OpenWindows()) {
    if (NamesEqual(window->cls->name, class_name)) {
      RuntimeLockObject(window);
      return window;
    }
  }
  return nullptr;
}

}  // extern "C"

namespace dorn_test {

void ProgramReset() {
  RuntimeExit();
  RuntimeSetExceptionHelper(nullptr);
  ProgramSetExecutablePath("");
}

}  // namespace dorn_test
