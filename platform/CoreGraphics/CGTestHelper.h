// Test-only constructors for the Core Graphics and Core Text types whose real
// constructors need a drawing system. The program never includes this header.
#ifndef COREGRAPHICS_CGTESTHELPER_H_
#define COREGRAPHICS_CGTESTHELPER_H_

#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/CoreText.h>

#ifdef __cplusplus
extern "C" {
#endif

// Each returns a new object with a retain count of 1 that the caller releases.
CGImageRef CGTestCreateImage(size_t width, size_t height);
CGContextRef CGTestCreateContext(void);
CTRunRef CTTestCreateRun(void);

#ifdef __cplusplus
}
#endif

#endif  // COREGRAPHICS_CGTESTHELPER_H_
