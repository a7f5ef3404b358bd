// Raising exceptions through the framework's host: class by name with the
// RuntimeException fallback, Message and ErrorNumber, missing host functions,
// and the range messages of OutOfBoundsException.
#include "registry/host_exception.h"

#include <cstring>
#include <string>
#include <vector>

#include "registry/host_string.h"
#include "registry/host_test_fixture.h"

namespace brackwell_test {
namespace {

// Tests check raises through the host's raise counter and TakeRaised, because RaiseException hands
// the exception to the host and returns nothing.
class HostExceptionTest : public HostVersionTest {
 protected:
  // The one exception raised since `raises_before`, taken from the host.
  RaisedException TakeOnlyRaised(int raises_before) {
    // A count other than one means a missing or extra raise, which the taken exception alone would
    // not show.
    EXPECT_EQ(raises_before + 1, dorn_test::HostRaiseCount());
    RaisedException raised;
    EXPECT_TRUE(TakeRaised(&raised));
    return raised;
  }
};

// An unknown class and a null class name both end as RuntimeException: DornnewInstance gives null
// for the unknown name, and a null name skips that call; Message and ErrorNumber are still set, so
// -42 and 7 arrive unchanged.
TEST_P(HostExceptionTest, RaisesNamedClassWithMessageAndNumber) {
  static const struct {
    const char *class_name;
    const char *message;
    int32_t error_number;
    const char *raised_class;
  } kCases[] = {
      {"NilObjectException", "Service is nil.", 0, "NilObjectException"},
      {"OutOfMemoryException", kStringOutOfMemoryMessage, 0, "OutOfMemoryException"},
      {"OutOfBoundsException", "Out of Bounds", 0, "OutOfBoundsException"},
      {"RuntimeException", "plain", -42, "RuntimeException"},
      {"NoSuchExceptionQuor", "Service is nil.", 7, "RuntimeException"},
      {nullptr, "no class", 0, "RuntimeException"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.class_name ? c.class_name : "(null class name)");
    const int raises = dorn_test::HostRaiseCount();
    // ASCII keeps its encoding, since BuildUnicodeStringOrThrow only rewrites Mac Roman, Windows
    // Latin 1 and none, so the string is tagged kEncodingASCII as checked below.
    RaiseException(c.class_name, c.message, kEncodingASCII, c.error_number);
    const RaisedException raised = TakeOnlyRaised(raises);
    EXPECT_EQ(c.raised_class, raised.class_name);
    EXPECT_FALSE(raised.message_is_nil);
    EXPECT_EQ(c.message, raised.message);
    EXPECT_EQ(kEncodingASCII, raised.message_encoding);
    EXPECT_EQ(c.error_number, raised.error_number);
  }
}

// BuildMessage gives nil for both, so Message is set to nil rather than to an empty string, and
// the raise still happens.
TEST_P(HostExceptionTest, AbsentOrEmptyMessageRaisesWithNilMessage) {
  for (const char *message : {static_cast<const char *>(nullptr), ""}) {
    SCOPED_TRACE(message ? "empty message" : "absent message");
    const int raises = dorn_test::HostRaiseCount();
    RaiseException("NilObjectException", message, kEncodingASCII, 0);
    const RaisedException raised = TakeOnlyRaised(raises);
    EXPECT_EQ("NilObjectException", raised.class_name);
    EXPECT_TRUE(raised.message_is_nil);
  }
}

// Without PluginNewInstance neither the named class nor RuntimeException can be made, and without
// RuntimeRaiseException the object is made but never raised; a missing setter only leaves its
// property unset, and the integer setter is still found through DornSetPropValueInt.
TEST_P(HostExceptionTest, MissingHostFunctionsSkipTheirStep) {
  static const struct {
    std::vector<const char *> withheld;
    bool raised;
    bool message_is_nil;
    int32_t error_number;  // the number that arrives for 7
  } kCases[] = {
      {{"PluginNewInstance"}, false, true, 0},
      {{"RuntimeRaiseException"}, false, true, 0},
      {{"DornSetPropValueString"}, true, true, 7},
      {{"DornSetPropValueInteger"}, true, false, 7},  // found as DornSetPropValueInt
      {{"DornSetPropValueInteger", "DornSetPropValueInt"}, true, false, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "without " << c.withheld.front() << " (" << c.withheld.size() << " withheld)");
    for (const char *name : c.withheld) dorn_test::HostWithhold(name);
    const int raises = dorn_test::HostRaiseCount();
    RaiseException("NilObjectException", "Service is nil.", kEncodingASCII, 7);
    if (c.raised) {
      const RaisedException raised = TakeOnlyRaised(raises);
      EXPECT_EQ("NilObjectException", raised.class_name);
      EXPECT_EQ(c.message_is_nil, raised.message_is_nil);
      EXPECT_EQ(c.error_number, raised.error_number);
    } else {
      RaisedException raised;
      EXPECT_FALSE(TakeRaised(&raised));
    }
    for (const char *name : c.withheld) dorn_test::HostWithhold(name, false);
    // CallHost uses a cached address without looking again: the second case caches
    // DornSetPropValueString, so without this reset the third case would call it despite the
    // withholding.
    ResetHostSlots();
  }
}

// The classes of the exceptions handed to the host, in order.
std::vector<std::string> g_raised_classes;

// Forwards to the host's own raise after recording, so the host keeps the same pending exception
// as without this wrapper.
void RecordingRaise(DornObject exception) {
  g_raised_classes.push_back(exception ? RuntimeObjectClassName(exception) : "<nil>");
  reinterpret_cast<void (*)(DornObject)>(RuntimeResolveHostFunction("RuntimeRaiseException"))(
      exception);
}

void *RecordingRaises(const char *name) {
  if (strcmp(name, "RuntimeRaiseException") == 0) return reinterpret_cast<void *>(&RecordingRaise);
  return RuntimeResolveHostFunction(name);
}

// A message that cannot be built for want of memory raises OutOfMemoryException
// once, and the host keeps that first exception; the raise goes on without a
// message. The message of OutOfMemoryException itself is built once at most.
TEST_P(HostExceptionTest, MessageOutOfMemoryRaisesOutOfMemoryOnce) {
  // With one failing build only the NilObjectException message fails and the OutOfMemoryException
  // message then builds; with 1000 that one fails too, and BuildMessage catches the bad_alloc and
  // gives nil instead of raising again.
  static const struct {
    const char *what;
    int failing_builds;
    bool out_of_memory_message;
  } kCases[] = {
      {"one build fails", 1, true},
      {"memory stays exhausted", 1000, false},
  };
  gResolver = &RecordingRaises;
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    g_raised_classes.clear();
    dorn_test::HostFailStringBuilds(0, c.failing_builds);
    RaiseException("NilObjectException", "Service is nil.", kEncodingASCII, 0);
    dorn_test::HostFailStringBuilds(-1);
    // OutOfMemoryException comes first because it is raised inside BuildMessage, before
    // RaiseException makes the NilObjectException object.
    EXPECT_EQ((std::vector<std::string>{"OutOfMemoryException", "NilObjectException"}),
              g_raised_classes);
    RaisedException raised;
    ASSERT_TRUE(TakeRaised(&raised));
    EXPECT_EQ("OutOfMemoryException", raised.class_name);
    EXPECT_EQ(!c.out_of_memory_message, raised.message_is_nil);
    if (c.out_of_memory_message) {
      EXPECT_EQ(kStringOutOfMemoryMessage, raised.message);
    }
  }
}

// Any value not below lowest reads as too big, even 1 in 0 to 2; the highest value is end - 1
// through uint64_t, so end 0 prints -1 and end INT64_MIN wraps to 9223372036854775807. A null or
// empty method leaves two spaces, and a null parameter prints as ?.
TEST_P(HostExceptionTest, RangeMessages) {
  static const struct {
    int64_t value, lowest, end;
    const char *parameter, *method;
    const char *message;
  } kCases[] = {
      {5, 0, 3, "index", "Child",
       "Parameter index to method Child is too big. Range is 0 to 2, but value is 5."},
      {1, 0, 1, "index", nullptr, "Parameter index  is too big. Range is 0 to 0, but value is 1."},
      {1, 0, 1, "index", "", "Parameter index  is too big. Range is 0 to 0, but value is 1."},
      {-1, 0, 3, "index", "Child",
       "Parameter index to method Child is too small. Range is 0 to 2, but value is -1."},
      {1, 0, 3, "index", "Child",
       "Parameter index to method Child is too big. Range is 0 to 2, but value is 1."},
      {0, 0, 0, "index", nullptr, "Parameter index  is too big. Range is 0 to -1, but value is 0."},
      {5000000000LL, 0, 4294967296LL, nullptr, "Child",
       "Parameter ? to method Child is too big. Range is 0 to 4294967295, but value is "
       "5000000000."},
      {INT64_MIN, 0, INT64_MIN, "i", "m",
       "Parameter i to method m is too small. Range is 0 to 9223372036854775807, but value is "
       "-9223372036854775808."},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.message);
    const int raises = dorn_test::HostRaiseCount();
    RaiseOutOfBoundsException(c.value, c.lowest, c.end, c.parameter, c.method);
    const RaisedException raised = TakeOnlyRaised(raises);
    EXPECT_EQ("OutOfBoundsException", raised.class_name);
    EXPECT_EQ(c.message, raised.message);
    EXPECT_EQ(kEncodingASCII, raised.message_encoding);
    EXPECT_EQ(0, raised.error_number);
  }
}

TEST_P(HostExceptionTest, RangeMessageBufferFitsTheNames) {
  const std::string method(1000, 'm');
  RaiseOutOfBoundsException(INT64_MAX, 0, INT64_MAX, "index", method.c_str());
  // The size is strlen("index") 5 plus the method's 1000 plus 200 spare bytes, 1205, and the full
  // text still fits.
  EXPECT_EQ(std::vector<int64_t>{5 + 1000 + 200}, AllocationSizes());
  const RaisedException raised = TakeOnlyRaised(0);
  EXPECT_EQ("Parameter index to method " + method +
                " is too big. Range is 0 to 9223372036854775806, but value is "
                "9223372036854775807.",
            raised.message);
}

TEST_P(HostExceptionTest, RangeMessageWithoutBufferIsOutOfBounds) {
  // The buffer allocation fails, so the fixed message Out of Bounds is raised instead of the range
  // text.
  FailAllocations(0);
  RaiseOutOfBoundsException(5, 0, 3, "index", "Child");
  const RaisedException raised = TakeOnlyRaised(0);
  EXPECT_EQ("OutOfBoundsException", raised.class_name);
  EXPECT_EQ("Out of Bounds", raised.message);
}

// Each test runs once per entry of kHostVersions, whose version decides which calls in
// host_string.cc build the messages.
INSTANTIATE_TEST_SUITE_P(HostVersions, HostExceptionTest, testing::ValuesIn(kHostVersions),
                         HostVersionName);

}  // namespace
}  // namespace brackwell_test
