// Test-only controls of the framework's plug-in host: host version, withheld
// functions, live counts, registered records and fault injection.
#ifndef FRAMEWORK_FRAMEWORK_TEST_HELPER_H_
#define FRAMEWORK_FRAMEWORK_TEST_HELPER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/framework.h"

namespace dorn_test {

// The host version that "DornGetDNVersion" reports by default.
constexpr double kCurrentHostVersion = 2019.02;

// Forgets every plug-in class and module, their members and records, the
// pending exception and every control below (back to a current host).
void HostReset();

// The version the host reports; WithholdVersion hides "DornGetDNVersion".
void HostSetVersion(double version);
// Makes the resolver answer null for `name` (or answer again when false).
void HostWithhold(const std::string &name, bool withheld = true);
// How often the resolver was asked for `name` since the last reset.
int HostResolveCalls(const std::string &name);

// Live host objects and strings (string data records count as strings).
int32_t HostLiveObjects();
int32_t HostLiveStrings();

// The hash by which a Dictionary files `key`.
uint32_t HostDictionaryKeyHash(DornObject key);

// A definition record as the host received it, copied at registration.
struct RegisteredRecord {
  bool module = false;
  int32_t control_version = 0;  // word 0 at registration
  const void *address = nullptr;
  std::vector<uint8_t> bytes;  // 116/100 bytes of a class, 96/48 of a module
};
const std::vector<RegisteredRecord> &HostRecords();
// The control version reported through "RegisterPluginVersion", or -1.
int32_t HostReportedPluginVersion();

// Loads a private copy of the plug-in at `path`, so that each load starts with
// fresh library state. False with a message when it cannot be loaded.
bool HostLoadPluginCopy(const std::string &path, std::string *error);
// The build folder under test ($TAMSEL_BUILD_DIR, else the parent of the
// test program's folder) and the Brackwell plug-in in its bundle.
std::string BuildDir();
std::string BrackwellPath();

// From the `n`-th next string build on (0: the next one), "DornBuildString",
// "DornBuildStringWithEncoding" and "DornConvertString" run out of memory
// (throw std::bad_alloc) `count` times. n < 0 turns it off.
void HostFailStringBuilds(int n, int count = 1);
// Object arrays publish no element store at byte 28.
void HostHideElementStore(bool hide);
// Exceptions raised through "RuntimeRaiseException" since the last reset.
int HostRaiseCount();

// Registers a class as a plug-in would, with `data_size` bytes of instance
// data and an optional constructor f(instance).
void HostDefineClass(const std::string &name, uint32_t data_size,
                     void (*constructor)(DornObject) = nullptr);

// ---- Node-making faults (added for the registry node and module tests) ----
// Makes the `n`-th next "PluginNewInstance" of `class_name` (0: the next one)
// give nil, once. n < 0 turns it off; HostReset turns it off too.
void HostFailNewInstance(const std::string &class_name, int n);

}  // namespace dorn_test

#endif  // FRAMEWORK_FRAMEWORK_TEST_HELPER_H_
