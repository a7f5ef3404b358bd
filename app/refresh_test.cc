// The refresh: Timer1's Action handler reads the accelerator's statistics
// through Brackwell and writes the GPU load, free and total video memory.
#include <string>

#include "app/app_test_support.h"
#include "app/tamsel.h"

namespace tamsel_test {
namespace {

class RefreshTest : public TamselTest {
 protected:
  // Every test here reaches the statistics through the plug-in's entry table, so SetUp binds
  // Brackwell after the base fixture has set up the runtime.
  void SetUp() override {
    TamselTest::SetUp();
    BindPlugin();
  }
  // A registry with one accelerator that publishes `statistics` (its keys and values).
  void LoadStatistics(const std::string &statistics) {
    // Replaces the whole registry with a single IOAccelerator service. Its PerformanceStatistics
    // dictionary holds exactly the given keys, so a key left out of `statistics` is missing when
    // the handler reads it.
    LoadRegistry(RegistryXml({ServiceXml(
        "IOAccelerator", "<key>PerformanceStatistics</key><dict>" + statistics + "</dict>")}));
  }
  // The three figure labels' texts, GPUload, VRAM_free and VRAM.
  static std::string Figures(DornObject window) {
    // Each Object holds the label's reference until Figures returns. Joining the three texts with
    // "|" lets one EXPECT_EQ compare all three labels and show them all when it fails.
    Object gpu(Window1_GPUload(window));
    Object free_memory(Window1_VRAM_free(window));
    Object total(Window1_VRAM(window));
    return LabelText(gpu.get()) + "|" + LabelText(free_memory.get()) + "|" + LabelText(total.get());
  }
};

// The label texts as the window is designed, before any refresh. A test that still sees these
// texts knows that no label was written.
constexpr char kDesignFigures[] = "GPU load %: |VRAM free: |VRAM: ";
// One GiB in bytes. It is shown as 1024 MB, so the shown unit is 2^20 bytes: 3 * kGiB / 2 gives
// 1536 MB.
constexpr int64_t kGiB = int64_t{1} << 30;

// The load is the utilization divided by 10^7 (370000000 gives 37%). The total is free plus used
// (1536 + 512 = 2048 MB). Negative inputs keep their sign through both conversions.
TEST_F(RefreshTest, FiguresFromTheStatistics) {
  const struct {
    int64_t gpu, free_bytes, used_bytes;
    const char *figures;
  } kCases[] = {
      {1000000000, kGiB, 0, "GPU load: 100%|VRAM free: 1024 MB|VRAM: 1024 MB"},
      {370000000, 3 * kGiB / 2, kGiB / 2, "GPU load: 37%|VRAM free: 1536 MB|VRAM: 2048 MB"},
      {0, 0, 0, "GPU load: 0%|VRAM free: 0 MB|VRAM: 0 MB"},
      {-500000000, -kGiB, 0, "GPU load: -50%|VRAM free: -1024 MB|VRAM: -1024 MB"},
      // The total is the 64-bit sum, converted once: 2^19 - 1 bytes, under half a MB.
      // Adding the two converted values would give exactly half a MB, which rounds up.
      {0, int64_t{1} << 62, -(int64_t{1} << 62) + (1 << 19) - 1,
       "GPU load: 0%|VRAM free: 4398046511104 MB|VRAM: 0 MB"},
  };
  // One window serves every case, so each refresh must also overwrite the figures that the
  // previous case wrote.
  Object window(Window1Instance());
  for (const auto &c : kCases) {
    LoadStatistics(IntegerXml("GPU Core Utilization", c.gpu) +
                   IntegerXml("vramFreeBytes", c.free_bytes) +
                   IntegerXml("vramUsedBytes", c.used_bytes));
    // The timer argument is nil here; FiguresDoNotDependOnTheTimerPassed shows that the handler
    // ignores it.
    Window1_Timer1_Action(window.get(), nullptr);
    EXPECT_EQ(c.figures, Figures(window.get()))
        << c.gpu << " " << c.free_bytes << " " << c.used_bytes;
  }
}

// The same keys stored as 32-bit integers read like 64-bit ones: 250000000 gives 25%, 2^20 bytes
// free gives 1 MB, and 2^20 + 2^21 bytes gives a 3 MB total.
TEST_F(RefreshTest, ThirtyTwoBitValuesReadAsWell) {
  LoadStatistics(IntegerXml("GPU Core Utilization", 250000000, 32) +
                 IntegerXml("vramFreeBytes", 1 << 20, 32) +
                 IntegerXml("vramUsedBytes", 1 << 21, 32));
  Object window(Window1Instance());
  Window1_Timer1_Action(window.get(), nullptr);
  EXPECT_EQ("GPU load: 25%|VRAM free: 1 MB|VRAM: 3 MB", Figures(window.get()));
}

// Fires Timer1 through its own action hook rather than calling the handler, so this fails if the
// handler is not attached to the window's timer.
TEST_F(RefreshTest, TimerFiringRefreshesThroughItsHook) {
  LoadRegistry(RegistryXml({ServiceXml("IOAccelerator", StatisticsXml(1000000000, kGiB, kGiB))}));
  Object window(Window1Instance());
  Object timer(Window1_Timer1(window.get()));
  Timer__CallAction(timer.get());
  EXPECT_EQ("GPU load: 100%|VRAM free: 1024 MB|VRAM: 2048 MB", Figures(window.get()));
}

TEST_F(RefreshTest, FiguresDoNotDependOnTheTimerPassed) {
  LoadRegistry(RegistryXml({ServiceXml("IOAccelerator", StatisticsXml(500000000, kGiB, 0))}));
  Object window(Window1Instance());
  Object timer(Window1_Timer1(window.get()));
  Object other_timer(RuntimeNewObject(RuntimeFindClass("Timer")));
  // The window's own timer, an unrelated Timer and nil all give the same figures.
  for (DornObject t : {timer.get(), other_timer.get(), static_cast<DornObject>(nullptr)}) {
    Window1_Timer1_Action(window.get(), t);
    EXPECT_EQ("GPU load: 50%|VRAM free: 1024 MB|VRAM: 1024 MB", Figures(window.get()));
  }
}

// A service without statistics is not an error. The handler returns quietly and leaves the design
// texts in place.
TEST_F(RefreshTest, NoStatisticsLeavesTheLabelsAsTheyWere) {
  LoadRegistry(RegistryXml({ServiceXml("IOAccelerator")}));
  Object window(Window1Instance());
  EXPECT_EQ("no exception", RaisedBy([&] { Window1_Timer1_Action(window.get(), nullptr); }));
  EXPECT_EQ(kDesignFigures, Figures(window.get()));

  LoadRegistry(RegistryXml({ServiceXml("IOAccelerator", StatisticsXml(0, kGiB, 0))}));
  Window1_Timer1_Action(window.get(), nullptr);
  const std::string written = Figures(window.get());
  // With no accelerator at all, the labels keep what the earlier refresh wrote rather than being
  // cleared.
  LoadRegistry(RegistryXml({}));
  Window1_Timer1_Action(window.get(), nullptr);
  EXPECT_EQ(written, Figures(window.get()));
}

// Only the missing key fails, yet even the readable GPU figure is not written. So all three values
// are read before the first label is set.
TEST_F(RefreshTest, FailedReadOfUsedMemoryChangesNoLabel) {
  // "GPU Core Utilization" and "vramFreeBytes" read well; "vramUsedBytes" is missing.
  LoadStatistics(IntegerXml("GPU Core Utilization", 1000000000) +
                 IntegerXml("vramFreeBytes", kGiB));
  Object window(Window1Instance());
  EXPECT_EQ("KeyNotFoundException",
            RaisedClass([&] { Window1_Timer1_Action(window.get(), nullptr); }));
  EXPECT_EQ(kDesignFigures, Figures(window.get()));
}

// A window source that gives the window for the first `good` calls and nil after.
struct CountingSource {
  // Borrowed: the test's Object owns the window.
  DornObject window;
  int good;
  int calls = 0;
  // Counts every call, including the ones that return nil. Each non-nil result carries a new
  // reference, which the caller takes over.
  static DornObject Next(void *context) {
    auto *self = static_cast<CountingSource *>(context);
    if (self->calls++ >= self->good) return nullptr;
    RuntimeLockObject(self->window);
    return self->window;
  }
};

// ShowFigures writes the labels in order and asks the source for the window before each one. A nil
// window therefore stops it after the labels already written.
TEST_F(RefreshTest, NilWindowForALabelRaisesAfterTheEarlierLabels) {
  LoadRegistry(RegistryXml({ServiceXml("IOAccelerator", StatisticsXml(1000000000, kGiB, 0))}));
  Object window(Window1Instance());
  Object statistics(IORegistryQuor_PerformanceStatistics());
  // A nil dictionary would make ShowFigures fail for a reason this test does not check.
  ASSERT_NE(nullptr, statistics);
  CountingSource source{window.get(), 1};
  EXPECT_EQ("NilObjectException",
            RaisedClass([&] { ShowFigures(statistics.get(), &CountingSource::Next, &source); }));
  // The second call returned nil and raised, so the third label never asked for a window.
  EXPECT_EQ(2, source.calls);  // the window is taken anew for each label
  EXPECT_EQ("GPU load: 100%|VRAM free: |VRAM: ", Figures(window.get()));

  // A source good for three calls lets all three labels through with exactly one window request
  // each.
  CountingSource all{window.get(), 3};
  ShowFigures(statistics.get(), &CountingSource::Next, &all);
  EXPECT_EQ(3, all.calls);
  EXPECT_EQ("GPU load: 100%|VRAM free: 1024 MB|VRAM: 1024 MB", Figures(window.get()));
}

}  // namespace
}  // namespace tamsel_test
