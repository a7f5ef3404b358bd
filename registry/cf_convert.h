// Core Foundation values turned into the framework's values.
#ifndef REGISTRY_CF_CONVERT_H_
#define REGISTRY_CF_CONVERT_H_

#include <CoreFoundation/CoreFoundation.h>

#include "registry/host_api.h"

// The host Dictionary the applier last looked a setter up for (no reference),
// and that setter.
extern DornObject LastDictionary;
extern void *LastDictionarySetter;

// One Core Foundation value (borrowed) as a new host object, or nil.
DornObject GetCFTypeAsVariant(const void *ref);
// Converts one key and value and stores them in the host Dictionary `context`.
void MyCFDictionaryApplierFunction(const void *key, const void *value, void *context);
// A new host Dictionary holding the converted entries of `dictionary`, or nil.
DornObject FillDictionary(CFDictionaryRef dictionary);

#endif  // REGISTRY_CF_CONVERT_H_
