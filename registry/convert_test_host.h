// Test fixture for the value conversion and wrapper tests: the library's
// lookups resolved in-process by the framework's host, and readable
// descriptions of the host values that a conversion gives.
#ifndef REGISTRY_CONVERT_TEST_HOST_H_
#define REGISTRY_CONVERT_TEST_HOST_H_

#include <CoreFoundation/CFTestHelper.h>
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "framework/framework.h"
#include "framework/framework_test_helper.h"
#include "registry/cf_convert.h"
#include "registry/host_api.h"

namespace convert_test {

// Owns one CF reference (NULL and constants are fine).
struct CFReleaser {
  void operator()(const void *ref) const { CFRelease(ref); }
};
using CFRef = std::unique_ptr<const void, CFReleaser>;

// Owns one host object reference.
struct HostUnlocker {
  void operator()(DornObject object) const { RuntimeUnlockObject(object); }
};
using HostRef = std::unique_ptr<DornobjectStruct, HostUnlocker>;

// Every test starts with a fresh host of the current version, empty lookup
// caches and an empty setter cache, and ends with every host object and
// string and every CF object it made gone.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dorn_test::HostReset();
    ResetHostSlots();
    gResolver = &RuntimeResolveHostFunction;
    UseHostVersion(dorn_test::kCurrentHostVersion);
    LastDictionary = nullptr;
    LastDictionarySetter = nullptr;
    objects_ = dorn_test::HostLiveObjects();
    strings_ = dorn_test::HostLiveStrings();
    cf_objects_ = CFTestLiveObjectCount();
  }
  void TearDown() override {
    dorn_test::HostReset();  // also drops a pending exception
    EXPECT_EQ(objects_, dorn_test::HostLiveObjects()) << "host objects leaked";
    EXPECT_EQ(strings_, dorn_test::HostLiveStrings()) << "host strings leaked";
    EXPECT_EQ(cf_objects_, CFTestLiveObjectCount()) << "CF objects leaked";
  }
  // The version the library believes the host has, and the host reports.
  static void UseHostVersion(double version) {
    dnversion_dnversion = version;
    dorn_test::HostSetVersion(version);
  }

 private:
  int32_t objects_ = 0;
  int32_t strings_ = 0;
  CFIndex cf_objects_ = 0;
};

// The bytes of a host string as text, non-printable bytes as \xNN.
inline std::string Escaped(DornString s) {
  std::string out;
  const char *text = RuntimeStringText(s);
  for (int32_t i = 0; i < s->length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// One line that tells a converted value's kind and content, e.g. "Int32 5",
// "String 'AB' 0x600", "Array ub=2", "Date 2001-01-01 00:00:59", "nil".
inline std::string Describe(DornObject v) {
  char line[256];
  switch (RuntimeVariantType(v)) {
    case kDornVariantNil:
      return "nil";
    case kDornVariantInt32:
      return "Int32 " + std::to_string(RuntimeVariantInt64(v));
    case kDornVariantInt64:
      return "Int64 " + std::to_string(RuntimeVariantInt64(v));
    case kDornVariantDouble:
      snprintf(line, sizeof(line), "Double %.17g", RuntimeVariantDouble(v));
      return line;
    case kDornVariantBoolean:
      return RuntimeVariantBoolean(v) ? "Boolean true" : "Boolean false";
    case kDornVariantString: {
      DornString s = RuntimeVariantString(v);
      snprintf(line, sizeof(line), " 0x%X", static_cast<unsigned>(s->encoding));
      return "String '" + Escaped(s) + "'" + line;
    }
    default:
      break;
  }
  const std::string class_name = RuntimeObjectClassName(v);
  if (RuntimeObjectIsaName(v, "Dictionary")) {
    return "Dictionary n=" + std::to_string(RuntimeDictionaryCount(v));
  }
  if (RuntimeObjectIsaName(v, "Date")) {
    int32_t f[6] = {};
    const char *names[] = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
    for (int i = 0; i < 6; ++i) RuntimeGetPropertyInt32(v, names[i], &f[i]);
    snprintf(line, sizeof(line), "Date %04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(f[0]),
             static_cast<int>(f[1]), static_cast<int>(f[2]), static_cast<int>(f[3]),
             static_cast<int>(f[4]), static_cast<int>(f[5]));
    return line;
  }
  if (RuntimeObjectIsaName(v, "FolderItem")) {
    DornString path = nullptr;
    RuntimeGetPropertyString(v, "NativePath", &path);
    std::string text = "FolderItem " + std::string(path ? RuntimeStringText(path) : "?");
    RuntimeUnlockString(path);
    return text;
  }
  // Object arrays are the only objects with an upper bound of 0 or more.
  if (RuntimeArrayUBound(v) >= 0 || class_name == "ObjectArray") {
    return "Array ub=" + std::to_string(RuntimeArrayUBound(v));
  }
  return "Object " + class_name;
}

// Converts `ref` and describes the result, which it then releases.
inline std::string Converted(const void *ref) {
  HostRef v(GetCFTypeAsVariant(ref));
  return Describe(v.get());
}

// Element `i` of an object array, described.
inline std::string ElementOf(DornObject array, int32_t i) {
  HostRef e(RuntimeArrayElement(array, i));
  return Describe(e.get());
}

}  // namespace convert_test

#endif  // REGISTRY_CONVERT_TEST_HOST_H_
