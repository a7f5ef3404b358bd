// Type registration for the object runtime behind every Core Foundation type.
// Other platform libraries (Core Graphics, Core Text, I/O Kit) use it to make
// their own CF types, so that CFRetain, CFRelease and CFGetTypeID work on them.
#ifndef COREFOUNDATION_CFRUNTIME_H_
#define COREFOUNDATION_CFRUNTIME_H_

#include <CoreFoundation/CoreFoundation.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every CF object begins with this header; type-specific data follows it.
typedef struct __CFRuntimeBase {
  uintptr_t _cfisa;     // type ID of the object
  uint32_t _cfinfo;     // runtime flags and the retain count
} CFRuntimeBase;

typedef struct __CFRuntimeClass {
  CFIndex version;                         // 0
  const char *className;                   // for CFCopyTypeIDDescription
  void (*init)(CFTypeRef cf);              // may be NULL
  CFTypeRef (*copy)(CFAllocatorRef allocator, CFTypeRef cf);  // may be NULL
  void (*finalize)(CFTypeRef cf);          // releases what the object holds; may be NULL
  Boolean (*equal)(CFTypeRef cf1, CFTypeRef cf2);  // may be NULL: identity
  CFHashCode (*hash)(CFTypeRef cf);        // may be NULL: address
} CFRuntimeClass;

// Registers a class; returns its new type ID, or _kCFRuntimeNotATypeID on failure.
CFTypeID _CFRuntimeRegisterClass(const CFRuntimeClass *cls);
#define _kCFRuntimeNotATypeID 0

// Returns a new object of the type with extraBytes of zero-filled data after the
// CFRuntimeBase header and a retain count of 1, or NULL. `category` is ignored.
CFTypeRef _CFRuntimeCreateInstance(CFAllocatorRef allocator, CFTypeID typeID,
                                   CFIndex extraBytes, unsigned char *category);

// Heap bytes that one block of `requested` bytes takes, malloc's header and
// rounding included (glibc, 32-bit; a page-rounded mapping for large blocks).
uint64_t _CFRuntimeHeapBlockCost(uint64_t requested);

// Heap bytes that making an immutable built-in value takes, so that a reader
// can charge it before making it. `count`: a string's UTF-16 units, a data's
// bytes, an array's values or a dictionary's pairs (unused for numbers and
// dates); `utf8_bytes`: a string's UTF-8 form, 0 when it keeps none (text
// holding U+0000 or a lone surrogate). 0 for any other type.
uint64_t _CFRuntimeHeapCost(CFTypeID typeID, uint64_t count, uint64_t utf8_bytes);

#ifdef __cplusplus
}
#endif

#endif  // COREFOUNDATION_CFRUNTIME_H_
