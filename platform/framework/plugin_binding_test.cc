// Plug-in parts loaded by part identifier from the bundle, entry points bound
// by signature string and called through a program's trampoline, missing
// members that raise instead of jumping nowhere, and an exception left
// pending by a plug-in that reaches the program's caller.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "framework/program_test_fixture.h"

namespace {

using program_test::Object;
using program_test::RaisedBy;

// The program's entry-point trampoline: read the entry afresh, call it with
// the caller's arguments, raise what the plug-in left pending.
template <typename R, typename... A>
R CallEntry(void *const *table, int index, A... args) {
  // The slot is read at each call, so a slot that is rebound later changes the calls that follow.
  return RuntimeCallPluginMember<R>(table[index], args...);
}

class PluginBindingTest : public program_test::ProgramTest {};

TEST_F(PluginBindingTest, BrackwellMembersBindBySignatureAndAnswer) {
  std::string error;
  // The library is loaded from a temporary copy of the file; error receives the load message on
  // failure.
  ASSERT_TRUE(dorn_test::HostLoadPluginCopy(dorn_test::BrackwellPath(), &error)) << error;
  // Every member the plug-in registered binds to itself by its signature.
  const int kCount = RuntimePluginMemberCount();
  ASSERT_GT(kCount, 0);
  // One extra slot, at index kCount, takes the Present entry that is bound separately below.
  void **table = RuntimeAllocatePluginEntrypointsTable(kCount + 1);
  int statistics_index = -1;
  for (int i = 0; i < kCount; ++i) {
    const std::string signature = RuntimePluginMemberSignature(i);
    table[i] = RuntimeLookupPluginEntrypoint(signature.c_str());
    // Binding by signature must give exactly the address the host's index holds for that
    // signature.
    EXPECT_EQ(RuntimeFindPluginMember(signature.c_str()), table[i]) << signature;
    if (signature == "IORegistryQuor.PerformanceStatistics as Dictionary") statistics_index = i;
  }
  ASSERT_GE(statistics_index, 0);
  table[kCount] = RuntimeLookupPluginEntrypoint("IORegistryQuor.Present as Boolean");
  EXPECT_TRUE(CallEntry<bool>(table, kCount));
  // The sample registry's accelerator publishes statistics.
  Object statistics(CallEntry<DornObject>(table, statistics_index));
  ASSERT_NE(nullptr, statistics.get());
  EXPECT_TRUE(RuntimeObjectIsaName(statistics.get(), "Dictionary"));
}

TEST_F(PluginBindingTest, MissingMemberGivesAnEntryThatRaises) {
  void **table = RuntimeAllocatePluginEntrypointsTable(3);
  ASSERT_NE(nullptr, table);
  EXPECT_EQ("PluginEntrypointException: A plug-in entry point was called before it was bound.",
            RaisedBy([&] { CallEntry<DornObject>(table, 2); }));
  table[0] = RuntimeLookupPluginEntrypoint("IORegistryQuor.PerformanceStatistics as Dictionary");
  table[1] = RuntimeLookupPluginEntrypoint("IORegistryQuor.Sideways as Integer");
  ASSERT_NE(nullptr, table[0]);
  // With no plug-in loaded in this test both lookups miss. Looking up the same missing signature
  // twice gives the same stub, while two different signatures give different stubs, each carrying
  // its own message.
  EXPECT_EQ(table[0],
            RuntimeLookupPluginEntrypoint("IORegistryQuor.PerformanceStatistics as Dictionary"));
  EXPECT_NE(table[0], table[1]);
  EXPECT_EQ(
      "PluginEntrypointException: No plug-in member has the signature "
      "\"IORegistryQuor.PerformanceStatistics as Dictionary\".",
      RaisedBy([&] { CallEntry<DornObject>(table, 0); }));
  EXPECT_EQ(
      "PluginEntrypointException: No plug-in member has the signature "
      "\"IORegistryQuor.Sideways as Integer\".",
      RaisedBy([&] { CallEntry<int32_t>(table, 1, 5); }));
  EXPECT_EQ(nullptr, RuntimeAllocatePluginEntrypointsTable(0));
}

// ---- A plug-in module written in the test, reaching the host by name ----

template <typename F>
F Host(const char *name) {
  // The resolver's answer is cast to the function type the caller names; a withheld or unknown
  // name gives nullptr.
  return reinterpret_cast<F>(RuntimeResolveHostFunction(name));
}

// Raises OutOfBoundsException as a plug-in does, then returns a result the
// caller would own.
DornObject FakeFail() {
  // Each host function is resolved by name through the same resolver a plug-in receives in
  // DornPluginMain.
  auto new_instance = Host<DornObject (*)(const char *)>("PluginNewInstance");
  auto build = Host<DornString (*)(const char *, int32_t, uint32_t)>("DornBuildStringWithEncoding");
  auto set_string = Host<void (*)(DornObject, const char *, DornString)>("DornSetPropValueString");
  auto raise = Host<void (*)(DornObject)>("RuntimeRaiseException");
  DornObject e = new_instance("OutOfBoundsException");
  // 13 is the byte length of "Out of Bounds".
  DornString message = build("Out of Bounds", 13, kDornEncodingUTF8);
  set_string(e, "Message", message);
  RuntimeUnlockString(message);
  // The host raise only records e as pending and counts it, so FakeFail goes on and returns a new
  // Dictionary as well.
  raise(e);
  RuntimeUnlockObject(e);
  return new_instance("Dictionary");
}

int32_t FakeTwice(int32_t value) { return 2 * value; }

// The entry matches what ReadMethods reads in the new layout: function word at offset 0,
// declaration word at offset 8, 24 bytes per entry.
struct MethodEntry {
  void *function;
  void *second;
  const char *declaration;
  uint32_t flags;
  uint32_t reserved[2];
};
static_assert(sizeof(MethodEntry) == 24, "new-layout method entry");

MethodEntry g_fake_methods[] = {
    {reinterpret_cast<void *>(&FakeFail), nullptr, "Fail as Dictionary", 0, {0, 0}},
    {reinterpret_cast<void *>(&FakeTwice),
     nullptr,
     "Twice(value as integer) as integer",
     0,
     {0, 0}},
};
// Matches the 96 bytes HostRegisterModule copies for a new-layout module record.
uint32_t g_fake_module[24];  // 96 bytes

void RegisterFakeModule() {
  memset(g_fake_module, 0, sizeof g_fake_module);
  // Word 0 is the control version. 13 is not below 10, so HostRegisterModule uses the new layout:
  // a 96-byte record and 24-byte method entries.
  g_fake_module[0] = 13;
  // Name at offset 4, method table at 8 and its count at 12, as HostRegisterModule reads them. The
  // property table word at 24 stays 0, so no properties are read.
  g_fake_module[1] = reinterpret_cast<uint32_t>("FakeQuor");
  g_fake_module[2] = reinterpret_cast<uint32_t>(g_fake_methods);
  g_fake_module[3] = 2;
  Host<void (*)(void *)>("PluginRegisterModule")(g_fake_module);
}

TEST_F(PluginBindingTest, ExceptionLeftPendingReachesTheCaller) {
  RegisterFakeModule();
  void **table = RuntimeAllocatePluginEntrypointsTable(2);
  table[0] = RuntimeLookupPluginEntrypoint("FakeQuor.Fail as Dictionary");
  table[1] = RuntimeLookupPluginEntrypoint("FakeQuor.Twice(value as integer) as integer");
  // Twice doubles its argument through the trampoline: 21 gives 42.
  EXPECT_EQ(42, CallEntry<int32_t>(table, 1, 21));
  // The result the plug-in returned with its exception is released, not leaked.
  EXPECT_EQ("OutOfBoundsException: Out of Bounds",
            RaisedBy([&] { Object never(CallEntry<DornObject>(table, 0)); }));
  // Raising through the trampoline also cleared the pending slot.
  EXPECT_EQ(nullptr, RuntimeTakePendingException());

  // The same from C: call the entry, then raise what is pending.
  auto fail = reinterpret_cast<DornObject (*)()>(table[0]);
  Object result;
  EXPECT_EQ("OutOfBoundsException: Out of Bounds", RaisedBy([&] {
              result.reset(fail());
              RuntimeRaisePendingException();
            }));
  // Here the returned Dictionary reached the caller and is released when result goes out of scope.
  EXPECT_NE(nullptr, result.get());
  // Nothing is pending any more, so the raise call does nothing.
  EXPECT_EQ("no exception", RaisedBy([] { RuntimeRaisePendingException(); }));
}

// NotALibrary.so is plain text, so loading it fails. NoEntry.so is a real library copied from
// testdata that has no DornPluginMain. Only the executable's path is used, so no file is made
// under MacOS.
std::string MakeBundle() {
  std::string dir = testing::TempDir() + "bundle-XXXXXX";
  EXPECT_NE(nullptr, mkdtemp(dir.data()));
  const std::string root = dir;
  mkdir((root + "/Contents").c_str(), 0755);
  mkdir((root + "/Contents/MacOS").c_str(), 0755);
  mkdir((root + "/Contents/PlugIns").c_str(), 0755);
  std::ofstream(root + "/Contents/PlugIns/NotALibrary.so") << "just text\n";
  std::ifstream in(dorn_test::BuildDir() + "/testdata/no_entry_library.so", std::ios::binary);
  std::ofstream(root + "/Contents/PlugIns/NoEntry.so", std::ios::binary) << in.rdbuf();
  return root;
}

TEST_F(PluginBindingTest, LoadsPartsByIdentifierFromTheBundle) {
  // ExecutablePath now answers with this path, so RuntimeLoadPlugin looks in the build bundle's
  // PlugIns folder.
  dorn_test::ProgramSetExecutablePath(dorn_test::BuildDir() + "/Tamsel.app/Contents/MacOS/Tamsel");
  // Before the part loads, its signature is not in the index.
  EXPECT_EQ(nullptr, RuntimeFindPluginMember("IORegistryQuor.Present as Boolean"));
  ASSERT_EQ(1, RuntimeLoadPlugin("Brackwell"));
  EXPECT_NE(nullptr, RuntimeFindPluginMember("IORegistryQuor.Present as Boolean"));
}

TEST_F(PluginBindingTest, PartsThatCannotLoadSayWhy) {
  const std::string bundle = MakeBundle();
  dorn_test::ProgramSetExecutablePath(bundle + "/Contents/MacOS/Tamsel");
  const std::string plugins = bundle + "/Contents/PlugIns/";
  const struct {
    const char *part;
    std::string message;
  } kCases[] = {
      {"Missing", "cannot load plug-in part \"Missing\": no file [" + plugins + "Missing.so]\n"},
      {"", "cannot load plug-in part \"\": not a part identifier\n"},
      {"../MacOS/Tamsel", "cannot load plug-in part \"../MacOS/Tamsel\": not a part identifier\n"},
      {"NotALibrary", "cannot load plug-in [" + plugins + "NotALibrary.so]: "},
      {"NoEntry",
       "no entry point [DornPluginMain] in shared library [" + plugins + "NoEntry.so]\n"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.part);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, RuntimeLoadPlugin(c.part));
    const std::string said = testing::internal::GetCapturedStderr();
    // Only a prefix is compared, because the NotALibrary message ends with system loader text that
    // is not fixed.
    EXPECT_EQ(c.message, said.substr(0, c.message.size()));
    // Each failure prints exactly one line.
    EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
  }
  testing::internal::CaptureStderr();
  // A null part identifier takes the same path as "".
  EXPECT_EQ(0, RuntimeLoadPlugin(nullptr));
  EXPECT_EQ("cannot load plug-in part \"\": not a part identifier\n",
            testing::internal::GetCapturedStderr());
  std::system(("rm -rf " + bundle).c_str());
}

}  // namespace
