// Core Text as far as its object types go: each type is a Core Foundation type
// with its type ID and a constructor, retained and released with CFRetain and
// CFRelease. Nothing lays out text.
#ifndef COREGRAPHICS_CORETEXT_H_
#define COREGRAPHICS_CORETEXT_H_

#include <CoreGraphics/CoreGraphics.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef const struct __CTFont *CTFontRef;
typedef const struct __CTFontCollection *CTFontCollectionRef;
typedef const struct __CTFrame *CTFrameRef;
typedef const struct __CTFramesetter *CTFramesetterRef;
typedef const struct __CTGlyphInfo *CTGlyphInfoRef;
typedef const struct __CTLine *CTLineRef;
typedef const struct __CTParagraphStyle *CTParagraphStyleRef;
typedef const struct __CTRun *CTRunRef;
typedef const struct __CTTypesetter *CTTypesetterRef;
typedef const struct __CTRunDelegate *CTRunDelegateRef;

// Every Create returns a new object with a retain count of 1 that the caller
// releases, or NULL.

CFTypeID CTFontGetTypeID(void);
// Makes a font record of that name (any name is accepted; NULL stands for
// "Helvetica") and size (0 stands for 12); matrix is ignored.
CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform *matrix);
// Returns the point size, 0 for NULL.
CGFloat CTFontGetSize(CTFontRef font);

CFTypeID CTFontCollectionGetTypeID(void);
// Makes an empty collection; options are ignored.
CTFontCollectionRef CTFontCollectionCreateFromAvailableFonts(CFDictionaryRef options);

CFTypeID CTFramesetterGetTypeID(void);
// Makes a framesetter that holds `string` and a typesetter for it; NULL when
// string is NULL.
CTFramesetterRef CTFramesetterCreateWithAttributedString(CFAttributedStringRef string);
// Returns the framesetter's typesetter (borrowed), or NULL.
CTTypesetterRef CTFramesetterGetTypesetter(CTFramesetterRef framesetter);

CFTypeID CTFrameGetTypeID(void);
// Makes an empty frame that holds `path`; stringRange and frameAttributes are
// ignored. NULL when framesetter or path is NULL.
CTFrameRef CTFramesetterCreateFrame(CTFramesetterRef framesetter, CFRange stringRange,
                                    CGPathRef path, CFDictionaryRef frameAttributes);

CFTypeID CTGlyphInfoGetTypeID(void);
// Makes a glyph info that holds its three arguments; NULL when any is NULL.
CTGlyphInfoRef CTGlyphInfoCreateWithGlyphName(CFStringRef glyphName, CTFontRef font,
                                              CFStringRef baseString);

CFTypeID CTLineGetTypeID(void);
// Makes a line that holds `string`; NULL when string is NULL.
CTLineRef CTLineCreateWithAttributedString(CFAttributedStringRef string);

typedef uint32_t CTParagraphStyleSpecifier;
typedef struct CTParagraphStyleSetting {
  CTParagraphStyleSpecifier spec;
  size_t valueSize;
  const void *value;
} CTParagraphStyleSetting;
CFTypeID CTParagraphStyleGetTypeID(void);
// Makes a paragraph style; the settings are ignored.
CTParagraphStyleRef CTParagraphStyleCreate(const CTParagraphStyleSetting *settings,
                                           size_t settingCount);

// CTRun (made for tests by CTTestCreateRun).
CFTypeID CTRunGetTypeID(void);

CFTypeID CTTypesetterGetTypeID(void);
// Makes a typesetter that holds `string`; NULL when string is NULL.
CTTypesetterRef CTTypesetterCreateWithAttributedString(CFAttributedStringRef string);

enum { kCTRunDelegateVersion1 = 1, kCTRunDelegateCurrentVersion = kCTRunDelegateVersion1 };
typedef void (*CTRunDelegateDeallocateCallback)(void *refCon);
typedef CGFloat (*CTRunDelegateGetAscentCallback)(void *refCon);
typedef CGFloat (*CTRunDelegateGetDescentCallback)(void *refCon);
typedef CGFloat (*CTRunDelegateGetWidthCallback)(void *refCon);
typedef struct {
  CFIndex version;                          // kCTRunDelegateVersion1
  CTRunDelegateDeallocateCallback dealloc;  // called with refCon when the delegate goes
  CTRunDelegateGetAscentCallback getAscent;
  CTRunDelegateGetDescentCallback getDescent;
  CTRunDelegateGetWidthCallback getWidth;
} CTRunDelegateCallbacks;
CFTypeID CTRunDelegateGetTypeID(void);
// Makes a run delegate; NULL when callbacks is NULL or of another version.
CTRunDelegateRef CTRunDelegateCreate(const CTRunDelegateCallbacks *callbacks, void *refCon);
// Returns the refCon given at creation, or NULL.
void *CTRunDelegateGetRefCon(CTRunDelegateRef runDelegate);

#ifdef __cplusplus
}
#endif

#endif  // COREGRAPHICS_CORETEXT_H_
