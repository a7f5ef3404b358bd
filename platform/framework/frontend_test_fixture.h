// For the front-end tests: a fake host, a fixture that runs the event loop
// headless in this process with standard input fed from a pipe and standard
// output captured while the loop runs, and programs run headless as child
// processes.
#ifndef FRAMEWORK_FRONTEND_TEST_FIXTURE_H_
#define FRAMEWORK_FRONTEND_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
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

// Sends what is written to `fd` (standard output or error) into a temporary
// file until Take.
class Capture {
 public:
  explicit Capture(int fd) : fd_(fd) {
    fflush(nullptr);
    file_ = tmpfile();
    saved_ = dup(fd_);
    dup2(fileno(file_), fd_);
  }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;
  ~Capture() { Take(); }
  // Puts the stream back and returns what it was sent.
  std::string Take() {
    if (file_ == nullptr) return "";
    fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::string text;
    rewind(file_);
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
    fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  int fd_;
  int saved_ = -1;
  FILE *file_ = nullptr;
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
    ASSERT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void EndInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }

  // Runs the loop until Quit and returns what it printed; with `errors`, what
  // it printed on standard error goes there. The streams are captured only
  // meanwhile, so that test failures still reach the console.
  std::string RunLoop(std::string *errors = nullptr) {
    Capture out(STDOUT_FILENO);
    std::optional<Capture> err;
    if (errors != nullptr) err.emplace(STDERR_FILENO);
    dorn::ui::EventLoop::Get().Run(&host_);
    if (err) *errors = err->Take();
    return out.Take();
  }

  FakeHost host_;

 private:
  int saved_stdin_ = -1;
  int input_ = -1;
};

// A menu item of the model.
inline dorn::ui::MenuView MenuItem(int32_t id, const char *name, const char *text,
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
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// A program running as a child process, with its standard streams.
struct Child {
  pid_t pid = -1;
  int input = -1, output = -1, errors = -1;
};

// Starts `program` with `args`, PLATFORM_FRONTEND=headless and pipes for its
// standard input, output and errors.
inline Child StartHeadless(const char *program, const std::vector<std::string> &args) {
  int in[2], out[2], err[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    setenv("PLATFORM_FRONTEND", "headless", 1);
    std::vector<char *> argv{const_cast<char *>(program)};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  child.input = in[1];
  child.output = out[0];
  child.errors = err[0];
  return child;
}

// Reads the child's output and errors until both end or `until` shows up in
// the output; false on the deadline (the child is then killed).
inline bool ReadChild(Child &child, std::string *out, std::string *errors,
                      const std::string &until = "") {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (child.output >= 0 || child.errors >= 0) {
    if (!until.empty() && out->find(until) != std::string::npos) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child.pid, SIGKILL);
      return false;
    }
    pollfd fds[2] = {{child.output, POLLIN, 0}, {child.errors, POLLIN, 0}};
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? out : errors)->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        (i == 0 ? child.output : child.errors) = -1;
      }
    }
  }
  return until.empty();
}

inline int WaitChild(Child &child) {
  if (child.input >= 0) close(child.input);
  child.input = -1;
  int status = 0;
  waitpid(child.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace dorn_test

#endif  // FRAMEWORK_FRONTEND_TEST_FIXTURE_H_
