// Zero-filled allocation with the library's size limit, and the test controls
// that record the sizes asked for and make allocations fail on demand.
#include "registry/allocation.h"

#include <vector>

#include "registry/allocation_test_helper.h"

namespace {

struct AllocationControl {
  bool recording = false;  // off until a test asks, so the plug-in keeps no log
  std::vector<int64_t> sizes;
  int fail_in = -1;
  int fail_count = 0;
};

AllocationControl &Control() {
  static auto *control = new AllocationControl;
  return *control;
}

// True when an injected failure is due for this allocation.
bool InjectedFailure() {
  AllocationControl &c = Control();
  if (c.fail_in < 0) return false;
  if (c.fail_in > 0) {
    --c.fail_in;
    return false;
  }
  if (--c.fail_count <= 0) c.fail_in = -1;
  return true;
}

}  // namespace

void *AllocateZeroed(int64_t size) {
  if (Control().recording) Control().sizes.push_back(size);
  if (size <= 0 || size > INT32_MAX || InjectedFailure()) return nullptr;
  return calloc(1, static_cast<size_t>(size));
}

namespace brackwell_test {

void AllocationReset() {
  Control() = AllocationControl();
  Control().recording = true;
}

void FailAllocations(int n, int count) {
  Control().fail_in = n;
  Control().fail_count = count;
}

const std::vector<int64_t> &AllocationSizes() { return Control().sizes; }

}  // namespace brackwell_test
