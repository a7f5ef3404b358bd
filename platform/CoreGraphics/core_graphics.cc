// Core Graphics types: type IDs, retain and release functions and constructors.
#include <CoreGraphics/CGTestHelper.h>
#include <CoreGraphics/CoreGraphics.h>

#include <cstring>

#include "cg_object.h"

using coregraphics::AsRef;
using coregraphics::HeldAs;
using coregraphics::Kind;
using coregraphics::NewHolder;
using coregraphics::NewObject;
using coregraphics::Object;
using coregraphics::ObjectOf;
using coregraphics::ReleaseRef;
using coregraphics::RetainRef;
using coregraphics::TypeIdOf;

namespace {

// Number of components in device RGB, not counting alpha; CGColorCreate adds one for alpha.
constexpr size_t kRGBComponents = 3;

}  // namespace

extern "C" {

CFTypeID CGColorSpaceGetTypeID(void) { return TypeIdOf(Kind::kColorSpace); }
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  return RetainRef(space);
}
void CGColorSpaceRelease(CGColorSpaceRef space) { ReleaseRef(space); }

// The space records only its component count, which is kept in `count`.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
  Object *space = NewObject(Kind::kColorSpace);
  if (space != nullptr) space->count = kRGBComponents;
  return AsRef<CGColorSpaceRef>(space);
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
  const Object *object = ObjectOf(space, Kind::kColorSpace);
  return object != nullptr ? object->count : 0;
}

CFTypeID CGColorGetTypeID(void) { return TypeIdOf(Kind::kColor); }
CGColorRef CGColorRetain(CGColorRef color) { return RetainRef(color); }
void CGColorRelease(CGColorRef color) { ReleaseRef(color); }

CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components) {
  // A NULL or non-space argument reports 0 components, so count is 1 exactly when there is no
  // valid space. For RGB, count is 3 + 1 = 4 floats.
  const size_t count =
      CGColorSpaceGetNumberOfComponents(space) + 1;  // with alpha
  if (count == 1 || components == nullptr) return nullptr;
  Object *color = NewObject(Kind::kColor);
  if (color == nullptr) return nullptr;
  // The colour holds its own reference to the space and Finalize releases it. That is why the
  // space's retain count is 2 while a colour uses it.
  color->held[0] = CGColorSpaceRetain(space);
  color->count = count;
  // Copies exactly count floats, so `components` must hold the space's components plus alpha.
  // numbers has room for five, enough for RGB plus alpha.
  std::memcpy(color->numbers, components, count * sizeof(CGFloat));
  return AsRef<CGColorRef>(color);
}

CGColorSpaceRef CGColorGetColorSpace(CGColorRef color) {
  const Object *object = ObjectOf(color, Kind::kColor);
  // Borrowed: nothing is retained, and the pointer stays valid while the colour holds the space.
  return object != nullptr ? HeldAs<CGColorSpaceRef>(object->held[0]) : nullptr;
}

size_t CGColorGetNumberOfComponents(CGColorRef color) {
  const Object *object = ObjectOf(color, Kind::kColor);
  return object != nullptr ? object->count : 0;
}

const CGFloat *CGColorGetComponents(CGColorRef color) {
  const Object *object = ObjectOf(color, Kind::kColor);
  return object != nullptr ? object->numbers : nullptr;
}

CFTypeID CGImageGetTypeID(void) { return TypeIdOf(Kind::kImage); }
CGImageRef CGImageRetain(CGImageRef image) { return RetainRef(image); }
void CGImageRelease(CGImageRef image) { ReleaseRef(image); }

// Width and height are stored as floats in numbers[0] and numbers[1].
CGImageRef CGTestCreateImage(size_t width, size_t height) {
  Object *image = NewObject(Kind::kImage);
  if (image != nullptr) {
    image->numbers[0] = static_cast<CGFloat>(width);
    image->numbers[1] = static_cast<CGFloat>(height);
  }
  return AsRef<CGImageRef>(image);
}

CFTypeID CGLayerGetTypeID(void) { return TypeIdOf(Kind::kLayer); }
CGLayerRef CGLayerRetain(CGLayerRef layer) { return RetainRef(layer); }
void CGLayerRelease(CGLayerRef layer) { ReleaseRef(layer); }

CGLayerRef CGLayerCreateWithContext(CGContextRef context, CGSize size,
                                    CFDictionaryRef /*auxiliaryInfo*/) {
  // The check is on the type, not only on NULL, so any other kind of object passed as a context is
  // refused too.
  if (ObjectOf(context, Kind::kContext) == nullptr) return nullptr;
  Object *layer = NewObject(Kind::kLayer);
  if (layer != nullptr) {
    // Stored in the same slots that CGLayerGetSize reads back.
    layer->numbers[0] = size.width;
    layer->numbers[1] = size.height;
  }
  return AsRef<CGLayerRef>(layer);
}

CGSize CGLayerGetSize(CGLayerRef layer) {
  const Object *object = ObjectOf(layer, Kind::kLayer);
  if (object == nullptr) return CGSize{0, 0};
  return CGSize{object->numbers[0], object->numbers[1]};
}

CFTypeID CGPathGetTypeID(void) { return TypeIdOf(Kind::kPath); }
CGPathRef CGPathRetain(CGPathRef path) { return RetainRef(path); }
void CGPathRelease(CGPathRef path) { ReleaseRef(path); }
CGMutablePathRef CGPathCreateMutable(void) {
  return AsRef<CGMutablePathRef>(NewObject(Kind::kPath));
}

CFTypeID CGDataConsumerGetTypeID(void) { return TypeIdOf(Kind::kDataConsumer); }
CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer) {
  return RetainRef(consumer);
}
void CGDataConsumerRelease(CGDataConsumerRef consumer) { ReleaseRef(consumer); }
CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data) {
  // NewHolder refuses NULL data and otherwise retains the data in held[0], which Finalize
  // releases.
  return AsRef<CGDataConsumerRef>(NewHolder(Kind::kDataConsumer, data));
}

CFTypeID CGDataProviderGetTypeID(void) { return TypeIdOf(Kind::kDataProvider); }
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  return RetainRef(provider);
}
void CGDataProviderRelease(CGDataProviderRef provider) { ReleaseRef(provider); }
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  return AsRef<CGDataProviderRef>(NewHolder(Kind::kDataProvider, data));
}

CFTypeID CGPSConverterGetTypeID(void) { return TypeIdOf(Kind::kPSConverter); }

CGPSConverterRef CGPSConverterCreate(void *info,
                                     const CGPSConverterCallbacks *callbacks,
                                     CFDictionaryRef /*options*/) {
  // releaseInfo and info are copied into the object, so the callbacks struct need not outlive this
  // call. A NULL releaseInfo means Finalize calls nothing.
  if (callbacks == nullptr) return nullptr;
  Object *converter = NewObject(Kind::kPSConverter);
  if (converter != nullptr) {
    converter->dispose = callbacks->releaseInfo;
    converter->info = info;
  }
  return AsRef<CGPSConverterRef>(converter);
}

CFTypeID CGContextGetTypeID(void) { return TypeIdOf(Kind::kContext); }
CGContextRef CGContextRetain(CGContextRef context) {
  return RetainRef(context);
}
void CGContextRelease(CGContextRef context) { ReleaseRef(context); }
CGContextRef CGTestCreateContext(void) {
  return AsRef<CGContextRef>(NewObject(Kind::kContext));
}

CFTypeID CGEventSourceGetTypeID(void) { return TypeIdOf(Kind::kEventSource); }

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID) {
  // Only the three declared state IDs, -1 to 1, are accepted; for example, 7 gives NULL.
  if (stateID < kCGEventSourceStatePrivate ||
      stateID > kCGEventSourceStateHIDSystemState) {
    return nullptr;
  }
  return AsRef<CGEventSourceRef>(NewObject(Kind::kEventSource));
}

CFTypeID CGEventGetTypeID(void) { return TypeIdOf(Kind::kEvent); }

CGEventRef CGEventCreate(CGEventSourceRef source) {
  Object *event = NewObject(Kind::kEvent);
  // A NULL source leaves held[0] NULL, which Finalize skips.
  if (event != nullptr) event->held[0] = RetainRef<CFTypeRef>(source);
  return AsRef<CGEventRef>(event);
}

CFTypeID CGFontGetTypeID(void) { return TypeIdOf(Kind::kFont); }
CGFontRef CGFontRetain(CGFontRef font) { return RetainRef(font); }
void CGFontRelease(CGFontRef font) { ReleaseRef(font); }

CGFontRef CGFontCreateWithFontName(CFStringRef name) {
  if (name == nullptr) return nullptr;
  Object *font = NewObject(Kind::kFont);
  // The font stores its own immutable copy of the name, so later edits to a mutable argument do
  // not show through.
  if (font != nullptr)
    font->held[0] = CFStringCreateCopy(kCFAllocatorDefault, name);
  return AsRef<CGFontRef>(font);
}

CFStringRef CGFontCopyPostScriptName(CGFontRef font) {
  const Object *object = ObjectOf(font, Kind::kFont);
  // The held name is retained before it is returned, so the caller owns it as the Copy name
  // promises.
  return object != nullptr ? HeldAs<CFStringRef>(RetainRef(object->held[0]))
                           : nullptr;
}

}  // extern "C"
