// Loading Brackwell into the host: control version, the records as the host
// receives them in both layouts, lookups with second names, and the exports.
#include <elf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "framework/framework_test_helper.h"
#include "registry/allocation_test_helper.h"
#include "registry/definitions.h"
#include "registry/host_api.h"

namespace {

using dorn_test::HostRecords;

// Reads a 32-bit word at any byte offset; memcpy avoids unaligned access.
uint32_t WordAt(const void *base, size_t offset) {
  uint32_t w;
  memcpy(&w, static_cast<const char *>(base) + offset, 4);
  return w;
}

// Record words hold 32-bit addresses, so a word is turned back into a pointer to follow names and
// tables.
const char *TextAt(const void *base, size_t offset) {
  return reinterpret_cast<const char *>(WordAt(base, offset));
}

uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Counts the host's live objects and strings at set-up and checks them again after reset at
// tear-down, so every test must release each object it creates.
class PluginEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dorn_test::HostReset();
    objects_ = dorn_test::HostLiveObjects();
    strings_ = dorn_test::HostLiveStrings();
  }
  void TearDown() override {
    dorn_test::HostReset();
    EXPECT_EQ(objects_, dorn_test::HostLiveObjects());
    EXPECT_EQ(strings_, dorn_test::HostLiveStrings());
  }
  void Load() {
    std::string error;
    ASSERT_TRUE(dorn_test::HostLoadPluginCopy(dorn_test::BrackwellPath(), &error)) << error;
  }
  // Matches on the name pointer at offset 4, which class and module records share in both layouts.
  // It returns null when no record matches, and callers dereference the result directly.
  const dorn_test::RegisteredRecord *Find(const char *name) {
    for (const auto &r : HostRecords()) {
      if (strcmp(TextAt(r.bytes.data(), 4), name) == 0) return &r;
    }
    return nullptr;
  }

  int32_t objects_ = 0;
  int32_t strings_ = 0;
};

// The cases straddle each threshold; 2013.039 sits just under 2013.04 and gives 12, and NaN gives
// 9.
TEST_F(PluginEntryTest, ControlVersionFollowsHostVersion) {
  static const struct {
    double host;
    int32_t control;
  } kCases[] = {
      {2013.04, 13}, {2019.02, 13}, {2013.039, 12}, {2013.03, 12}, {2013.0, 11},
      {2012.99, 10}, {2012.0, 10},  {2011.04, 9},   {NAN, 9},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << "host version " << c.host);
    // Each case starts from an empty host so that the records from earlier loads do not add up.
    dorn_test::HostReset();
    dorn_test::HostSetVersion(c.host);
    Load();
    EXPECT_EQ(c.control, dorn_test::HostReportedPluginVersion());
    // Two classes and one module, each record carrying the chosen control version.
    ASSERT_EQ(3u, HostRecords().size());
    for (const auto &r : HostRecords()) EXPECT_EQ(c.control, r.control_version);
  }
}

// With no version query the version stays 0.0, so the host gets version 9 and a 100-byte class
// record.
TEST_F(PluginEntryTest, HostWithoutVersionQueryGetsOldLayout) {
  dorn_test::HostWithhold("DornGetDNVersion");
  Load();
  EXPECT_EQ(9, dorn_test::HostReportedPluginVersion());
  EXPECT_EQ(100u, Find("IORegistryNodeQuor")->bytes.size());
}

TEST_F(PluginEntryTest, RegistersInOrderUnderNewLayout) {
  Load();
  ASSERT_EQ(3u, HostRecords().size());
  EXPECT_STREQ("IORegistryNodeQuor", TextAt(HostRecords()[0].bytes.data(), 4));
  EXPECT_TRUE(HostRecords()[1].module);
  EXPECT_STREQ("IORegistryQuor", TextAt(HostRecords()[1].bytes.data(), 4));
  EXPECT_STREQ("DarwinDriveStatisticsQuor", TextAt(HostRecords()[2].bytes.data(), 4));

  const auto *node = Find("IORegistryNodeQuor");
  const uint8_t *b = node->bytes.data();
  // New-layout class records are 116 bytes, against 100 in the old layout.
  ASSERT_EQ(116u, node->bytes.size());
  EXPECT_EQ(13u, WordAt(b, 0));
  // The host sees the rounded size, (20+15) & ~15 = 32.
  EXPECT_EQ(32u, WordAt(b, 12));  // 20 rounded up
  EXPECT_EQ(24u, WordAt(b, 16));  // written by the host
  EXPECT_EQ(0u, WordAt(b, 20));   // no constructor
  EXPECT_NE(0u, WordAt(b, 24));
  // Property count at 32, method count at 40, and the class flags word at 80.
  EXPECT_EQ(8u, WordAt(b, 32));
  EXPECT_EQ(5u, WordAt(b, 40));
  EXPECT_EQ(4u, WordAt(b, 80));
  const char *props = TextAt(b, 28);
  static const char *const kProps[][2] = {
      {"IOClass", "String"},      {"Name", "String"},        {"Path", "String"},
      {"Busy", "Integer"},        {"RetainCount", "Integer"}, {"DataCount", "Integer"},
      {"ChildCount", "Integer"},  {"ParentCount", "Integer"}};
  for (int i = 0; i < 8; ++i) {
    // New-layout property entries are 48 bytes apart: name at 4, type at 8, flags at 12, and a
    // zero setter word at 20.
    EXPECT_STREQ(kProps[i][0], TextAt(props + 48 * i, 4));
    EXPECT_STREQ(kProps[i][1], TextAt(props + 48 * i, 8));
    EXPECT_EQ(6u, WordAt(props + 48 * i, 12));
    EXPECT_EQ(0u, WordAt(props + 48 * i, 20));
  }
  const char *methods = TextAt(b, 36);
  EXPECT_STREQ("Child(index as integer) as IORegistryNodeQuor", TextAt(methods, 8));
  // Method entries are 24 bytes apart; index 4 is Parents, the last of five.
  EXPECT_STREQ("Parents as IORegistryNodeQuor()", TextAt(methods + 24 * 4, 8));
  EXPECT_EQ(4u, WordAt(methods, 12));

  const auto *drive = Find("DarwinDriveStatisticsQuor");
  // Data size 4 rounds to 16, and the class declares 16 methods.
  EXPECT_EQ(16u, WordAt(drive->bytes.data(), 12));  // 4 rounded up
  EXPECT_EQ(16u, WordAt(drive->bytes.data(), 40));
  const char *handle = TextAt(drive->bytes.data(), 28);
  EXPECT_STREQ("Handle", TextAt(handle, 4));
  // Both accessor words of the Handle property carry kStandardAccessor.
  EXPECT_EQ(0xFFFFFFFFu, WordAt(handle, 16));
  EXPECT_EQ(0xFFFFFFFFu, WordAt(handle, 20));
  // Every method, the key getters included, is an instance method (flags 4).
  const char *drive_methods = TextAt(drive->bytes.data(), 36);
  for (uint32_t i = 0; i < WordAt(drive->bytes.data(), 40); ++i) {
    const char *method = drive_methods + 24 * i;
    EXPECT_EQ(4u, WordAt(method, 12)) << TextAt(method, 8);
  }
  EXPECT_STREQ("kIOBlockStorageDriverStatisticsTotalWriteTimeKey as CFStringQuor",
               TextAt(drive_methods + 24 * 15, 8));

  const auto *module = Find("IORegistryQuor");
  // The new-layout module record is 96 bytes, with its method table at 8 and a count of 10 at 12.
  ASSERT_EQ(96u, module->bytes.size());
  EXPECT_EQ(10u, WordAt(module->bytes.data(), 12));
  EXPECT_STREQ("PerformanceStatistics as Dictionary", TextAt(TextAt(module->bytes.data(), 8), 8));
}

TEST_F(PluginEntryTest, OldLayoutCarriesTheSameMembers) {
  dorn_test::HostSetVersion(2011.04);
  Load();
  const auto *node = Find("IORegistryNodeQuor");
  ASSERT_EQ(100u, node->bytes.size());
  const uint8_t *b = node->bytes.data();
  EXPECT_EQ(9u, WordAt(b, 0));
  EXPECT_EQ(32u, WordAt(b, 12));
  // The host still writes the instance-data offset at word 16 of the converted record.
  EXPECT_EQ(24u, WordAt(b, 16));
  // OldClassRecord zeroes these two words.
  EXPECT_EQ(0u, WordAt(b, 64));
  EXPECT_EQ(0u, WordAt(b, 68));
  EXPECT_EQ(4u, WordAt(b, 80));
  EXPECT_EQ(0u, WordAt(b, 44));  // empty tables stay null
  EXPECT_EQ(0u, WordAt(b, 72));
  // The old record covers only the first 100 bytes of the definition; the 16 bytes after it keep
  // their initial zeros.
  for (size_t off = 100; off < 116; off += 4) EXPECT_EQ(0u, WordAt(node->address, off));
  const char *props = TextAt(b, 28);
  static const char *const kNames[] = {"IOClass",     "Name",      "Path",       "Busy",
                                       "RetainCount", "DataCount", "ChildCount", "ParentCount"};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(kNames[i]);
    // Old-layout property entries are the first 40 bytes of each 48-byte entry, so a non-zero
    // getter word must remain at 16.
    EXPECT_STREQ(kNames[i], TextAt(props + 40 * i, 4));
    EXPECT_STREQ(i < 3 ? "String" : "Integer", TextAt(props + 40 * i, 8));
    EXPECT_EQ(6u, WordAt(props + 40 * i, 12));
    EXPECT_NE(0u, WordAt(props + 40 * i, 16));
    EXPECT_EQ(0u, WordAt(props + 40 * i, 24));
  }
  const char *methods = TextAt(b, 36);
  static const char *const kDecls[] = {
      "Child(index as integer) as IORegistryNodeQuor", "Properties as Dictionary",
      "Children as IORegistryNodeQuor()", "CFProperties as CFDictionaryQuor",
      "Parents as IORegistryNodeQuor()"};
  for (int i = 0; i < 5; ++i) {
    // Old method entries are 16 bytes apart and keep the function pointer at 0 and the flags at
    // 12.
    EXPECT_STREQ(kDecls[i], TextAt(methods + 16 * i, 8));
    EXPECT_NE(0u, WordAt(methods + 16 * i, 0));
    EXPECT_EQ(4u, WordAt(methods + 16 * i, 12));
  }

  const auto *module = Find("IORegistryQuor");
  // The old module record is 48 bytes, with ten methods. Entry 9 still has flags 0, as declared
  // for module methods.
  ASSERT_EQ(48u, module->bytes.size());
  const uint8_t *m = module->bytes.data();
  EXPECT_EQ(9u, WordAt(m, 0));
  EXPECT_EQ(10u, WordAt(m, 12));
  EXPECT_STREQ("MatchingServices(servicename as string) as IORegistryNodeQuor()",
               TextAt(TextAt(m, 8) + 16 * 9, 8));
  EXPECT_EQ(0u, WordAt(TextAt(m, 8) + 16 * 9, 12));
  // The module has no other tables, so every word from 16 to 44 is a null table or a zero count.
  for (size_t off = 16; off < 48; off += 4) EXPECT_EQ(0u, WordAt(m, off)) << off;

  // The members are found by signature under the old layout as well.
  EXPECT_NE(nullptr, RuntimeFindPluginMember("IORegistryNodeQuor.IOClass.Get"));
  EXPECT_NE(nullptr, RuntimeFindPluginMember("IORegistryQuor.Present as Boolean"));
  EXPECT_NE(nullptr, RuntimeFindPluginMember("DarwinDriveStatisticsQuor.__init"));
}

// Every member the program binds is found by its signature (the program's
// start-up test binds all 34); here, what registration must not index.
TEST_F(PluginEntryTest, SignaturesFollowTheRegisteredDeclarations) {
  Load();
  // Lookups match the full declaration text exactly, so a lower-case name or "As String" in place
  // of "as string" finds nothing.
  EXPECT_NE(nullptr, RuntimeFindPluginMember(
                         "IORegistryQuor.MatchingServices(servicename as string) as "
                         "IORegistryNodeQuor()"));
  EXPECT_NE(nullptr, RuntimeFindPluginMember("DarwinDriveStatisticsQuor.Reset"));
  // The node class has no constructor, so no __init member is registered for it.
  EXPECT_EQ(nullptr, RuntimeFindPluginMember("IORegistryNodeQuor.__init"));  // no constructor
  EXPECT_EQ(nullptr, RuntimeFindPluginMember("DarwinDriveStatisticsQuor.Handle.Get"));
  EXPECT_EQ(nullptr, RuntimeFindPluginMember("IORegistryQuor.matchingservices"));
  EXPECT_EQ(nullptr, RuntimeFindPluginMember(
                         "IORegistryQuor.MatchingServices(servicename As String) As "
                         "IORegistryNodeQuor()"));
}

TEST_F(PluginEntryTest, RegistrationGoesOnWithoutOptionalHostFunctions) {
  // With class registration withheld only the module arrives. With no report made, the reported
  // version reads -1.
  dorn_test::HostWithhold("RegisterPluginVersion");
  dorn_test::HostWithhold("PluginRegisterClass");
  Load();
  EXPECT_EQ(-1, dorn_test::HostReportedPluginVersion());
  ASSERT_EQ(1u, HostRecords().size());
  EXPECT_TRUE(HostRecords()[0].module);

  dorn_test::HostReset();
  // Host version 2011.0 takes the old-layout path with module registration withheld; both classes
  // still register, and drive statistics comes second.
  dorn_test::HostSetVersion(2011.0);
  dorn_test::HostWithhold("PluginRegisterModule");
  Load();
  ASSERT_EQ(2u, HostRecords().size());
  EXPECT_STREQ("DarwinDriveStatisticsQuor", TextAt(HostRecords()[1].bytes.data(), 4));
}

TEST_F(PluginEntryTest, ClassRegisteredWithTheHostMakesZeroFilledInstances) {
  Load();
  DornObject node = RuntimeNewInstanceByName("IORegistryNodeQuor");
  ASSERT_NE(nullptr, node);
  const uint8_t zero[32] = {};
  // The rounded 32 bytes of instance data start zeroed, 24 bytes past the object, the offset the
  // host wrote into the definition.
  EXPECT_EQ(0, memcmp(zero, RuntimeInstanceData(node), 32));
  EXPECT_EQ(24, static_cast<char *>(RuntimeInstanceData(node)) - reinterpret_cast<char *>(node));
  RuntimeUnlockObject(node);
}

// The library's lookups, seen from inside: slots, second names, late functions.
class LookupTest : public PluginEntryTest {
 protected:
  // Cached addresses left by an earlier test would hide lookups, so the slots are cleared and the
  // resolver is pointed straight at the host without loading the plug-in.
  void SetUp() override {
    PluginEntryTest::SetUp();
    ResetHostSlots();
    gResolver = &RuntimeResolveHostFunction;
  }
  void TearDown() override {
    ResetHostSlots();
    gResolver = nullptr;
    PluginEntryTest::TearDown();
  }
};

// The first name is withheld, so the second one answers. Its cached result serves the second
// insert, leaving one lookup for each name.
TEST_F(LookupTest, SecondNameIsTriedAndKept) {
  dorn_test::HostWithhold("PluginObjectArrayInsertProc");
  DornObject array = DornCreateArray(4, -1);
  ASSERT_NE(nullptr, array);
  EXPECT_NE(nullptr, DornInsertArrayValueObject(array));
  EXPECT_NE(nullptr, DornInsertArrayValueObject(array));
  EXPECT_EQ(1, dorn_test::HostResolveCalls("PluginObjectArrayInsertProc"));
  EXPECT_EQ(1, dorn_test::HostResolveCalls("RuntimeArrayDirectGetInsertProc"));
  DornUnlockObject(array);
}

TEST_F(LookupTest, MissingFunctionIsANoOpAndIsFoundLater) {
  dorn_test::HostWithhold("DornLockObject");
  DornObject array = DornCreateArray(4, -1);
  // The failed lookup is not cached, so once the function is available again the next call looks
  // it up and succeeds.
  DornLockObject(array);  // missing: nothing happens
  EXPECT_EQ(1, array->ref_count);
  dorn_test::HostWithhold("DornLockObject", false);
  DornLockObject(array);
  EXPECT_EQ(2, array->ref_count);
  EXPECT_EQ(2, dorn_test::HostResolveCalls("DornLockObject"));
  DornLockObject(array);
  // After a successful lookup the cached address is used and no further lookups happen.
  EXPECT_EQ(2, dorn_test::HostResolveCalls("DornLockObject"));
  // Three unlocks balance the creation and the two locks that took effect.
  DornUnlockObject(array);
  DornUnlockObject(array);
  DornUnlockObject(array);
}

TEST_F(LookupTest, MissingFunctionGivesEmptyResults) {
  dorn_test::HostWithhold("RuntimeArrayCreateSingleDimBoundedArray");
  dorn_test::HostWithhold("DornLoadGlobalMethod");
  // Each wrapper returns null when its host function cannot be found.
  EXPECT_EQ(nullptr, DornCreateArray(4, -1));
  EXPECT_EQ(nullptr, DornLoadFrameworkMethod(nullptr, "LenB( s as string ) as integer"));
  EXPECT_EQ(nullptr, RuntimeResolveHostFunction("NoSuchHostFunction"));
}

TEST(ClassRegistration, DataSizeRoundsUpToSixteen) {
  static const struct {
    uint32_t in, out;
  } kCases[] = {{0, 0}, {4, 16}, {16, 16}, {17, 32}, {20, 32}};
  for (const auto &c : kCases) {
    DornclassDefinition d = {};
    d.control_version = 13;
    d.name = "Sized";
    d.data_size = c.in;
    ResetHostSlots();
    gResolver = nullptr;  // nothing is registered; only the rounding is seen
    MyDornRegisterClass(&d);
    EXPECT_EQ(c.out, d.data_size) << c.in;
  }
  // A null table gives null even with a non-zero count.
  EXPECT_EQ(nullptr, FixProperties(nullptr, 3));
}

// A count whose table size wraps in 32 bits (0x06666667 * 40 = 0x1'00000018) asks for the
// whole size, which is refused, and never copies into a short table.
TEST(ClassRegistration, TableSizeBeyondTheLimitIsNotAllocated) {
  static const Dornproperty one = {0, "A", "Integer", 6, 0, 0, 0, {}, {}};
  brackwell_test::AllocationReset();
  EXPECT_EQ(nullptr, FixProperties(&one, 0x06666667u));
  // The allocator is asked for the full 64-bit product, and that size is refused, so nothing is
  // copied.
  EXPECT_EQ(std::vector<int64_t>{int64_t{0x06666667} * 40}, brackwell_test::AllocationSizes());
  brackwell_test::AllocationReset();
}

// A class definition as stored, in the new layout, with a property and a method table.
DornclassDefinition ClassDefinition(const char *name, uint32_t data_size, Dornproperty *properties,
                                    uint32_t property_count, Dornmethod *methods,
                                    uint32_t method_count) {
  // Zero-initialized, so every table other than properties and methods is null with a zero count.
  DornclassDefinition d = {};
  d.control_version = 13;
  d.name = name;
  d.data_size = data_size;
  d.properties = properties;
  d.property_count = property_count;
  d.methods = methods;
  d.method_count = method_count;
  return d;
}

// Registers `d` as a host older than 2012.0 receives it.
void RegisterInOldLayout(DornclassDefinition *d) {
  // The global is restored so that later tests see the control version they expect.
  const int32_t saved = CurrentDornControlVersion;
  CurrentDornControlVersion = 9;
  MyDornRegisterClass(d);
  CurrentDornControlVersion = saved;
}

TEST_F(LookupTest, OldLayoutThatCannotBeConvertedIsNotRegistered) {
  static Dornproperty props[2] = {{0, "A", "Integer", 6, 0, 0, 0, {}, {}},
                                  {0, "B", "Integer", 6, 0, 0, 0, {}, {}}};
  static Dornmethod methods[1] = {{nullptr, nullptr, "M", 4, {}}};
  // Each allocation of the conversion in turn: the tables, then the record.
  for (int failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    DornclassDefinition d = ClassDefinition("Unconvertible", 4, props, 2, methods, 1);
    brackwell_test::AllocationReset();
    brackwell_test::FailAllocations(failing);
    RegisterInOldLayout(&d);
    // The definition is overwritten only after the whole record is built, so its version word
    // stays 13.
    EXPECT_EQ(13, d.control_version);  // the definition is left as it was
    EXPECT_TRUE(HostRecords().empty());
    EXPECT_EQ(nullptr, RuntimeNewInstanceByName("Unconvertible"));
  }
  brackwell_test::AllocationReset();
  DornclassDefinition d = ClassDefinition("Convertible", 0, props, 2, nullptr, 0);
  RegisterInOldLayout(&d);
  EXPECT_EQ(9, d.control_version);
  ASSERT_EQ(1u, HostRecords().size());
  // Two properties of 40 bytes give the 80-byte table, followed by the 100-byte record; with no
  // methods there is no method table.
  EXPECT_EQ(std::vector<int64_t>({80, 100}), brackwell_test::AllocationSizes());
  // The rewritten definition points at its converted property table, which nothing frees during
  // registration.
  free(reinterpret_cast<void *>(WordAt(&d, 28)));  // the converted table lives on
}

TEST_F(LookupTest, OldLayoutShortensEveryTableAndPointsEachShortEntryBack) {
  // Distinct values in every field let the 40-byte copy be checked byte for byte.
  static Dornproperty props[1] = {{0, "P", "Integer", 6, 0x1111, 0, 5, {7, 8, 9}, {10, 11}}};
  static Dornmethod methods[1] = {{reinterpret_cast<void *>(0x2222), nullptr, "M", 4, {12, 13}}};
  DornEntry16 entries16[2] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
  DornEntry20 entries20[1] = {{{21, 22, 23, 24, 25}}};
  DornclassDefinition d = ClassDefinition("OldTables", 4, props, 1, methods, 1);
  d.entries16 = entries16;
  d.entries16_count = 2;
  d.words52[0] = 52;
  d.words52[2] = 60;
  d.words64[0] = 64;
  d.words64[1] = 68;
  d.entries20 = entries20;
  d.entries20_count = 1;
  d.flags = 4;
  d.shared_properties = props;
  d.shared_property_count = 1;
  d.shared_methods = nullptr;  // an empty table keeps its count as stored
  d.shared_method_count = 3;
  RegisterInOldLayout(&d);
  ASSERT_EQ(1u, HostRecords().size());
  const uint8_t *b = HostRecords()[0].bytes.data();
  static const struct {
    size_t offset;
    uint32_t word;
  } kWords[] = {{0, 9},   {12, 16}, {16, 24}, {32, 1}, {40, 1}, {48, 2}, {52, 52}, {56, 0},
                {60, 60}, {64, 0},  {68, 0},  {76, 1}, {80, 4}, {88, 1}, {92, 0},  {96, 3}};
  for (const auto &w : kWords) EXPECT_EQ(w.word, WordAt(b, w.offset)) << "offset " << w.offset;
  EXPECT_STREQ("OldTables", TextAt(b, 4));
  EXPECT_EQ(0, memcmp(props, TextAt(b, 28), 40));
  EXPECT_EQ(0, memcmp(methods, TextAt(b, 36), 16));
  EXPECT_EQ(0, memcmp(entries20, TextAt(b, 72), 12));
  EXPECT_EQ(0, memcmp(props, TextAt(b, 84), 40));
  const char *short16 = TextAt(b, 44);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(testing::Message() << "16-byte entry " << i);
    EXPECT_EQ(entries16[i].w[0], WordAt(short16 + 8 * i, 0));
    // Each original 16-byte entry now carries, in word 1, the address of its 8-byte copy.
    EXPECT_EQ(Address(short16 + 8 * i), entries16[i].w[1]);
  }
  // Frees the five converted tables the record points to; the test owns them once registration is
  // done.
  for (size_t table : {28, 36, 44, 72, 84}) free(reinterpret_cast<void *>(WordAt(b, table)));
}

// The symbols the plug-in exports: exactly its entry point.
std::set<std::string> ExportedSymbols(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  // A file too small for an ELF header yields no names, which fails the export test.
  if (file.size() < sizeof(Elf32_Ehdr)) return names;
  const auto *eh = reinterpret_cast<const Elf32_Ehdr *>(file.data());
  const auto *sections = reinterpret_cast<const Elf32_Shdr *>(file.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // sh_link of the dynamic symbol section gives the string table that holds its names.
    const char *strtab = file.data() + sections[sections[i].sh_link].sh_offset;
    const auto *syms = reinterpret_cast<const Elf32_Sym *>(file.data() + sections[i].sh_offset);
    for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf32_Sym); ++k) {
      int bind = ELF32_ST_BIND(syms[k].st_info);
      // Only defined global or weak symbols count; undefined imports are skipped.
      if (syms[k].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) {
        names.insert(strtab + syms[k].st_name);
      }
    }
  }
  return names;
}

TEST(PluginExports, OnlyTheEntryPoint) {
  EXPECT_EQ(std::set<std::string>{"DornPluginMain"}, ExportedSymbols(dorn_test::BrackwellPath()));
}

TEST(PluginLoading, BadFilesGiveClearErrors) {
  const std::string dir = dorn_test::BuildDir();
  const std::string text_file = testing::TempDir() + "not_a_library.so";
  std::ofstream(text_file) << "plain text\n";
  static const struct {
    std::string path;
    const char *message;
  } kCases[] = {
      {"/nonexistent/Brackwell.so", "no such file"},
      {text_file, "cannot load plug-in"},
      {dir + "/testdata/no_entry_library.so",
       "no entry point [DornPluginMain] in shared library"},
  };
  // Each case must fail to load and produce an error containing its expected phrase.
  for (const auto &c : kCases) {
    std::string error;
    EXPECT_FALSE(dorn_test::HostLoadPluginCopy(c.path, &error)) << c.path;
    EXPECT_NE(std::string::npos, error.find(c.message)) << c.path << ": " << error;
  }
  // The runtime's own loader returns 0 for a missing file.
  EXPECT_EQ(0, RuntimeLoadPluginFile("/nonexistent/Brackwell.so"));
  std::remove(text_file.c_str());
}

}  // namespace
