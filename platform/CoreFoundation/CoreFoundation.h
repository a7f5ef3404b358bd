// Core Foundation for Linux (i386): the object runtime and the value types that
// the system calls, with Apple's names, constants and ownership rules.
#ifndef COREFOUNDATION_COREFOUNDATION_H_
#define COREFOUNDATION_COREFOUNDATION_H_

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------
// Scalar types (Apple's MacTypes widths on a 32-bit target).

typedef unsigned char UInt8;
typedef signed char SInt8;
typedef unsigned short UInt16;
typedef signed short SInt16;
typedef unsigned long UInt32;
typedef signed long SInt32;
typedef unsigned long long UInt64;
typedef signed long long SInt64;
typedef float Float32;
typedef double Float64;
typedef unsigned char Boolean;
typedef uint16_t UniChar;
typedef uint32_t UTF32Char;

typedef long CFIndex;
typedef unsigned long CFTypeID;
typedef unsigned long CFHashCode;
typedef unsigned long CFOptionFlags;
typedef double CFTimeInterval;
typedef CFTimeInterval CFAbsoluteTime;
typedef uint32_t CFStringEncoding;

// Ownership follows Apple's rule: a function with Create or Copy in its name
// returns a reference the caller releases; a Get function returns a borrowed
// one.
typedef const void *CFTypeRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef const struct __CFNull *CFNullRef;
typedef const struct __CFBoolean *CFBooleanRef;
typedef const struct __CFNumber *CFNumberRef;
typedef const struct __CFString *CFStringRef;
typedef struct __CFString *CFMutableStringRef;
typedef const struct __CFData *CFDataRef;
typedef const struct __CFDate *CFDateRef;
typedef const struct __CFURL *CFURLRef;
typedef const struct __CFArray *CFArrayRef;
typedef struct __CFArray *CFMutableArrayRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef struct __CFDictionary *CFMutableDictionaryRef;
typedef const struct __CFSet *CFSetRef;
typedef const struct __CFBag *CFBagRef;
typedef const struct __CFUUID *CFUUIDRef;
typedef const struct __CFTimeZone *CFTimeZoneRef;
typedef const struct __CFCharacterSet *CFCharacterSetRef;
typedef struct __CFBundle *CFBundleRef;
typedef const struct __CFAttributedString *CFAttributedStringRef;
typedef struct __CFError *CFErrorRef;
typedef struct __CFRunLoop *CFRunLoopRef;

typedef struct {
  CFIndex location;
  CFIndex length;
} CFRange;

static inline CFRange CFRangeMake(CFIndex location, CFIndex length) {
  CFRange range = {location, length};
  return range;
}

enum { kCFNotFound = -1 };

typedef CFIndex CFComparisonResult;
enum {
  kCFCompareLessThan = -1,
  kCFCompareEqualTo = 0,
  kCFCompareGreaterThan = 1
};

typedef CFComparisonResult (*CFComparatorFunction)(const void *val1,
                                                   const void *val2,
                                                   void *context);

// ---------------------------------------------------------------------------
// Allocators: only the default allocator exists; every allocator argument may
// be NULL (kCFAllocatorDefault) and is otherwise ignored.

extern const CFAllocatorRef kCFAllocatorDefault;        // NULL
extern const CFAllocatorRef kCFAllocatorSystemDefault;  // NULL

// ---------------------------------------------------------------------------
// Every CF object.

// Adds a reference and returns cf. NULL is a no-op returning NULL (Apple
// crashes).
CFTypeRef CFRetain(CFTypeRef cf);

// Drops a reference, freeing the object at zero. NULL is a no-op. Constants
// (kCFNull, the booleans, CFSTR strings, predefined sets) are never freed.
void CFRelease(CFTypeRef cf);

// Returns the reference count; a large constant for immortal constants, 0 for
// NULL.
CFIndex CFGetRetainCount(CFTypeRef cf);

// Returns the object's type ID, or 0 (_kCFRuntimeNotATypeID) for NULL.
CFTypeID CFGetTypeID(CFTypeRef cf);

// True when both are the same object or equal by their type's rule (strings
// literally, numbers by value, collections by contents). False if either is
// NULL.
Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2);

// Returns a hash that agrees with CFEqual; 0 for NULL.
CFHashCode CFHash(CFTypeRef cf);

// Returns a new string describing the object (a string's own text, a number's
// value, otherwise "<ClassName 0x...>"), or NULL for NULL. Caller releases.
CFStringRef CFCopyDescription(CFTypeRef cf);

// Returns a new string holding the class name of a type ID, or NULL if unknown.
CFStringRef CFCopyTypeIDDescription(CFTypeID type_id);

// Writes the object's description and a newline to standard error.
void CFShow(CFTypeRef obj);

// ---------------------------------------------------------------------------
// CFNull and CFBoolean: immortal singletons.

extern const CFNullRef kCFNull;
CFTypeID CFNullGetTypeID(void);

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
CFTypeID CFBooleanGetTypeID(void);
// Returns true for kCFBooleanTrue, false for kCFBooleanFalse (and NULL).
Boolean CFBooleanGetValue(CFBooleanRef boolean);

// ---------------------------------------------------------------------------
// CFNumber.

typedef CFIndex CFNumberType;
enum {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
  kCFNumberNSIntegerType = 15,
  kCFNumberCGFloatType = 16,
  kCFNumberMaxType = 16
};

// Apple's private type for integers beyond 64 bits, which property-list
// readers make: its value is a CFSInt128Struct (two's complement high:low).
enum { kCFNumberSInt128Type = 17 };
typedef struct {
  SInt64 high;
  UInt64 low;
} CFSInt128Struct;

CFTypeID CFNumberGetTypeID(void);

// Returns a new number holding the value that valuePtr points at, read as
// theType, or NULL for NULL valuePtr or an unknown type. Caller releases.
CFNumberRef CFNumberCreate(CFAllocatorRef allocator, CFNumberType theType,
                           const void *valuePtr);

// Returns the type the number stores: the fixed-width type that theType maps to
// (kCFNumberIntType -> kCFNumberSInt32Type, kCFNumberDoubleType -> Float64...).
CFNumberType CFNumberGetType(CFNumberRef number);

// Returns the width in bytes of the stored type: 1, 2, 4 or 8 (16 for a value
// beyond 64 bits); 0 for NULL.
CFIndex CFNumberGetByteSize(CFNumberRef number);

// True when the stored type is Float32 or Float64.
Boolean CFNumberIsFloatType(CFNumberRef number);

// Writes the value converted to theType into valuePtr. Returns true when the
// conversion is exact; false when it loses a fraction or precision or the value
// is out of range (an approximate, clamped value is still written), and false
// without writing for NULL arguments or an unknown type.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType,
                         void *valuePtr);

// Orders two numbers by value, integers and floats alike.
CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber,
                                   void *context);

// ---------------------------------------------------------------------------
// CFString: text as UTF-16 units.

typedef CFOptionFlags CFStringCompareFlags;
enum {
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,  // accepted, no effect on whole-string comparison
  kCFCompareAnchored = 8,   // accepted, no effect on whole-string comparison
  kCFCompareNonliteral = 16,
  kCFCompareLocalized = 32,  // accepted, ignored
  kCFCompareNumerically = 64,
  kCFCompareDiacriticInsensitive = 128,
  kCFCompareWidthInsensitive = 256,  // accepted, ignored
  kCFCompareForcedOrdering = 512     // accepted, ignored
};

enum {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
  kCFStringEncodingUTF32 = 0x0c000100,
  kCFStringEncodingUTF32BE = 0x18000100,
  kCFStringEncodingUTF32LE = 0x1c000100,
  // A few of Apple's external encodings, converted through iconv.
  kCFStringEncodingISOLatin2 = 0x0202,
  kCFStringEncodingWindowsLatin2 = 0x0501,
  kCFStringEncodingWindowsCyrillic = 0x0502,
  kCFStringEncodingShiftJIS = 0x0A01,
  kCFStringEncodingEUC_JP = 0x0920
};
#define kCFStringEncodingInvalidId (0xffffffffU)

typedef CFIndex CFStringNormalizationForm;
enum {
  kCFStringNormalizationFormD = 0,
  kCFStringNormalizationFormKD = 1,
  kCFStringNormalizationFormC = 2,
  kCFStringNormalizationFormKC = 3
};

// CFSTR("text"): an immortal, interned constant string of UTF-8 text; the same
// text always gives the same object. Never release it (releasing is harmless).
#define CFSTR(cStr) __CFStringMakeConstantString("" cStr "")
CFStringRef __CFStringMakeConstantString(const char *cStr);

CFTypeID CFStringGetTypeID(void);

// Returns a new string from NUL-terminated bytes in encoding, or NULL when cStr
// is NULL or the bytes are not valid in that encoding. Caller releases.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr,
                                      CFStringEncoding encoding);

// As CFStringCreateWithCString for numBytes bytes (NULs included). With
// isExternalRepresentation, a UTF-16/UTF-32 byte-order mark is honoured and
// dropped (UTF-16/32 without one is then big-endian), as is a UTF-8 one.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8 *bytes,
                                    CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation);

// Returns a new string of numChars UTF-16 units, or NULL. Caller releases.
CFStringRef CFStringCreateWithCharacters(CFAllocatorRef alloc,
                                         const UniChar *chars,
                                         CFIndex numChars);

// Returns an immutable copy (the same object, retained, when theString is
// already immutable), or NULL for NULL. Caller releases.
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);

// Returns a new empty mutable string; maxLength is a hint (0: no limit).
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc,
                                         CFIndex maxLength);

// Returns a new mutable copy of theString (NULL gives an empty one). Caller
// releases.
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef alloc,
                                             CFIndex maxLength,
                                             CFStringRef theString);

// Returns the length in UTF-16 units (a character beyond U+FFFF counts 2); 0
// for NULL.
CFIndex CFStringGetLength(CFStringRef theString);

// Returns the UTF-16 unit at idx, or 0 when idx is out of range.
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);

// Copies the UTF-16 units of range into buffer; a range outside the string
// copies nothing.
void CFStringGetCharacters(CFStringRef theString, CFRange range,
                           UniChar *buffer);

// Converts range into encoding, stopping at the first unit it cannot convert
// (unless lossByte, non-zero, stands in for it) or when maxBufLen bytes are
// full. buffer may be NULL to measure. Writes the byte count to usedBufLen (if
// non-NULL) and returns the number of UTF-16 units converted.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range,
                         CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer,
                         CFIndex maxBufLen, CFIndex *usedBufLen);

// Writes the whole string in encoding plus a NUL into buffer. Returns false
// (and leaves an empty C string when bufferSize > 0) when a character cannot be
// converted or bufferSize cannot hold the bytes and the NUL.
Boolean CFStringGetCString(CFStringRef theString, char *buffer,
                           CFIndex bufferSize, CFStringEncoding encoding);

// Returns the string's own NUL-terminated bytes in encoding when it has them at
// hand (immutable strings in UTF-8, or ASCII-only text in an ASCII-compatible
// encoding), else NULL; callers then use CFStringGetCString. Valid while the
// string lives.
const char *CFStringGetCStringPtr(CFStringRef theString,
                                  CFStringEncoding encoding);

// Returns the most bytes that length UTF-16 units can take in encoding, or
// kCFNotFound on overflow.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length,
                                          CFStringEncoding encoding);

// Orders two strings: by UTF-16 unit by default; kCFCompareCaseInsensitive,
// kCFCompareNonliteral, kCFCompareDiacriticInsensitive and
// kCFCompareNumerically change the rule as on Apple's systems.
CFComparisonResult CFStringCompare(CFStringRef theString1,
                                   CFStringRef theString2,
                                   CFStringCompareFlags compareOptions);

// Appends text to a mutable string; no-ops on NULL or immutable strings, and
// when cStr is not valid in encoding.
void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
void CFStringAppendCharacters(CFMutableStringRef theString,
                              const UniChar *chars, CFIndex numChars);
void CFStringAppendCString(CFMutableStringRef theString, const char *cStr,
                           CFStringEncoding encoding);

// Rewrites a mutable string in Unicode normalisation form D, KD, C or KC.
// Leaves it unchanged if it holds an unpaired surrogate.
void CFStringNormalize(CFMutableStringRef theString,
                       CFStringNormalizationForm theForm);

// ---------------------------------------------------------------------------
// CFData: an immutable block of bytes.

CFTypeID CFDataGetTypeID(void);
// Returns a new data object holding a copy of length bytes, or NULL for a
// negative length or NULL bytes with a positive length. Caller releases.
CFDataRef CFDataCreate(CFAllocatorRef allocator, const UInt8 *bytes,
                       CFIndex length);
// Returns the bytes (valid while the data lives), or NULL when empty.
const UInt8 *CFDataGetBytePtr(CFDataRef theData);
CFIndex CFDataGetLength(CFDataRef theData);
// Copies the bytes of range into buffer; a range outside the data copies
// nothing.
void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8 *buffer);

// ---------------------------------------------------------------------------
// CFDate, CFTimeZone and Gregorian dates. Absolute time counts seconds from
// 2001-01-01 00:00:00 GMT.

extern const CFTimeInterval kCFAbsoluteTimeIntervalSince1970;  // 978307200.0
extern const CFTimeInterval kCFAbsoluteTimeIntervalSince1904;  // 3061152000.0

// Returns the current time from the system clock.
CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

CFTypeID CFDateGetTypeID(void);
// Returns a new date for the absolute time. Caller releases.
CFDateRef CFDateCreate(CFAllocatorRef allocator, CFAbsoluteTime at);
// Returns the date's absolute time, or 0 for NULL.
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate);
CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate,
                                 void *context);

CFTypeID CFTimeZoneGetTypeID(void);
// Returns a new zone a fixed number of seconds east of GMT, named "GMT" or
// "GMT+hhmm" / "GMT-hhmm", or NULL for an offset beyond 18 hours. Caller
// releases.
CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef allocator,
                                                      CFTimeInterval ti);
// Returns a new zone for "GMT", "UTC" or a fixed offset "GMT+hh[mm]"; NULL for
// any other name (there is no zone database). Caller releases.
CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef allocator,
                                       CFStringRef name, Boolean tryAbbrev);
CFStringRef CFTimeZoneGetName(CFTimeZoneRef tz);
CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime at);

typedef struct {
  SInt32 year;    // e.g. 2001
  SInt8 month;    // 1 to 12
  SInt8 day;      // 1 to 31
  SInt8 hour;     // 0 to 23
  SInt8 minute;   // 0 to 59
  double second;  // 0 to less than 60, with the fraction
} CFGregorianDate;

#ifdef __cplusplus
static_assert(sizeof(CFGregorianDate) == 16,
              "CFGregorianDate is 16 bytes on i386");
static_assert(offsetof(CFGregorianDate, second) == 8,
              "CFGregorianDate.second at 8");
#endif

// Returns the calendar date of at in tz (GMT when tz is NULL).
CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at,
                                               CFTimeZoneRef tz);
// Returns the absolute time of gdate read in tz (GMT when tz is NULL); months
// and days out of range roll over.
CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate,
                                              CFTimeZoneRef tz);

// ---------------------------------------------------------------------------
// CFURL.

typedef CFIndex CFURLPathStyle;
enum {
  kCFURLPOSIXPathStyle = 0,
  kCFURLHFSPathStyle = 1,
  kCFURLWindowsPathStyle = 2
};

CFTypeID CFURLGetTypeID(void);

// Returns a new URL of URLString relative to baseURL (may be NULL), or NULL
// when the string holds characters a URL may not (space, non-ASCII...) or a bad
// percent escape. Caller releases.
CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef URLString,
                               CFURLRef baseURL);

// Returns a new file URL for a POSIX path: "file:///abs/path" for an absolute
// path, a URL relative to the working directory otherwise; a trailing "/" is
// added when isDirectory. NULL for an empty path or another path style.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator,
                                       CFStringRef filePath,
                                       CFURLPathStyle pathStyle,
                                       Boolean isDirectory);

// As CFURLCreateWithFileSystemPath for bufLen bytes of a UTF-8 POSIX path.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator,
                                                 const UInt8 *buffer,
                                                 CFIndex bufLen,
                                                 Boolean isDirectory);

// Returns the URL's own (possibly relative) text. Borrowed.
CFStringRef CFURLGetString(CFURLRef anURL);
// Returns the base URL, or NULL for an absolute URL. Borrowed.
CFURLRef CFURLGetBaseURL(CFURLRef anURL);

// Returns the URL resolved against its base; for a URL without a base, the
// same URL retained. Caller releases.
CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL);

// Returns the scheme ("file", "http"...), the base's when the URL has none, or
// NULL. Caller releases.
CFStringRef CFURLCopyScheme(CFURLRef anURL);

// Returns the last path component, percent-decoded and without a trailing "/"
// ("/" for the root path, "" for an empty path), or NULL. Caller releases.
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);

// Returns a new URL without the last path component, ending in "/":
// file:///a/b -> file:///a/, file:///a/ -> file:///, file:/// -> file:///../.
// Query and fragment are dropped; a relative URL keeps its base. Caller
// releases.
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator,
                                                  CFURLRef url);

// Returns a new URL with pathComponent (percent-encoded) appended, ending in
// "/" when isDirectory. Caller releases.
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator,
                                               CFURLRef url,
                                               CFStringRef pathComponent,
                                               Boolean isDirectory);

// True when the URL's path ends in "/".
Boolean CFURLHasDirectoryPath(CFURLRef anURL);

// Returns the percent-decoded path of a file URL (or a URL without a scheme)
// without a trailing "/" except for "/" itself; NULL for other schemes, other
// path styles or a path that is not UTF-8. Caller releases.
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);

// Writes the file URL's path (resolved against its base when
// resolveAgainstBase) as NUL-terminated UTF-8 into buffer. Returns false for
// other schemes or when maxBufLen bytes cannot hold it.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url,
                                         Boolean resolveAgainstBase,
                                         UInt8 *buffer, CFIndex maxBufLen);

// ---------------------------------------------------------------------------
// Collection callbacks. NULL callbacks store plain pointers: no retain,
// identity equality and the address as hash.

typedef const void *(*CFArrayRetainCallBack)(CFAllocatorRef allocator,
                                             const void *value);
typedef void (*CFArrayReleaseCallBack)(CFAllocatorRef allocator,
                                       const void *value);
typedef CFStringRef (*CFArrayCopyDescriptionCallBack)(const void *value);
typedef Boolean (*CFArrayEqualCallBack)(const void *value1, const void *value2);
typedef struct {
  CFIndex version;
  CFArrayRetainCallBack retain;
  CFArrayReleaseCallBack release;
  CFArrayCopyDescriptionCallBack copyDescription;
  CFArrayEqualCallBack equal;
} CFArrayCallBacks;
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
typedef void (*CFArrayApplierFunction)(const void *value, void *context);

typedef const void *(*CFDictionaryRetainCallBack)(CFAllocatorRef allocator,
                                                  const void *value);
typedef void (*CFDictionaryReleaseCallBack)(CFAllocatorRef allocator,
                                            const void *value);
typedef CFStringRef (*CFDictionaryCopyDescriptionCallBack)(const void *value);
typedef Boolean (*CFDictionaryEqualCallBack)(const void *value1,
                                             const void *value2);
typedef CFHashCode (*CFDictionaryHashCallBack)(const void *value);
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
  CFDictionaryHashCallBack hash;
} CFDictionaryKeyCallBacks;
typedef struct {
  CFIndex version;
  CFDictionaryRetainCallBack retain;
  CFDictionaryReleaseCallBack release;
  CFDictionaryCopyDescriptionCallBack copyDescription;
  CFDictionaryEqualCallBack equal;
} CFDictionaryValueCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
// As kCFTypeDictionaryKeyCallBacks, but keys are stored as immutable copies.
extern const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;
typedef void (*CFDictionaryApplierFunction)(const void *key, const void *value,
                                            void *context);

typedef CFDictionaryKeyCallBacks CFSetCallBacks;
extern const CFSetCallBacks kCFTypeSetCallBacks;
typedef CFDictionaryKeyCallBacks CFBagCallBacks;
extern const CFBagCallBacks kCFTypeBagCallBacks;

// Mutating an immutable collection is a no-op (Apple's systems stop the
// program).

// ---------------------------------------------------------------------------
// CFArray.

CFTypeID CFArrayGetTypeID(void);
// Returns a new immutable array of numValues values, each retained through
// callBacks. Caller releases.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void **values,
                         CFIndex numValues, const CFArrayCallBacks *callBacks);
// Returns a new immutable array with the values of theArray. Caller releases.
CFArrayRef CFArrayCreateCopy(CFAllocatorRef allocator, CFArrayRef theArray);
// Returns a new empty mutable array; capacity is a hint (0: no limit).
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef allocator,
                                       CFIndex capacity,
                                       const CFArrayCallBacks *callBacks);
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef allocator,
                                           CFIndex capacity,
                                           CFArrayRef theArray);
// Returns the number of values; 0 for NULL.
CFIndex CFArrayGetCount(CFArrayRef theArray);
// Returns the value at idx (borrowed), or NULL when idx is out of range.
const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
// Copies the values of range into values; a range outside the array copies
// nothing.
void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void **values);
void CFArrayApplyFunction(CFArrayRef theArray, CFRange range,
                          CFArrayApplierFunction applier, void *context);
void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value);
// Inserts before idx (0 to count); other indexes are ignored.
void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx,
                               const void *value);
void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx);
void CFArrayRemoveAllValues(CFMutableArrayRef theArray);

// ---------------------------------------------------------------------------
// CFDictionary: keys are unique by the key callbacks' equality; walks and
// copies keep the order in which keys were first added.

CFTypeID CFDictionaryGetTypeID(void);
// Returns a new immutable dictionary of numValues pairs (a later duplicate key
// replaces the earlier value). Caller releases.
CFDictionaryRef CFDictionaryCreate(
    CFAllocatorRef allocator, const void **keys, const void **values,
    CFIndex numValues, const CFDictionaryKeyCallBacks *keyCallBacks,
    const CFDictionaryValueCallBacks *valueCallBacks);
// Returns a new immutable copy with the same callbacks, or NULL for NULL.
CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef allocator,
                                       CFDictionaryRef theDict);
CFMutableDictionaryRef CFDictionaryCreateMutable(
    CFAllocatorRef allocator, CFIndex capacity,
    const CFDictionaryKeyCallBacks *keyCallBacks,
    const CFDictionaryValueCallBacks *valueCallBacks);
// Returns a new mutable copy with the same callbacks (an empty one for NULL).
CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef allocator,
                                                     CFIndex capacity,
                                                     CFDictionaryRef theDict);
// Returns the number of pairs; 0 for NULL.
CFIndex CFDictionaryGetCount(CFDictionaryRef theDict);
// Returns the value for key (borrowed), or NULL when absent.
const void *CFDictionaryGetValue(CFDictionaryRef theDict, const void *key);
// True when key is present; writes its value into value when value is non-NULL.
Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void *key,
                                      const void **value);
Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void *key);
// Fills keys and values (either may be NULL) in insertion order.
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void **keys,
                                  const void **values);
// Calls applier once per pair, in insertion order. The dictionary must not be
// changed during the walk.
void CFDictionaryApplyFunction(CFDictionaryRef theDict,
                               CFDictionaryApplierFunction applier,
                               void *context);
// Adds the pair, or replaces the value of an existing key (keeping its place).
void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void *key,
                          const void *value);
// Adds the pair only when the key is absent.
void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void *key,
                          const void *value);
void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void *key);
void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict);

// ---------------------------------------------------------------------------
// CFSet and CFBag: immutable, with the constructors and counts only.

CFTypeID CFSetGetTypeID(void);
// Returns a new set of the distinct values. Caller releases.
CFSetRef CFSetCreate(CFAllocatorRef allocator, const void **values,
                     CFIndex numValues, const CFSetCallBacks *callBacks);
CFIndex CFSetGetCount(CFSetRef theSet);
Boolean CFSetContainsValue(CFSetRef theSet, const void *value);

CFTypeID CFBagGetTypeID(void);
// Returns a new bag of the values, duplicates kept. Caller releases.
CFBagRef CFBagCreate(CFAllocatorRef allocator, const void **values,
                     CFIndex numValues, const CFBagCallBacks *callBacks);
CFIndex CFBagGetCount(CFBagRef theBag);

// ---------------------------------------------------------------------------
// CFUUID.

CFTypeID CFUUIDGetTypeID(void);
// Returns a new random (version 4) UUID. Caller releases.
CFUUIDRef CFUUIDCreate(CFAllocatorRef alloc);
// Returns "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in upper case. Caller
// releases.
CFStringRef CFUUIDCreateString(CFAllocatorRef alloc, CFUUIDRef uuid);

// ---------------------------------------------------------------------------
// CFCharacterSet: the predefined sets, by Unicode general category.

typedef CFIndex CFCharacterSetPredefinedSet;
enum {
  kCFCharacterSetControl = 1,
  kCFCharacterSetWhitespace,
  kCFCharacterSetWhitespaceAndNewline,
  kCFCharacterSetDecimalDigit,
  kCFCharacterSetLetter,
  kCFCharacterSetLowercaseLetter,
  kCFCharacterSetUppercaseLetter,
  kCFCharacterSetNonBase,
  kCFCharacterSetDecomposable,
  kCFCharacterSetAlphaNumeric,
  kCFCharacterSetPunctuation,
  kCFCharacterSetCapitalizedLetter = 13,
  kCFCharacterSetSymbol = 14,
  kCFCharacterSetNewline = 15,
  kCFCharacterSetIllegal = 12
};

CFTypeID CFCharacterSetGetTypeID(void);
// Returns the immortal predefined set (borrowed), or NULL for an unknown one.
CFCharacterSetRef CFCharacterSetGetPredefined(
    CFCharacterSetPredefinedSet theSetIdentifier);
Boolean CFCharacterSetIsCharacterMember(CFCharacterSetRef theSet,
                                        UniChar theChar);

// ---------------------------------------------------------------------------
// CFBundle: a folder; no Info.plist, resources or code loading.

CFTypeID CFBundleGetTypeID(void);
// Returns a new bundle for the folder that the file URL names, or NULL when it
// is not an existing folder. Caller releases.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// Returns the bundle's folder URL. Caller releases.
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);

// ---------------------------------------------------------------------------
// CFAttributedString: a string with one attribute dictionary over all of it.

CFTypeID CFAttributedStringGetTypeID(void);
// Returns a new attributed string (attributes may be NULL), or NULL when str is
// NULL. Caller releases.
CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef alloc,
                                               CFStringRef str,
                                               CFDictionaryRef attributes);
// Returns the text (borrowed).
CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr);
CFIndex CFAttributedStringGetLength(CFAttributedStringRef aStr);

// ---------------------------------------------------------------------------
// CFError.

extern const CFStringRef kCFErrorDomainPOSIX;
extern const CFStringRef kCFErrorDomainOSStatus;
extern const CFStringRef kCFErrorDomainMach;
extern const CFStringRef kCFErrorDomainCocoa;

CFTypeID CFErrorGetTypeID(void);
// Returns a new error (userInfo may be NULL), or NULL when domain is NULL.
// Caller releases.
CFErrorRef CFErrorCreate(CFAllocatorRef allocator, CFStringRef domain,
                         CFIndex code, CFDictionaryRef userInfo);
CFStringRef CFErrorGetDomain(CFErrorRef err);  // borrowed
CFIndex CFErrorGetCode(CFErrorRef err);
// Returns the user info, an empty dictionary when there is none. Caller
// releases.
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err);

// ---------------------------------------------------------------------------
// CFRunLoop: only its identity; nothing runs.

CFTypeID CFRunLoopGetTypeID(void);
// Returns the calling thread's run loop (borrowed), made on first use and freed
// when the thread ends.
CFRunLoopRef CFRunLoopGetCurrent(void);

#ifdef __cplusplus
}
#endif

#endif  // COREFOUNDATION_COREFOUNDATION_H_
