// Puts Core Foundation, Core Graphics and Core Text values into instances of
// the plug-in family's wrapper classes, made by name through the host.
#include "registry/cf_wrapper.h"

#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/CoreText.h>

#include <cstring>

namespace {

// The class tried when no table row matches, and again by NewCFWrapper when the requested class
// cannot be made.
constexpr char kFallbackClass[] = "CFObjectQuor";

// The reference is stored as one uint32_t data word, so a wider pointer would be cut short; the
// build stops here instead.
static_assert(sizeof(void *) == 4, "a wrapper holds its reference in one 32-bit word");

// Reads the 4-byte word at data byte `byte`, which is instance byte kWrapperDataOffset + byte (24
// + 8 = 32 for the mark); memcpy avoids assuming that address is aligned.
uint32_t ReadDataWord(DornObject instance, uint32_t byte) {
  uint32_t word;
  memcpy(&word, reinterpret_cast<const char *>(instance) + kWrapperDataOffset + byte, sizeof(word));
  return word;
}

// Writes in the processor's byte order, the same order ReadDataWord reads back.
void WriteDataWord(DornObject instance, uint32_t byte, uint32_t word) {
  memcpy(reinterpret_cast<char *>(instance) + kWrapperDataOffset + byte, &word, sizeof(word));
}

// Stores the reference (already retained for the wrapper) and the mark.
void FillWrapper(DornObject instance, CFTypeRef retained) {
  // Reference at data byte 0 and mark at data byte 8, the layout NewCFWrapper checks through
  // ReadDataWord.
  WriteDataWord(instance, kWrapperReferenceByte,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(retained)));
  WriteDataWord(instance, kWrapperMarkByte, kWrapperMark);
}

// A type's own retain function, called through the common signature.
template <typename Ref, Ref (*Retain)(Ref)>
CFTypeRef RetainAs(CFTypeRef ref) {
  // Lets a typed retain such as CGColorRetain fill a WrapperRetainProc slot; the const_cast drops
  // only the const of CFTypeRef, and the typed result converts back to CFTypeRef.
  return Retain(reinterpret_cast<Ref>(const_cast<void *>(ref)));
}

// kCF rows go through NewCFWrapper (fallback class, mark check, CFRetain); kCG rows go through
// NewCGWrapper with the row's retain and no mark check.
enum class WrapperStyle { kCF, kCG };

struct WrapperRow {
  // Called on every lookup, so each comparison uses the framework's type ID at that moment.
  CFTypeID (*type_id)();
  const char *class_name;
  WrapperStyle style;
  WrapperRetainProc retain;  // the CG style's retain; the CF style always uses CFRetain
};

// Tested in this order; the first matching type ID decides.
const WrapperRow kWrapperTable[] = {
    {CGColorSpaceGetTypeID, "CGColorSpaceQuor", WrapperStyle::kCG,
     RetainAs<CGColorSpaceRef, CGColorSpaceRetain>},
    {CGColorGetTypeID, "CGColorQuor", WrapperStyle::kCG, RetainAs<CGColorRef, CGColorRetain>},
    {CGImageGetTypeID, "CGImageQuor", WrapperStyle::kCG, RetainAs<CGImageRef, CGImageRetain>},
    {CGLayerGetTypeID, "CGLayerQuor", WrapperStyle::kCG, RetainAs<CGLayerRef, CGLayerRetain>},
    {CGPathGetTypeID, "CGPathQuor", WrapperStyle::kCG, RetainAs<CGPathRef, CGPathRetain>},
    {CGDataConsumerGetTypeID, "CGDataConsumerQuor", WrapperStyle::kCG,
     RetainAs<CGDataConsumerRef, CGDataConsumerRetain>},
    {CGDataProviderGetTypeID, "CGDataProviderQuor", WrapperStyle::kCG,
     RetainAs<CGDataProviderRef, CGDataProviderRetain>},
    {CGPSConverterGetTypeID, "CGPSConverterQuor", WrapperStyle::kCG, CFRetain},
    {CGContextGetTypeID, "CGContextQuor", WrapperStyle::kCG,
     RetainAs<CGContextRef, CGContextRetain>},
    {CGEventGetTypeID, "CGEventQuor", WrapperStyle::kCF, CFRetain},
    {CGEventSourceGetTypeID, "CGEventSourceQuor", WrapperStyle::kCF, CFRetain},
    {CGFontGetTypeID, "CGFontQuor", WrapperStyle::kCG, RetainAs<CGFontRef, CGFontRetain>},
    {CFCharacterSetGetTypeID, "CFCharacterSetQuor", WrapperStyle::kCF, CFRetain},
    {CFBundleGetTypeID, "CFBundleQuor", WrapperStyle::kCF, CFRetain},
    {CFSetGetTypeID, "CFSetQuor", WrapperStyle::kCF, CFRetain},
    {CFBagGetTypeID, "CFBagQuor", WrapperStyle::kCF, CFRetain},
    {CFUUIDGetTypeID, "CFUUIDQuor", WrapperStyle::kCF, CFRetain},
    {CFTimeZoneGetTypeID, "CFTimeZoneQuor", WrapperStyle::kCF, CFRetain},
    {CFAttributedStringGetTypeID, "CFAttributedStringQuor", WrapperStyle::kCF, CFRetain},
    {CFErrorGetTypeID, "CFErrorQuor", WrapperStyle::kCF, CFRetain},
    {CTFontGetTypeID, "CTFontQuor", WrapperStyle::kCF, CFRetain},
    {CTFontCollectionGetTypeID, "CTFontCollectionQuor", WrapperStyle::kCF, CFRetain},
    {CTFrameGetTypeID, "CTFrameQuor", WrapperStyle::kCF, CFRetain},
    {CTFramesetterGetTypeID, "CTFramesetterQuor", WrapperStyle::kCF, CFRetain},
    {CTGlyphInfoGetTypeID, "CTGlyphInfoQuor", WrapperStyle::kCF, CFRetain},
    {CTLineGetTypeID, "CTLineQuor", WrapperStyle::kCF, CFRetain},
    {CTParagraphStyleGetTypeID, "CTParagraphStyleQuor", WrapperStyle::kCF, CFRetain},
    {CTRunGetTypeID, "CTRunQuor", WrapperStyle::kCF, CFRetain},
    {CTTypesetterGetTypeID, "CTTypesetterQuor", WrapperStyle::kCF, CFRetain},
    {CTRunDelegateGetTypeID, "CTRunDelegateQuor", WrapperStyle::kCF, CFRetain},
};

}  // namespace

DornObject NewCFWrapper(const char *class_name, CFTypeRef ref) {
  DornObject instance = DornnewInstance(class_name);
  // The fallback is tried only when the named class cannot be made at all, not when it is made but
  // unmarked.
  if (instance == nullptr) instance = DornnewInstance(kFallbackClass);
  if (instance == nullptr) return nullptr;
  // Only a class of the family marks its new instances; anything else that
  // answers to the name must not have our reference written into it.
  if (ReadDataWord(instance, kWrapperMarkByte) != kWrapperMark) {
    // The refused instance goes back to the host before anything is retained, so the value's
    // retain count is unchanged and the fallback is not tried.
    DornUnlockObject(instance);
    return nullptr;
  }
  // Retained only once every check has passed; the wrapper owns this one reference.
  FillWrapper(instance, CFRetain(ref));
  return instance;
}

DornObject NewCGWrapper(const char *class_name, CFTypeRef ref, WrapperRetainProc retain) {
  DornObject instance = DornnewInstance(class_name);
  // No mark check and no fallback: a CG-style class is accepted as soon as it is made, and
  // FillWrapper writes the mark itself.
  if (instance == nullptr) return nullptr;
  FillWrapper(instance, retain(ref));
  return instance;
}

DornObject GetCFTypeAsWrapper(CFTypeRef ref) {
  const CFTypeID type = CFGetTypeID(ref);
  // A linear scan in table order; the first row whose type ID equals the value's decides its class
  // and style.
  for (const WrapperRow &row : kWrapperTable) {
    if (type != row.type_id()) continue;
    return row.style == WrapperStyle::kCG ? NewCGWrapper(row.class_name, ref, row.retain)
                                          : NewCFWrapper(row.class_name, ref);
  }
  // A type outside the table, such as a run loop, goes to the fallback class in the CF style.
  return NewCFWrapper(kFallbackClass, ref);
}
