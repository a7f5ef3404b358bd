// Tests of the object runtime: retain counts, live counts, constants, type IDs
// and classes registered by other libraries.
#include <CoreFoundation/CFRuntime.h>

#include <cstring>
#include <set>
#include <thread>

#include "cf_test_fixture.h"

namespace {

using RuntimeTest = CFLiveCountTest;

// Creating a number adds one live object at retain count 1. CFRetain returns its argument and
// raises the count to 2. The first release brings it back to 1, and the second reaches zero and
// frees it, so the live count returns to its starting value. The number is not touched after that
// last release.
TEST_F(RuntimeTest, RetainAndReleaseMoveTheCountAndFreeAtZero) {
  CFIndex before = CFTestLiveObjectCount();
  int value = 7;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &value);
  EXPECT_EQ(CFTestLiveObjectCount(), before + 1);
  EXPECT_EQ(CFGetRetainCount(number), 1);
  EXPECT_EQ(CFRetain(number), number);
  EXPECT_EQ(CFGetRetainCount(number), 2);
  CFRelease(number);
  EXPECT_EQ(CFGetRetainCount(number), 1);
  CFRelease(number);
  EXPECT_EQ(CFTestLiveObjectCount(), before);
}

// CFEqual is false even when both sides are null, so callers comparing fields that may be null
// must check pointer equality first, as AttributedStringEqual does.
TEST_F(RuntimeTest, NullIsANoOp) {
  EXPECT_EQ(CFRetain(nullptr), nullptr);
  CFRelease(nullptr);
  EXPECT_EQ(CFGetRetainCount(nullptr), 0);
  EXPECT_EQ(CFGetTypeID(nullptr), static_cast<CFTypeID>(_kCFRuntimeNotATypeID));
  EXPECT_FALSE(CFEqual(nullptr, nullptr));
  EXPECT_FALSE(CFEqual(kCFNull, nullptr));
  EXPECT_EQ(CFCopyDescription(nullptr), nullptr);
}

// Each constant reports a retain count above 1000 and ignores retain and release.
TEST_F(RuntimeTest, ConstantsAreImmortalAndNotCounted) {
  struct Case {
    const char *name;
    CFTypeRef value;
    CFTypeID type_id;
  };
  const Case kCases[] = {
      {"kCFNull", kCFNull, CFNullGetTypeID()},
      {"kCFBooleanTrue", kCFBooleanTrue, CFBooleanGetTypeID()},
      {"kCFBooleanFalse", kCFBooleanFalse, CFBooleanGetTypeID()},
      {"CFSTR", CFSTR("runtime constant"), CFStringGetTypeID()},
      {"predefined set", CFCharacterSetGetPredefined(kCFCharacterSetLetter),
       CFCharacterSetGetTypeID()},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    CFIndex live = CFTestLiveObjectCount();
    CFIndex count = CFGetRetainCount(c.value);
    EXPECT_GT(count, 1000);
    // Three releases against one retain is a net drop of two. A counted object starting at 1 would
    // be freed here, so an unchanged count and live count show the constant is outside counting.
    for (int i = 0; i < 3; ++i) CFRelease(c.value);
    CFRetain(c.value);
    EXPECT_EQ(CFGetRetainCount(c.value), count);
    EXPECT_EQ(CFGetTypeID(c.value), c.type_id);
    EXPECT_EQ(CFTestLiveObjectCount(), live);
  }
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
}

// Each built-in type must have a valid ID, no two may share one, and its class name must match the
// listed text.
TEST_F(RuntimeTest, EachTypeHasItsOwnIDAndClassName) {
  struct Case {
    CFTypeID type_id;
    const char *name;
  };
  const Case kCases[] = {
      {CFNullGetTypeID(), "CFNull"},
      {CFBooleanGetTypeID(), "CFBoolean"},
      {CFNumberGetTypeID(), "CFNumber"},
      {CFStringGetTypeID(), "CFString"},
      {CFDataGetTypeID(), "CFData"},
      {CFDateGetTypeID(), "CFDate"},
      {CFTimeZoneGetTypeID(), "CFTimeZone"},
      {CFURLGetTypeID(), "CFURL"},
      {CFArrayGetTypeID(), "CFArray"},
      {CFDictionaryGetTypeID(), "CFDictionary"},
      {CFSetGetTypeID(), "CFSet"},
      {CFBagGetTypeID(), "CFBag"},
      {CFUUIDGetTypeID(), "CFUUID"},
      {CFCharacterSetGetTypeID(), "CFCharacterSet"},
      {CFBundleGetTypeID(), "CFBundle"},
      {CFAttributedStringGetTypeID(), "CFAttributedString"},
      {CFErrorGetTypeID(), "CFError"},
      {CFRunLoopGetTypeID(), "CFRunLoop"},
  };
  std::set<CFTypeID> seen;
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.type_id, static_cast<CFTypeID>(_kCFRuntimeNotATypeID));
    // insert reports false when the ID is already in the set, which is how a duplicate ID fails
    // the test.
    EXPECT_TRUE(seen.insert(c.type_id).second);
    EXPECT_EQ(Utf8(Owned(CFCopyTypeIDDescription(c.type_id))), c.name);
  }
}

// A type as another library would register it.
struct Widget {
  CFRuntimeBase base;
  int size;
  char padding[20];
};
// Widget finalizations, incremented by WidgetFinalize and reset at the start of the test that
// counts them.
int g_finalized = 0;

void WidgetFinalize(CFTypeRef) { ++g_finalized; }
// Only size is compared; the padding plays no part in equality.
Boolean WidgetEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const Widget *>(a)->size ==
         static_cast<const Widget *>(b)->size;
}
// The hash is the size itself, so a widget of size 3 hashes to 3.
CFHashCode WidgetHash(CFTypeRef cf) {
  return static_cast<const Widget *>(cf)->size;
}

// The class name given here is what CFCopyTypeIDDescription returns for the registered ID, and the
// three callbacks are what CFEqual, CFHash and the final CFRelease reach.
const CFRuntimeClass kWidgetClass = {
    0, "Widget", nullptr, nullptr, WidgetFinalize, WidgetEqual, WidgetHash};

// The runtime is asked for the bytes after the header, here sizeof(Widget) minus
// sizeof(CFRuntimeBase). size is set only when creation succeeds, and a failure returns null.
Widget *NewWidget(CFTypeID type_id, int size) {
  Widget *widget =
      static_cast<Widget *>(const_cast<void *>(_CFRuntimeCreateInstance(
          nullptr, type_id, sizeof(Widget) - sizeof(CFRuntimeBase), nullptr)));
  if (widget != nullptr) widget->size = size;
  return widget;
}

TEST_F(RuntimeTest, RegisteredClassesBehaveAsCFTypes) {
  // The static local means registration runs once per process, however many times this test body
  // runs.
  static const CFTypeID type_id = _CFRuntimeRegisterClass(&kWidgetClass);
  ASSERT_NE(type_id, static_cast<CFTypeID>(_kCFRuntimeNotATypeID));
  CFIndex live = CFTestLiveObjectCount();
  g_finalized = 0;

  Widget *widget = NewWidget(type_id, 0);
  ASSERT_NE(widget, nullptr);
  // The padding is never written by NewWidget, so comparing it with zeros checks that new
  // instances come zero-filled past the header.
  const char kZeros[sizeof(widget->padding)] = {};
  EXPECT_EQ(std::memcmp(widget->padding, kZeros, sizeof(kZeros)), 0);
  // Changing size after creation makes it match same_size, which is why the two compare equal and
  // the hash is 3.
  widget->size = 3;
  Widget *same_size = NewWidget(type_id, 3);
  EXPECT_EQ(CFTestLiveObjectCount(), live + 2);
  EXPECT_EQ(CFGetTypeID(widget), type_id);
  EXPECT_EQ(CFGetRetainCount(widget), 1);
  EXPECT_TRUE(CFEqual(widget, same_size));
  EXPECT_EQ(CFHash(widget), 3u);
  EXPECT_EQ(Utf8(Owned(CFCopyTypeIDDescription(type_id))), "Widget");

  // A balanced retain and release must not finalize. Only the last release of each widget does,
  // giving two finalizations in all.
  CFRetain(widget);
  CFRelease(widget);
  EXPECT_EQ(g_finalized, 0);
  CFRelease(widget);
  CFRelease(same_size);
  EXPECT_EQ(g_finalized, 2);
  EXPECT_EQ(CFTestLiveObjectCount(), live);
}

// Registration refuses a null class. Creation refuses a type ID that was never registered and a
// negative extra size, returning null.
TEST_F(RuntimeTest, RegistrationAndCreationRefuseBadArguments) {
  EXPECT_EQ(_CFRuntimeRegisterClass(nullptr),
            static_cast<CFTypeID>(_kCFRuntimeNotATypeID));
  EXPECT_EQ(_CFRuntimeCreateInstance(nullptr, 100000, 8, nullptr), nullptr);
  EXPECT_EQ(_CFRuntimeCreateInstance(nullptr, CFDataGetTypeID(), -1, nullptr),
            nullptr);
}

TEST_F(RuntimeTest, DescriptionsShowValuesAndClassNames) {
  int value = 42;
  Owned number(CFNumberCreate(nullptr, kCFNumberIntType, &value));
  Owned array(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks));
  EXPECT_EQ(Utf8(Owned(CFCopyDescription(number))), "42");
  EXPECT_EQ(Utf8(Owned(CFCopyDescription(CFSTR("text")))), "text");
  EXPECT_EQ(Utf8(Owned(CFCopyDescription(kCFBooleanTrue))), "true");
  // rfind starting at position 0 can only match at the start, so this checks that the array's
  // description begins with its class name and address prefix.
  EXPECT_EQ(Utf8(Owned(CFCopyDescription(array))).rfind("<CFArray 0x", 0), 0u);
}

// The run loop is created once per thread and returned again on later calls from that thread. It
// still obeys retain and release like any other object.
TEST_F(RuntimeTest, RunLoopIsPerThreadAndOwnedByTheThread) {
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(CFRunLoopGetCurrent(), loop);
  EXPECT_EQ(CFGetTypeID(loop), CFRunLoopGetTypeID());
  CFIndex count = CFGetRetainCount(loop);
  CFRetain(loop);
  EXPECT_EQ(CFGetRetainCount(loop), count + 1);
  CFRelease(loop);

  CFIndex live = CFTestLiveObjectCount();
  CFRunLoopRef other = nullptr;
  // The join happens before other is read, so the write from the new thread is visible. The other
  // thread's loop is only compared by address, never dereferenced.
  std::thread([&other] { other = CFRunLoopGetCurrent(); }).join();
  EXPECT_NE(other, loop);
  // A loop created on another thread leaves the live count unchanged because CFRunLoopGetCurrent
  // marks it uncounted.
  EXPECT_EQ(CFTestLiveObjectCount(), live);
}

}  // namespace
