// Wrapper objects of the plug-in family around Core Foundation, Core Graphics
// and Core Text values: instance data holds the reference at byte 0 and the
// mark 'DNCF' at byte 8.
#ifndef REGISTRY_CF_WRAPPER_H_
#define REGISTRY_CF_WRAPPER_H_

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "registry/host_api.h"

// The mark at data byte 8 of a wrapper: 'DNCF', first character highest,
// stored in the processor's byte order.
constexpr uint32_t kWrapperMark = 0x444E4346u;
// Wrapper instance data begins at this byte of an instance.
constexpr uint32_t kWrapperDataOffset = 24;
// Data bytes of the wrapped reference and of the mark.
constexpr uint32_t kWrapperReferenceByte = 0;
constexpr uint32_t kWrapperMarkByte = 8;

// A retain function of a wrapped type, seen as taking and giving a CFTypeRef.
typedef CFTypeRef (*WrapperRetainProc)(CFTypeRef ref);

// A new instance of `class_name`, else of "CFObjectQuor" when that class cannot
// be made, holding CFRetain(ref); owned by the caller. Nil, with nothing
// retained or left allocated, when no instance can be made or the instance
// lacks the mark that the family's CF-style classes put there themselves.
DornObject NewCFWrapper(const char *class_name, CFTypeRef ref);
// A new instance of `class_name` holding retain(ref), marked by the library;
// owned by the caller. Nil, with nothing retained, when the class cannot be made.
DornObject NewCGWrapper(const char *class_name, CFTypeRef ref, WrapperRetainProc retain);
// The wrapper for a value (borrowed) of a type that has no framework value of
// its own: the type's own wrapper class in its style, "CFObjectQuor" for any
// type without one. Owned by the caller; nil when none can be made.
DornObject GetCFTypeAsWrapper(CFTypeRef ref);

#endif  // REGISTRY_CF_WRAPPER_H_
