// What the tests of the framework's services to the program share: standard
// input kept open, and a fixture that checks nothing leaks.
#ifndef FRAMEWORK_PROGRAM_TEST_FIXTURE_H_
#define FRAMEWORK_PROGRAM_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "framework/framework.h"
#include "framework/framework_test_helper.h"
#include "framework/program_test_helper.h"
#include "framework/program_test_support.h"

namespace program_test {

// The event loop's headless front end reads standard input and quits at its
// end; while this lives, standard input stays open, so that only the program
// quits.
class OpenStandardInput {
 public:
  OpenStandardInput() {
    EXPECT_EQ(0, pipe(fds_));
    saved_ = dup(STDIN_FILENO);
    dup2(fds_[0], STDIN_FILENO);
  }
  ~OpenStandardInput() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
    close(fds_[0]);
    close(fds_[1]);
  }
  // Puts `text` on standard input, where the loop reads it as lines.
  void Write(const std::string &text) {
    EXPECT_EQ(static_cast<ssize_t>(text.size()), write(fds_[1], text.data(), text.size()));
  }
  OpenStandardInput(const OpenStandardInput &) = delete;
  OpenStandardInput &operator=(const OpenStandardInput &) = delete;

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

// A property read by name, with a failure when the object has no such property.
inline int32_t IntOf(DornObject obj, const char *name) {
  int32_t value = -12345;
  EXPECT_TRUE(RuntimeGetPropertyInt32(obj, name, &value)) << name;
  return value;
}

inline std::string TextProperty(DornObject obj, const char *name) {
  DornString s = nullptr;
  EXPECT_TRUE(RuntimeGetPropertyString(obj, name, &s)) << name;
  std::string text = TextOf(s);
  RuntimeUnlockString(s);
  return text;
}

// Starts and ends each test with the framework's application state reset and
// checks that every object and string made during the test is gone.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RuntimeInit();
    dorn_test::ProgramReset();
    dorn_test::HostReset();
    objects_ = dorn_test::HostLiveObjects();
    strings_ = dorn_test::HostLiveStrings();
  }
  void TearDown() override {
    dorn_test::ProgramReset();
    dorn_test::HostReset();
    EXPECT_EQ(objects_, dorn_test::HostLiveObjects()) << "host objects leaked";
    EXPECT_EQ(strings_, dorn_test::HostLiveStrings()) << "host strings leaked";
  }

 private:
  int32_t objects_ = 0;
  int32_t strings_ = 0;
};

}  // namespace program_test

#endif  // FRAMEWORK_PROGRAM_TEST_FIXTURE_H_
