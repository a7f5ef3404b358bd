// Core Foundation values turned into the framework's values: Variants, object
// arrays, Dictionaries, Dates and FolderItems.
#ifndef REGISTRY_CF_CONVERT_H_
#define REGISTRY_CF_CONVERT_H_

#include <CoreFoundation/CoreFoundation.h>

#include "registry/host_api.h"

// Arrays and dictionaries nested deeper than this convert to nil, as does a
// collection met again inside itself. Real registry trees stay far below it.
constexpr int kMaxCollectionNesting = 64;

// The host Dictionary the applier last looked a setter up for (an address
// only, no reference), and that setter or null. Both start empty.
extern DornObject LastDictionary;
extern void *LastDictionarySetter;

// One Core Foundation value (borrowed) as a new host object owned by the
// caller: a Variant, FolderItem, object array, Dictionary, Date or wrapper; nil
// for NULL, kCFNull and whatever cannot be converted. May leave
// OutOfBoundsExceptions pending for array elements that the host array refuses.
DornObject GetCFTypeAsVariant(const void *ref);

// A CFDictionaryApplierFunction: converts the value, then the key, and stores
// them through the setter of the host Dictionary `context`. Does nothing for a
// NULL key or context; a value or key that converts to nil is still stored.
void MyCFDictionaryApplierFunction(const void *key, const void *value, void *context);

// The element store that hosts below 2016.0 publish at byte 28 of an object
// array (element i at byte 4 * i), or null when the host gives none or is newer.
DornObject *ElementStore(DornObject array);
// A new host Dictionary, owned by the caller, holding the converted entries of
// `dictionary` (borrowed; NULL gives an empty one). Nil when the host cannot
// make a Dictionary or the nesting limit is reached. Leaves LastDictionary
// cleared.
DornObject FillDictionary(CFDictionaryRef dictionary);

#endif  // REGISTRY_CF_CONVERT_H_
