// Zero-filled allocation with the library's size limit. The test build of the
// library (BRACKWELL_TEST_HOOKS) adds controls that record the sizes asked for
// and make allocations fail on demand; the plug-in carries none of them.
#include "registry/allocation.h"

#ifdef BRACKWELL_TEST_HOOKS
#include <vector>

#include "registry/allocation_test_helper.h"

namespace {

struct AllocationControl {
  bool recording = false;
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
#endif  // BRACKWELL_TEST_HOOKS

void *AllocateZeroed(int64_t size) {
#ifdef BRACKWELL_TEST_HOOKS
  if (Control().recording) Control().sizes.push_back(size);
#endif
  if (size <= 0 || size > INT32_MAX) return nullptr;
#ifdef BRACKWELL_TEST_HOOKS
  if (InjectedFailure()) return nullptr;
#endif
  return calloc(1, static_cast<size_t>(size));
}

#ifdef BRACKWELL_TEST_HOOKS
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
#endif  // BRACKWELL_TEST_HOOKS
