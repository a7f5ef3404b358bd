// The small types: CFUUID, the predefined CFCharacterSets, folder CFBundles,
// CFAttributedString, CFError and the per-thread CFRunLoop.
#include <sys/stat.h>
#include <utf8proc.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <random>

#include "cf_internal.h"

// A UUID is its 16 raw bytes; equality and hashing look at nothing else.
struct __CFUUID {
  CFRuntimeBase base;
  UInt8 bytes[16];
};

// A character set stores no members, only a kind, and InSet decides membership from that kind on
// each call.
struct __CFCharacterSet {
  CFRuntimeBase base;
  CFCharacterSetPredefinedSet kind;
};

// Holds a retained URL, which BundleFinalize releases.
struct __CFBundle {
  CFRuntimeBase base;
  CFURLRef url;
};

// Both fields are copies made at creation and released in AttributedStringFinalize.
struct __CFAttributedString {
  CFRuntimeBase base;
  CFStringRef string;
  CFDictionaryRef attributes;  // may be NULL
};

// Equality uses only code and domain; user_info is kept for CFErrorCopyUserInfo.
struct __CFError {
  CFRuntimeBase base;
  CFStringRef domain;
  CFIndex code;
  CFDictionaryRef user_info;  // may be NULL
};

// A run loop has no state beyond the runtime header; its only role is to be one object per thread.
struct __CFRunLoop {
  CFRuntimeBase base;
};

using namespace cf_internal;

namespace {

// Two UUIDs are equal when all 16 bytes match.
Boolean UUIDEqual(CFTypeRef a, CFTypeRef b) {
  return std::equal(std::begin(static_cast<const __CFUUID *>(a)->bytes),
                    std::end(static_cast<const __CFUUID *>(a)->bytes),
                    std::begin(static_cast<const __CFUUID *>(b)->bytes));
}

CFHashCode UUIDHash(CFTypeRef cf) {
  return HashBytes(static_cast<const __CFUUID *>(cf)->bytes,
                   sizeof(__CFUUID::bytes));
}

// The predefined sets, as constants; set k sits at index k - 1.
constexpr __CFCharacterSet MakeSet(CFCharacterSetPredefinedSet kind) {
  // Each set is a compile-time object with a static header. CFCharacterSetGetPredefined hands out
  // pointers into this array instead of creating objects, so nothing here is ever freed.
  return {StaticHeader(kCharacterSetTypeID), kind};
}
const __CFCharacterSet g_predefined_sets[] = {
    MakeSet(1),  MakeSet(2),  MakeSet(3),  MakeSet(4),  MakeSet(5),
    MakeSet(6),  MakeSet(7),  MakeSet(8),  MakeSet(9),  MakeSet(10),
    MakeSet(11), MakeSet(12), MakeSet(13), MakeSet(14), MakeSet(15)};

bool IsNewline(UniChar c) {
  // This covers LF, VT, FF and CR (0x0A to 0x0D), NEL, and the Unicode line and paragraph
  // separators.
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The answer comes from the utf8proc general category of c. The letter, mark and number tests use
// enum ranges, so they depend on utf8proc keeping those categories contiguous. Any kind outside
// the known set gives false.
bool InSet(CFCharacterSetPredefinedSet kind, UniChar c) {
  utf8proc_category_t category = utf8proc_category(c);
  bool letter =
      category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_LO;
  bool mark =
      category >= UTF8PROC_CATEGORY_MN && category <= UTF8PROC_CATEGORY_ME;
  bool number =
      category >= UTF8PROC_CATEGORY_ND && category <= UTF8PROC_CATEGORY_NO;
  switch (kind) {
    case kCFCharacterSetControl:
      return category == UTF8PROC_CATEGORY_CC ||
             category == UTF8PROC_CATEGORY_CF;
    case kCFCharacterSetWhitespace:
      // Newlines are excluded, so ' ' is a member and '\n' is not. Only the WhitespaceAndNewline
      // kind adds them.
      return category == UTF8PROC_CATEGORY_ZS || c == '\t';
    case kCFCharacterSetWhitespaceAndNewline:
      return category == UTF8PROC_CATEGORY_ZS || c == '\t' || IsNewline(c);
    case kCFCharacterSetDecimalDigit:
      return category == UTF8PROC_CATEGORY_ND;
    case kCFCharacterSetLetter:
      // Letter also accepts combining marks, so a non-base character counts as a letter.
      return letter || mark;
    case kCFCharacterSetLowercaseLetter:
      return category == UTF8PROC_CATEGORY_LL;
    case kCFCharacterSetUppercaseLetter:
      // Titlecase letters count as uppercase here and are also in the CapitalizedLetter set.
      return category == UTF8PROC_CATEGORY_LU ||
             category == UTF8PROC_CATEGORY_LT;
    case kCFCharacterSetNonBase:
      return mark;
    case kCFCharacterSetDecomposable: {
      const utf8proc_property_t *property = utf8proc_get_property(c);
      // A character counts when utf8proc lists a canonical decomposition for it, meaning a
      // sequence is present with decomp_type 0. Per the tests, 0xE9 is a member and plain 'e' is
      // not.
      return (c >= 0xAC00 &&
              c <= 0xD7A3) ||  // Hangul syllables decompose by rule
             (property->decomp_seqindex != UINT16_MAX &&
              property->decomp_type == 0);
    }
    case kCFCharacterSetAlphaNumeric:
      return letter || mark || number;
    case kCFCharacterSetPunctuation:
      return category >= UTF8PROC_CATEGORY_PC &&
             category <= UTF8PROC_CATEGORY_PO;
    case kCFCharacterSetIllegal:
      return category == UTF8PROC_CATEGORY_CN;
    case kCFCharacterSetCapitalizedLetter:
      return category == UTF8PROC_CATEGORY_LT;
    case kCFCharacterSetSymbol:
      return category >= UTF8PROC_CATEGORY_SM &&
             category <= UTF8PROC_CATEGORY_SO;
    case kCFCharacterSetNewline:
      return IsNewline(c);
    default:
      return false;
  }
}

void BundleFinalize(CFTypeRef cf) {
  CFRelease(static_cast<const __CFBundle *>(cf)->url);
}

void AttributedStringFinalize(CFTypeRef cf) {
  const __CFAttributedString *string =
      static_cast<const __CFAttributedString *>(cf);
  CFRelease(string->string);
  // attributes may be null; CFRelease treats null as a no-op.
  CFRelease(string->attributes);
}

Boolean AttributedStringEqual(CFTypeRef a, CFTypeRef b) {
  const __CFAttributedString *sa = static_cast<const __CFAttributedString *>(a);
  const __CFAttributedString *sb = static_cast<const __CFAttributedString *>(b);
  // The pointer check comes first because CFEqual returns false for two nulls, and two strings
  // without attributes must still compare equal.
  return CFEqual(sa->string, sb->string) &&
         (sa->attributes == sb->attributes ||
          CFEqual(sa->attributes, sb->attributes));
}

void ErrorFinalize(CFTypeRef cf) {
  const __CFError *error = static_cast<const __CFError *>(cf);
  CFRelease(error->domain);
  // user_info may be null, which CFRelease ignores.
  CFRelease(error->user_info);
}

Boolean ErrorEqual(CFTypeRef a, CFTypeRef b) {
  const __CFError *ea = static_cast<const __CFError *>(a);
  const __CFError *eb = static_cast<const __CFError *>(b);
  return ea->code == eb->code && CFEqual(ea->domain, eb->domain);
}

// Holds this thread's run loop and releases it when the thread ends.
struct RunLoopHolder {
  // This runs when the thread ends. If the thread never asked for a loop, it releases null, which
  // does nothing.
  ~RunLoopHolder() { CFRelease(loop); }
  CFRunLoopRef loop = nullptr;
};
thread_local RunLoopHolder t_run_loop;

}  // namespace

namespace cf_internal {
// Among the small types, only bundles, attributed strings and errors own references and need a
// finalizer. UUIDs, attributed strings and errors define equality, and only UUIDs define a hash.
const CFRuntimeClass kUUIDClass = {0,       "CFUUID",  nullptr, nullptr,
                                   nullptr, UUIDEqual, UUIDHash};
const CFRuntimeClass kCharacterSetClass = {
    0, "CFCharacterSet", nullptr, nullptr, nullptr, nullptr, nullptr};
const CFRuntimeClass kBundleClass = {
    0, "CFBundle", nullptr, nullptr, BundleFinalize, nullptr, nullptr};
const CFRuntimeClass kAttributedStringClass = {
    0,       "CFAttributedString",     nullptr,
    nullptr, AttributedStringFinalize, AttributedStringEqual,
    nullptr};
const CFRuntimeClass kErrorClass = {
    0, "CFError", nullptr, nullptr, ErrorFinalize, ErrorEqual, nullptr};
const CFRuntimeClass kRunLoopClass = {0,       "CFRunLoop", nullptr, nullptr,
                                      nullptr, nullptr,     nullptr};
}  // namespace cf_internal

extern "C" {

// --- CFUUID ---

CFTypeID CFUUIDGetTypeID(void) { return kUUIDTypeID; }

// random_device fills the 16 bytes one 32-bit word at a time, low byte first, four words in all.
// The version and variant bits are then forced, so a byte 6 of 0xA7 becomes 0x47 and a byte 8 of
// 0xFF becomes 0xBF.
CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  __CFUUID *uuid = NewObject<__CFUUID>(kUUIDTypeID);
  if (uuid == nullptr) return nullptr;
  std::random_device random;
  for (size_t i = 0; i < sizeof(uuid->bytes); i += 4) {
    uint32_t word = random();
    for (size_t k = 0; k < 4; ++k) {
      uuid->bytes[i + k] = static_cast<UInt8>(word >> (8 * k));
    }
  }
  uuid->bytes[6] = (uuid->bytes[6] & 0x0F) | 0x40;  // version 4
  uuid->bytes[8] = (uuid->bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
  return uuid;
}

// The text is 32 uppercase hex digits with dashes before bytes 4, 6, 8 and 10, giving the
// 8-4-4-4-12 form: 36 characters plus a terminator, which fits in 40. Each snprintf writes two
// digits and a NUL, and the next write overwrites that NUL. A non-UUID argument gives null.
CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  const __CFUUID *u = As<__CFUUID>(uuid, kUUIDTypeID);
  if (u == nullptr) return nullptr;
  char text[40];
  char *p = text;
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    p += std::snprintf(p, 3, "%02X", u->bytes[i]);
  }
  return CreateStringFromUTF8(text);
}

// --- CFCharacterSet ---

CFTypeID CFCharacterSetGetTypeID(void) { return kCharacterSetTypeID; }

// Valid identifiers are 1 through 15, so 0 and 16 give null. Repeated calls with the same
// identifier return the same pointer.
CFCharacterSetRef CFCharacterSetGetPredefined(
    CFCharacterSetPredefinedSet theSetIdentifier) {
  constexpr CFIndex kCount =
      sizeof(g_predefined_sets) / sizeof(g_predefined_sets[0]);
  if (theSetIdentifier < 1 || theSetIdentifier > kCount) return nullptr;
  return &g_predefined_sets[theSetIdentifier - 1];
}

// A null set or an object of another type is never a member of anything.
Boolean CFCharacterSetIsCharacterMember(CFCharacterSetRef theSet,
                                        UniChar theChar) {
  const __CFCharacterSet *set =
      As<__CFCharacterSet>(theSet, kCharacterSetTypeID);
  return set != nullptr && InSet(set->kind, theChar);
}

// --- CFBundle ---

CFTypeID CFBundleGetTypeID(void) { return kBundleTypeID; }

// The URL is turned into a path, resolved against its base, and stat'ed. A conversion failure, a
// missing path or a path that is not a directory yields null before any object is made. The URL is
// retained, not copied.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
  char path[PATH_MAX];
  struct stat info;
  if (!CFURLGetFileSystemRepresentation(
          bundleURL, true, reinterpret_cast<UInt8 *>(path), sizeof(path)) ||
      stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) {
    return nullptr;
  }
  __CFBundle *bundle = NewObject<__CFBundle>(kBundleTypeID);
  if (bundle != nullptr) {
    bundle->url = static_cast<CFURLRef>(CFRetain(bundleURL));
  }
  return bundle;
}

// The returned URL is retained for the caller, who must release it.
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
  const __CFBundle *b = As<__CFBundle>(bundle, kBundleTypeID);
  return b != nullptr ? static_cast<CFURLRef>(CFRetain(b->url)) : nullptr;
}

// --- CFAttributedString ---

CFTypeID CFAttributedStringGetTypeID(void) { return kAttributedStringTypeID; }

// str must be a string object. The attributes are handed to CFDictionaryCreateCopy as given, and
// the finalizer and equality both allow the stored copy to be null.
CFAttributedStringRef CFAttributedStringCreate(CFAllocatorRef, CFStringRef str,
                                               CFDictionaryRef attributes) {
  if (!IsType(str, kStringTypeID)) return nullptr;
  __CFAttributedString *string =
      NewObject<__CFAttributedString>(kAttributedStringTypeID);
  if (string == nullptr) return nullptr;
  string->string = CFStringCreateCopy(nullptr, str);
  string->attributes = CFDictionaryCreateCopy(nullptr, attributes);
  return string;
}

// The string is returned without a retain; the attributed string still owns it.
CFStringRef CFAttributedStringGetString(CFAttributedStringRef aStr) {
  const __CFAttributedString *s =
      As<__CFAttributedString>(aStr, kAttributedStringTypeID);
  return s != nullptr ? s->string : nullptr;
}

CFIndex CFAttributedStringGetLength(CFAttributedStringRef aStr) {
  return CFStringGetLength(CFAttributedStringGetString(aStr));
}

// --- CFError ---

const CFStringRef kCFErrorDomainPOSIX = CFSTR("NSPOSIXErrorDomain");
const CFStringRef kCFErrorDomainOSStatus = CFSTR("NSOSStatusErrorDomain");
const CFStringRef kCFErrorDomainMach = CFSTR("NSMachErrorDomain");
const CFStringRef kCFErrorDomainCocoa = CFSTR("NSCocoaErrorDomain");

CFTypeID CFErrorGetTypeID(void) { return kErrorTypeID; }

// The domain must be a string object, and it is stored as a copy. Any code, including a negative
// one, is stored as given.
CFErrorRef CFErrorCreate(CFAllocatorRef, CFStringRef domain, CFIndex code,
                         CFDictionaryRef userInfo) {
  if (!IsType(domain, kStringTypeID)) return nullptr;
  __CFError *error = NewObject<__CFError>(kErrorTypeID);
  if (error == nullptr) return nullptr;
  error->domain = CFStringCreateCopy(nullptr, domain);
  error->code = code;
  error->user_info = CFDictionaryCreateCopy(nullptr, userInfo);
  return error;
}

CFStringRef CFErrorGetDomain(CFErrorRef err) {
  const __CFError *error = As<__CFError>(err, kErrorTypeID);
  return error != nullptr ? error->domain : nullptr;
}

// An invalid error also returns 0, which cannot be told apart from a real code of 0.
CFIndex CFErrorGetCode(CFErrorRef err) {
  const __CFError *error = As<__CFError>(err, kErrorTypeID);
  return error != nullptr ? error->code : 0;
}

// With no stored user info, a new empty dictionary is made. Either way the caller owns the result
// and must release it.
CFDictionaryRef CFErrorCopyUserInfo(CFErrorRef err) {
  const __CFError *error = As<__CFError>(err, kErrorTypeID);
  if (error == nullptr) return nullptr;
  if (error->user_info != nullptr) {
    return static_cast<CFDictionaryRef>(CFRetain(error->user_info));
  }
  return CFDictionaryCreate(nullptr, nullptr, nullptr, 0,
                            &kCFTypeDictionaryKeyCallBacks,
                            &kCFTypeDictionaryValueCallBacks);
}

// --- CFRunLoop ---

CFTypeID CFRunLoopGetTypeID(void) { return kRunLoopTypeID; }

// The loop is created lazily on the first call in each thread and cached in t_run_loop. If
// creation fails, null is returned and the next call tries again.
CFRunLoopRef CFRunLoopGetCurrent(void) {
  if (t_run_loop.loop == nullptr) {
    __CFRunLoop *loop = NewObject<__CFRunLoop>(kRunLoopTypeID);
    if (loop != nullptr) {
      MakeUncounted(loop);  // owned by the thread, not by a test
      t_run_loop.loop = loop;
    }
  }
  return t_run_loop.loop;
}

}  // extern "C"
