// Test fixture that runs library code against the framework's plug-in host at a
// chosen host version, and checks that nothing is left alive afterwards.
#ifndef REGISTRY_HOST_TEST_FIXTURE_H_
#define REGISTRY_HOST_TEST_FIXTURE_H_

#include <CoreFoundation/CFTestHelper.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "framework/framework.h"
#include "framework/framework_test_helper.h"
#include "registry/allocation_test_helper.h"
#include "registry/host_api.h"

namespace brackwell_test {

// The host versions at which the library's calls change, each with one just
// below it, and a current host.
inline const double kHostVersions[] = {2011.0,   2011.99, 2012.0, 2012.99, 2013.0,
                                       2015.029, 2015.03, 2015.99, 2016.0,  2019.02};

// "Host2015_03" for 2015.03: a test name part for a host version.
inline std::string HostVersionName(const ::testing::TestParamInfo<double> &info) {
  std::string name = "Host" + std::to_string(info.param);
  name.erase(name.find_last_not_of('0') + 1);
  if (name.back() == '.') name += '0';
  for (char &c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

// For its scope, the library linked into the test program reaches the host through
// `resolver` at a current host version, with empty cache slots; afterwards it is
// unresolved again. Lets a test put its own function in front of one host function.
class ScopedLinkedLibrary {
 public:
  explicit ScopedLinkedLibrary(DornResolverProc resolver) {
    ResetHostSlots();
    gResolver = resolver;
    dnversion_dnversion = dorn_test::kCurrentHostVersion;
  }
  ~ScopedLinkedLibrary() {
    ResetHostSlots();
    gResolver = nullptr;
    dnversion_dnversion = 0.0;
  }
  ScopedLinkedLibrary(const ScopedLinkedLibrary &) = delete;
  ScopedLinkedLibrary &operator=(const ScopedLinkedLibrary &) = delete;
};

// An exception left pending by a library call, as the calling program sees it.
struct RaisedException {
  std::string class_name;
  bool message_is_nil = true;
  std::string message;
  uint32_t message_encoding = 0;
  int32_t error_number = -1;
};

// Each test runs with empty cache slots against the resolver-backed host at the
// version of its parameter. At the end no exception may be pending and the live
// host objects and strings, CF objects and allocations must be as before.
class HostVersionTest : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    dorn_test::HostReset();
    dorn_test::HostSetVersion(GetParam());
    ResetHostSlots();
    gResolver = &RuntimeResolveHostFunction;
    dnversion_dnversion = GetParam();
    AllocationReset();
    objects_ = dorn_test::HostLiveObjects();
    strings_ = dorn_test::HostLiveStrings();
    cf_objects_ = CFTestLiveObjectCount();
  }

  void TearDown() override {
    RaisedException unexpected;
    EXPECT_FALSE(TakeRaised(&unexpected))
        << "pending " << unexpected.class_name << ": " << unexpected.message;
    dorn_test::HostFailStringBuilds(-1);
    AllocationReset();
    EXPECT_EQ(objects_, dorn_test::HostLiveObjects()) << "host objects leaked";
    EXPECT_EQ(strings_, dorn_test::HostLiveStrings()) << "host strings leaked";
    EXPECT_EQ(cf_objects_, CFTestLiveObjectCount()) << "CF objects leaked";
    ResetHostSlots();
    gResolver = nullptr;
    dnversion_dnversion = 0.0;
  }

  double version() const { return GetParam(); }

  // Takes the exception pending after a library call; false when there is none.
  static bool TakeRaised(RaisedException *raised) {
    DornObject e = RuntimeTakePendingException();
    if (e == nullptr) return false;
    raised->class_name = RuntimeObjectClassName(e);
    DornString message = nullptr;
    RuntimeGetPropertyString(e, "Message", &message);
    raised->message_is_nil = message == nullptr;
    raised->message = RuntimeStringText(message);
    raised->message_encoding = message != nullptr ? message->encoding : 0;
    RuntimeGetPropertyInt32(e, "ErrorNumber", &raised->error_number);
    RuntimeUnlockString(message);
    RuntimeUnlockObject(e);
    return true;
  }

  int32_t live_strings_at_start() const { return strings_; }

 private:
  int32_t objects_ = 0;
  int32_t strings_ = 0;
  CFIndex cf_objects_ = 0;
};

}  // namespace brackwell_test

#endif  // REGISTRY_HOST_TEST_FIXTURE_H_
