// Test-only controls of the library's allocation: the sizes asked for and
// injected failures. Only the library's test build (BRACKWELL_TEST_HOOKS)
// defines them; the plug-in's own code never includes this header.
#ifndef REGISTRY_ALLOCATION_TEST_HELPER_H_
#define REGISTRY_ALLOCATION_TEST_HELPER_H_

#include <cstdint>
#include <vector>

namespace brackwell_test {

// Forgets the recorded sizes, turns injected failures off and records the
// sizes asked for from now on.
void AllocationReset();
// From the `n`-th next allocation on (0: the next one), AllocateZeroed fails
// `count` times. n < 0 turns it off.
void FailAllocations(int n, int count = 1);
// Every size asked of AllocateZeroed since the last reset, refused ones included.
const std::vector<int64_t> &AllocationSizes();

}  // namespace brackwell_test

#endif  // REGISTRY_ALLOCATION_TEST_HELPER_H_
