// Test-only view of the event loop and the window front end: how many timers
// the loop still holds, and how often the window front end drew each label.
#ifndef FRAMEWORK_FRONTEND_TEST_HELPER_H_
#define FRAMEWORK_FRONTEND_TEST_HELPER_H_

#include <cstdint>
#include <string>

namespace dorn_test {

// Timers started and not yet stopped, fired (one-shot) or reset.
int32_t EventLoopLiveTimers();

// How many times the window front end has drawn a label named `name`, in any
// window, since the process started; 0 for a name never drawn.
int32_t WindowLabelDraws(const std::string &name);

}  // namespace dorn_test

#endif  // FRAMEWORK_FRONTEND_TEST_HELPER_H_
