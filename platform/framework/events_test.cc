// Delegates and event handlers: the timer's Action hook through a delegate,
// weak and strong targets, class-level handlers, action notification
// receivers and the checks of RuntimeAddEventHandler.
#include <cstdlib>

#include "framework/frontend_test_helper.h"
#include "framework/program_test_fixture.h"

namespace {

using program_test::Object;
using program_test::RaisedBy;

// The handlers are plain function pointers with no captures, so they record into static members
// that SetUp clears. TearDown checks that no timer outlives a test.
class EventsTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    calls_ = 0;
    last_target_ = last_argument_ = nullptr;
  }
  void TearDown() override {
    ProgramTest::TearDown();
    EXPECT_EQ(0, dorn_test::EventLoopLiveTimers());
  }

  // Matches "(  )" delegates, which are called as method(target). OneObject matches one-object
  // signatures and receives the sender as argument.
  static void NoArguments(DornObject target) {
    ++calls_;
    last_target_ = target;
  }
  static void OneObject(DornObject target, DornObject argument) {
    ++calls_;
    last_target_ = target;
    last_argument_ = argument;
  }
  // Quits, so that RuntimeRun returns after the first firing.
  static void QuitOnce(DornObject target) {
    NoArguments(target);
    RuntimeQuit();
  }

  static Object NewTimer() {
    Object timer(RuntimeNewObject(RuntimeFindClass("Timer")));
    RuntimeSetPropertyInt32(timer.get(), "Mode", 0);  // a new timer runs at once: stop it
    return timer;
  }

  static int calls_;
  static DornObject last_target_;
  static DornObject last_argument_;
};

int EventsTest::calls_ = 0;
DornObject EventsTest::last_target_ = nullptr;
DornObject EventsTest::last_argument_ = nullptr;

TEST_F(EventsTest, SingleShotTimerFiresItsDelegateOnceInTheLoop) {
  // Asking for the headless front end means no display is tried.
  setenv("PLATFORM_FRONTEND", "headless", 1);
  Object target(RuntimeNewObject(RuntimeFindClass("Picture")));
  Object timer = NewTimer();
  Object delegate(
      RuntimeCreateDelegate("(  )", target.get(), reinterpret_cast<void *>(&QuitOnce), 0));
  // The two references are the test's Object and the lock the delegate took.
  EXPECT_EQ(2, target->ref_count) << "a strong delegate keeps its target";
  RuntimeAddEventHandler(timer.get(), kTimerEventAction, delegate.get(), &RuntimeEventThunkSender);
  RuntimeSetPropertyInt32(timer.get(), "Period", 1);
  RuntimeSetPropertyInt32(timer.get(), "Mode", 1);
  {
    program_test::OpenStandardInput input;
    RuntimeRun();
  }
  EXPECT_EQ(1, calls_);
  EXPECT_EQ(target.get(), last_target_);
  int32_t mode = -1;
  RuntimeGetPropertyInt32(timer.get(), "Mode", &mode);
  EXPECT_EQ(0, mode) << "a single-shot timer turns itself off";
  EXPECT_EQ(0, dorn_test::EventLoopLiveTimers());
}

// Timer__CallAction raises the event directly, without the loop. A one-object delegate receives
// the timer as its argument.
TEST_F(EventsTest, ActionPassesTheTimerToAOneObjectDelegate) {
  Object target(RuntimeNewObject(RuntimeFindClass("Window")));
  Object timer = NewTimer();
  Object delegate(RuntimeCreateDelegate(
      "( Timer )", target.get(), reinterpret_cast<void *>(&OneObject), kDornDelegateWeakTarget));
  EXPECT_EQ(1, target->ref_count) << "a weak delegate does not keep its target";
  RuntimeAddEventHandler(timer.get(), kTimerEventAction, delegate.get(), &RuntimeEventThunkSender);
  EXPECT_EQ(delegate.get(), RuntimeEventDelegate(timer.get(), kTimerEventAction));
  Timer__CallAction(timer.get());
  EXPECT_EQ(1, calls_);
  EXPECT_EQ(target.get(), last_target_);
  EXPECT_EQ(timer.get(), last_argument_);

  // Once the target is gone the delegate reads nil, and its invoker raises.
  target.reset();
  // Dropping the target forgot it, which cleared the weak delegate's target.
  EXPECT_EQ(nullptr, RuntimeDelegateTarget(delegate.get()));
  EXPECT_EQ("NilObjectException",
            RaisedBy([&] { RuntimeDelegateInvokeObject(delegate.get(), timer.get()); }));
  testing::internal::CaptureStderr();
  // Called through RaiseEvent, the exception is trapped and printed, and the handler never runs,
  // so calls_ stays 1.
  Timer__CallAction(timer.get());  // the event's exception is reported, not raised
  EXPECT_EQ("Unhandled exception NilObjectException\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, calls_);
}

TEST_F(EventsTest, AttachingChecksTheObjectTheEventAndTheDelegate) {
  Object timer = NewTimer();
  Object target(RuntimeNewObject(RuntimeFindClass("Picture")));
  Object delegate(
      RuntimeCreateDelegate("()", target.get(), reinterpret_cast<void *>(&NoArguments), 0));
  // Each failing attach leaves nothing behind, so the later valid attach succeeds.
  EXPECT_EQ("NilObjectException", RaisedBy([&] {
              RuntimeAddEventHandler(nullptr, 0, delegate.get(), &RuntimeEventThunkSender);
            }));
  EXPECT_EQ("NilObjectException",
            RaisedBy([&] { RuntimeAddEventHandler(timer.get(), 0, nullptr, nullptr); }));
  EXPECT_EQ("IllegalCastException: An object of class Picture cannot be cast to Delegate.",
            RaisedBy([&] { RuntimeAddEventHandler(timer.get(), 0, target.get(), nullptr); }));
  EXPECT_EQ("OutOfBoundsException: Timer has no event 1.",
            RaisedBy([&] { RuntimeAddEventHandler(timer.get(), 1, delegate.get(), nullptr); }));
  RuntimeAddEventHandler(timer.get(), 0, delegate.get(), nullptr);
  EXPECT_EQ("RuntimeException: The event Action of this Timer already has a handler.",
            RaisedBy([&] { RuntimeAddEventHandler(timer.get(), 0, delegate.get(), nullptr); }));
  RuntimeRemoveEventHandler(timer.get(), 0, delegate.get());
  EXPECT_EQ(nullptr, RuntimeEventDelegate(timer.get(), 0));
  // A nullptr thunk is replaced by RuntimeEventThunkSender.
  RuntimeAddEventHandler(timer.get(), 0, delegate.get(), nullptr);  // the default thunk
  Timer__CallAction(timer.get());
  EXPECT_EQ(1, calls_);
  // The two references are the test's Object and the event table's lock. Destroying the timer
  // releases the table's lock.
  EXPECT_EQ(2, delegate->ref_count) << "the timer holds the delegate until it dies";
  timer.reset();
  EXPECT_EQ(1, delegate->ref_count);
}

TEST_F(EventsTest, DelegatesNeedASignatureWithAnInvokerAndAMethod) {
  EXPECT_EQ("RuntimeException: No delegate invoker for the signature \"( Timer, Integer )\".",
            RaisedBy([] {
              RuntimeCreateDelegate("( Timer, Integer )", nullptr,
                                    reinterpret_cast<void *>(&NoArguments), 0);
            }));
  EXPECT_EQ("RuntimeException: A delegate needs a method.",
            RaisedBy([] { RuntimeCreateDelegate("(  )", nullptr, nullptr, 0); }));
  // A nil target is accepted at creation. Only invoking the delegate raises.
  Object nil_target(
      RuntimeCreateDelegate("(  )", nullptr, reinterpret_cast<void *>(&NoArguments), 0));
  EXPECT_EQ("NilObjectException",
            RaisedBy([&] { RuntimeDelegateInvokeNoArguments(nil_target.get()); }));
  EXPECT_EQ("NilObjectException", RaisedBy([] { RuntimeDelegateInvokeNoArguments(nullptr); }));
}

// Changes Period so that the test can tell the class handler ran.
void ClassAction(DornObject timer) {
  RuntimeSetPropertyInt32(timer, "Period", 4242);  // leaves a mark on the timer
}

int g_performed = 0;
void PerformAction(DornObject, DornObject) { ++g_performed; }

TEST_F(EventsTest, ClassHandlersAndReceivers) {
  // The classes are built once per process and kept in statics.
  static RuntimeClass *handled = [] {
    const RuntimeEventHandlerDefinition handlers[] = {
        {"Action", reinterpret_cast<void *>(&ClassAction)}};
    RuntimeClassDefinition def{};
    def.name = "HandledTimer";
    def.superclass = RuntimeFindClass("Timer");
    def.handlers = handlers;
    def.handler_count = 1;
    return RuntimeNewClass(&def);
  }();
  static RuntimeClass *receiver = [] {
    void *const functions[] = {reinterpret_cast<void *>(&PerformAction)};
    const RuntimeInterfaceDefinition interfaces[] = {{"actionNotificationReceiver", functions, 1}};
    RuntimeClassDefinition def{};
    def.name = "Receiver";
    def.interfaces = interfaces;
    def.interface_count = 1;
    return RuntimeNewClass(&def);
  }();
  Object timer(RuntimeNewObject(handled));
  RuntimeSetPropertyInt32(timer.get(), "Mode", 0);
  Object r(RuntimeNewObject(receiver));
  // The receiver's PerformAction runs on each action, alongside whichever handler runs.
  RuntimeCallVirtual<void>(timer.get(), kTimerSlotaddActionNotificationReceiver, r.get());
  g_performed = 0;
  RuntimeCallVirtual<void>(timer.get(), kTimerSlot_CallAction);
  int32_t period = 0;
  RuntimeGetPropertyInt32(timer.get(), "Period", &period);
  EXPECT_EQ(4242, period) << "the class's own handler ran";
  EXPECT_EQ(1, g_performed);

  // An attached delegate comes before the class handler.
  Object delegate(RuntimeCreateDelegate("(  )", timer.get(), reinterpret_cast<void *>(&NoArguments),
                                        kDornDelegateWeakTarget));
  RuntimeAddEventHandler(timer.get(), kTimerEventAction, delegate.get(), nullptr);
  // Resets Period, so a second run of ClassAction would show up as 4242 again.
  RuntimeSetPropertyInt32(timer.get(), "Period", 1);
  RuntimeCallVirtual<void>(timer.get(), kTimerSlotremoveActionNotificationReceiver, r.get());
  RuntimeCallVirtual<void>(timer.get(), kTimerSlot_CallAction);
  RuntimeGetPropertyInt32(timer.get(), "Period", &period);
  // Period staying 1 shows that the attached delegate ran in place of ClassAction.
  EXPECT_EQ(1, period);
  EXPECT_EQ(1, calls_);
  EXPECT_EQ(1, g_performed);
  // After its removal, the timer keeps no reference to the receiver.
  EXPECT_EQ(1, r->ref_count);
}

}  // namespace
