// The refresh of the status window's figures: Timer1's Action handler and the
// figure computation it shares with the Open handler.
#include "app/references.h"
#include "app/tamsel.h"

namespace {

constinit StringConstant kGpuKey("GPU Core Utilization");
constinit StringConstant kFreeKey("vramFreeBytes");
constinit StringConstant kUsedKey("vramUsedBytes");
constinit StringConstant kPercentFormat("0%");
constinit StringConstant kWholeFormat("0");
constinit StringConstant kGpuPrefix("GPU load: ");
constinit StringConstant kFreePrefix("VRAM free: ");
constinit StringConstant kTotalPrefix("VRAM: ");
constinit StringConstant kMegabytes(" MB");

constexpr double kGpuDivisor = 1000000000.0;
constexpr double kKilo = 1024.0;

// The statistics value under `key` as a signed 64-bit integer.
int64_t ReadInt64(DornObject statistics, DornString key) {
  ObjectRef variant_key(StringToVariant(key));
  ObjectRef value(Dictionary_Value(statistics, variant_key.get()));
  return VariantToInt64(value.get());
}

// Takes the window from `window_source` and its label from `accessor` just
// before writing it: prefix, the figure in `format`, then the suffix if any.
void WriteFigure(WindowSource window_source, void *context, DornObject (*accessor)(DornObject),
                 DornString prefix, double figure, DornString format, DornString suffix) {
  ObjectRef window(window_source(context));
  ObjectRef label(accessor(window.get()));
  if (label == nullptr) RaiseNilObjectException();
  StringRef number(StringFormat(figure, format, 1));
  StringRef text(RuntimeAddString(prefix, number.get()));
  if (suffix != nullptr) text.reset(RuntimeAddString(text.get(), suffix));
  Label_SetText(label.get(), text.get());
}

// The timer's own window, locked again for the figure computation.
DornObject OwnWindow(void *window) {
  RuntimeLockObject(static_cast<DornObject>(window));
  return static_cast<DornObject>(window);
}

}  // namespace

void ShowFigures(DornObject statistics, WindowSource window_source, void *context) {
  // Every read comes before the first write, so a failed read changes no label.
  const int64_t gpu = ReadInt64(statistics, kGpuKey.get());
  const int64_t free_bytes = ReadInt64(statistics, kFreeKey.get());
  const int64_t used_bytes = ReadInt64(statistics, kUsedKey.get());
  // A 64-bit sum that wraps instead of overflowing.
  const auto total_bytes =
      static_cast<int64_t>(static_cast<uint64_t>(free_bytes) + static_cast<uint64_t>(used_bytes));
  WriteFigure(window_source, context, &Window1_GPUload, kGpuPrefix.get(),
              RuntimeCvtSInt64ToReal64(gpu) / kGpuDivisor, kPercentFormat.get(), nullptr);
  WriteFigure(window_source, context, &Window1_VRAM_free, kFreePrefix.get(),
              RuntimeCvtSInt64ToReal64(free_bytes) / kKilo / kKilo, kWholeFormat.get(),
              kMegabytes.get());
  WriteFigure(window_source, context, &Window1_VRAM, kTotalPrefix.get(),
              RuntimeCvtSInt64ToReal64(total_bytes) / kKilo / kKilo, kWholeFormat.get(),
              kMegabytes.get());
}

void Window1_Timer1_Action(DornObject window, DornObject /*timer*/) {
  ObjectRef statistics(IORegistryQuor_PerformanceStatistics());
  if (statistics == nullptr) return;  // no accelerator publishes statistics now
  ShowFigures(statistics.get(), &OwnWindow, window);
}
