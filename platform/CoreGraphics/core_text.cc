// Core Text types: type IDs and constructors.
#include <CoreGraphics/CGTestHelper.h>
#include <CoreGraphics/CoreText.h>

#include "cg_object.h"

using coregraphics::AsRef;
using coregraphics::HeldAs;
using coregraphics::Kind;
using coregraphics::NewHolder;
using coregraphics::NewObject;
using coregraphics::Object;
using coregraphics::ObjectOf;
using coregraphics::RetainRef;
using coregraphics::TypeIdOf;

namespace {

// Size that CTFontCreateWithName falls back to when the requested size is not positive.
constexpr CGFloat kDefaultFontSize = 12;

}  // namespace

extern "C" {

CFTypeID CTFontGetTypeID(void) { return TypeIdOf(Kind::kCTFont); }

// The matrix is ignored. The name is stored in slot 0 as an immutable copy, or as the constant
// "Helvetica" when it is null. A size of 14 stays 14, while 0, -3 or NaN (every comparison with
// NaN is false) all become 12.
CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size,
                               const CGAffineTransform * /*matrix*/) {
  Object *font = NewObject(Kind::kCTFont);
  if (font == nullptr) return nullptr;
  font->held[0] = name != nullptr
                      ? CFStringCreateCopy(kCFAllocatorDefault, name)
                      : CFSTR("Helvetica");
  font->numbers[0] = size > 0 ? size : kDefaultFontSize;
  return AsRef<CTFontRef>(font);
}

// Returns 0 for anything that is not a font; a font made above always holds a size greater than 0,
// so 0 marks a bad argument.
CGFloat CTFontGetSize(CTFontRef font) {
  const Object *object = ObjectOf(font, Kind::kCTFont);
  return object != nullptr ? object->numbers[0] : 0;
}

CFTypeID CTFontCollectionGetTypeID(void) {
  return TypeIdOf(Kind::kCTFontCollection);
}

// The options dictionary is ignored; the object carries only its kind.
CTFontCollectionRef CTFontCollectionCreateFromAvailableFonts(
    CFDictionaryRef /*options*/) {
  return AsRef<CTFontCollectionRef>(NewObject(Kind::kCTFontCollection));
}

CFTypeID CTTypesetterGetTypeID(void) { return TypeIdOf(Kind::kCTTypesetter); }

CTTypesetterRef CTTypesetterCreateWithAttributedString(
    CFAttributedStringRef string) {
  return AsRef<CTTypesetterRef>(NewHolder(Kind::kCTTypesetter, string));
}

CFTypeID CTFramesetterGetTypeID(void) { return TypeIdOf(Kind::kCTFramesetter); }

CTFramesetterRef CTFramesetterCreateWithAttributedString(
    CFAttributedStringRef string) {
  Object *framesetter = NewHolder(Kind::kCTFramesetter, string);
  if (framesetter == nullptr) return nullptr;
  // The framesetter keeps its own typesetter, built from the same string, in slot 1 for
  // CTFramesetterGetTypesetter. The framesetter is returned even if that typesetter comes back
  // null.
  framesetter->held[1] = CTTypesetterCreateWithAttributedString(string);
  return AsRef<CTFramesetterRef>(framesetter);
}

CTTypesetterRef CTFramesetterGetTypesetter(CTFramesetterRef framesetter) {
  const Object *object = ObjectOf(framesetter, Kind::kCTFramesetter);
  // Hands back the slot-1 typesetter as stored, or null when the argument is not a framesetter.
  return object != nullptr ? HeldAs<CTTypesetterRef>(object->held[1]) : nullptr;
}

CFTypeID CTFrameGetTypeID(void) { return TypeIdOf(Kind::kCTFrame); }

CTFrameRef CTFramesetterCreateFrame(CTFramesetterRef framesetter,
                                    CFRange /*stringRange*/, CGPathRef path,
                                    CFDictionaryRef /*frameAttributes*/) {
  // Only the framesetter's kind is checked. The range and attributes are ignored, and the frame
  // holds just the path.
  if (ObjectOf(framesetter, Kind::kCTFramesetter) == nullptr) return nullptr;
  return AsRef<CTFrameRef>(NewHolder(Kind::kCTFrame, path));
}

CFTypeID CTGlyphInfoGetTypeID(void) { return TypeIdOf(Kind::kCTGlyphInfo); }

CTGlyphInfoRef CTGlyphInfoCreateWithGlyphName(CFStringRef glyphName,
                                              CTFontRef font,
                                              CFStringRef baseString) {
  // All three arguments are required; the glyph name goes in slot 0, then the font and base string
  // in slots 1 and 2.
  if (glyphName == nullptr || font == nullptr || baseString == nullptr)
    return nullptr;
  Object *info = NewHolder(Kind::kCTGlyphInfo, glyphName);
  if (info == nullptr) return nullptr;
  info->held[1] = RetainRef<CFTypeRef>(font);
  info->held[2] = RetainRef<CFTypeRef>(baseString);
  return AsRef<CTGlyphInfoRef>(info);
}

CFTypeID CTLineGetTypeID(void) { return TypeIdOf(Kind::kCTLine); }

CTLineRef CTLineCreateWithAttributedString(CFAttributedStringRef string) {
  return AsRef<CTLineRef>(NewHolder(Kind::kCTLine, string));
}

CFTypeID CTParagraphStyleGetTypeID(void) {
  return TypeIdOf(Kind::kCTParagraphStyle);
}

// The settings are ignored, so every paragraph style is alike.
CTParagraphStyleRef CTParagraphStyleCreate(
    const CTParagraphStyleSetting * /*settings*/, size_t /*settingCount*/) {
  return AsRef<CTParagraphStyleRef>(NewObject(Kind::kCTParagraphStyle));
}

CFTypeID CTRunGetTypeID(void) { return TypeIdOf(Kind::kCTRun); }
// Makes a run with no content.
CTRunRef CTTestCreateRun(void) {
  return AsRef<CTRunRef>(NewObject(Kind::kCTRun));
}

CFTypeID CTRunDelegateGetTypeID(void) { return TypeIdOf(Kind::kCTRunDelegate); }

CTRunDelegateRef CTRunDelegateCreate(const CTRunDelegateCallbacks *callbacks,
                                     void *refCon) {
  // Only version-1 callbacks are accepted. Of these, only dealloc is kept, as the object's dispose
  // hook, with refCon as its info.
  if (callbacks == nullptr || callbacks->version != kCTRunDelegateVersion1)
    return nullptr;
  Object *delegate = NewObject(Kind::kCTRunDelegate);
  if (delegate != nullptr) {
    delegate->dispose = callbacks->dealloc;
    delegate->info = refCon;
  }
  return AsRef<CTRunDelegateRef>(delegate);
}

void *CTRunDelegateGetRefCon(CTRunDelegateRef runDelegate) {
  const Object *object = ObjectOf(runDelegate, Kind::kCTRunDelegate);
  // Returns the refCon given at creation, or null when the argument is not a run delegate.
  return object != nullptr ? object->info : nullptr;
}

}  // extern "C"
