// What Tamsel's tests share: a fixture that starts each test with a reset
// framework and a fresh copy of Brackwell and checks that nothing leaked,
// registry text builders, a temporary application bundle and value readers.
#ifndef APP_APP_TEST_SUPPORT_H_
#define APP_APP_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/framework.h"
#include "framework/program_test_fixture.h"
#include "framework/program_test_support.h"

namespace tamsel_test {

using program_test::Object;
using program_test::RaisedBy;
using program_test::String;
using program_test::Text;
using program_test::TextOf;

// Starts every test with the framework's application state and plug-in host
// reset, the default registry and a freshly loaded copy of Brackwell (its
// members registered, the entry-point table not yet filled). Ends it by
// releasing the program's kept instances (pictures, menu bar, windows) and
// checking that every host object and string, CF object and I/O Kit handle
// made during the test is gone.
class TamselTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the registry by one parsed from `xml`; fails the test when it
  // does not load.
  void LoadRegistry(const std::string &xml);
  // Fills the plug-in entry-point table from the loaded copy, as start-up
  // does once the parts are loaded.
  void BindPlugin();

 private:
  int32_t objects_ = 0;
  int32_t strings_ = 0;
  long cf_objects_ = 0;
  int handles_ = 0;
};

// ---- Registry text, in the shape `ioreg -a -l` prints ----
// A registry whose root holds `services` (entry dictionaries) in the IOService plane.
std::string RegistryXml(const std::vector<std::string> &services);
// An entry of class `class_name` with the given property keys and values.
std::string ServiceXml(const std::string &class_name, const std::string &properties = "");
std::string StringXml(const std::string &key, const std::string &value);
// An integer of `bits` width (32 or 64) under `key`.
std::string IntegerXml(const std::string &key, int64_t value, int bits = 64);
// "PerformanceStatistics" with the three keys the window reads.
std::string StatisticsXml(int64_t gpu, int64_t free_bytes, int64_t used_bytes);

// ---- A temporary application bundle ----
// <temp>/Tamsel.app/Contents with MacOS/Tamsel (an empty file) and, when
// asked for, an empty Resources folder; removed with everything in it at the
// end. While it lives, the framework takes MacOS/Tamsel for the program's
// executable.
class TempBundle {
 public:
  explicit TempBundle(bool with_resources = true);
  ~TempBundle();
  TempBundle(const TempBundle &) = delete;
  TempBundle &operator=(const TempBundle &) = delete;
  std::string contents() const { return root_ + "/Tamsel.app/Contents"; }
  std::string resources() const { return contents() + "/Resources"; }
  // Writes `bytes` to Resources/`name` (making the folder when missing).
  void PutResource(const std::string &name, const std::string &bytes) const;
  // Copies the built bundle's picture `name` into Resources.
  void InstallPicture(const std::string &name) const;
  void RemoveResources() const;

 private:
  std::string root_;
};

// The executable of the built bundle (<build>/Tamsel.app/Contents/MacOS/Tamsel).
std::string BuiltExecutable();
// The two picture files' names.
extern const char kLogoFile[];
extern const char kNvidiaFile[];

// The class of the exception that `body` raised ("NilObjectException"), or
// "no exception".
template <typename F>
std::string RaisedClass(F body) {
  const std::string what = RaisedBy(body);
  return what.substr(0, what.find(':'));
}

// While it lives, every Window1 window's _ControlByName operation (the one
// the program's control look-ups go through) first calls `seen` with the
// window and the name, then looks the control up as before. One at a time.
class ControlLookupProbe {
 public:
  using Seen = std::function<void(DornObject window, DornString name)>;
  explicit ControlLookupProbe(Seen seen);
  ~ControlLookupProbe();
  ControlLookupProbe(const ControlLookupProbe &) = delete;
  ControlLookupProbe &operator=(const ControlLookupProbe &) = delete;

 private:
  static DornObject ControlByName(DornObject window, DornString name);
  void **table_ = nullptr;
  void *saved_ = nullptr;
};

// ---- Values ----
// A label's text, or "<nil>" for a nil label.
std::string LabelText(DornObject label);
// The text of `s`, whose reference it drops; "<nil>" for nil.
std::string Take(DornString s);

}  // namespace tamsel_test

#endif  // APP_APP_TEST_SUPPORT_H_
