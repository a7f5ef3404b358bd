// Values of types without a framework value of their own, wrapped in test
// doubles of the plug-in family's classes: the table's order and styles,
// missing classes, unmarked instances, fallbacks and retain counts.
#include "registry/cf_wrapper.h"

#include <CoreGraphics/CGTestHelper.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/CoreText.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "registry/convert_test_host.h"
#include "registry/registry_test_support.h"

namespace {

using brackwell_test::DefineWrapperClass;
using brackwell_test::ReleaseWrapper;
using brackwell_test::WrappedRef;
using convert_test::CFRef;
using convert_test::ConvertTest;

// Mirrors the library's WrapperStyle, which sits in an anonymous namespace and cannot be named
// here.
enum class Style { kCF, kCG };

// Makers return a new reference; objects that a value needs are handed over to it.
CFAttributedStringRef Text() { return CFAttributedStringCreate(nullptr, CFSTR("text"), nullptr); }

// A value made from an attributed string, which it holds.
template <typename R, R (*Make)(CFAttributedStringRef)>
CFTypeRef FromText() {
  // Make keeps its own hold on the string, so the local reference can end with this scope.
  CFRef text(Text());
  return Make(static_cast<CFAttributedStringRef>(text.get()));
}

CFTypeRef MakeColor() {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  const CGFloat components[] = {1, 0.5f, 0, 1};
  // The color keeps what it needs of the space, so the local reference is released at once.
  CGColorRef color = CGColorCreate(space, components);
  CGColorSpaceRelease(space);
  return color;
}

CFTypeRef MakeLayer() {
  CGContextRef context = CGTestCreateContext();
  CGLayerRef layer = CGLayerCreateWithContext(context, CGSize{4, 4}, nullptr);
  // The layer is made from the context, which can then be released here.
  CGContextRelease(context);
  return layer;
}

CFTypeRef MakeConsumer() {
  // An empty data object is enough for a consumer that is only wrapped, never written to.
  CFRef data(CFDataCreate(nullptr, nullptr, 0));
  return CGDataConsumerCreateWithCFData(
      reinterpret_cast<CFMutableDataRef>(const_cast<void *>(data.get())));
}

CFTypeRef MakeProvider() {
  CFRef data(CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("x"), 1));
  return CGDataProviderCreateWithCFData(static_cast<CFDataRef>(data.get()));
}

CFTypeRef MakeConverter() {
  // Zeroed callbacks are enough for a converter that is only wrapped, never run.
  static const CGPSConverterCallbacks kCallbacks = {};
  return CGPSConverterCreate(nullptr, &kCallbacks, nullptr);
}

CFTypeRef MakeFrame() {
  CFRef setter(FromText<CTFramesetterRef, CTFramesetterCreateWithAttributedString>());
  CFRef path(CGPathCreateMutable());
  return CTFramesetterCreateFrame(static_cast<CTFramesetterRef>(setter.get()), CFRangeMake(0, 0),
                                  static_cast<CGPathRef>(path.get()), nullptr);
}

CFTypeRef MakeGlyphInfo() {
  // A null name with size 0 still gives a font for the glyph info to refer to.
  CFRef font(CTFontCreateWithName(nullptr, 0, nullptr));
  return CTGlyphInfoCreateWithGlyphName(CFSTR("a"), static_cast<CTFontRef>(font.get()), CFSTR("a"));
}

CFTypeRef MakeRunDelegate() {
  // Version 1 with every callback null; the delegate is only wrapped, never asked for metrics.
  static const CTRunDelegateCallbacks kCallbacks = {kCTRunDelegateVersion1, nullptr, nullptr,
                                                    nullptr, nullptr};
  return CTRunDelegateCreate(&kCallbacks, nullptr);
}

CFTypeRef MakeBundle() {
  CFRef url(CFURLCreateWithString(nullptr, CFSTR("file:///tmp/"), nullptr));
  return CFBundleCreate(nullptr, static_cast<CFURLRef>(url.get()));
}

CFTypeRef MakeSet() {
  const void *values[] = {CFSTR("a"), CFSTR("b")};
  return CFSetCreate(nullptr, values, 2, &kCFTypeSetCallBacks);
}

CFTypeRef MakeBag() {
  // Two equal values, which a bag keeps as a count of two.
  const void *values[] = {CFSTR("a"), CFSTR("a")};
  return CFBagCreate(nullptr, values, 2, &kCFTypeBagCallBacks);
}

struct WrapperCase {
  const char *label;
  CFTypeRef (*make)();
  const char *class_name;
  Style style;
};

// In the order of the conversion's table, then a type outside it.
const WrapperCase kCases[] = {
    {"CGColorSpace", [] { return CFTypeRef{CGColorSpaceCreateDeviceRGB()}; }, "CGColorSpaceQuor",
     Style::kCG},
    {"CGColor", MakeColor, "CGColorQuor", Style::kCG},
    {"CGImage", [] { return CFTypeRef{CGTestCreateImage(2, 2)}; }, "CGImageQuor", Style::kCG},
    {"CGLayer", MakeLayer, "CGLayerQuor", Style::kCG},
    {"CGPath", [] { return CFTypeRef{CGPathCreateMutable()}; }, "CGPathQuor", Style::kCG},
    {"CGDataConsumer", MakeConsumer, "CGDataConsumerQuor", Style::kCG},
    {"CGDataProvider", MakeProvider, "CGDataProviderQuor", Style::kCG},
    {"CGPSConverter", MakeConverter, "CGPSConverterQuor", Style::kCG},
    {"CGContext", [] { return CFTypeRef{CGTestCreateContext()}; }, "CGContextQuor", Style::kCG},
    {"CGEvent", [] { return CFTypeRef{CGEventCreate(nullptr)}; }, "CGEventQuor", Style::kCF},
    {"CGEventSource", [] { return CFTypeRef{CGEventSourceCreate(kCGEventSourceStatePrivate)}; },
     "CGEventSourceQuor", Style::kCF},
    {"CGFont", [] { return CFTypeRef{CGFontCreateWithFontName(CFSTR("Helvetica"))}; }, "CGFontQuor",
     Style::kCG},
    {"CFCharacterSet", [] { return CFRetain(CFCharacterSetGetPredefined(kCFCharacterSetLetter)); },
     "CFCharacterSetQuor", Style::kCF},
    {"CFBundle", MakeBundle, "CFBundleQuor", Style::kCF},
    {"CFSet", MakeSet, "CFSetQuor", Style::kCF},
    {"CFBag", MakeBag, "CFBagQuor", Style::kCF},
    {"CFUUID", [] { return CFTypeRef{CFUUIDCreate(nullptr)}; }, "CFUUIDQuor", Style::kCF},
    {"CFTimeZone", [] { return CFTypeRef{CFTimeZoneCreateWithTimeIntervalFromGMT(nullptr, 3600)}; },
     "CFTimeZoneQuor", Style::kCF},
    {"CFAttributedString", [] { return CFTypeRef{Text()}; }, "CFAttributedStringQuor", Style::kCF},
    {"CFError", [] { return CFTypeRef{CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr)}; },
     "CFErrorQuor", Style::kCF},
    {"CTFont", [] { return CFTypeRef{CTFontCreateWithName(nullptr, 0, nullptr)}; }, "CTFontQuor",
     Style::kCF},
    {"CTFontCollection",
     [] { return CFTypeRef{CTFontCollectionCreateFromAvailableFonts(nullptr)}; },
     "CTFontCollectionQuor", Style::kCF},
    {"CTFrame", MakeFrame, "CTFrameQuor", Style::kCF},
    {"CTFramesetter", FromText<CTFramesetterRef, CTFramesetterCreateWithAttributedString>,
     "CTFramesetterQuor", Style::kCF},
    {"CTGlyphInfo", MakeGlyphInfo, "CTGlyphInfoQuor", Style::kCF},
    {"CTLine", FromText<CTLineRef, CTLineCreateWithAttributedString>, "CTLineQuor", Style::kCF},
    {"CTParagraphStyle", [] { return CFTypeRef{CTParagraphStyleCreate(nullptr, 0)}; },
     "CTParagraphStyleQuor", Style::kCF},
    {"CTRun", [] { return CFTypeRef{CTTestCreateRun()}; }, "CTRunQuor", Style::kCF},
    {"CTTypesetter", FromText<CTTypesetterRef, CTTypesetterCreateWithAttributedString>,
     "CTTypesetterQuor", Style::kCF},
    {"CTRunDelegate", MakeRunDelegate, "CTRunDelegateQuor", Style::kCF},
    {"CFRunLoop, outside the table", [] { return CFRetain(CFRunLoopGetCurrent()); }, "CFObjectQuor",
     Style::kCF},
};

// The family's classes that the host offers in one configuration.
enum class Classes {
  kNone,                // no wrapper class at all
  kAllMarked,           // every class; CF-style classes mark their instances, CG-style ones do not
  kFallbackOnly,        // only "CFObjectQuor", marked
  kUnmarkedOwnClasses,  // every class unmarked, "CFObjectQuor" marked
};

// "CFObjectQuor" is defined marked in every configuration but kNone; other classes are marked only
// in kAllMarked and only when CF style, since CG-style wrappers get their mark from the library.
void DefineClasses(Classes classes) {
  if (classes == Classes::kNone) return;
  DefineWrapperClass("CFObjectQuor", true);
  if (classes == Classes::kFallbackOnly) return;
  for (const WrapperCase &c : kCases) {
    // The run loop row names the fallback class, which is already defined above.
    if (strcmp(c.class_name, "CFObjectQuor") == 0) continue;
    DefineWrapperClass(c.class_name, classes == Classes::kAllMarked && c.style == Style::kCF);
  }
}

// The class that a value of `c` is wrapped in, or "" for nil.
std::string ExpectedClass(const WrapperCase &c, Classes classes) {
  switch (classes) {
    case Classes::kNone:
      return "";
    case Classes::kAllMarked:
      return c.class_name;
    case Classes::kFallbackOnly:
      // CF-style rows fail their own class and fall back, so CFUUID gives "CFObjectQuor"; CG-style
      // rows have no fallback, so CGColor gives nil.
      return c.style == Style::kCF ? "CFObjectQuor" : "";
    case Classes::kUnmarkedOwnClasses:
      // Only CG-style classes are taken unmarked; CF-style ones are refused,
      // and the fallback is not tried for a refused instance.
      return c.style == Style::kCG || strcmp(c.class_name, "CFObjectQuor") == 0 ? c.class_name : "";
  }
  // Reached only for a value outside the enum; it keeps the function from ending without a return.
  return "";
}

// Reads the mark through the runtime's data pointer instead of kWrapperDataOffset, so a match also
// shows the library's offset agrees with where the runtime puts instance data.
uint32_t MarkOf(DornObject wrapper) {
  uint32_t mark;
  memcpy(&mark, static_cast<const char *>(RuntimeInstanceData(wrapper)) + kWrapperMarkByte,
         sizeof(mark));
  return mark;
}

class WrapperTest : public ConvertTest, public ::testing::WithParamInterface<Classes> {};

TEST_P(WrapperTest, EachTypeInItsClassAndStyle) {
  DefineClasses(GetParam());
  for (const WrapperCase &c : kCases) {
    CFRef value(c.make());
    ASSERT_NE(nullptr, value) << c.label;
    // Taken after the value exists and before wrapping, so any retain by the wrapper shows as a
    // difference.
    const CFIndex before = CFGetRetainCount(value.get());
    // Counted before the call so a refused instance that stays allocated shows up as a rise.
    const int32_t objects = dorn_test::HostLiveObjects();
    DornObject wrapper = GetCFTypeAsVariant(value.get());
    const std::string expected = ExpectedClass(c, GetParam());
    if (expected.empty()) {
      // The class name is used only in the failure message, to show what was wrongly made.
      EXPECT_EQ(nullptr, wrapper) << c.label << " in " << RuntimeObjectClassName(wrapper);
      EXPECT_EQ(before, CFGetRetainCount(value.get())) << c.label;
      EXPECT_EQ(objects, dorn_test::HostLiveObjects()) << c.label << ": instance left behind";
      // Called on the expected nil too, so an unexpected wrapper does not stay alive into the next
      // case.
      ReleaseWrapper(wrapper);
      continue;
    }
    ASSERT_NE(nullptr, wrapper) << c.label;
    EXPECT_STREQ(expected.c_str(), RuntimeObjectClassName(wrapper)) << c.label;
    EXPECT_EQ(value.get(), WrappedRef(wrapper)) << c.label;
    EXPECT_EQ(kWrapperMark, MarkOf(wrapper)) << c.label;
    // The predefined letter set does not show retains in its count, so the +1 check is skipped for
    // it alone.
    const bool immortal = strcmp(c.label, "CFCharacterSet") == 0;  // a predefined constant
    if (!immortal) {
      EXPECT_EQ(before + 1, CFGetRetainCount(value.get())) << c.label;
    }
    ReleaseWrapper(wrapper);
    // Back to the starting count after release, so the wrapper held exactly one reference.
    EXPECT_EQ(before, CFGetRetainCount(value.get())) << c.label;
  }
}

// Indexed by the Classes enumerators' values, so the order here must match the enum's.
const char *const kConfigurationNames[] = {"None", "AllMarked", "FallbackOnly",
                                           "UnmarkedOwnClasses"};

// Lets gtest print the parameter by name in failure messages instead of as a raw number.
void PrintTo(Classes classes, std::ostream *out) {
  *out << kConfigurationNames[static_cast<int>(classes)];
}

// Gives each instance a readable suffix, such as EachTypeInItsClassAndStyle/AllMarked.
std::string ConfigurationName(const ::testing::TestParamInfo<Classes> &info) {
  return kConfigurationNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Configurations, WrapperTest,
                         ::testing::Values(Classes::kNone, Classes::kAllMarked,
                                           Classes::kFallbackOnly, Classes::kUnmarkedOwnClasses),
                         ConfigurationName);

TEST_F(ConvertTest, TheMarkIsStoredHighCharacterFirstInTheProcessorsOrder) {
  EXPECT_EQ(0x444E4346u, kWrapperMark);
  // An unmarked CG-style class, so the bytes checked below can only have come from FillWrapper.
  DefineWrapperClass("CGPathQuor", false);
  CFRef path(CGPathCreateMutable());
  DornObject wrapper = GetCFTypeAsVariant(path.get());
  ASSERT_NE(nullptr, wrapper);
  // On a little-endian processor 'DNCF' with its first character highest lies in memory as "FCND"
  // at data byte 8.
  EXPECT_EQ(0, memcmp("FCND", static_cast<const char *>(RuntimeInstanceData(wrapper)) + 8, 4));
  ReleaseWrapper(wrapper);
}

TEST_F(ConvertTest, EachWrapperIsANewInstanceHoldingOneMoreReference) {
  DefineWrapperClass("CGColorQuor", false);
  DefineWrapperClass("CFUUIDQuor", true);
  // The unary + turns the lambda into a plain function pointer, so the braced list has one element
  // type with MakeColor.
  for (CFTypeRef (*make)() : {MakeColor, +[] { return CFTypeRef{CFUUIDCreate(nullptr)}; }}) {
    CFRef value(make());
    const CFIndex before = CFGetRetainCount(value.get());
    DornObject first = GetCFTypeAsVariant(value.get());
    DornObject second = GetCFTypeAsVariant(value.get());
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    // Each call makes a new instance even for the same value, and each holds its own reference,
    // hence before + 2.
    EXPECT_NE(first, second);
    EXPECT_EQ(before + 2, CFGetRetainCount(value.get()));
    ReleaseWrapper(first);
    ReleaseWrapper(second);
  }
}

// Wrapper classes are defined here only to show that they are not picked for strings and
// dictionaries.
TEST_F(ConvertTest, ValuesWithFrameworkValuesAreNeverWrapped) {
  DefineWrapperClass("CFObjectQuor", true);
  DefineWrapperClass("CFStringQuor", true);
  DefineWrapperClass("CFDictionaryQuor", true);
  CFRef dictionary(CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                      &kCFTypeDictionaryValueCallBacks));
  // The expected descriptions are converted values, not wrapper class names.
  EXPECT_EQ("String 'x' 0x8000100", convert_test::Converted(CFSTR("x")));
  EXPECT_EQ("Dictionary n=0", convert_test::Converted(dictionary.get()));
}

TEST_F(ConvertTest, WrappersNeedTheHostToMakeInstances) {
  DefineWrapperClass("CFObjectQuor", true);
  DefineWrapperClass("CGColorQuor", false);
  // With the host's instance maker withheld, no class, including the fallback, can be made.
  dorn_test::HostWithhold("PluginNewInstance");
  CFRef uuid(CFUUIDCreate(nullptr));
  CFRef color(MakeColor());
  // Nil after trying both the named class and the fallback class.
  EXPECT_EQ(nullptr, NewCFWrapper("CFUUIDQuor", uuid.get()));
  // Looked up for the class and again for the fallback class.
  EXPECT_EQ(2, dorn_test::HostResolveCalls("PluginNewInstance"));
  EXPECT_EQ(nullptr, NewCGWrapper("CGColorQuor", color.get(), CFRetain));
  // Both counts stay 1: neither failed call retained its value.
  EXPECT_EQ(1, CFGetRetainCount(uuid.get()));
  EXPECT_EQ(1, CFGetRetainCount(color.get()));

  dorn_test::HostWithhold("PluginNewInstance", false);  // found on the next call
  // "CFUUIDQuor" is not defined in this test, so the fallback class is made and accepted because
  // it is marked.
  DornObject wrapper = NewCFWrapper("CFUUIDQuor", uuid.get());
  EXPECT_STREQ("CFObjectQuor", RuntimeObjectClassName(wrapper));
  ReleaseWrapper(wrapper);
}

}  // namespace
