// Tests of start-up and shutdown: the application class, the entry-point
// table and its trampolines, the exception trap, and whole runs of the
// program in this process with the headless front end.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/tamsel.h"
#include "framework/framework_test_helper.h"

namespace tamsel_test {
namespace {

using program_test::OpenStandardInput;

// Brackwell's members as the program binds them, in table order.
const char *const kTable[] = {
    "IORegistryQuor.PerformanceStatistics as Dictionary",
    "IORegistryQuor.MatchingServices(servicename as string) as IORegistryNodeQuor()",
    "IORegistryNodeQuor.__exit",
    "IORegistryNodeQuor.Child(index as integer) as IORegistryNodeQuor",
    "IORegistryNodeQuor.Properties as Dictionary",
    "IORegistryNodeQuor.Children as IORegistryNodeQuor()",
    "IORegistryNodeQuor.CFProperties as CFDictionaryQuor",
    "IORegistryNodeQuor.Parents as IORegistryNodeQuor()",
    "IORegistryNodeQuor.IOClass.Get",
    "IORegistryNodeQuor.Name.Get",
    "IORegistryNodeQuor.Path.Get",
    "IORegistryNodeQuor.Busy.Get",
    "IORegistryNodeQuor.RetainCount.Get",
    "IORegistryNodeQuor.DataCount.Get",
    "IORegistryNodeQuor.ChildCount.Get",
    "IORegistryNodeQuor.ParentCount.Get",
    "DarwinDriveStatisticsQuor.__init",
    "DarwinDriveStatisticsQuor.__exit",
    "DarwinDriveStatisticsQuor.Close",
    "DarwinDriveStatisticsQuor.NextDrive as CFDictionaryQuor",
    "DarwinDriveStatisticsQuor.Reset",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsBytesReadKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsBytesWrittenKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsReadErrorsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsWriteErrorsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsLatentReadTimeKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsLatentWriteTimeKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsReadsKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsWritesKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsReadRetriesKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsWriteRetriesKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsTotalReadTimeKey as CFStringQuor",
    "DarwinDriveStatisticsQuor.kIOBlockStorageDriverStatisticsTotalWriteTimeKey as CFStringQuor",
};

using StartUpTest = TamselTest;

// Checks that Tamsel's two methods take the first slots after Application's, at inherited and
// inherited + 1, as RegisterTamselClass places them.
TEST_F(StartUpTest, TamselClassExtendsApplication) {
  RuntimeClass *cls = TamselClass();
  EXPECT_EQ(cls, RuntimeFindClass("Tamsel"));
  // RegisterTamselClass returns at once when g_tamsel_class is already set.
  RegisterTamselClass();  // a second registration changes nothing
  EXPECT_EQ(cls, TamselClass());
  Object app(RuntimeNewObject(cls));
  EXPECT_TRUE(RuntimeObjectIsaName(app.get(), "Application"));
  EXPECT_EQ(kApplicationSlotTableSize, RuntimeVtableSlot(cls, "Event_Open"));
  EXPECT_EQ(kApplicationSlotTableSize + 1, RuntimeVtableSlot(cls, "Constructor"));
  for (const char *member : {"Event_Open", "Constructor"}) {
    SCOPED_TRACE(member);
    EXPECT_STREQ("%%", RuntimeMemberSignature(cls, member));
    EXPECT_STREQ("Public", RuntimeAttributeValue(cls, member, "__Scope"));
  }
}

// kTable repeats kBrackwellSignatures. Entry i must be the member that Brackwell registers under
// signature i, so reordering either list breaks the trampolines' fixed indices.
TEST_F(StartUpTest, TableHoldsBrackwellsMembersInOrder) {
  BindPlugin();
  ASSERT_NE(nullptr, gPluginEntrypoints);
  for (size_t i = 0; i < sizeof kTable / sizeof kTable[0]; ++i) {
    SCOPED_TRACE(kTable[i]);
    void *member = RuntimeFindPluginMember(kTable[i]);
    EXPECT_NE(nullptr, member) << "Brackwell registers no such member";
    EXPECT_EQ(member, gPluginEntrypoints[i]);
  }
}

// Fakes put into the table: each records what it saw during the call.
int32_t g_references_during_call = 0;
// What FakeStatistics returns; the test hands over one reference with it.
DornObject g_fake_result = nullptr;

DornObject FakeStatistics() { return g_fake_result; }
// Records the string's count during the call. The trampoline adds one reference to the caller's,
// so 2 is expected.
DornObject FakeMatching(DornString name) {
  g_references_during_call = name->ref_count;
  return nullptr;
}
DornObject FakeProperties(DornObject node) {
  g_references_during_call = node->ref_count;
  return nullptr;
}
// Raises through the host function looked up by name, the way a plug-in would reach it, rather
// than through a direct C++ call.
DornObject FakeRaising() {
  Object exception(RuntimeNewException("OutOfBoundsException", "from the plug-in"));
  auto raise =
      reinterpret_cast<void (*)(DornObject)>(RuntimeResolveHostFunction("RuntimeRaiseException"));
  raise(exception.get());
  return RuntimeInt32ToVariant(1);  // a result the caller must never see
}

// Puts `fake` into entry `index` while it lives.
class FakeEntry {
 public:
  // Swaps the entry for the lifetime of this object and restores it when the object is destroyed.
  // It indexes the table directly, so the table must already be bound.
  FakeEntry(int index, void *fake) : index_(index), saved_(gPluginEntrypoints[index]) {
    gPluginEntrypoints[index] = fake;
  }
  ~FakeEntry() { gPluginEntrypoints[index_] = saved_; }
  // Without copies, the saved entry is put back exactly once.
  FakeEntry(const FakeEntry &) = delete;
  FakeEntry &operator=(const FakeEntry &) = delete;

 private:
  int index_;
  void *saved_;
};

#define FAKE(f) reinterpret_cast<void *>(&f)

TEST_F(StartUpTest, TrampolinesReadTheEntryAtEachCallAndHoldTheirArguments) {
  BindPlugin();
  {
    Object dictionary(RuntimeNewInstanceByName("Dictionary"));
    g_fake_result = dictionary.get();
    // The Object that holds the trampoline's result takes over this reference, so that Object and
    // `dictionary` each release one.
    RuntimeLockObject(g_fake_result);  // the caller's new reference
    // The entry is swapped after BindPlugin, so the result is only the fake's if the trampoline
    // reads the table at each call.
    FakeEntry fake(0, FAKE(FakeStatistics));
    Object result(IORegistryQuor_PerformanceStatistics());
    EXPECT_EQ(dictionary.get(), result.get()) << "the entry replaced after binding was called";
  }
  {
    String name(Text("nvAccelerator"));
    // Index 1 is kEntryMatchingServices and index 4 is kEntryNodeProperties, the entries that the
    // handlers call.
    FakeEntry fake(1, FAKE(FakeMatching));
    EXPECT_EQ(nullptr, Object(IORegistryQuor_MatchingServices(name.get())).get());
    EXPECT_EQ(2, g_references_during_call) << "the string is held for the call";
    // Once the call returns, the trampoline has released its extra reference.
    EXPECT_EQ(1, name->ref_count);
  }
  {
    Object node(RuntimeNewInstanceByName("Dictionary"));
    FakeEntry fake(4, FAKE(FakeProperties));
    EXPECT_EQ(nullptr, Object(IORegistryNodeQuor_Properties(node.get())).get());
    EXPECT_EQ(2, g_references_during_call) << "the instance is held for the call";
    EXPECT_EQ(1, node->ref_count);
  }
  {
    FakeEntry fake(0, FAKE(FakeRaising));
    // The plug-in's exception reaches the caller with its class and message unchanged, and the
    // fake's return value is never seen.
    EXPECT_EQ("OutOfBoundsException: from the plug-in",
              RaisedBy([] { Object result(IORegistryQuor_PerformanceStatistics()); }));
  }
  // Through the real entries again.
  Object statistics(IORegistryQuor_PerformanceStatistics());
  EXPECT_TRUE(RuntimeObjectIsaName(statistics.get(), "Dictionary"));
}

// With a nil table, Entry raises instead of jumping through it. A nil node still yields
// PluginEntrypointException rather than a nil-object error.
TEST_F(StartUpTest, UnboundTableRaisesInsteadOfJumping) {
  void **saved = gPluginEntrypoints;
  gPluginEntrypoints = nullptr;
  EXPECT_EQ("PluginEntrypointException",
            RaisedClass([] { Object result(IORegistryQuor_PerformanceStatistics()); }));
  EXPECT_EQ("PluginEntrypointException",
            RaisedClass([] { Object result(IORegistryNodeQuor_Properties(nullptr)); }));
  // EXPECT_EQ does not return early, so the table is always restored for the tests that follow.
  gPluginEntrypoints = saved;
}

void ReturnsNormally(void *ran) { *static_cast<bool *>(ran) = true; }
void RaisesNil(void *) { RaiseNilObjectException(); }
// Raises a new object of the class named by `class_name`.
void RaisesObjectOf(void *class_name) {
  // Throws an object of any class, including ones that are not exceptions, to test how the trap
  // filters what it catches.
  throw DornException(RuntimeNewInstanceByName(static_cast<const char *>(class_name)));
}

TEST_F(StartUpTest, ExceptionTrapReturnsWhatEscapes) {
  bool ran = false;
  // A routine that returns normally gives nil.
  EXPECT_EQ(nullptr, CallWithExceptionTrap(&ReturnsNormally, &ran));
  EXPECT_TRUE(ran);

  Object caught(CallWithExceptionTrap(&RaisesNil, nullptr));
  ASSERT_NE(nullptr, caught.get());
  EXPECT_STREQ("NilObjectException", RuntimeObjectClassName(caught.get()));
  // The trap locks the caught object, so once the DornException is gone the wrapping Object holds
  // the only reference.
  EXPECT_EQ(1, caught->ref_count) << "the caller owns the only reference";

  // A RuntimeException of any class comes back; anything else passes on.
  static const struct {
    const char *class_name;
    bool returned;
  } kCases[] = {
      {"NilObjectException", true},
      {"OutOfBoundsException", true},
      {"RuntimeException", true},
      {"Dictionary", false},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.class_name);
    // The routine takes a void pointer, so the class name's const is cast away; RaisesObjectOf
    // only reads it.
    void *name = const_cast<char *>(c.class_name);
    if (c.returned) {
      Object returned(CallWithExceptionTrap(&RaisesObjectOf, name));
      ASSERT_NE(nullptr, returned.get());
      EXPECT_STREQ(c.class_name, RuntimeObjectClassName(returned.get()));
      EXPECT_EQ(1, returned->ref_count);
    } else {
      EXPECT_EQ(c.class_name,
                RaisedClass([&] { Object none(CallWithExceptionTrap(&RaisesObjectOf, name)); }));
    }
  }
}

// Runs the program in this process as a user would start it, with the
// headless front end, and returns its exit status. The bundle is a temporary
// copy of the built one; `script` goes to standard input, which stays open.
class ProgramRun {
 public:
  // The plug-in is copied into the bundle's PlugIns folder only when asked for. The pictures are
  // installed either way.
  explicit ProgramRun(bool with_plugin = true) {
    if (with_plugin) {
      std::filesystem::create_directories(bundle_.contents() + "/PlugIns");
      std::filesystem::copy_file(dorn_test::BrackwellPath(),
                                 bundle_.contents() + "/PlugIns/Brackwell.so");
    }
    bundle_.InstallPicture(kLogoFile);
    bundle_.InstallPicture(kNvidiaFile);
  }

  int Run(const std::string &script, std::vector<std::string> args = {}) {
    // Saves the caller's front end so the headless setting lasts only for this run.
    const char *saved = getenv("PLATFORM_FRONTEND");
    const std::string saved_frontend = saved ? saved : "";
    setenv("PLATFORM_FRONTEND", "headless", 1);
    // argv[0] is the bundle's executable path. The char pointers point into `args`, which lives
    // until TamselMain returns, and the list ends with nullptr as a C argv does.
    args.insert(args.begin(), bundle_.contents() + "/MacOS/Tamsel");
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char *envp[] = {nullptr};
    OpenStandardInput input;
    // The script is in standard input before the program starts, and the input stays open while
    // the event loop reads it.
    input.Write(script);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // TamselMain runs in this process: start-up, the event loop and shutdown all happen before it
    // returns.
    const int status = TamselMain(static_cast<int>(args.size()), argv.data(), envp);
    out_ = testing::internal::GetCapturedStdout();
    errors_ = testing::internal::GetCapturedStderr();
    if (saved) {
      setenv("PLATFORM_FRONTEND", saved_frontend.c_str(), 1);
    } else {
      unsetenv("PLATFORM_FRONTEND");
    }
    return status;
  }
  const std::string &out() const { return out_; }
  const std::string &errors() const { return errors_; }

 private:
  TempBundle bundle_;
  std::string out_, errors_;
};

// A timer that fires once, as soon as the event loop runs, and looks at the
// program from inside.
class LoopProbe {
 public:
  // Must be constructed before Run so the timer is waiting when the event loop starts. The
  // delegate's target is weak, so timer_ is what keeps the timer alive.
  explicit LoopProbe(void (*look)(DornObject self, DornObject timer))
      : timer_(RuntimeNewObject(RuntimeFindClass("Timer"))) {
    RuntimeSetPropertyInt32(timer_.get(), "Period", 0);
    RuntimeSetPropertyInt32(timer_.get(), "Mode", 1);
    Object delegate(RuntimeCreateDelegate("( Timer )", timer_.get(), reinterpret_cast<void *>(look),
                                          kDornDelegateWeakTarget));
    RuntimeAddEventHandler(timer_.get(), kTimerEventAction, delegate.get(),
                           &RuntimeEventThunkSender);
  }

 private:
  Object timer_;
};

// Filled in by LookInside and LookAtClose while the program runs; each test resets it first.
struct SeenInside {
  bool looked = false;
  bool one_menu_bar = false;
  std::string driver;
  DornObject bar = nullptr;  // borrowed, alive while the loop runs
  // -1 means not yet recorded.
  int32_t bar_references_in_loop = -1;
  int32_t bar_references_at_close = -1;
} g_seen;

// The window's Close event, which RuntimeExit raises as it closes the windows.
void LookAtClose(DornObject, DornObject) { g_seen.bar_references_at_close = g_seen.bar->ref_count; }

// The inner block lets its Objects go before the count is read, so bar_references_in_loop leaves
// out this handler's own references.
void LookInside(DornObject, DornObject) {
  g_seen.looked = true;
  {
    Object app(RuntimeApplication());
    Object app_bar(Application_MenuBar(app.get()));
    Object window(Window1Instance());
    Object window_bar(Window_MenuBar(window.get()));
    Object bar(MenuBar1Instance());
    // The application's bar, the window's bar and MenuBar1Instance must be one object.
    g_seen.one_menu_bar =
        app_bar != nullptr && app_bar.get() == window_bar.get() && bar.get() == app_bar.get();
    g_seen.driver = LabelText(Object(Window1_Driver(window.get())).get());
    g_seen.bar = bar.get();
    // Registered now so that the menu bar's count is read again when RuntimeExit closes the
    // window.
    Object on_close(RuntimeCreateDelegate("( Window )", window.get(),
                                          reinterpret_cast<void *>(&LookAtClose),
                                          kDornDelegateWeakTarget));
    RuntimeAddEventHandler(window.get(), kWindowEventClose, on_close.get(),
                           &RuntimeEventThunkSender);
  }
  g_seen.bar_references_in_loop = g_seen.bar->ref_count;
}

TEST_F(StartUpTest, RunsUntilTheQuitItemAndShutsDownCleanly) {
  ProgramRun program;
  g_seen = SeenInside();
  LoopProbe probe(&LookInside);
  // The script picks the quit item, which ends the event loop; the status is then what RuntimeExit
  // returns.
  EXPECT_EQ(0, program.Run("Cmd+Q\n"));
  EXPECT_EQ("", program.errors());
  EXPECT_TRUE(g_seen.looked);
  EXPECT_TRUE(g_seen.one_menu_bar) << "the application, the window and the slot share one bar";
  EXPECT_EQ("Driver:              com.nvidia.web.GeForceWeb", g_seen.driver);
  // Exactly one reference fewer at close: ReleaseImplicitInstances ran before RuntimeExit closed
  // the window.
  EXPECT_EQ(g_seen.bar_references_in_loop - 1, g_seen.bar_references_at_close)
      << "the program let go of its menu bar before RuntimeExit closed the window";
  // The headless front end's output must begin with the window line.
  EXPECT_EQ(0u, program.out().find("window \"Tamsel\" 594x181\n")) << program.out();
  EXPECT_NE(std::string::npos, program.out().find("  label GPUload \"GPU load: 37%\"\n"))
      << program.out();
  EXPECT_EQ(nullptr, Object(RuntimeApplication()).get()) << "the framework let go of it at exit";
}

// TamselMain ignores argc and argv, so extra arguments must leave the output unchanged.
TEST_F(StartUpTest, ArgumentsChangeNothing) {
  std::string plain;
  {
    ProgramRun program;
    ASSERT_EQ(0, program.Run("Cmd+Q\n"));
    plain = program.out();
  }
  ProgramRun program;
  EXPECT_EQ(0, program.Run("Cmd+Q\n", {"-NSDocumentRevisionsDebugMode", "YES", "--help", "x"}));
  EXPECT_EQ(plain, program.out());
  EXPECT_EQ("", program.errors());
}

// Without Brackwell, BindPluginEntrypoints raises before the application object exists.
// StartApplication reports the exception as unhandled and shutdown still runs.
TEST_F(StartUpTest, PartThatDoesNotLoadEndsStartUpBeforeTheApplication) {
  ProgramRun program(/*with_plugin=*/false);
  EXPECT_EQ(1, program.Run("Cmd+Q\n")) << "RuntimeExit tells of the reported exception";
  EXPECT_EQ("", program.out()) << "no window, no event loop";
  EXPECT_NE(std::string::npos, program.errors().find("cannot load plug-in part \"Brackwell\""))
      << program.errors();
  EXPECT_NE(std::string::npos,
            program.errors().find("Unhandled exception PluginEntrypointException: The plug-in "
                                  "part \"Brackwell\" could not be loaded.\n"))
      << program.errors();
}

#undef FAKE

}  // namespace
}  // namespace tamsel_test
