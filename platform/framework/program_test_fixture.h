// What the tests of the framework's services to the program share: owned
// references, strings from literals, and a fixture that checks nothing leaks.
#ifndef FRAMEWORK_PROGRAM_TEST_FIXTURE_H_
#define FRAMEWORK_PROGRAM_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "framework/framework.h"
#include "framework/framework_test_helper.h"
#include "framework/program_test_helper.h"

namespace program_test {

struct ObjectUnlocker {
  void operator()(DornObject obj) const { RuntimeUnlockObject(obj); }
};
struct StringUnlocker {
  void operator()(DornString str) const { RuntimeUnlockString(str); }
};
// One owned reference, released at the end of the scope.
using Object = std::unique_ptr<DornobjectStruct, ObjectUnlocker>;
using String = std::unique_ptr<DornstringStruct, StringUnlocker>;

inline String Text(const std::string &text) {
  return String(
      RuntimeNewString(text.data(), static_cast<int32_t>(text.size()), kDornEncodingUTF8));
}

inline std::string TextOf(DornString s) {
  return s ? std::string(RuntimeStringText(s), static_cast<size_t>(s->length)) : std::string();
}

// Runs `body` and returns the class and message of the exception it raised
// ("NilObjectException: text"), or "no exception".
template <typename F>
std::string RaisedBy(F body) {
  try {
    body();
  } catch (const DornException &e) {
    return e.what();
  }
  return "no exception";
}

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
  OpenStandardInput(const OpenStandardInput &) = delete;
  OpenStandardInput &operator=(const OpenStandardInput &) = delete;

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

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
