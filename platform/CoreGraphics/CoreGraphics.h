// Core Graphics as far as its object types go: each type is a Core Foundation
// type with its type ID, its retain and release functions and a constructor.
// Nothing draws.
#ifndef COREGRAPHICS_COREGRAPHICS_H_
#define COREGRAPHICS_COREGRAPHICS_H_

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// Geometry, i386 widths.
typedef float CGFloat;
#define CGFLOAT_IS_DOUBLE 0

typedef struct CGPoint {
  CGFloat x;
  CGFloat y;
} CGPoint;

typedef struct CGSize {
  CGFloat width;
  CGFloat height;
} CGSize;

typedef struct CGRect {
  CGPoint origin;
  CGSize size;
} CGRect;

typedef struct CGAffineTransform {
  CGFloat a, b, c, d;
  CGFloat tx, ty;
} CGAffineTransform;

// Core Foundation has no mutable data of its own here; the consumer only holds it.
typedef struct __CFData *CFMutableDataRef;

typedef struct CGColorSpace *CGColorSpaceRef;
typedef struct CGColor *CGColorRef;
typedef struct CGImage *CGImageRef;
typedef struct CGLayer *CGLayerRef;
typedef const struct CGPath *CGPathRef;
typedef struct CGPath *CGMutablePathRef;
typedef struct CGDataConsumer *CGDataConsumerRef;
typedef struct CGDataProvider *CGDataProviderRef;
typedef struct CGPSConverter *CGPSConverterRef;
typedef struct CGContext *CGContextRef;
typedef struct __CGEvent *CGEventRef;
typedef struct __CGEventSource *CGEventSourceRef;
typedef struct CGFont *CGFontRef;

// Every Retain below returns its argument with one more reference (NULL gives
// NULL); every Release drops one and ignores NULL. Every Create returns a new
// object with a retain count of 1 that the caller releases, or NULL.

// CGColorSpace.
CFTypeID CGColorSpaceGetTypeID(void);
CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
void CGColorSpaceRelease(CGColorSpaceRef space);
// The device RGB space: three components plus alpha.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
// Returns the number of colour components without alpha (3 for RGB), 0 for NULL.
size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);

// CGColor.
CFTypeID CGColorGetTypeID(void);
CGColorRef CGColorRetain(CGColorRef color);
void CGColorRelease(CGColorRef color);
// Makes a colour of the space's components followed by alpha, copied from
// `components`; the colour holds a reference to `space`. NULL for a NULL argument.
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat *components);
// Returns the colour's space (borrowed), or NULL.
CGColorSpaceRef CGColorGetColorSpace(CGColorRef color);
// Returns the number of components with alpha, 0 for NULL.
size_t CGColorGetNumberOfComponents(CGColorRef color);
// Returns the components with alpha last (valid while the colour lives), or NULL.
const CGFloat *CGColorGetComponents(CGColorRef color);

// CGImage (made for tests by CGTestCreateImage).
CFTypeID CGImageGetTypeID(void);
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);

// CGLayer.
CFTypeID CGLayerGetTypeID(void);
CGLayerRef CGLayerRetain(CGLayerRef layer);
void CGLayerRelease(CGLayerRef layer);
// Makes a layer of `size` for `context`; auxiliaryInfo is ignored. NULL when
// context is NULL.
CGLayerRef CGLayerCreateWithContext(CGContextRef context, CGSize size,
                                    CFDictionaryRef auxiliaryInfo);
// Returns the layer's size, zero for NULL.
CGSize CGLayerGetSize(CGLayerRef layer);

// CGPath.
CFTypeID CGPathGetTypeID(void);
CGPathRef CGPathRetain(CGPathRef path);
void CGPathRelease(CGPathRef path);
// Makes an empty path.
CGMutablePathRef CGPathCreateMutable(void);

// CGDataConsumer.
CFTypeID CGDataConsumerGetTypeID(void);
CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer);
void CGDataConsumerRelease(CGDataConsumerRef consumer);
// Makes a consumer that holds a reference to `data`; NULL when data is NULL.
CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data);

// CGDataProvider.
CFTypeID CGDataProviderGetTypeID(void);
CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider);
void CGDataProviderRelease(CGDataProviderRef provider);
// Makes a provider that holds a reference to `data`; NULL when data is NULL.
CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data);

// CGPSConverter: retained and released with CFRetain and CFRelease.
typedef void (*CGPSConverterBeginDocumentCallback)(void *info);
typedef void (*CGPSConverterEndDocumentCallback)(void *info, bool success);
typedef void (*CGPSConverterBeginPageCallback)(void *info, size_t pageNumber,
                                               CFDictionaryRef pageInfo);
typedef void (*CGPSConverterEndPageCallback)(void *info, size_t pageNumber,
                                             CFDictionaryRef pageInfo);
typedef void (*CGPSConverterProgressCallback)(void *info);
typedef void (*CGPSConverterMessageCallback)(void *info, CFStringRef message);
typedef void (*CGPSConverterReleaseInfoCallback)(void *info);
typedef struct CGPSConverterCallbacks {
  unsigned int version;  // 0
  CGPSConverterBeginDocumentCallback beginDocument;
  CGPSConverterEndDocumentCallback endDocument;
  CGPSConverterBeginPageCallback beginPage;
  CGPSConverterEndPageCallback endPage;
  CGPSConverterProgressCallback noteProgress;
  CGPSConverterMessageCallback noteMessage;
  CGPSConverterReleaseInfoCallback releaseInfo;  // called with info when the converter goes
} CGPSConverterCallbacks;
CFTypeID CGPSConverterGetTypeID(void);
// Makes a converter that never converts; options are ignored. NULL when
// callbacks is NULL.
CGPSConverterRef CGPSConverterCreate(void *info, const CGPSConverterCallbacks *callbacks,
                                     CFDictionaryRef options);

// CGContext (made for tests by CGTestCreateContext).
CFTypeID CGContextGetTypeID(void);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);

// CGEvent and CGEventSource: retained and released with CFRetain and CFRelease.
typedef int32_t CGEventSourceStateID;
enum {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1
};
CFTypeID CGEventSourceGetTypeID(void);
// Makes an event source; NULL for an unknown state ID.
CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID stateID);
CFTypeID CGEventGetTypeID(void);
// Makes an empty event that holds a reference to `source` (which may be NULL).
CGEventRef CGEventCreate(CGEventSourceRef source);

// CGFont.
CFTypeID CGFontGetTypeID(void);
CGFontRef CGFontRetain(CGFontRef font);
void CGFontRelease(CGFontRef font);
// Makes a font record of that name (any name is accepted); NULL when name is NULL.
CGFontRef CGFontCreateWithFontName(CFStringRef name);
// Returns the font's name. Caller releases.
CFStringRef CGFontCopyPostScriptName(CGFontRef font);

#ifdef __cplusplus
}
#endif

#endif  // COREGRAPHICS_COREGRAPHICS_H_
