// Wrapper objects of the plug-in family around Core Foundation, Core Graphics
// and Core Text values.
#ifndef REGISTRY_CF_WRAPPER_H_
#define REGISTRY_CF_WRAPPER_H_

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

#include "registry/host_api.h"

// The mark at data byte 8 of a wrapper: 'DNCF', first character highest.
constexpr uint32_t kWrapperMark = 0x444E4346u;
// Wrapper instance data begins at this byte of an instance.
constexpr uint32_t kWrapperDataOffset = 24;

// A wrapper of `class_name` (else "CFObjectQuor") holding CFRetain(ref); nil when
// none can be made or the instance lacks the mark.
DornObject NewCFWrapper(const char *class_name, CFTypeRef ref);
// A wrapper of `class_name` holding retain(ref), marked by the library; nil when
// the class cannot be made.
DornObject NewCGWrapper(const char *class_name, CFTypeRef ref, CFTypeRef (*retain)(CFTypeRef));
// The wrapper for a value of a type that has no framework value of its own.
DornObject GetCFTypeAsWrapper(CFTypeRef ref);

#endif  // REGISTRY_CF_WRAPPER_H_
