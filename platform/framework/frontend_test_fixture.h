// For the front-end tests: a fake host, and a fixture that runs the event loop
// headless in this process with standard input fed from a pipe and standard
// output captured while the loop runs.
#ifndef FRAMEWORK_FRONTEND_TEST_FIXTURE_H_
#define FRAMEWORK_FRONTEND_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/frontend.h"
#include "framework/frontend_test_helper.h"

namespace dorn_test {

// Records what the front end hands it; quits when `quit_id` is chosen.
class FakeHost : public dorn::ui::Host {
 public:
  std::vector<dorn::ui::WindowView> Windows() override {
    ++windows_calls;
    return windows;
  }
  void MenuChosen(int32_t id) override {
    chosen.push_back(id);
    if (id == quit_id) dorn::ui::EventLoop::Get().Quit();
  }
  void WindowClosed(size_t index) override { closed.push_back(index); }

  std::vector<dorn::ui::WindowView> windows;
  std::vector<int32_t> chosen;
  std::vector<size_t> closed;
  int32_t quit_id = -1;
  int windows_calls = 0;
};

class HeadlessLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PLATFORM_FRONTEND", "headless", 1);
    dorn::ui::EventLoop::Get().Reset();
    // Standard input is a pipe that stays open until EndInput, so the loop
    // waits on its timers alone.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    saved_stdin_ = dup(STDIN_FILENO);
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    input_ = fds[1];
  }

  void TearDown() override {
    EndInput();
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    dorn::ui::EventLoop::Get().Reset();
    EXPECT_EQ(EventLoopLiveTimers(), 0);
  }

  void Input(const std::string &text) {
    ASSERT_EQ(write(input_, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
  }
  void EndInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // Runs the loop until Quit and returns what it printed. Standard output is
  // captured only meanwhile, so that test failures still reach the console.
  std::string RunLoop() {
    fflush(stdout);
    FILE *capture = tmpfile();
    int saved_stdout = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    dorn::ui::EventLoop::Get().Run(&host_);
    fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    std::string out;
    rewind(capture);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, capture)) > 0)
      out.append(buffer, got);
    fclose(capture);
    return out;
  }

  FakeHost host_;

 private:
  int saved_stdin_ = -1;
  int input_ = -1;
};

// A menu item of the model.
inline dorn::ui::MenuView MenuItem(int32_t id, const char *name,
                                   const char *text,
                                   const char *shortcut = "") {
  dorn::ui::MenuView item;
  item.id = id;
  item.name = name;
  item.text = text;
  item.shortcut = shortcut;
  return item;
}

// How often `needle` occurs in `text`.
inline int CountOf(const std::string &text, const std::string &needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace dorn_test

#endif  // FRAMEWORK_FRONTEND_TEST_FIXTURE_H_
