// Test-only controls of the Core Foundation library: the live object count and
// values that real code cannot make. The program never includes this header.
#ifndef COREFOUNDATION_CFTESTHELPER_H_
#define COREFOUNDATION_CFTESTHELPER_H_

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// Returns the number of CF objects alive now, of every type including types
// that other libraries register. Constants (kCFNull, the booleans, CFSTR
// strings, predefined character sets) and each thread's run loop do not count.
CFIndex CFTestLiveObjectCount(void);

// Returns a new number of 2^64, beyond the signed 64-bit range (Apple's private
// 128-bit type): byte size 16, not a float type, and every CFNumberGetValue of
// an integer type reports false with the clamped maximum. Caller releases.
CFNumberRef CFTestCreateNumberOutOfRange(void);

// Makes object creation fail, as when memory runs out, once `count` more
// objects have been made: every create call then returns NULL. A negative
// count ends it.
void CFTestFailAllocationsAfter(CFIndex count);

// Makes the next `count` calls of CFDictionaryCreateCopy return NULL, as when
// memory runs out, while other objects are still made. 0 ends it.
void CFTestFailDictionaryCopies(CFIndex count);

#ifdef __cplusplus
}
#endif

#endif  // COREFOUNDATION_CFTESTHELPER_H_
