// CFString: UTF-16 text with conversion to and from Apple's text encodings
// (iconv for the legacy ones), normalisation through utf8proc, and CFSTR
// constants.
#include <iconv.h>
#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "cf_internal.h"

// The one object behind both CFStringRef and CFMutableStringRef. The chars field is the text as
// UTF-16 units and may hold NUL and lone surrogates. The other fields are caches that NewString
// fills only for immutable strings, so edits to a mutable string never have to refresh them.
struct __CFString {
  CFRuntimeBase base;
  // Set once at creation. MutableString refuses every edit unless this is true, so an immutable
  // string's chars, c_string and hash stay as NewString left them.
  bool is_mutable = false;
  std::u16string chars;
  // Immutable strings keep their UTF-8 form for CFStringGetCStringPtr when it
  // is a clean C string (no NUL, no lone surrogate).
  bool has_c_string = false;
  // True when every unit is nonzero and below 0x80, and also for the empty string. In that case
  // the UTF-8 form is byte for byte the ASCII form, which lets CFStringGetCString and
  // CFStringGetCStringPtr serve ASCII and ASCII-compatible encodings from c_string.
  bool is_ascii = false;
  // Empty unless has_c_string is set. It is owned by the object, so the pointer
  // CFStringGetCStringPtr hands out lasts as long as the string does.
  std::string c_string;
  // An immutable string's hash once asked for (0 until then): dictionaries
  // ask for the same keys' hashes again and again.
  mutable std::atomic<CFHashCode> hash{0};
};

using namespace cf_internal;

namespace {

// These take char32_t so the same tests work on UTF-16 units and on whole code points.
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Appends cp as one unit or as a surrogate pair; cp must be at most 0x10FFFF. A value below
// 0x10000, a lone surrogate included, goes in unchanged. Example: U+10000 gives 0xD800 + 0 and
// 0xDC00 + 0. U+10FFFF gives 0xD800 + 0x3FF and 0xDC00 + 0x3FF, which is 0xDBFF 0xDFFF.
void AppendUTF16(char32_t cp, std::u16string *out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  }
}

// Writes the UTF-8 bytes of cp into bytes; returns how many (1 to 4).
int EncodeUTF8Into(char32_t cp, unsigned char bytes[4]) {
  // The thresholds pick the length: below 0x80 takes one byte, below 0x800 two, below 0x10000
  // three, and anything else four. A surrogate value takes the three-byte form, which is why
  // UTF8Length can count it as the three bytes of U+FFFD.
  if (cp < 0x80) {
    bytes[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 3;
  }
  bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
  bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
  bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
  bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 4;
}

void AppendUTF8(char32_t cp, std::string *out) {
  unsigned char bytes[4];
  const int size = EncodeUTF8Into(cp, bytes);
  out->append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(size));
}

// Reads the code point at *i (a lone surrogate comes back as itself) and
// advances.
char32_t NextCodePoint(const std::u16string &text, size_t *i) {
  // The unit at *i is always consumed. The next unit joins it only when this one is a high half
  // and the next exists and is a low half, so a high half at the end stays lone. Example: 0xD800
  // 0xDC00 gives 0x10000 + 0 + 0, which is U+10000, and moves *i by 2.
  char32_t unit = text[(*i)++];
  if (IsHighSurrogate(unit) && *i < text.size() && IsLowSurrogate(text[*i])) {
    return 0x10000 + ((unit - 0xD800) << 10) + (text[(*i)++] - 0xDC00);
  }
  return unit;
}

// Walks by code points, so a proper pair combines into a value above 0xFFFF and only an unpaired
// half is still seen as a surrogate.
bool HasLoneSurrogate(const std::u16string &text) {
  for (size_t i = 0; i < text.size();) {
    if (IsSurrogate(NextCodePoint(text, &i))) return true;
  }
  return false;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u16string> DecodeUTF8(const UInt8 *bytes, size_t length) {
  // Room for exactly the units of valid text, so that a string's size follows
  // from its length: one per lead byte, two for a four-byte character. (Made
  // at that size and emptied: reserve would round a small room up.)
  size_t units = 0;
  // The count assumes valid input. Each byte that is not a continuation (10xxxxxx) starts a
  // character worth one unit. A lead of 0xF0 or more starts a four-byte sequence and adds the
  // pair's second unit. Example: a four-byte sequence counts 1 + 1 = 2, and a two-byte one counts
  // 1.
  for (size_t i = 0; i < length; ++i) {
    units += (bytes[i] & 0xC0) != 0x80 ? 1 : 0;
    units += bytes[i] >= 0xF0 ? 1 : 0;
  }
  std::u16string out(units, u'\0');
  out.clear();
  for (size_t i = 0; i < length;) {
    UInt8 lead = bytes[i];
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    // The lead's high bits give the number of continuation bytes. A lone continuation byte (0x80
    // to 0xBF) gets 0 and is refused just below.
    size_t extra =
        lead >= 0xF0 ? 3 : (lead >= 0xE0 ? 2 : (lead >= 0xC0 ? 1 : 0));
    // Refuses leads above 0xF4, which can only start values past U+10FFFF. Also refuses sequences
    // whose continuations would run past the end: length - i must exceed extra. Example: 'a'
    // followed by a two-byte lead at i = 1 with length 2 gives 1 <= 1, so it is refused.
    if (extra == 0 || lead > 0xF4 || length - i <= extra) return std::nullopt;
    // Keeps the lead's payload bits: the mask is 0x1F for two bytes, 0x0F for three and 0x07 for
    // four.
    char32_t cp = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    }
    // Indexed by extra, each entry is the smallest value that needs that many bytes; anything
    // smaller is an overlong form. Example: 0xC0 0xAF builds 0x2F, which is below 0x80, so it is
    // refused.
    static constexpr char32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || IsSurrogate(cp)) {
      return std::nullopt;
    }
    AppendUTF16(cp, &out);
    i += extra + 1;
  }
  return out;
}

// The length of text in UTF-8, a lone surrogate as U+FFFD.
size_t UTF8Length(const std::u16string &text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size();) {
    unsigned char bytes[4];
    length += static_cast<size_t>(EncodeUTF8Into(NextCodePoint(text, &i), bytes));
  }
  return length;
}

std::string EncodeUTF8(const std::u16string &text) {
  std::string out(UTF8Length(text), '\0');  // exactly the room it needs
  out.clear();
  for (size_t i = 0; i < text.size();) {
    char32_t cp = NextCodePoint(text, &i);
    // Lone surrogates become U+FFFD here, so the result is always valid UTF-8. Its size still
    // matches UTF8Length, since both forms take three bytes.
    AppendUTF8(IsSurrogate(cp) ? 0xFFFD : cp, &out);
  }
  return out;
}

// Encodings converted by iconv, by their iconv names.
const char *IconvName(CFStringEncoding encoding) {
  // Decode and Encoder treat nullptr as an unsupported encoding. CFStringGetMaximumSizeForEncoding
  // sizes these encodings by its own table.
  switch (encoding) {
    case kCFStringEncodingMacRoman:
      return "MACINTOSH";
    case kCFStringEncodingWindowsLatin1:
      return "CP1252";
    case kCFStringEncodingISOLatin2:
      return "ISO-8859-2";
    case kCFStringEncodingWindowsLatin2:
      return "CP1250";
    case kCFStringEncodingWindowsCyrillic:
      return "CP1251";
    case kCFStringEncodingShiftJIS:
      return "SHIFT_JIS";
    case kCFStringEncodingEUC_JP:
      return "EUC-JP";
    default:
      return nullptr;
  }
}

// An iconv descriptor that closes itself.
class Iconv {
 public:
  // iconv_open yields (iconv_t)-1 on failure. ok() checks for that value, and every user checks
  // ok() before converting.
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts all of input; false on an invalid or incomplete sequence.
  bool Convert(const void *input, size_t length, std::string *out) {
    // Resets the conversion state so each call starts from the initial shift state. This matters
    // because Encoder reuses one descriptor for every code point.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // iconv takes a non-const input pointer, but it only reads the input here.
    char *in = static_cast<char *>(const_cast<void *>(input));
    out->clear();
    // Output goes through a fixed chunk. E2BIG means the chunk is full, so the loop appends it and
    // calls iconv again with in and length already advanced.
    char chunk[256];
    while (length > 0) {
      char *dest = chunk;
      size_t room = sizeof(chunk);
      size_t result = iconv(cd_, &in, &length, &dest, &room);
      out->append(chunk, dest - chunk);
      // The whole conversion fails on any errno other than E2BIG, which covers invalid and
      // incomplete input. It also fails on a positive result, which counts irreversible
      // conversions.
      if (result == static_cast<size_t>(-1) ? errno != E2BIG : result != 0) {
        return false;  // invalid input, or a character replaced by a look-alike
      }
    }
    char *dest = chunk;
    size_t room = sizeof(chunk);
    iconv(cd_, nullptr, nullptr, &dest, &room);  // flush any shift state
    out->append(chunk, dest - chunk);
    return true;
  }

 private:
  iconv_t cd_;
};

// Reads length / width units of width bytes each, in the given byte order. Two-byte units go in as
// they are, lone surrogates included. Four-byte values must be code points outside the surrogate
// range. A trailing partial unit refuses everything. Example: 00 00 11 00 read little-endian makes
// 0x110000, which is above 0x10FFFF and refused.
std::optional<std::u16string> DecodeUnits(const UInt8 *bytes, size_t length,
                                          size_t width, bool big_endian) {
  if (length % width != 0) return std::nullopt;
  std::u16string out;
  out.reserve(length / width);
  for (size_t i = 0; i < length; i += width) {
    char32_t unit = 0;
    for (size_t k = 0; k < width; ++k) {
      unit |= static_cast<char32_t>(bytes[i + k])
              << (8 * (big_endian ? width - 1 - k : k));
    }
    if (width == 2) {
      out.push_back(static_cast<char16_t>(unit));
    } else if (unit > 0x10FFFF || IsSurrogate(unit)) {
      return std::nullopt;
    } else {
      AppendUTF16(unit, &out);
    }
  }
  return out;
}

// A byte-order mark at the front: sets *big_endian and returns its size, or 0.
size_t ReadBom(const UInt8 *bytes, size_t length, size_t width,
               bool *big_endian) {
  static constexpr UInt8 kBigBom[4] = {0x00, 0x00, 0xFE, 0xFF};
  static constexpr UInt8 kLittleBom[4] = {0xFF, 0xFE, 0x00, 0x00};
  if (length < width) return 0;
  // kBigBom + 4 - width picks the last width bytes of the big-endian mark, so UTF-16 checks FE FF.
  // kLittleBom's first width bytes give FF FE for UTF-16.
  if (std::memcmp(bytes, kBigBom + 4 - width, width) == 0) {
    *big_endian = true;
    return width;
  }
  if (std::memcmp(bytes, kLittleBom, width) == 0) {
    *big_endian = false;
    return width;
  }
  return 0;
}

// Turns bytes in the given encoding into UTF-16. Returns nullopt when the encoding is unsupported
// or the bytes are invalid for it. The external flag marks an external representation, whose
// leading byte-order mark is dropped.
std::optional<std::u16string> Decode(const UInt8 *bytes, size_t length,
                                     CFStringEncoding encoding, bool external) {
  switch (encoding) {
    case kCFStringEncodingUTF8:
      // Only external UTF-8 drops a leading mark. Internal UTF-8 keeps those bytes as a character.
      if (external && length >= 3 &&
          std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        length -= 3;
      }
      return DecodeUTF8(bytes, length);
    case kCFStringEncodingASCII:
    case kCFStringEncodingISOLatin1: {
      // ASCII refuses any byte above 0x7F, while Latin-1 takes every byte. Each byte becomes the
      // unit of the same value.
      UInt8 limit = encoding == kCFStringEncodingASCII ? 0x7F : 0xFF;
      std::u16string out(length, u'\0');
      for (size_t i = 0; i < length; ++i) {
        if (bytes[i] > limit) return std::nullopt;
        out[i] = bytes[i];
      }
      return out;
    }
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF32: {
      size_t width = encoding == kCFStringEncodingUTF16 ? 2 : 4;
      bool big_endian = external;  // external text without a mark is big-endian
      // Only external text is checked for a mark. Internal text starting with a mark keeps it as a
      // character.
      size_t skip = external ? ReadBom(bytes, length, width, &big_endian) : 0;
      if (!external) big_endian = false;  // the processor's order
      return DecodeUnits(bytes + skip, length - skip, width, big_endian);
    }
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
      return DecodeUnits(bytes, length, 2,
                         encoding == kCFStringEncodingUTF16BE);
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
      return DecodeUnits(bytes, length, 4,
                         encoding == kCFStringEncodingUTF32BE);
    default: {
      const char *name = IconvName(encoding);
      if (name == nullptr) return std::nullopt;
      // Converts to UTF-16LE bytes and reads them back as little-endian units, so the order of
      // iconv's output is fixed.
      Iconv converter("UTF-16LE", name);
      std::string utf16;
      if (!converter.ok() || !converter.Convert(bytes, length, &utf16)) {
        return std::nullopt;
      }
      return DecodeUnits(reinterpret_cast<const UInt8 *>(utf16.data()),
                         utf16.size(), 2, false);
    }
  }
}

// Encodes one code point at a time, as CFStringGetBytes needs to stop exactly
// at the first character that does not convert or fit.
class Encoder {
 public:
  // Only the iconv encodings get a descriptor. Its target is the encoding and its source is
  // UTF-32LE, and each Convert call carries one code point.
  explicit Encoder(CFStringEncoding encoding) : encoding_(encoding) {
    if (const char *name = IconvName(encoding)) {
      iconv_ = std::make_unique<Iconv>(name, "UTF-32LE");
    }
  }
  // The listed encodings need no iconv. Any other encoding is usable only if IconvName knows it
  // and iconv_open succeeded. Callers check this before Encode, because Encode's default case uses
  // iconv_.
  bool ok() const {
    switch (encoding_) {
      case kCFStringEncodingUTF8:
      case kCFStringEncodingASCII:
      case kCFStringEncodingISOLatin1:
      case kCFStringEncodingUTF16:
      case kCFStringEncodingUTF16BE:
      case kCFStringEncodingUTF16LE:
      case kCFStringEncodingUTF32:
      case kCFStringEncodingUTF32BE:
      case kCFStringEncodingUTF32LE:
        return true;
      default:
        return iconv_ != nullptr && iconv_->ok();
    }
  }
  // The byte-order mark an external representation starts with.
  std::string Bom() {
    // Empty for every encoding except plain UTF-16 and UTF-32. For those two it is U+FEFF, written
    // in the same little-endian order Encode uses for them.
    std::string out;
    if (encoding_ == kCFStringEncodingUTF16 ||
        encoding_ == kCFStringEncodingUTF32) {
      Encode(0xFEFF, &out);
    }
    return out;
  }
  // Sets *out to the bytes of cp; false when the encoding cannot hold it.
  bool Encode(char32_t cp, std::string *out) {
    // out is cleared first. On failure it may hold a partial result, which callers discard.
    out->clear();
    switch (encoding_) {
      case kCFStringEncodingUTF8:
        // UTF-8, UTF-32 and the iconv encodings refuse lone surrogates. The UTF-16 family writes
        // them as they are, so UTF-16 output never fails.
        if (IsSurrogate(cp)) return false;
        AppendUTF8(cp, out);
        return true;
      case kCFStringEncodingASCII:
      case kCFStringEncodingISOLatin1:
        if (cp > (encoding_ == kCFStringEncodingASCII ? 0x7Fu : 0xFFu)) {
          return false;
        }
        out->push_back(static_cast<char>(cp));
        return true;
      case kCFStringEncodingUTF16:
      case kCFStringEncodingUTF16BE:
      case kCFStringEncodingUTF16LE: {
        std::u16string units;
        AppendUTF16(cp, &units);
        for (char16_t unit : units) {
          // Plain UTF-16 is written little-endian, the same as UTF-16LE; only UTF-16BE flips the
          // bytes.
          PutUnit(unit, 2, encoding_ == kCFStringEncodingUTF16BE, out);
        }
        return true;
      }
      case kCFStringEncodingUTF32:
      case kCFStringEncodingUTF32BE:
      case kCFStringEncodingUTF32LE:
        if (IsSurrogate(cp)) return false;
        PutUnit(cp, 4, encoding_ == kCFStringEncodingUTF32BE, out);
        return true;
      default: {
        if (IsSurrogate(cp)) return false;
        // The value's four bytes are handed to iconv as one UTF-32LE unit.
        uint32_t unit = cp;
        return iconv_->Convert(&unit, sizeof(unit), out);
      }
    }
  }

 private:
  // Writes width bytes, most significant first when big_endian is set. Example: 0xFEFF with width
  // 2, little-endian, gives FF FE.
  static void PutUnit(char32_t unit, size_t width, bool big_endian,
                      std::string *out) {
    for (size_t k = 0; k < width; ++k) {
      size_t shift = 8 * (big_endian ? width - 1 - k : k);
      out->push_back(static_cast<char>((unit >> shift) & 0xFF));
    }
  }

  CFStringEncoding encoding_;
  std::unique_ptr<Iconv> iconv_;  // only for the encodings iconv converts
};

// Fills the caches from chars; NewString calls this only for immutable strings. has_c_string also
// requires no NUL and no lone surrogate. That way c_string is the whole text with nothing lost,
// and its c_str() ends exactly where the text ends.
void RefreshCString(__CFString *string) {
  const std::u16string &chars = string->chars;
  string->is_ascii = std::all_of(chars.begin(), chars.end(), [](char16_t unit) {
    return unit != 0 && unit < 0x80;
  });
  string->has_c_string = !string->is_mutable && !HasLoneSurrogate(chars) &&
                         chars.find(u'\0') == std::u16string::npos;
  string->c_string = string->has_c_string ? EncodeUTF8(chars) : std::string();
}

// Mutable strings skip RefreshCString, so their has_c_string stays false and every reader takes
// the conversion path.
__CFString *NewString(std::u16string chars, bool is_mutable) {
  __CFString *string = NewObject<__CFString>(kStringTypeID);
  if (string == nullptr) return nullptr;
  string->is_mutable = is_mutable;
  string->chars = std::move(chars);
  if (!is_mutable) RefreshCString(string);
  return string;
}

// The is_mutable check turns edits on immutable strings, CFSTR constants included, into no-ops in
// every mutating function.
__CFString *MutableString(CFMutableStringRef string) {
  __CFString *s = AsMutable<__CFString>(string, kStringTypeID);
  return s != nullptr && s->is_mutable ? s : nullptr;
}

// Subtracts instead of adding location + length, which could overflow. A zero-length range at the
// very end is valid. Example: for size 3, {3, 0} is accepted and {2, 2} is refused.
bool ValidRange(CFRange range, size_t size) {
  return range.location >= 0 && range.length >= 0 &&
         static_cast<size_t>(range.location) <= size &&
         static_cast<size_t>(range.length) <=
             size - static_cast<size_t>(range.location);
}

// The code points of text after the folding that compare options ask for.
std::u32string FoldForCompare(const std::u16string &text,
                              CFStringCompareFlags options) {
  // UTF8PROC_STABLE is always set; the other flags depend on the options. Nonliteral decomposes,
  // so composed and decomposed spellings of the same text meet. Diacritic-insensitive decomposes
  // too, so marks are split off, and then strips them. Case-insensitive folds case.
  int flags = UTF8PROC_STABLE;
  if (options & (kCFCompareNonliteral | kCFCompareDiacriticInsensitive)) {
    flags |= UTF8PROC_DECOMPOSE;
  }
  if (options & kCFCompareDiacriticInsensitive) flags |= UTF8PROC_STRIPMARK;
  if (options & kCFCompareCaseInsensitive) flags |= UTF8PROC_CASEFOLD;
  // Goes through UTF-8, since utf8proc_map takes UTF-8. Lone surrogates become U+FFFD on the way.
  std::string utf8 = EncodeUTF8(text);
  utf8proc_uint8_t *mapped = nullptr;
  utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                   static_cast<utf8proc_option_t>(flags));
  std::u32string out;
  // A negative length is a utf8proc error. The fold is then empty, so such a text compares as an
  // empty string.
  const utf8proc_uint8_t *p = length >= 0 ? mapped : nullptr;
  for (utf8proc_ssize_t i = 0; p != nullptr && i < length;) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t step = utf8proc_iterate(p + i, length - i, &cp);
    // Stops at the first step that cannot be decoded instead of looping on it.
    if (step <= 0) break;
    out.push_back(static_cast<char32_t>(cp));
    i += step;
  }
  std::free(mapped);
  return out;
}

bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Compares element by element and returns -1, 0 or 1. Text is either the raw UTF-16 or the folded
// code points. A text that is a prefix of the other is smaller. Example: "ab" against "abc" ends
// with i at a's end and j not, which gives -1.
template <typename Text>
int CompareTexts(const Text &a, const Text &b, bool numerically) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (numerically && IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare runs of digits by value: skip leading zeros, then length, then
      // digits.
      size_t start_a = i, start_b = j;
      while (i < a.size() && IsDigit(a[i])) ++i;
      while (j < b.size() && IsDigit(b[j])) ++j;
      while (start_a < i - 1 && a[start_a] == U'0') ++start_a;
      while (start_b < j - 1 && b[start_b] == U'0') ++start_b;
      // A longer run of significant digits is a larger number. Example: "file10" against "file9"
      // has runs of 2 and 1, so the first is greater. For "file007" against "file7", both runs
      // reduce to "7", match, and the loop goes on past them.
      if (i - start_a != j - start_b) return i - start_a < j - start_b ? -1 : 1;
      for (; start_a < i; ++start_a, ++start_b) {
        if (a[start_a] != b[start_b]) return a[start_a] < b[start_b] ? -1 : 1;
      }
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  return j < b.size() ? -1 : 0;
}

// Compares UTF-16 units exactly, with no normalisation. Composed and decomposed spellings are
// unequal here, even though CFStringCompare with kCFCompareNonliteral finds them equal.
Boolean StringEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFString *>(a)->chars ==
         static_cast<const __CFString *>(b)->chars;
}

// Hashes the raw UTF-16 bytes, so equal chars hash alike however the string was made. Only
// immutable strings store the result; a mutable one recomputes each time and so follows its edits.
// Because 0 means "not asked", a text whose hash is 0 is recomputed on every call.
CFHashCode StringHash(CFTypeRef cf) {
  const auto *string = static_cast<const __CFString *>(cf);
  CFHashCode hash = string->hash.load(std::memory_order_relaxed);
  if (hash != 0) return hash;
  hash = HashBytes(string->chars.data(), string->chars.size() * sizeof(char16_t));
  if (!string->is_mutable) string->hash.store(hash, std::memory_order_relaxed);
  return hash;
}

}  // namespace

namespace cf_internal {

// Gives the runtime this file's destroy, equality and hash functions for every CFString.
const CFRuntimeClass kStringClass = {
    0,           "CFString", nullptr, nullptr, Destroy<__CFString>,
    StringEqual, StringHash};

// The object, its units beyond the string's own room for 7, and its UTF-8
// form beyond room for 15 bytes: each buffer holds its text and a terminator.
uint64_t StringHeapCost(uint64_t units, uint64_t utf8_bytes) {
  // 15 / sizeof(char16_t) is 7 units. Example: 8 units add a block of (8 + 1) * 2 = 18 bytes, and
  // 16 UTF-8 bytes add one of 17. At 7 units and 15 bytes, only the object itself is counted.
  constexpr uint64_t kInlineUnits = 15 / sizeof(char16_t), kInlineBytes = 15;
  return _CFRuntimeHeapBlockCost(sizeof(__CFString)) +
         (units > kInlineUnits ? _CFRuntimeHeapBlockCost((units + 1) * sizeof(char16_t)) : 0) +
         (utf8_bytes > kInlineBytes ? _CFRuntimeHeapBlockCost(utf8_bytes + 1) : 0);
}

// Invalid UTF-8 gives null instead of a string with substitutes.
CFStringRef CreateStringFromUTF8(std::string_view utf8) {
  auto chars =
      DecodeUTF8(reinterpret_cast<const UInt8 *>(utf8.data()), utf8.size());
  return chars ? NewString(std::move(*chars), false) : nullptr;
}

// The units are taken as they are, lone surrogates and NUL included.
CFStringRef CreateStringFromUTF16(std::u16string text) {
  return NewString(std::move(text), false);
}

// A null or non-string argument gives an empty std::string, which looks the same as an empty
// CFString.
std::string StringToUTF8(CFStringRef string) {
  const std::u16string *chars = StringChars(string);
  return chars != nullptr ? EncodeUTF8(*chars) : std::string();
}

// Public readers get the text through this type check, so a null or other CF object reads as
// absent instead of being cast.
const std::u16string *StringChars(CFStringRef string) {
  return IsType(string, kStringTypeID) ? &string->chars : nullptr;
}

}  // namespace cf_internal

extern "C" {

// Each distinct text is made once and kept for the process. Later calls with equal text, not just
// the same pointer, get the same object under the mutex, which is why CFSTR("x") == CFSTR("x")
// holds. Text that is not valid UTF-8 is read as Mac Roman; if that also fails, the constant is
// empty.
CFStringRef __CFStringMakeConstantString(const char *cStr) {
  if (cStr == nullptr) return nullptr;
  // Never destroyed: other libraries may use their constants while exiting.
  static std::mutex *mutex = new std::mutex;
  static auto *table = new std::unordered_map<std::string, CFStringRef>;
  std::lock_guard<std::mutex> lock(*mutex);
  auto found = table->find(cStr);
  if (found != table->end()) return found->second;
  std::size_t length = std::strlen(cStr);
  auto chars = DecodeUTF8(reinterpret_cast<const UInt8 *>(cStr), length);
  if (!chars) {
    chars = Decode(reinterpret_cast<const UInt8 *>(cStr), length,
                   kCFStringEncodingMacRoman, false);
  }
  CFStringRef string =
      NewString(chars ? std::move(*chars) : std::u16string(), false);
  // A failed allocation is not cached, so a later call tries again.
  if (string == nullptr) return nullptr;
  MakeImmortal(string);
  table->emplace(cStr, string);
  return string;
}

CFTypeID CFStringGetTypeID(void) { return kStringTypeID; }

// Takes the length from strlen, so the input ends at the first zero byte. That rules out UTF-16 or
// UTF-32 C strings here.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr,
                                      CFStringEncoding encoding) {
  if (cStr == nullptr) return nullptr;
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8 *>(cStr),
                                 static_cast<CFIndex>(std::strlen(cStr)),
                                 encoding, false);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8 *bytes,
                                    CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
  // Null bytes are allowed only with numBytes 0. The allocator is ignored.
  if (numBytes < 0 || (bytes == nullptr && numBytes > 0)) return nullptr;
  auto chars = Decode(bytes, static_cast<size_t>(numBytes), encoding,
                      isExternalRepresentation);
  return chars ? NewString(std::move(*chars), false) : nullptr;
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar *chars,
                                         CFIndex numChars) {
  if (numChars < 0 || (chars == nullptr && numChars > 0)) return nullptr;
  // Copies the units bit for bit and validates nothing.
  std::u16string text(numChars, u'\0');
  if (numChars > 0) std::memcpy(text.data(), chars, numChars * sizeof(UniChar));
  return NewString(std::move(text), false);
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  if (!IsType(theString, kStringTypeID)) return nullptr;
  // An immutable string never changes, so the copy is the same object with one more retain. A
  // mutable source gets a new immutable string with its own caches.
  if (!theString->is_mutable) {
    return static_cast<CFStringRef>(CFRetain(theString));
  }
  return NewString(theString->chars, false);
}

// The capacity argument is ignored; the text grows as needed.
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return NewString(std::u16string(), true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex,
                                             CFStringRef theString) {
  const std::u16string *chars = StringChars(theString);
  // A null or non-string source gives an empty mutable string instead of null.
  return NewString(chars != nullptr ? *chars : std::u16string(), true);
}

CFIndex CFStringGetLength(CFStringRef theString) {
  const std::u16string *chars = StringChars(theString);
  return chars != nullptr ? static_cast<CFIndex>(chars->size()) : 0;
}

// Returns 0 when out of range or not a string. 0 is also a valid unit, so callers cannot tell it
// from a stored NUL.
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  const std::u16string *chars = StringChars(theString);
  if (chars == nullptr || idx < 0 ||
      static_cast<size_t>(idx) >= chars->size()) {
    return 0;
  }
  return (*chars)[idx];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range,
                           UniChar *buffer) {
  const std::u16string *chars = StringChars(theString);
  if (chars == nullptr || buffer == nullptr ||
      !ValidRange(range, chars->size())) {
    return;
  }
  std::memcpy(buffer, chars->data() + range.location,
              range.length * sizeof(UniChar));
}

namespace {

// CFStringGetBytes for UTF-8 and ASCII: the text is encoded in one pass
// straight into the buffer, stopping where the general path stops.
CFIndex GetUTF8OrASCIIBytes(const std::u16string &chars, CFRange range, bool ascii,
                            UInt8 lossByte, UInt8 *buffer, CFIndex maxBufLen,
                            CFIndex *usedBufLen) {
  const char16_t *p = chars.data() + range.location;
  const char16_t *const end = p + range.length;
  CFIndex used = 0;
  CFIndex converted = 0;
  while (p < end) {
    char32_t cp = *p;
    CFIndex units = 1;
    // A pair is joined only when both halves are inside the range. A range that cuts a pair leaves
    // a lone half, which UTF-8 refuses.
    if (IsHighSurrogate(cp) && p + 1 < end && IsLowSurrogate(p[1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      units = 2;
    }
    UInt8 bytes[4];
    CFIndex size;
    // ASCII refuses any code point above 0x7F, so a whole pair becomes a single loss byte while
    // counting as two converted units. UTF-8 refuses only lone surrogates.
    if (ascii ? cp > 0x7F : IsSurrogate(cp)) {
      if (lossByte == 0) break;
      bytes[0] = lossByte;
      size = 1;
    } else {
      size = EncodeUTF8Into(cp, bytes);
    }
    // A null buffer only measures: maxBufLen is ignored and used reports the bytes needed. With a
    // buffer, a character that does not fit whole ends the conversion, so a character is never
    // split.
    if (buffer != nullptr) {
      if (used + size > maxBufLen) break;
      std::memcpy(buffer + used, bytes, static_cast<size_t>(size));
    }
    used += size;
    // converted counts UTF-16 units and used counts bytes. Example: "a" then a three-byte
    // character into 3 bytes. After "a", used is 1, and 1 + 3 > 3 stops, giving 1 with used 1.
    converted += units;
    p += units;
  }
  if (usedBufLen != nullptr) *usedBufLen = used;
  return converted;
}

}  // namespace

// Returns how many units of the range were converted. It stops at the first character that cannot
// be encoded when lossByte is 0, or that does not fit. usedBufLen gets the bytes written, or the
// bytes needed with a null buffer. A bad string, range or encoding converts nothing and reports 0
// bytes.
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range,
                         CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8 *buffer,
                         CFIndex maxBufLen, CFIndex *usedBufLen) {
  const std::u16string *chars = StringChars(theString);
  // UTF-8 and ASCII get no byte-order mark from Encoder::Bom, so this path can ignore
  // isExternalRepresentation.
  if ((encoding == kCFStringEncodingUTF8 || encoding == kCFStringEncodingASCII) &&
      chars != nullptr && ValidRange(range, chars->size())) {
    return GetUTF8OrASCIIBytes(*chars, range, encoding == kCFStringEncodingASCII,
                               lossByte, buffer, maxBufLen, usedBufLen);
  }
  Encoder encoder(encoding);
  CFIndex used = 0;
  CFIndex converted = 0;
  // Follows the fast path's rule: either all of a character's bytes fit or none is written.
  auto put = [&](const std::string &bytes) {
    if (buffer != nullptr &&
        used + static_cast<CFIndex>(bytes.size()) > maxBufLen) {
      return false;
    }
    if (buffer != nullptr) {
      std::memcpy(buffer + used, bytes.data(), bytes.size());
    }
    used += static_cast<CFIndex>(bytes.size());
    return true;
  };
  if (chars != nullptr && ValidRange(range, chars->size()) && encoder.ok() &&
      (!isExternalRepresentation || put(encoder.Bom()))) {
    std::u16string text = chars->substr(range.location, range.length);
    std::string bytes;
    for (size_t i = 0; i < text.size();) {
      size_t start = i;
      if (!encoder.Encode(NextCodePoint(text, &i), &bytes)) {
        // A refused character becomes one lossByte, however many bytes it would have taken.
        if (lossByte == 0) break;
        bytes.assign(1, static_cast<char>(lossByte));
      }
      if (!put(bytes)) break;
      // i - start is 1 or 2, so a surrogate pair counts as two units.
      converted += static_cast<CFIndex>(i - start);
    }
  }
  if (usedBufLen != nullptr) *usedBufLen = used;
  return converted;
}

// True only when the whole string converts and fits in bufferSize together with its terminating
// zero. On failure buffer holds an empty C string.
Boolean CFStringGetCString(CFStringRef theString, char *buffer,
                           CFIndex bufferSize, CFStringEncoding encoding) {
  if (buffer == nullptr || bufferSize < 1) return false;
  // An immutable string keeps its UTF-8 form: copied whole when it fits.
  if (IsType(theString, kStringTypeID) && theString->has_c_string &&
      (encoding == kCFStringEncodingUTF8 ||
       (encoding == kCFStringEncodingASCII && theString->is_ascii))) {
    const std::string &text = theString->c_string;
    // The terminator needs its own byte, so the text fits only when it is strictly shorter than
    // bufferSize. Example: "abc" into 3 fails and leaves "", while into 4 it succeeds.
    const bool fits = static_cast<CFIndex>(text.size()) < bufferSize;
    if (fits) std::memcpy(buffer, text.data(), text.size());
    buffer[fits ? text.size() : 0] = '\0';
    return fits;
  }
  CFIndex length = CFStringGetLength(theString);
  CFIndex used = 0;
  // Passing bufferSize - 1 keeps a byte for the terminator. A loss byte of 0 makes any
  // unconvertible character stop the conversion before length.
  CFIndex converted = CFStringGetBytes(
      theString, CFRangeMake(0, length), encoding, 0, false,
      reinterpret_cast<UInt8 *>(buffer), bufferSize - 1, &used);
  // An empty string converts to nothing in any encoding, so check that one
  // exists.
  bool complete = IsType(theString, kStringTypeID) && converted == length &&
                  (length > 0 || Encoder(encoding).ok());
  // used is at most bufferSize - 1, so the terminator always lands inside buffer.
  buffer[complete ? used : 0] = '\0';
  return complete;
}

// Offers the stored UTF-8 form only for immutable strings without NUL or lone surrogates, so
// mutable strings always get null. ASCII-only text is also offered for the listed single-byte
// encodings, which agree with ASCII below 0x80. Every other encoding gets null.
const char *CFStringGetCStringPtr(CFStringRef theString,
                                  CFStringEncoding encoding) {
  if (!IsType(theString, kStringTypeID) || !theString->has_c_string) {
    return nullptr;
  }
  switch (encoding) {
    case kCFStringEncodingUTF8:
      return theString->c_string.c_str();
    case kCFStringEncodingASCII:
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingWindowsLatin1:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingISOLatin2:
    case kCFStringEncodingWindowsLatin2:
    case kCFStringEncodingWindowsCyrillic:
      return theString->is_ascii ? theString->c_string.c_str() : nullptr;
    default:
      return nullptr;
  }
}

// Gives a bound per UTF-16 unit. UTF-8 needs at most 3 bytes per unit, because a four-byte
// character takes two units. Example: 10 units in UTF-16 give 20 bytes.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length,
                                          CFStringEncoding encoding) {
  CFIndex per_unit;
  switch (encoding) {
    case kCFStringEncodingUTF8:
    case kCFStringEncodingShiftJIS:
    case kCFStringEncodingEUC_JP:
      per_unit = 3;
      break;
    case kCFStringEncodingUTF16:
    case kCFStringEncodingUTF16BE:
    case kCFStringEncodingUTF16LE:
      per_unit = 2;
      break;
    case kCFStringEncodingUTF32:
    case kCFStringEncodingUTF32BE:
    case kCFStringEncodingUTF32LE:
      per_unit = 4;
      break;
    default:
      per_unit = 1;
      break;
  }
  // Negative lengths, and lengths whose product would pass LONG_MAX, give kCFNotFound instead of
  // overflowing.
  if (length < 0 || length > LONG_MAX / per_unit) return kCFNotFound;
  return length * per_unit;
}

// A null or non-string argument compares as empty. Without folding options the raw UTF-16 units
// are compared, so "B" sorts before "a". With any folding option, both texts are folded and
// compared as code points.
CFComparisonResult CFStringCompare(CFStringRef theString1,
                                   CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
  static const std::u16string kEmpty;
  const std::u16string *a = StringChars(theString1);
  const std::u16string *b = StringChars(theString2);
  if (a == nullptr) a = &kEmpty;
  if (b == nullptr) b = &kEmpty;
  bool numerically = (compareOptions & kCFCompareNumerically) != 0;
  constexpr CFStringCompareFlags kFolding = kCFCompareCaseInsensitive |
                                            kCFCompareNonliteral |
                                            kCFCompareDiacriticInsensitive;
  if ((compareOptions & kFolding) == 0) {
    return CompareTexts(*a, *b, numerically);
  }
  return CompareTexts(FoldForCompare(*a, compareOptions),
                      FoldForCompare(*b, compareOptions), numerically);
}

// An immutable or non-string target, or a non-string source, is ignored without any error.
void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  __CFString *target = MutableString(theString);
  const std::u16string *chars = StringChars(appendedString);
  if (target != nullptr && chars != nullptr) target->chars += *chars;
}

void CFStringAppendCharacters(CFMutableStringRef theString,
                              const UniChar *chars, CFIndex numChars) {
  __CFString *target = MutableString(theString);
  // A numChars of 0 or less appends nothing. The units are not validated.
  if (target == nullptr || chars == nullptr || numChars <= 0) return;
  target->chars.append(reinterpret_cast<const char16_t *>(chars), numChars);
}

void CFStringAppendCString(CFMutableStringRef theString, const char *cStr,
                           CFStringEncoding encoding) {
  __CFString *target = MutableString(theString);
  if (target == nullptr || cStr == nullptr) return;
  // Text that does not decode in the given encoding appends nothing, and the string stays
  // unchanged.
  auto chars = Decode(reinterpret_cast<const UInt8 *>(cStr), std::strlen(cStr),
                      encoding, false);
  if (chars) target->chars += *chars;
}

void CFStringNormalize(CFMutableStringRef theString,
                       CFStringNormalizationForm theForm) {
  __CFString *target = MutableString(theString);
  // Only forms from D through KC pass. A lone surrogate would become U+FFFD on the way to UTF-8,
  // so such strings are left untouched.
  if (target == nullptr || theForm < kCFStringNormalizationFormD ||
      theForm > kCFStringNormalizationFormKC ||
      HasLoneSurrogate(target->chars)) {
    return;
  }
  bool compose = theForm == kCFStringNormalizationFormC ||
                 theForm == kCFStringNormalizationFormKC;
  bool compat = theForm == kCFStringNormalizationFormKD ||
                theForm == kCFStringNormalizationFormKC;
  // C decomposes and recomposes, D only decomposes, and the K forms add compatibility mappings.
  // Example: KD splits a ligature that D keeps.
  int flags = UTF8PROC_STABLE |
              (compose ? UTF8PROC_COMPOSE : UTF8PROC_DECOMPOSE) |
              (compat ? UTF8PROC_COMPAT : 0);
  std::string utf8 = EncodeUTF8(target->chars);
  utf8proc_uint8_t *mapped = nullptr;
  utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t *>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                   static_cast<utf8proc_option_t>(flags));
  if (length >= 0) {
    // If the result does not decode, the string keeps its old text.
    auto chars = DecodeUTF8(mapped, static_cast<size_t>(length));
    if (chars) target->chars = std::move(*chars);
  }
  std::free(mapped);
}

}  // extern "C"
