// Test-only view of the event loop: how many timers it still holds.
#ifndef FRAMEWORK_FRONTEND_TEST_HELPER_H_
#define FRAMEWORK_FRONTEND_TEST_HELPER_H_

#include <cstdint>
#include <string>

namespace dorn_test {

// Timers started and not yet stopped, fired (one-shot) or reset.
int32_t EventLoopLiveTimers();

}  // namespace dorn_test

#endif  // FRAMEWORK_FRONTEND_TEST_HELPER_H_
