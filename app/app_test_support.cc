// Tamsel's shared test fixture, registry text builders and temporary bundle.
#include "app/app_test_support.h"

#include <CoreFoundation/CFTestHelper.h>
#include <IOKit/IOKitTestHelper.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/tamsel.h"
#include "app/tamsel_test_helper.h"
#include "framework/framework_test_helper.h"
#include "framework/program_test_helper.h"

namespace tamsel_test {

void TamselTest::SetUp() {
  // The variable is cleared before the runtime starts, so no value set outside the test reaches
  // it.
  unsetenv("PLATFORM_IOREGISTRY_FILE");
  RuntimeInit();
  dorn_test::ProgramReset();
  dorn_test::HostReset();
  IOTestClearFaults();
  IOTestUseDefaultRegistry();
  std::string error;
  // If the plug-in copy fails to load, the assertion ends SetUp and the test reports the loader's
  // error text.
  ASSERT_TRUE(dorn_test::HostLoadPluginCopy(dorn_test::BrackwellPath(), &error)) << error;
  // The four baselines are taken only after the plug-in copy is loaded. Its own objects, strings,
  // CF objects and handles therefore form the starting point that TearDown compares against.
  objects_ = dorn_test::HostLiveObjects();
  strings_ = dorn_test::HostLiveStrings();
  cf_objects_ = CFTestLiveObjectCount();
  handles_ = IOTestLiveHandleCount();
}

void TamselTest::TearDown() {
  // What the program keeps for its life goes first, then the windows and the
  // application object with the framework's shutdown.
  ReleasePictureCaches();
  ReleaseMenuBar1Instance();
  dorn_test::ProgramReset();
  IOTestClearFaults();
  IOTestUseDefaultRegistry();  // drops the test's registry and its CF objects
  // The counts are compared before HostReset, because unloading the plug-in copy would drop them
  // below a baseline that was taken after loading it.
  EXPECT_EQ(objects_, dorn_test::HostLiveObjects()) << "host objects leaked";
  EXPECT_EQ(strings_, dorn_test::HostLiveStrings()) << "host strings leaked";
  EXPECT_EQ(cf_objects_, CFTestLiveObjectCount()) << "CF objects leaked";
  EXPECT_EQ(handles_, IOTestLiveHandleCount()) << "I/O Kit handles leaked";
  dorn_test::HostReset();
}

void TamselTest::LoadRegistry(const std::string &xml) {
  // A fatal assertion here returns from this helper only; the calling test goes on after a failed
  // load.
  ASSERT_TRUE(IOTestLoadRegistryXML(xml.c_str())) << xml;
}

void TamselTest::BindPlugin() { FillPluginEntrypoints(); }

std::string RegistryXml(const std::vector<std::string> &services) {
  // Entries are joined as given, so an empty list gives a root with an empty children array.
  std::string children;
  for (const std::string &service : services) children += service;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" +
         StringXml("IOObjectClass", "IORegistryEntry") + StringXml("IORegistryEntryName", "Root") +
         "<key>IORegistryEntryChildren</key><array>" + children + "</array></dict></plist>\n";
}

std::string ServiceXml(const std::string &class_name, const std::string &properties) {
  // The class name also serves as the entry name, and `properties` is inserted verbatim, so it
  // must already be well-formed key and value text.
  return "<dict>" + StringXml("IOObjectClass", class_name) +
         StringXml("IORegistryEntryName", class_name) + properties + "</dict>";
}

std::string StringXml(const std::string &key, const std::string &value) {
  return "<key>" + key + "</key><string>" + value + "</string>";
}

std::string IntegerXml(const std::string &key, int64_t value, int bits) {
  // Each integer is a dictionary of width and value: IntegerXml("vramFreeBytes", 1 << 30) gives
  // IONumberBits 64 and IONumberValue 1073741824.
  return "<key>" + key + "</key><dict><key>IONumberBits</key><integer>" + std::to_string(bits) +
         "</integer><key>IONumberValue</key><integer>" + std::to_string(value) +
         "</integer></dict>";
}

std::string StatisticsXml(int64_t gpu, int64_t free_bytes, int64_t used_bytes) {
  return "<key>PerformanceStatistics</key><dict>" + IntegerXml("GPU Core Utilization", gpu) +
         IntegerXml("vramFreeBytes", free_bytes) + IntegerXml("vramUsedBytes", used_bytes) +
         "</dict>";
}

TempBundle::TempBundle(bool with_resources) {
  std::string temp = testing::TempDir() + "tamsel-bundle-XXXXXX";
  // mkdtemp replaces the six X's inside the string's own buffer, so root_ receives the name of the
  // directory actually made.
  EXPECT_NE(nullptr, mkdtemp(temp.data()));
  root_ = temp;
  std::filesystem::create_directories(contents() + "/MacOS");
  // The executable is a single zero byte, written through a temporary stream that closes at the
  // end of the statement.
  std::ofstream(contents() + "/MacOS/Tamsel").put('\0');
  if (with_resources) std::filesystem::create_directories(resources());
  dorn_test::ProgramSetExecutablePath(contents() + "/MacOS/Tamsel");
}

TempBundle::~TempBundle() {
  dorn_test::ProgramSetExecutablePath("");
  std::error_code ignored;
  // The error_code overload reports a failed removal into `ignored` rather than throwing from the
  // destructor.
  std::filesystem::remove_all(root_, ignored);
}

void TempBundle::PutResource(const std::string &name, const std::string &bytes) const {
  std::filesystem::create_directories(resources());
  // The stream is binary and truncating, so the file holds exactly `bytes` even when a resource of
  // that name already exists.
  std::ofstream out(resources() + "/" + name, std::ios::binary | std::ios::trunc);
  out << bytes;
  EXPECT_TRUE(out.good()) << name;
}

void TempBundle::InstallPicture(const std::string &name) const {
  const std::string built = dorn_test::BuildDir() + "/Tamsel.app/Contents/Resources/" + name;
  std::ifstream in(built, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A missing picture reads as no bytes, and the assertion returns before anything is written into
  // the bundle.
  ASSERT_FALSE(bytes.empty()) << "no picture at " << built;
  PutResource(name, bytes);
}

void TempBundle::RemoveResources() const { std::filesystem::remove_all(resources()); }

std::string BuiltExecutable() {
  return dorn_test::BuildDir() + "/Tamsel.app/Contents/MacOS/Tamsel";
}

const char kLogoFile[] = "knowledge_graph_logo.png";
const char kNvidiaFile[] = "Install-proprietary-NVIDIA-driver-on-Kali-Linux-blackMORE-Ops.jpeg";

namespace {
// These are globals because the replacement is a plain function stored in the table and cannot
// carry state. For the same reason only one probe may live at a time.
ControlLookupProbe::Seen *g_lookup_seen = nullptr;
DornObject (*g_lookup)(DornObject window, DornString name) = nullptr;  // the operation replaced
}  // namespace

ControlLookupProbe::ControlLookupProbe(Seen seen) {
  Object probe(RuntimeNewObject(Window1Class()));
  // The throwaway window only gives access to the table. The replacement is written into that
  // table, so it reaches every window using it and outlives `probe`.
  table_ = const_cast<void **>(probe->vtable);
  saved_ = table_[kWindowSlot_ControlByName];
  table_[kWindowSlot_ControlByName] = reinterpret_cast<void *>(&ControlByName);
  // The original entry is kept before the slot is overwritten; ControlByName forwards to it.
  g_lookup = reinterpret_cast<DornObject (*)(DornObject, DornString)>(saved_);
  g_lookup_seen = new Seen(std::move(seen));
}

ControlLookupProbe::~ControlLookupProbe() {
  // The slot is restored before the callback is freed, so no look-up can reach a deleted callback.
  table_[kWindowSlot_ControlByName] = saved_;
  delete g_lookup_seen;
  g_lookup_seen = nullptr;
}

DornObject ControlLookupProbe::ControlByName(DornObject window, DornString name) {
  (*g_lookup_seen)(window, name);
  // The callback runs first, so it sees reference counts as they were before the control is
  // fetched.
  return g_lookup(window, name);
}

std::string LabelText(DornObject label) {
  if (label == nullptr) return "<nil>";
  return program_test::TextProperty(label, "Text");
}

std::string Take(DornString s) {
  if (s == nullptr) return "<nil>";
  std::string text = TextOf(s);
  // The text is copied out before the reference is dropped, so the result does not depend on `s`
  // afterwards.
  RuntimeUnlockString(s);
  return text;
}

}  // namespace tamsel_test
