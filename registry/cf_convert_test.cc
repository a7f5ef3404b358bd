// Core Foundation values converted through the framework's host: each type,
// number widths, data, arrays across host versions, dictionaries and the
// setter cache, dates, URLs and the nesting limit.
#include "registry/cf_convert.h"

#include <CoreServices/CoreServices.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "registry/convert_test_host.h"
#include "registry/registry_test_support.h"

namespace {

using brackwell_test::DictionaryValue;
using convert_test::Converted;
using convert_test::ConvertTest;
using convert_test::Describe;
using convert_test::ElementOf;
using convert_test::HostRef;

// ---- Building Core Foundation values. Each returns a new reference; the
// collection builders take over the references of the values given to them.

CFTypeRef Int(SInt32 value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); }

// The caller owns the result. CFStringCreateWithCString gives NULL when the bytes are not valid
// UTF-8.
CFTypeRef Str(const std::string &text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

// The byte count is passed along, so embedded NULs and bytes that are not UTF-8 reach the CFData
// unchanged. The "with a NUL" and "high byte" cases depend on this.
CFTypeRef Data(const std::string &bytes) {
  return CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>(bytes.data()),
                      static_cast<CFIndex>(bytes.size()));
}

// `at` counts seconds from the Core Foundation reference date, 2001-01-01 00:00:00 GMT. Date(59.9)
// is therefore 59.9 seconds into that day, and Date(-0.1) falls in the last second of 2000.
CFTypeRef Date(CFAbsoluteTime at) { return CFDateCreate(nullptr, at); }

// With a base URL, relative text is kept relative to it. CFURLCreateWithString gives NULL for text
// it cannot parse. `s` releases the temporary string once the URL exists.
CFTypeRef Url(const std::string &text, CFURLRef base = nullptr) {
  convert_test::CFRef s(Str(text));
  return CFURLCreateWithString(nullptr, static_cast<CFStringRef>(s.get()), base);
}

// kCFTypeArrayCallBacks retain each appended value. Releasing it right after the append hands the
// builder's reference to the array, so the caller may pass freshly created values inline.
CFMutableArrayRef Array(std::initializer_list<CFTypeRef> values) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (CFTypeRef v : values) {
    CFArrayAppendValue(array, v);
    CFRelease(v);
  }
  return array;
}

// Each key becomes a temporary CFString that `k` releases once the dictionary has retained it. The
// value's reference passes to the dictionary in the same way. A repeated key replaces the earlier
// value.
CFMutableDictionaryRef Dict(std::initializer_list<std::pair<const char *, CFTypeRef>> entries) {
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (const auto &[key, value] : entries) {
    convert_test::CFRef k(Str(key));
    CFDictionarySetValue(dict, k.get(), value);
    CFRelease(value);
  }
  return dict;
}

// The value under a string key of a converted Dictionary, described;
// "<missing>" when there is no such entry.
std::string EntryOf(DornObject dictionary, const std::string &key) {
  // `found` keeps a key stored with a nil value apart from a key that is absent. The checks on nil
  // entries need that distinction.
  HostRef k(brackwell_test::StringVariant(key));
  int found = 0;
  DornObject value = RuntimeDictionaryValue(dictionary, k.get(), &found);
  return found ? Describe(value) : "<missing>";
}

// ---- An interposing resolver: counts the Dictionary setter's lookups and
// records how the library asks the host for FolderItems.

constexpr char kSetterDeclaration[] = "Value(key As Variant, Assigns _value As Variant)";

// One record per case: UseInterposingResolver zeroes it. The counters show which FolderItem maker
// the library chose. The copied arguments let the test decode the name and parent afterwards,
// without depending on what the maker returns.
struct HostCalls {
  int setter_lookups = 0;
  int from_parent = 0;
  int from_spec = 0;
  FSRef parent = {};
  HFSUniStr255 name = {};
  FSSpec spec = {};
} g_calls;

// This resolves through RuntimeResolveHostFunction directly, never through gResolver, so a
// recording wrapper reaches the real host function instead of itself.
template <typename F>
F RealHostFunction(const char *name) {
  return reinterpret_cast<F>(RuntimeResolveHostFunction(name));
}

// Only lookups of the Dictionary setter's declaration are counted; lookups of the Date constructor
// pass through this function uncounted. The call is forwarded to the real function when the host
// has one.
void *CountingLoadObjectMethod(DornObject object, const char *declaration) {
  if (strcmp(declaration, kSetterDeclaration) == 0) ++g_calls.setter_lookups;
  auto real = RealHostFunction<void *(*)(DornObject, const char *)>("DornLoadObjectMethod");
  return real ? real(object, declaration) : nullptr;
}

// The parent FSRef and name are copied before forwarding. The name is later compared as text
// through NameOf, and the parent as a path through PathOf.
DornObject RecordingFromParent(const FSRef *parent, const HFSUniStr255 *name) {
  ++g_calls.from_parent;
  g_calls.parent = *parent;
  g_calls.name = *name;
  auto real = RealHostFunction<DornObject (*)(const FSRef *, const HFSUniStr255 *)>(
      "DornFolderItemFromParentFSRef");
  return real ? real(parent, name) : nullptr;
}

// Same pattern as RecordingFromParent for the FSSpec route. The test checks only the spec's parent
// directory ID, so copying the whole spec is enough.
DornObject RecordingFromSpec(const FSSpec *spec) {
  ++g_calls.from_spec;
  g_calls.spec = *spec;
  auto real = RealHostFunction<DornObject (*)(const FSSpec *)>("FolderItemFromFSSpec");
  return real ? real(spec) : nullptr;
}

// DornLoadObjectMethod is interposed only when the host really has it, so withholding it still
// makes it look missing to the library. Both FolderItem makers are always replaced by the
// recorders; these return nil when no real function exists. Every other name resolves as usual.
void *InterposingResolver(const char *name) {
  if (strcmp(name, "DornLoadObjectMethod") == 0) {
    return RuntimeResolveHostFunction(name) ? reinterpret_cast<void *>(&CountingLoadObjectMethod)
                                            : nullptr;
  }
  if (strcmp(name, "DornFolderItemFromParentFSRef") == 0) {
    return reinterpret_cast<void *>(&RecordingFromParent);
  }
  if (strcmp(name, "FolderItemFromFSSpec") == 0) {
    return reinterpret_cast<void *>(&RecordingFromSpec);
  }
  return RuntimeResolveHostFunction(name);
}

// Zeroing the counts per case means each case's expectations see only its own calls. The host
// slots are reset before gResolver changes.
void UseInterposingResolver() {
  g_calls = HostCalls();
  ResetHostSlots();
  gResolver = &InterposingResolver;
}

// ---- Each type ----

TEST_F(ConvertTest, EachTypeToItsResult) {
  // Each case builds a fresh value and compares the description of its conversion. The empty
  // string and empty data are expected to give nil. The UUID has no branch in GetCFTypeAsVariant
  // and falls to GetCFTypeAsWrapper, which the label says has no class to wrap it.
  static const struct {
    const char *label;
    CFTypeRef (*make)();
    const char *expected;
  } kCases[] = {
      {"NULL", [] { return CFTypeRef{nullptr}; }, "nil"},
      {"kCFNull", [] { return CFTypeRef{kCFNull}; }, "nil"},
      {"true", [] { return CFTypeRef{kCFBooleanTrue}; }, "Boolean true"},
      {"false", [] { return CFTypeRef{kCFBooleanFalse}; }, "Boolean false"},
      {"32-bit number", [] { return Int(-42); }, "Int32 -42"},
      {"string",
       [] {
         // The literal is split so that the 'e' is not read as a further hex digit of the \x9F
         // escape.
         return Str(
             "Gr\xC3\xBC\xC3\x9F"
             "e");
       },
       "String 'Gr\\xC3\\xBC\\xC3\\x9Fe' 0x8000100"},
      {"empty string", [] { return Str(""); }, "nil"},
      {"data", [] { return Data("AB"); }, "String 'AB' 0x600"},
      {"empty data", [] { return Data(""); }, "nil"},
      {"date", [] { return Date(59.9); }, "Date 2001-01-01 00:00:59"},
      {"empty array", [] { return CFTypeRef{Array({})}; }, "Array ub=-1"},
      {"array",
       [] {
         // Two elements give "ub=1", because ArrayAsVariant creates the host array with upper
         // bound count - 1. An empty array gets -1.
         return CFTypeRef{Array({Int(1), Str("x")})};
       },
       "Array ub=1"},
      {"empty dictionary", [] { return CFTypeRef{Dict({})}; }, "Dictionary n=0"},
      {"dictionary",
       [] {
         // The kCFNull value still counts as an entry: the applier stores a nil value rather than
         // skipping it, hence n=2.
         return CFTypeRef{Dict({{"a", Int(1)}, {"b", kCFNull}})};
       },
       "Dictionary n=2"},
      {"web URL", [] { return Url("http://example.com/a?b=c"); },
       "String 'http://example.com/a?b=c' 0x8000100"},
      {"UUID, no wrapper class", [] { return CFTypeRef{CFUUIDCreate(nullptr)}; }, "nil"},
  };
  for (const auto &c : kCases) {
    convert_test::CFRef value(c.make());
    EXPECT_EQ(c.expected, Converted(value.get())) << c.label;
  }
  // None of these conversions may leave a host exception pending. Only refused array indices raise
  // one.
  EXPECT_EQ(0, dorn_test::HostRaiseCount());
}

// NumberAsVariant tests for floating point first, then byte size, so the CF type alone picks the
// result. For example, kCFNumberSInt64Type holding 1 has size 8 and becomes "Int64 1", not Int32.
// A Float32 becomes a Double.
TEST_F(ConvertTest, NumberWidths) {
  static const struct {
    CFNumberType type;
    long long integer;  // the value for integer types
    double real;        // the value for floating-point types
    const char *expected;
  } kCases[] = {
      {kCFNumberSInt8Type, -8, 0, "Int32 -8"},
      {kCFNumberCharType, 127, 0, "Int32 127"},
      {kCFNumberSInt16Type, -300, 0, "Int32 -300"},
      {kCFNumberShortType, 32767, 0, "Int32 32767"},
      {kCFNumberSInt32Type, INT32_MIN, 0, "Int32 -2147483648"},
      {kCFNumberIntType, 7, 0, "Int32 7"},
      {kCFNumberLongType, INT32_MAX, 0, "Int32 2147483647"},
      {kCFNumberCFIndexType, 5, 0, "Int32 5"},
      {kCFNumberSInt64Type, 1, 0, "Int64 1"},
      {kCFNumberLongLongType, -1, 0, "Int64 -1"},
      {kCFNumberSInt64Type, 1LL << 40, 0, "Int64 1099511627776"},
      {kCFNumberSInt64Type, INT64_MIN, 0, "Int64 -9223372036854775808"},
      {kCFNumberFloat32Type, 0, 1.5, "Double 1.5"},
      {kCFNumberFloatType, 0, -0.25, "Double -0.25"},
      {kCFNumberCGFloatType, 0, 3, "Double 3"},
      {kCFNumberFloat64Type, 0, 1e300, "Double 1.0000000000000001e+300"},
      {kCFNumberDoubleType, 0, 2.5, "Double 2.5"},
  };
  for (const auto &c : kCases) {
    union {
      int8_t i8;
      int16_t i16;
      int32_t i32;
      int64_t i64;
      float f;
      double d;
    } v;
    // The union member written must have the width CFNumberCreate reads for c.type. CGFloat is
    // stored as a float here; the static_assert in cf_convert.cc pins the target to 32-bit longs.
    // The default branch covers every 32-bit integer type.
    switch (c.type) {
      case kCFNumberSInt8Type:
      case kCFNumberCharType:
        v.i8 = static_cast<int8_t>(c.integer);
        break;
      case kCFNumberSInt16Type:
      case kCFNumberShortType:
        v.i16 = static_cast<int16_t>(c.integer);
        break;
      case kCFNumberSInt64Type:
      case kCFNumberLongLongType:
        v.i64 = c.integer;
        break;
      case kCFNumberFloat32Type:
      case kCFNumberFloatType:
      case kCFNumberCGFloatType:
        v.f = static_cast<float>(c.real);
        break;
      case kCFNumberFloat64Type:
      case kCFNumberDoubleType:
        v.d = c.real;
        break;
      default:
        v.i32 = static_cast<int32_t>(c.integer);
        break;
    }
    convert_test::CFRef number(CFNumberCreate(nullptr, c.type, &v));
    EXPECT_EQ(c.expected, Converted(number.get()))
        << "type " << c.type << " value " << c.integer << " / " << c.real;
  }
  // The label says 2^64. The final CFNumberGetValue into a 64-bit integer fails for it, so
  // NumberAsVariant returns nil.
  convert_test::CFRef beyond(CFTestCreateNumberOutOfRange());
  EXPECT_EQ("nil", Converted(beyond.get())) << "2^64";
}

// Data goes to DornBuildUnicodeString with kEncodingNone, so the bytes are kept exactly as given.
// UTF-8 bytes are not decoded into characters, which the last case checks.
TEST_F(ConvertTest, DataKeepsItsBytes) {
  static const struct {
    const char *label;
    std::string bytes;
    const char *expected;
  } kCases[] = {
      {"ASCII", "AB", "String 'AB' 0x600"},
      {"with a NUL", std::string("\0A", 2), "String '\\x00A' 0x600"},
      {"high byte", "A\x80", "String 'A\\x80' 0xFFFF"},
      {"UTF-8 bytes stay unconverted", "caf\xC3\xA9", "String 'caf\\xC3\\xA9' 0xFFFF"},
  };
  for (const auto &c : kCases) {
    convert_test::CFRef data(Data(c.bytes));
    EXPECT_EQ(c.expected, Converted(data.get())) << c.label;
  }
}

// Withholding one host function per case makes each maker fail in turn; every path must then yield
// nil. StringToVariant appears twice because strings and data both end in StringAsVariant. The
// host is reset first, so a withheld function does not carry over to later cases.
TEST_F(ConvertTest, MissingVariantMakersGiveNil) {
  static const struct {
    const char *withheld;
    CFTypeRef (*make)();
  } kCases[] = {
      {"BooleanToVariant", [] { return CFTypeRef{kCFBooleanTrue}; }},
      {"Int32ToVariant", [] { return Int(1); }},
      {"StringToVariant", [] { return Str("x"); }},
      {"StringToVariant", [] { return Data("x"); }},
      {"PluginNewInstance", [] { return Date(0); }},
      {"PluginNewInstance",
       [] {
         return CFTypeRef{Dict({{"a", Int(1)}})};
       }},
      {"RuntimeArrayCreateSingleDimBoundedArray", [] { return CFTypeRef{Array({Int(1)})}; }},
  };
  for (const auto &c : kCases) {
    dorn_test::HostReset();
    ResetHostSlots();
    dorn_test::HostWithhold(c.withheld);
    convert_test::CFRef value(c.make());
    EXPECT_EQ("nil", Converted(value.get())) << "without " << c.withheld;
  }
}

// ---- Arrays, across host versions and with the element store hidden ----

struct ArrayHost {
  // Compared against 2016.0, where ElementStore stops reading the store and the set proc takes
  // over.
  double version;
  bool hide_store;
};

// GoogleTest prints parameters through this, so a failure names the host version and whether the
// store was hidden.
void PrintTo(const ArrayHost &host, std::ostream *out) {
  *out << "host " << host.version << (host.hide_store ? " without element store" : "");
}

class ArrayConvertTest : public ConvertTest, public ::testing::WithParamInterface<ArrayHost> {
 protected:
  void SetUp() override {
    ConvertTest::SetUp();
    // ElementStore reads the host version at each conversion, so the version must be in place
    // before any test body converts.
    UseHostVersion(GetParam().version);
    dorn_test::HostHideElementStore(GetParam().hide_store);
  }
  // Whether elements go straight into the published element store.
  bool UsesElementStore() const { return GetParam().version < 2016.0 && !GetParam().hide_store; }
};

// Slots 1 and 2 come from kCFNull and an empty string. Both convert to nil yet keep their index,
// so the later elements stay at 3 and 4, and the upper bound is 4 for five elements.
TEST_P(ArrayConvertTest, NilElementsKeepTheirPlace) {
  convert_test::CFRef array(Array({Int(1), kCFNull, Str(""), Str("x"), Array({Int(2)})}));
  HostRef result(GetCFTypeAsVariant(array.get()));
  ASSERT_EQ("Array ub=4", Describe(result.get()));
  static const char *const kExpected[] = {"Int32 1", "nil", "nil", "String 'x' 0x8000100",
                                          "Array ub=0"};
  for (int32_t i = 0; i <= 4; ++i) {
    EXPECT_EQ(kExpected[i], ElementOf(result.get(), i)) << "index " << i;
  }
  // The array holds the only reference to each element.
  HostRef first(RuntimeArrayElement(result.get(), 0));
  // The reference `first` holds plus the array's own. A second reference kept by the converter
  // would show up here as 3.
  EXPECT_EQ(2, first->ref_count);
  EXPECT_EQ(0, dorn_test::HostRaiseCount());
}

// With RuntimeUBound withheld, only index 0 passes the upper_bound < i check. Indices 1 and 2 each
// raise OutOfBoundsException and are skipped, so there are two raises and their slots stay nil.
TEST_P(ArrayConvertTest, WithoutUpperBoundOnlyTheFirstElementIsStored) {
  dorn_test::HostWithhold("RuntimeUBound");
  convert_test::CFRef array(Array({Int(10), Int(11), Int(12)}));
  HostRef result(GetCFTypeAsVariant(array.get()));
  ASSERT_EQ("Array ub=2", Describe(result.get()));
  EXPECT_EQ("Int32 10", ElementOf(result.get(), 0));
  EXPECT_EQ("nil", ElementOf(result.get(), 1));
  EXPECT_EQ("nil", ElementOf(result.get(), 2));
  EXPECT_EQ(2, dorn_test::HostRaiseCount());
  HostRef raised(RuntimeTakePendingException());
  ASSERT_NE(nullptr, raised);
  EXPECT_STREQ("OutOfBoundsException", RuntimeObjectClassName(raised.get()));
  DornString message = nullptr;
  RuntimeGetPropertyString(raised.get(), "Message", &message);
  EXPECT_STREQ("Parameter index  is too big. Range is 0 to 0, but value is 1.",
               RuntimeStringText(message));
  RuntimeUnlockString(message);
}

// With both names of the set proc withheld, elements can only go in through the published store.
// Hosts newer than 2015, and the 2015 host with the store hidden, end with nil slots.
TEST_P(ArrayConvertTest, WithoutSetProcOnlyTheElementStoreStores) {
  dorn_test::HostWithhold("PluginObjectArraySetProc");
  dorn_test::HostWithhold("RuntimeArrayDirectGetSetProc");
  convert_test::CFRef array(Array({Int(1), Str("x")}));
  HostRef result(GetCFTypeAsVariant(array.get()));
  ASSERT_EQ("Array ub=1", Describe(result.get()));
  EXPECT_EQ(UsesElementStore() ? "Int32 1" : "nil", ElementOf(result.get(), 0));
  EXPECT_EQ(UsesElementStore() ? "String 'x' 0x8000100" : "nil", ElementOf(result.get(), 1));
}

// With only the first name withheld, the set proc is still found under its second name, and the
// element is stored on every host.
TEST_P(ArrayConvertTest, SetProcUnderItsSecondName) {
  dorn_test::HostWithhold("PluginObjectArraySetProc");
  convert_test::CFRef array(Array({Int(3)}));
  HostRef result(GetCFTypeAsVariant(array.get()));
  EXPECT_EQ("Int32 3", ElementOf(result.get(), 0));
}

// 2016.0 sits exactly at the boundary and uses the set proc, since ElementStore's check is >=. The
// index makes the names unique, because both 2015.03 hosts truncate to "Host2015".
INSTANTIATE_TEST_SUITE_P(Hosts, ArrayConvertTest,
                         ::testing::Values(ArrayHost{2015.03, false}, ArrayHost{2015.03, true},
                                           ArrayHost{2016.0, false}, ArrayHost{2019.02, false}),
                         [](const ::testing::TestParamInfo<ArrayHost> &info) {
                           return "Host" + std::to_string(static_cast<int>(info.param.version)) +
                                  "_" + std::to_string(info.index) +
                                  (info.param.hide_store ? "_NoStore" : "");
                         });

// ---- Dictionaries and the setter cache ----

TEST_F(ConvertTest, NestedDictionariesKeepTheOuterEntries) {
  // Outer entries sit around a nested Dictionary and a Dictionary inside an array. Every outer
  // entry must still arrive after a nested fill has cleared the setter cache, so all five are
  // checked.
  convert_test::CFRef tree(Dict({
      {"a", Int(1)},
      {"inner", Dict({{"x", Str("y")}, {"deeper", Dict({{"z", kCFBooleanTrue}})}})},
      {"b", Int(2)},
      {"list", Array({Dict({{"k", Int(3)}}), Int(4)})},
      {"c", Int(3)},
  }));
  HostRef outer(FillDictionary(static_cast<CFDictionaryRef>(tree.get())));
  // SetterCacheClearer empties the cache when FillDictionary returns, even at the top level.
  EXPECT_EQ(nullptr, LastDictionary);
  ASSERT_EQ("Dictionary n=5", Describe(outer.get()));
  EXPECT_EQ("Int32 1", EntryOf(outer.get(), "a"));
  EXPECT_EQ("Int32 2", EntryOf(outer.get(), "b"));
  EXPECT_EQ("Int32 3", EntryOf(outer.get(), "c"));
  EXPECT_EQ("Array ub=1", EntryOf(outer.get(), "list"));
  DornObject inner = DictionaryValue(outer.get(), "inner");
  ASSERT_EQ("Dictionary n=2", Describe(inner));
  EXPECT_EQ("String 'y' 0x8000100", EntryOf(inner, "x"));
  EXPECT_EQ("Boolean true", EntryOf(DictionaryValue(inner, "deeper"), "z"));
  HostRef listed(RuntimeArrayElement(DictionaryValue(outer.get(), "list"), 0));
  EXPECT_EQ("Int32 3", EntryOf(listed.get(), "k"));
}

// In a flat Dictionary the first entry caches the setter and the next two reuse it: one lookup. A
// nested Dictionary with entries looks up its own setter and leaves the cache cleared, so the
// outer one looks its setter up again. The empty Dictionary inside the array never calls the
// applier and adds no lookup of its own.
TEST_F(ConvertTest, SetterLookedUpOncePerFillAndAgainAfterEachNestedDictionary) {
  static const struct {
    const char *label;
    CFTypeRef (*make)();
    int lookups;
  } kCases[] = {
      {"flat",
       [] {
         return CFTypeRef{Dict({{"a", Int(1)}, {"b", Int(2)}, {"c", Int(3)}})};
       },
       1},
      {"two nested",
       [] {
         return CFTypeRef{Dict({{"a", Int(1)},
                                {"n1", Dict({{"x", Int(1)}, {"y", Int(2)}})},
                                {"b", Int(2)},
                                {"n2", Dict({{"z", Int(3)}})},
                                {"c", Int(3)}})};
       },
       1 + 2 + 2},
      {"nested in an array",
       [] {
         return CFTypeRef{Dict({{"l", Array({Dict({})})}, {"a", Int(1)}})};
       },
       1},
  };
  for (const auto &c : kCases) {
    UseInterposingResolver();
    convert_test::CFRef tree(c.make());
    HostRef result(GetCFTypeAsVariant(tree.get()));
    EXPECT_EQ(c.lookups, g_calls.setter_lookups) << c.label;
    // Each top-level conversion must leave the cache empty, whichever branch reached
    // FillDictionary.
    EXPECT_EQ(nullptr, LastDictionary) << c.label;
  }
}

// Both values convert to nil and are still stored as entries.
TEST_F(ConvertTest, NilValuesAreStoredAndNullKeysSkipped) {
  convert_test::CFRef tree(Dict({{"null", kCFNull}, {"empty", Str("")}}));
  HostRef result(GetCFTypeAsVariant(tree.get()));
  EXPECT_EQ("Dictionary n=2", Describe(result.get()));
  EXPECT_EQ("nil", EntryOf(result.get(), "null"));
  EXPECT_EQ("nil", EntryOf(result.get(), "empty"));

  convert_test::CFRef one(Int(1));
  // A NULL key, then a NULL context, return before anything is converted, so the count stays at 2.
  // A NULL value converts to nil and is stored under "k". These direct calls also leave `result`
  // in LastDictionary.
  MyCFDictionaryApplierFunction(nullptr, one.get(), result.get());
  MyCFDictionaryApplierFunction(CFSTR("k"), one.get(), nullptr);
  EXPECT_EQ("Dictionary n=2", Describe(result.get()));
  MyCFDictionaryApplierFunction(CFSTR("k"), nullptr, result.get());
  EXPECT_EQ("nil", EntryOf(result.get(), "k"));
}

// Without DornLoadObjectMethod the cached setter stays null, so every applier call skips the
// store. The Dictionary itself is still made, and is empty rather than nil.
TEST_F(ConvertTest, WithoutObjectMethodsTheDictionaryStaysEmpty) {
  dorn_test::HostWithhold("DornLoadObjectMethod");
  convert_test::CFRef tree(Dict({{"a", Int(1)}, {"b", Int(2)}}));
  EXPECT_EQ("Dictionary n=0", Converted(tree.get()));
}

// A setter left in the cache by an applier call outside a fill must not be
// used for a new Dictionary that happens to get the same address.
void ForeignSetter(DornObject, DornObject, DornObject) { ADD_FAILURE() << "stale setter called"; }

// The direct applier call caches first's address. The test then plants ForeignSetter and frees
// that Dictionary. FillDictionary clears LastDictionary before applying, so a new Dictionary at
// the same address looks the setter up again. n=1 shows that the real setter stored the entry.
TEST_F(ConvertTest, AFillDoesNotTrustASetterCachedBeforeIt) {
  HostRef first(RuntimeNewInstanceByName("Dictionary"));
  MyCFDictionaryApplierFunction(CFSTR("k"), kCFNull, first.get());
  ASSERT_EQ(first.get(), LastDictionary);
  LastDictionarySetter = reinterpret_cast<void *>(&ForeignSetter);
  first.reset();  // the next Dictionary is likely to reuse the address
  convert_test::CFRef tree(Dict({{"a", Int(1)}}));
  EXPECT_EQ("Dictionary n=1", Converted(tree.get()));
}

// ---- Dates ----

class DateConvertTest : public ConvertTest {
 protected:
  // DateAsVariant converts with a null time zone, which gives GMT fields. A local zone half an
  // hour off the hour would shift both the hour and the minute if it leaked in. TZ is saved here
  // and restored in TearDown, and tzset makes the C library read it again.
  void SetUp() override {
    ConvertTest::SetUp();
    const char *tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
    setenv("TZ", "XYZ-9:30", 1);  // 9.5 hours east of GMT, no daylight time
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    ConvertTest::TearDown();
  }

 private:
  bool had_tz_ = false;
  std::string saved_tz_;
};

// Worked values: 59.9 keeps second 59 through WholeSeconds. -0.1 lands on 23:59:59.9 of the
// previous day, which truncates to 59. 365 days after 2001-01-01 is 2002-01-01, since 2001 has no
// leap day; 30.5 seconds shows as 30. The third time checks a leap day.
TEST_F(DateConvertTest, GMTFieldsWithTheSecondTruncated) {
  static const struct {
    CFAbsoluteTime at;
    const char *expected;
  } kTimes[] = {
      {59.9, "Date 2001-01-01 00:00:59"},
      {-0.1, "Date 2000-12-31 23:59:59"},
      {604713599.9, "Date 2020-02-29 23:59:59"},
      {365 * 86400.0 + 13 * 3600 + 7 * 60 + 30.5, "Date 2002-01-01 13:07:30"},
      {-3061152000.0, "Date 1904-01-01 00:00:00"},
  };
  // Each path runs every time above. Withholding DornLoadObjectMethod drops the constructor and
  // forces the property loop. Also withholding DornSetPropValueInteger leaves the setter found
  // under its other name.
  static const struct {
    const char *path;
    const char *withheld[2];
  } kPaths[] = {
      {"constructor method", {}},
      {"properties", {"DornLoadObjectMethod"}},
      {"properties under the second setter name",
       {"DornLoadObjectMethod", "DornSetPropValueInteger"}},
  };
  for (const auto &p : kPaths) {
    dorn_test::HostReset();
    ResetHostSlots();
    // Unused slots of `withheld` are zero-initialized by the empty braces, so null entries are
    // skipped.
    for (const char *name : p.withheld) {
      if (name != nullptr) dorn_test::HostWithhold(name);
    }
    for (const auto &t : kTimes) {
      convert_test::CFRef date(Date(t.at));
      EXPECT_EQ(t.expected, Converted(date.get())) << p.path << ", at " << t.at;
    }
  }
}

// With the constructor and both property setters gone, no field is set. The Date is compared with
// a fresh instance's description rather than with fixed text.
TEST_F(DateConvertTest, WithoutAnySetterTheDateKeepsItsDefaults) {
  for (const char *name :
       {"DornLoadObjectMethod", "DornSetPropValueInteger", "DornSetPropValueInt"}) {
    dorn_test::HostWithhold(name);
  }
  convert_test::CFRef date(Date(59.9));
  HostRef expected_defaults(RuntimeNewInstanceByName("Date"));
  EXPECT_EQ(Describe(expected_defaults.get()), Converted(date.get()));
}

// ---- URLs ----

class URLConvertTest : public ConvertTest {
 protected:
  void SetUp() override {
    ConvertTest::SetUp();
    // mkdtemp fills in the XXXXXX. realpath resolves symbolic links in the temporary path, so dir_
    // matches the paths FSRefMakePath reports.
    std::string dir = testing::TempDir() + "cf_convert_test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir.data()));
    char real[PATH_MAX];
    ASSERT_NE(nullptr, realpath(dir.c_str(), real));
    dir_ = real;
    file_ = dir_ + "/file.txt";
    FILE *f = fopen(file_.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);
  }
  void TearDown() override {
    // The file goes first because rmdir needs an empty folder. The cases with missing items create
    // nothing.
    unlink(file_.c_str());
    rmdir(dir_.c_str());
    ConvertTest::TearDown();
  }
  // `text` with "DIR" replaced by the test's folder.
  std::string InDir(std::string text) const {
    // Only the first "DIR" is replaced, which is enough because each case holds at most one.
    const size_t at = text.find("DIR");
    if (at != std::string::npos) text.replace(at, 3, dir_);
    return text;
  }
  std::string dir_;
  std::string file_;
};

std::string PathOf(const FSRef &ref) {
  char path[PATH_MAX];
  if (FSRefMakePath(&ref, reinterpret_cast<UInt8 *>(path), sizeof(path)) != noErr) return "<none>";
  return path;
}

std::string NameOf(const HFSUniStr255 &name) {
  // The UTF-16 units are turned back into UTF-8 for comparison. A lone surrogate fails the
  // conversion, so a name cut inside a pair would show "<not UTF-16>".
  convert_test::CFRef s(CFStringCreateWithCharacters(nullptr, name.unicode, name.length));
  char text[1024] = {};
  if (!CFStringGetCString(static_cast<CFStringRef>(s.get()), text, sizeof(text),
                          kCFStringEncodingUTF8)) {
    return "<not UTF-16>";
  }
  return text;
}

// One table serves two tests: the maker the library picks with its arguments, and the path of the
// FolderItem that results.
struct URLCase {
  const char *label;
  std::string url;          // "DIR" stands for the test's folder
  const char *constructor;  // "parent", "spec" or "none"
  std::string name;         // the name handed with the parent
  std::string item_path;    // the FolderItem's path; "" for a text result
};

// 300 units exceed the 255 that HFSUniStr255 holds, so the name is cut to 255.
const std::string kLongName(300, 'a');
const std::string kNameUnits255(255, 'a');
// Followed by a four-byte UTF-8 character (two UTF-16 units) and "b", the length is 257. The cut
// at 255 would end on the pair's first half at index 254, so FolderItemOfMissingItem drops it and
// keeps 254 units.
const std::string kNameUnits254(254, 'a');

std::vector<URLCase> URLCases() {
  // The volume root's node is the root directory, so its parent is cleared and the FSSpec route is
  // taken. A missing folder has no FSRef for the parent, and the web URL has no file-system parent
  // either; both end as text with no maker called.
  return {
      {"existing file", "file://DIR/file.txt", "parent", "file.txt", "DIR/file.txt"},
      {"existing folder", "file://DIR/", "parent", "DIR", "DIR"},
      {"volume root", "file:///", "spec", "", "/"},
      {"missing item, form D", "file://DIR/caf%C3%A9", "parent", "cafe\xCC\x81",
       "DIR/cafe\xCC\x81"},
      {"missing item, long name", "file://DIR/" + kLongName, "parent", kNameUnits255,
       "DIR/" + kNameUnits255},
      {"missing item, pair at the cut", "file://DIR/" + kNameUnits254 + "%F0%9F%98%80b", "parent",
       kNameUnits254, "DIR/" + kNameUnits254},
      {"missing folder", "file://DIR/nowhere/file.txt", "none", "", ""},
      {"web URL", "http://example.com/x", "none", "", ""},
  };
}

// Each case checks which maker ran, then the name it got and the path of the parent it got.
TEST_F(URLConvertTest, FolderItemsAreAskedForByParentAndNameOrByFSSpec) {
  for (const URLCase &c : URLCases()) {
    UseInterposingResolver();
    convert_test::CFRef url(Url(InDir(c.url)));
    ASSERT_NE(nullptr, url) << c.label;
    HostRef result(GetCFTypeAsVariant(url.get()));
    const std::string constructor = g_calls.from_parent ? "parent"
                                    : g_calls.from_spec ? "spec"
                                                        : "none";
    EXPECT_EQ(c.constructor, constructor) << c.label;
    // FolderItemOfExistingItem returns right after the parent maker and tries the FSSpec only when
    // that route fails, so at most one maker runs.
    EXPECT_LE(g_calls.from_parent + g_calls.from_spec, 1) << c.label;
    if (g_calls.from_parent) {
      // The existing folder's own name is its last path component.
      const std::string expected_name = c.name == "DIR" ? dir_.substr(dir_.rfind('/') + 1) : c.name;
      EXPECT_EQ(expected_name, NameOf(g_calls.name)) << c.label;
      const std::string item = InDir(c.item_path);
      // The parent is the item's path without its last component. For the existing folder, that is
      // the folder above the test's own folder.
      EXPECT_EQ(item.substr(0, item.rfind('/')), PathOf(g_calls.parent)) << c.label;
    }
    if (g_calls.from_spec) {
      const SInt32 parent_id = g_calls.spec.parID;  // a packed field: copy before comparing
      EXPECT_EQ(fsRtParID, parent_id) << c.label;
    }
  }
}

// Cases that end as text have no path to compare and are skipped.
TEST_F(URLConvertTest, FolderItemsOfTheirPaths) {
  for (const URLCase &c : URLCases()) {
    if (c.item_path.empty()) continue;
    convert_test::CFRef url(Url(InDir(c.url)));
    EXPECT_EQ("FolderItem " + InDir(c.item_path), Converted(url.get())) << c.label;
  }
}

// The relative URL is resolved by CFURLCopyAbsoluteURL against its base, so the text shows the
// base's folder. The missing file URL and the mailto URL have no FolderItem and fall back to their
// text.
TEST_F(URLConvertTest, OtherURLsGiveTheirAbsoluteText) {
  convert_test::CFRef base(Url("http://host.example/a/"));
  static const struct {
    const char *url;
    bool relative;
    const char *text;
  } kCases[] = {
      {"http://example.com/a?b=c", false, "http://example.com/a?b=c"},
      {"b/c?d", true, "http://host.example/a/b/c?d"},
      {"file:///no-such-folder-of-cf-convert-test/x.txt", false,
       "file:///no-such-folder-of-cf-convert-test/x.txt"},
      {"mailto:someone@example.com", false, "mailto:someone@example.com"},
  };
  for (const auto &c : kCases) {
    convert_test::CFRef url(Url(c.url, c.relative ? static_cast<CFURLRef>(base.get()) : nullptr));
    ASSERT_NE(nullptr, url) << c.url;
    EXPECT_EQ(std::string("String '") + c.text + "' 0x8000100", Converted(url.get())) << c.url;
  }
}

// ---- The nesting limit ----

// `levels` collections, each holding the next under "next" or at index 0; the
// innermost holds the number 7.
CFTypeRef Chain(bool dictionaries, int levels) {
  // Built from the inside out. Each Dict or Array takes over the reference to the level inside it,
  // so only the top is returned owned.
  CFTypeRef inner = Int(7);
  for (int i = 0; i < levels; ++i) {
    inner = dictionaries ? CFTypeRef{Dict({{"next", inner}})} : CFTypeRef{Array({inner})};
  }
  return inner;
}

// How many collection levels a converted chain has, and what lies at its end.
std::string Walk(DornObject top) {
  // `held` keeps the current array element alive while `v` points into it. The loop ends at the
  // first value that is neither a Dictionary nor an Array, nil included.
  int levels = 0;
  HostRef held;
  DornObject v = top;
  for (;;) {
    if (RuntimeObjectIsaName(v, "Dictionary")) {
      v = DictionaryValue(v, "next");
    } else if (Describe(v).rfind("Array", 0) == 0) {
      held.reset(RuntimeArrayElement(v, 0));
      v = held.get();
    } else {
      break;
    }
    ++levels;
  }
  return "levels=" + std::to_string(levels) + " end=" + Describe(v);
}

// NestingGuard admits a collection while fewer than 64 are open. At 64 levels all of them convert
// and the 7 at the end survives. The 65th collection finds 64 open and becomes nil, so the walk
// sees 64 levels ending in nil, and the same holds at 1000.
TEST_F(ConvertTest, CollectionsNestedBeyondTheLimitConvertToNil) {
  const std::string limit = std::to_string(kMaxCollectionNesting);
  static const struct {
    bool dictionaries;
    int levels;
  } kCases[] = {
      {false, kMaxCollectionNesting},
      {false, kMaxCollectionNesting + 1},
      {true, kMaxCollectionNesting},
      {true, kMaxCollectionNesting + 1},
      {true, 1000},
  };
  for (const auto &c : kCases) {
    convert_test::CFRef chain(Chain(c.dictionaries, c.levels));
    HostRef result(GetCFTypeAsVariant(chain.get()));
    const std::string expected = c.levels <= kMaxCollectionNesting
                                     ? "levels=" + std::to_string(c.levels) + " end=Int32 7"
                                     : "levels=" + limit + " end=nil";
    EXPECT_EQ(expected, Walk(result.get()))
        << (c.dictionaries ? "dictionaries" : "arrays") << ", " << c.levels << " levels";
  }
}

TEST_F(ConvertTest, ACollectionThatHoldsItselfConvertsOnce) {
  CFMutableArrayRef array = Array({Int(1)});
  // Appending the array to itself makes it retain itself, a cycle undone before the final release.
  CFArrayAppendValue(array, array);
  CFArrayAppendValue(array, array);
  CFMutableDictionaryRef dict = Dict({{"n", Int(2)}});
  CFDictionarySetValue(dict, CFSTR("self"), dict);
  CFDictionarySetValue(dict, CFSTR("array"), array);
  CFArrayAppendValue(array, dict);

  // Indices 1 and 2 are the array itself, still open, so they give nil. Index 3 is the dictionary:
  // inside it "self" and "array" both meet open collections and give nil, while "n" converts. That
  // is n=3 with two nils.
  HostRef from_array(GetCFTypeAsVariant(array));
  ASSERT_EQ("Array ub=3", Describe(from_array.get()));
  EXPECT_EQ("Int32 1", ElementOf(from_array.get(), 0));
  EXPECT_EQ("nil", ElementOf(from_array.get(), 1));
  EXPECT_EQ("nil", ElementOf(from_array.get(), 2));
  HostRef inner(RuntimeArrayElement(from_array.get(), 3));
  EXPECT_EQ("Dictionary n=3", Describe(inner.get()));
  EXPECT_EQ("nil", EntryOf(inner.get(), "self"));
  EXPECT_EQ("nil", EntryOf(inner.get(), "array"));

  // Starting from the dictionary, "array" is not yet open and converts to four slots. Its last
  // slot is the open dictionary and becomes nil inside it.
  HostRef from_dict(FillDictionary(dict));
  EXPECT_EQ("nil", EntryOf(from_dict.get(), "self"));
  EXPECT_EQ("Array ub=3", EntryOf(from_dict.get(), "array"));
  EXPECT_EQ("Int32 2", EntryOf(from_dict.get(), "n"));

  CFArrayRemoveAllValues(array);  // break the cycles so that both can go
  CFDictionaryRemoveAllValues(dict);
  CFRelease(array);
  CFRelease(dict);
}

}  // namespace
