// Tests of the Core Graphics and Core Text types: type IDs, reference counts
// and what each object holds.
#include <CoreFoundation/CFTestHelper.h>
#include <CoreGraphics/CGTestHelper.h>
#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/CoreText.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Casts a generic reference to a public type, dropping const so that types declared as non-const
// pointers accept it.
template <typename Ref>
Ref To(CFTypeRef ref) {
  return reinterpret_cast<Ref>(const_cast<void *>(ref));
}

// The type's own retain and release functions, over CFTypeRef.
template <typename Ref, Ref (*Retain)(Ref)>
CFTypeRef RetainAs(CFTypeRef ref) {
  return Retain(To<Ref>(ref));
}
template <typename Ref, void (*Release)(Ref)>
void ReleaseAs(CFTypeRef ref) {
  Release(To<Ref>(ref));
}

// Returns a new attributed string "text" with no attributes, which the caller releases.
CFTypeRef Text() {
  return CFAttributedStringCreate(nullptr, CFSTR("text"), nullptr);
}

// Makes an object from parts and drops the caller's references to the parts.
template <typename Make>
CFTypeRef FromPart(CFTypeRef part, Make make) {
  // make runs before the release so the new object can take its own reference to the part. After
  // CFRelease that reference is the only one, so the part goes when the object goes.
  CFTypeRef object = make(part);
  CFRelease(part);
  return object;
}

// One row per Core Graphics or Core Text type, checked in order by the first test.
struct TypeCase {
  const char *name;
  CFTypeID (*type_id)();
  CFTypeRef (*make)();
  CFTypeRef (*retain)(CFTypeRef);  // the type's own, or NULL when it has none
  void (*release)(CFTypeRef);      // the type's own, or NULL when it has none
};

// Clean-up for the shared delegate callbacks. It does nothing, so rows can be made and freed
// freely.
void NoOp(void *) {}
// Version 1 is the version the CTRunDelegateCreate header requires.
const CTRunDelegateCallbacks kDelegateCallbacks = {kCTRunDelegateVersion1, NoOp,
                                                   nullptr, nullptr, nullptr};
// All-zero callbacks: version 0 and no releaseInfo, so the converter has nothing to call when it
// goes.
const CGPSConverterCallbacks kConverterCallbacks = {};

// Each make lambda returns an object with one reference that the test owns. Any parts it needed
// are released inside, so only the object's own holds keep them alive.
const TypeCase kTypes[] = {
    {"CGColorSpace", CGColorSpaceGetTypeID,
     [] { return CFTypeRef(CGColorSpaceCreateDeviceRGB()); },
     RetainAs<CGColorSpaceRef, CGColorSpaceRetain>,
     ReleaseAs<CGColorSpaceRef, CGColorSpaceRelease>},
    {"CGColor", CGColorGetTypeID,
     [] {
       // Three RGB components followed by alpha, the four floats CGColorCreate copies.
       static const CGFloat kRed[] = {1, 0, 0, 1};
       return FromPart(CGColorSpaceCreateDeviceRGB(), [](CFTypeRef space) {
         return CFTypeRef(CGColorCreate(To<CGColorSpaceRef>(space), kRed));
       });
     },
     RetainAs<CGColorRef, CGColorRetain>,
     ReleaseAs<CGColorRef, CGColorRelease>},
    {"CGImage", CGImageGetTypeID,
     [] { return CFTypeRef(CGTestCreateImage(4, 3)); },
     RetainAs<CGImageRef, CGImageRetain>,
     ReleaseAs<CGImageRef, CGImageRelease>},
    {"CGLayer", CGLayerGetTypeID,
     [] {
       return FromPart(CGTestCreateContext(), [](CFTypeRef context) {
         return CFTypeRef(CGLayerCreateWithContext(To<CGContextRef>(context),
                                                   {8, 6}, nullptr));
       });
     },
     RetainAs<CGLayerRef, CGLayerRetain>,
     ReleaseAs<CGLayerRef, CGLayerRelease>},
    {"CGPath", CGPathGetTypeID, [] { return CFTypeRef(CGPathCreateMutable()); },
     RetainAs<CGPathRef, CGPathRetain>, ReleaseAs<CGPathRef, CGPathRelease>},
    {"CGDataConsumer", CGDataConsumerGetTypeID,
     [] {
       return FromPart(CFDataCreate(nullptr, nullptr, 0), [](CFTypeRef data) {
         return CFTypeRef(
             CGDataConsumerCreateWithCFData(To<CFMutableDataRef>(data)));
       });
     },
     RetainAs<CGDataConsumerRef, CGDataConsumerRetain>,
     ReleaseAs<CGDataConsumerRef, CGDataConsumerRelease>},
    {"CGDataProvider", CGDataProviderGetTypeID,
     [] {
       return FromPart(
           CFDataCreate(nullptr, reinterpret_cast<const UInt8 *>("ab"), 2),
           [](CFTypeRef data) {
             return CFTypeRef(
                 CGDataProviderCreateWithCFData(To<CFDataRef>(data)));
           });
     },
     RetainAs<CGDataProviderRef, CGDataProviderRetain>,
     ReleaseAs<CGDataProviderRef, CGDataProviderRelease>},
    {"CGPSConverter", CGPSConverterGetTypeID,
     [] {
       return CFTypeRef(
           CGPSConverterCreate(nullptr, &kConverterCallbacks, nullptr));
     },
     nullptr, nullptr},
    {"CGContext", CGContextGetTypeID,
     [] { return CFTypeRef(CGTestCreateContext()); },
     RetainAs<CGContextRef, CGContextRetain>,
     ReleaseAs<CGContextRef, CGContextRelease>},
    {"CGEvent", CGEventGetTypeID,
     [] { return CFTypeRef(CGEventCreate(nullptr)); }, nullptr, nullptr},
    {"CGEventSource", CGEventSourceGetTypeID,
     [] {
       return CFTypeRef(CGEventSourceCreate(kCGEventSourceStateHIDSystemState));
     },
     nullptr, nullptr},
    {"CGFont", CGFontGetTypeID,
     [] { return CFTypeRef(CGFontCreateWithFontName(CFSTR("Geneva"))); },
     RetainAs<CGFontRef, CGFontRetain>, ReleaseAs<CGFontRef, CGFontRelease>},
    {"CTFont", CTFontGetTypeID,
     [] {
       return CFTypeRef(CTFontCreateWithName(CFSTR("Geneva"), 12, nullptr));
     },
     nullptr, nullptr},
    {"CTFontCollection", CTFontCollectionGetTypeID,
     [] {
       return CFTypeRef(CTFontCollectionCreateFromAvailableFonts(nullptr));
     },
     nullptr, nullptr},
    {"CTFrame", CTFrameGetTypeID,
     [] {
       // Builds text, a framesetter and a path, makes the frame, then releases all three. The
       // frame must still start at a count of 1, and everything must be gone once it is released.
       CFTypeRef text = Text();
       CTFramesetterRef framesetter = CTFramesetterCreateWithAttributedString(
           To<CFAttributedStringRef>(text));
       CGMutablePathRef path = CGPathCreateMutable();
       CFTypeRef frame = CTFramesetterCreateFrame(
           framesetter, CFRangeMake(0, 0), path, nullptr);
       CFRelease(path);
       CFRelease(framesetter);
       CFRelease(text);
       return frame;
     },
     nullptr, nullptr},
    {"CTFramesetter", CTFramesetterGetTypeID,
     [] {
       return FromPart(Text(), [](CFTypeRef text) {
         return CFTypeRef(CTFramesetterCreateWithAttributedString(
             To<CFAttributedStringRef>(text)));
       });
     },
     nullptr, nullptr},
    {"CTGlyphInfo", CTGlyphInfoGetTypeID,
     [] {
       return FromPart(CTFontCreateWithName(nullptr, 0, nullptr),
                       [](CFTypeRef font) {
                         return CFTypeRef(CTGlyphInfoCreateWithGlyphName(
                             CFSTR("A.alt"), To<CTFontRef>(font), CFSTR("A")));
                       });
     },
     nullptr, nullptr},
    {"CTLine", CTLineGetTypeID,
     [] {
       return FromPart(Text(), [](CFTypeRef text) {
         return CFTypeRef(
             CTLineCreateWithAttributedString(To<CFAttributedStringRef>(text)));
       });
     },
     nullptr, nullptr},
    {"CTParagraphStyle", CTParagraphStyleGetTypeID,
     [] { return CFTypeRef(CTParagraphStyleCreate(nullptr, 0)); }, nullptr,
     nullptr},
    {"CTRun", CTRunGetTypeID, [] { return CFTypeRef(CTTestCreateRun()); },
     nullptr, nullptr},
    {"CTTypesetter", CTTypesetterGetTypeID,
     [] {
       return FromPart(Text(), [](CFTypeRef text) {
         return CFTypeRef(CTTypesetterCreateWithAttributedString(
             To<CFAttributedStringRef>(text)));
       });
     },
     nullptr, nullptr},
    {"CTRunDelegate", CTRunDelegateGetTypeID,
     [] {
       return CFTypeRef(CTRunDelegateCreate(&kDelegateCallbacks, nullptr));
     },
     nullptr, nullptr},
};

// Reads the class name the runtime reports for a type ID. text stays empty when there is no
// description, and the 64-byte buffer limits the name's length.
std::string TypeName(CFTypeID type_id) {
  CFStringRef description = CFCopyTypeIDDescription(type_id);
  char text[64] = "";
  if (description != nullptr) {
    CFStringGetCString(description, text, sizeof(text), kCFStringEncodingUTF8);
    CFRelease(description);
  }
  return text;
}

// For each row, the type ID must be non-zero, differ from the Core Foundation IDs and every
// earlier row, and carry the row's name. The object must start at count 1, go up and down by one
// through its retain and release functions, pass NULL through, and leave no live objects behind.
TEST(CoreGraphicsTypes, EachTypeHasItsOwnIdAndCountsReferences) {
  const CFIndex live_at_start = CFTestLiveObjectCount();
  // Seeded with Core Foundation type IDs, so a Core Graphics ID that matches one of them fails the
  // insert.
  std::set<CFTypeID> ids = {
      CFNullGetTypeID(),       CFBooleanGetTypeID(),
      CFNumberGetTypeID(),     CFStringGetTypeID(),
      CFDataGetTypeID(),       CFDateGetTypeID(),
      CFURLGetTypeID(),        CFArrayGetTypeID(),
      CFDictionaryGetTypeID(), CFSetGetTypeID(),
      CFBagGetTypeID(),        CFUUIDGetTypeID(),
      CFTimeZoneGetTypeID(),   CFCharacterSetGetTypeID(),
      CFBundleGetTypeID(),     CFAttributedStringGetTypeID(),
      CFErrorGetTypeID(),      CFRunLoopGetTypeID()};
  for (const TypeCase &c : kTypes) {
    SCOPED_TRACE(c.name);
    const CFTypeID type_id = c.type_id();
    EXPECT_NE(type_id, 0u);
    EXPECT_TRUE(ids.insert(type_id).second)
        << "type ID " << type_id << " is taken";
    EXPECT_EQ(TypeName(type_id), c.name);

    const CFIndex live_before = CFTestLiveObjectCount();
    CFTypeRef object = c.make();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(CFGetTypeID(object), type_id);
    EXPECT_EQ(CFGetRetainCount(object), 1);
    // Rows without their own functions fall back to CFRetain and CFRelease.
    auto retain = c.retain != nullptr ? c.retain : CFRetain;
    auto release = c.release != nullptr ? c.release : CFRelease;
    EXPECT_EQ(retain(object), object);
    EXPECT_EQ(CFGetRetainCount(object), 2);
    release(object);
    EXPECT_EQ(CFGetRetainCount(object), 1);
    EXPECT_EQ(retain(nullptr), nullptr);
    release(nullptr);
    // Drops the reference from make. The live count must then match the count taken before make,
    // which shows that parts released inside make went with the object.
    CFRelease(object);
    EXPECT_EQ(CFTestLiveObjectCount(), live_before);
  }
  EXPECT_EQ(CFTestLiveObjectCount(), live_at_start);
}

// Set by CountDisposal so the test can see how many clean-ups ran and with which pointer. They
// start at zero and are never reset, so the expected counts are totals since the program started.
int g_disposals = 0;
void *g_disposed_info = nullptr;
void CountDisposal(void *info) {
  ++g_disposals;
  g_disposed_info = info;
}

TEST(CoreGraphicsTypes, ObjectsHoldTheirPartsUntilTheyGo) {
  const CFIndex live_at_start = CFTestLiveObjectCount();
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  const CGFloat kComponents[] = {0.25f, 0.5f, 0.75f, 1};
  CGColorRef color = CGColorCreate(space, kComponents);
  // The colour holds a second reference to the space, and releasing the colour brings the count
  // back to 1.
  EXPECT_EQ(CFGetRetainCount(space), 2);
  EXPECT_EQ(CGColorGetColorSpace(color), space);
  ASSERT_EQ(CGColorGetNumberOfComponents(color), 4u);
  EXPECT_EQ(CGColorGetComponents(color)[2], 0.75f);
  CGColorRelease(color);
  EXPECT_EQ(CFGetRetainCount(space), 1);
  CGColorSpaceRelease(space);

  CFTypeRef text = Text();
  CTFramesetterRef framesetter =
      CTFramesetterCreateWithAttributedString(To<CFAttributedStringRef>(text));
  // The framesetter built a typesetter of its own, which the borrowed getter returns.
  EXPECT_EQ(CFGetTypeID(CTFramesetterGetTypesetter(framesetter)),
            CTTypesetterGetTypeID());
  CFRelease(text);
  CFRelease(framesetter);

  // Client clean-up runs once, with the client's pointer, when the last
  // reference goes.
  int token = 0;
  const CTRunDelegateCallbacks delegate_callbacks = {
      kCTRunDelegateVersion1, CountDisposal, nullptr, nullptr, nullptr};
  CTRunDelegateRef delegate = CTRunDelegateCreate(&delegate_callbacks, &token);
  EXPECT_EQ(CTRunDelegateGetRefCon(delegate), &token);
  CGPSConverterCallbacks converter_callbacks = {};
  converter_callbacks.releaseInfo = CountDisposal;
  CGPSConverterRef converter =
      CGPSConverterCreate(&token, &converter_callbacks, nullptr);
  // An extra retain and release leave one reference, so no clean-up runs yet; only the final
  // release triggers it.
  CFRetain(delegate);
  CFRelease(delegate);
  EXPECT_EQ(g_disposals, 0);
  CFRelease(delegate);
  EXPECT_EQ(g_disposals, 1);
  // The converter copied releaseInfo at creation, so its clean-up runs once with &token and is the
  // second disposal.
  CFRelease(converter);
  EXPECT_EQ(g_disposals, 2);
  EXPECT_EQ(g_disposed_info, &token);

  EXPECT_EQ(CFTestLiveObjectCount(), live_at_start);
}

// Every call in the table runs while the array is built, before any check. Each must refuse and
// allocate nothing, so the live count returns to its start once the font and the path are
// released.
TEST(CoreGraphicsTypes, ConstructorsRefuseMissingParts) {
  const CFIndex live_at_start = CFTestLiveObjectCount();
  const CGFloat kComponents[] = {0, 0, 0, 1};
  CTFontRef font = CTFontCreateWithName(nullptr, 0, nullptr);
  // Passing a path as a context checks that CGLayerCreateWithContext compares type IDs and not
  // only NULL.
  CGContextRef not_a_context =
      reinterpret_cast<CGContextRef>(CGPathCreateMutable());
  // Version 2 is not version 1, so creating the delegate must fail.
  const CTRunDelegateCallbacks version_two = {2, nullptr, nullptr, nullptr,
                                              nullptr};
  const struct {
    const char *call;
    CFTypeRef result;
  } kCases[] = {
      {"CGColorCreate(NULL space)", CGColorCreate(nullptr, kComponents)},
      {"CGDataProviderCreateWithCFData(NULL)",
       CGDataProviderCreateWithCFData(nullptr)},
      {"CGDataConsumerCreateWithCFData(NULL)",
       CGDataConsumerCreateWithCFData(nullptr)},
      {"CGLayerCreateWithContext(path)",
       CGLayerCreateWithContext(not_a_context, {1, 1}, nullptr)},
      {"CGPSConverterCreate(NULL callbacks)",
       CGPSConverterCreate(nullptr, nullptr, nullptr)},
      {"CGEventSourceCreate(7)", CGEventSourceCreate(7)},
      {"CGFontCreateWithFontName(NULL)", CGFontCreateWithFontName(nullptr)},
      {"CTFramesetterCreateWithAttributedString(NULL)",
       CTFramesetterCreateWithAttributedString(nullptr)},
      {"CTGlyphInfoCreateWithGlyphName(NULL base)",
       CTGlyphInfoCreateWithGlyphName(CFSTR("a"), font, nullptr)},
      {"CTRunDelegateCreate(version 2)",
       CTRunDelegateCreate(&version_two, nullptr)},
  };
  for (const auto &c : kCases) EXPECT_EQ(c.result, nullptr) << c.call;
  // The font was created with size 0, which stands for 12.
  EXPECT_EQ(CTFontGetSize(font), 12);
  CFRelease(font);
  CFRelease(not_a_context);
  EXPECT_EQ(CFTestLiveObjectCount(), live_at_start);
}

}  // namespace
