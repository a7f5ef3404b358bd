// Name conversions for the File Manager: host UTF-8 bytes, UTF-16 and Mac
// Roman.
#include "name_conversion.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

namespace coreservices {
namespace {

// Unicode code points of the Mac Roman bytes 0x80 to 0xFF (0xDB is the euro
// sign, 0xF0 the Apple logo in the private use area).
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  //
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  //
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  //
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  //
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  //
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  //
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  //
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  //
};

// A host byte that does not start a valid UTF-8 sequence is shown as this base plus the byte, so
// 0xFF becomes 0xDCFF. Bytes below 0x80 always decode, so escapes fall only in 0xDC80 to 0xDCFF.
constexpr char16_t kEscapedByteBase = 0xDC00;

// The swap runs both ways, so the conversion can be reversed: a host name "a:b" shows as "a/b",
// and a '/' in a display name goes back to ':'.
char16_t SwapSeparator(char16_t unit) {
  if (unit == u':') return u'/';
  if (unit == u'/') return u':';
  return unit;
}

// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at `s[i]`; returns its length, or 0 when the bytes
// there are not a valid, shortest-form sequence of a scalar value.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t* code_point) {
  // The lead byte picks the length and its payload bits, and `minimum` rejects overlong forms: C0
  // 80 decodes to 0, which is below 0x80, so 0 is returned. Stray continuation bytes, leads from
  // F8 up and truncated sequences also give 0, and the length check comes before any continuation
  // byte is read.
  const auto lead = static_cast<unsigned char>(s[i]);
  size_t length;
  char32_t value;
  char32_t minimum;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(s[i + k]);
    if (!IsContinuation(byte)) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code_point = value;
  return length;
}

// The caller must pass a scalar value; U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Form C of a UTF-16 name through Core Foundation; the name itself when that
// cannot be made.
std::u16string ComposedForm(std::u16string_view name) {
  // The result starts as a copy of the input, so any failure returns the name unchanged. The
  // length is read again after normalizing because Form C can shorten the name: e followed by
  // U+0301, two units, becomes U+00E9.
  std::u16string result(name);
  CFStringRef text = CFStringCreateWithCharacters(
      kCFAllocatorDefault, reinterpret_cast<const UniChar*>(name.data()),
      static_cast<CFIndex>(name.size()));
  if (text == nullptr) return result;
  CFMutableStringRef composed =
      CFStringCreateMutableCopy(kCFAllocatorDefault, 0, text);
  CFRelease(text);
  if (composed == nullptr) return result;
  CFStringNormalize(composed, kCFStringNormalizationFormC);
  result.resize(static_cast<size_t>(CFStringGetLength(composed)));
  CFStringGetCharacters(composed,
                        CFRangeMake(0, static_cast<CFIndex>(result.size())),
                        reinterpret_cast<UniChar*>(result.data()));
  CFRelease(composed);
  return result;
}

}  // namespace

std::u16string DisplayNameFromFileName(std::string_view file_name) {
  std::u16string result;
  // Invalid bytes are escaped one at a time, and decoding resumes at the next byte.
  for (size_t i = 0; i < file_name.size();) {
    char32_t c;
    const size_t length = DecodeUtf8(file_name, i, &c);
    if (length == 0) {
      result.push_back(static_cast<char16_t>(
          kEscapedByteBase + static_cast<unsigned char>(file_name[i])));
      ++i;
      continue;
    }
    i += length;
    // Values above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving D83D
    // and DE00. Such values are never ':' or '/', so only BMP units are swapped.
    if (c >= 0x10000) {
      c -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      result.push_back(SwapSeparator(static_cast<char16_t>(c)));
    }
  }
  return result;
}

bool FileNameFromDisplayName(std::u16string_view display_name,
                             std::string* file_name) {
  // A ':' cannot pass, since it would turn into '/' in the host name. A high surrogate needs a low
  // one right after it, and they are joined back into four-byte UTF-8. On any failure *file_name
  // is left untouched.
  if (display_name.empty() || display_name == u"." || display_name == u"..")
    return false;
  std::string result;
  for (size_t i = 0; i < display_name.size(); ++i) {
    const char16_t unit = display_name[i];
    if (unit == 0 || unit == u':') return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == display_name.size()) return false;
      const char16_t low = display_name[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      AppendUtf8(0x10000 + ((char32_t{unit} - 0xD800) << 10) + (low - 0xDC00),
                 &result);
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // Only the escapes of single bytes that are not UTF-8 come back as bytes.
      if (unit < kEscapedByteBase + 0x80 || unit > kEscapedByteBase + 0xFF)
        return false;
      result.push_back(static_cast<char>(unit - kEscapedByteBase));
    } else {
      AppendUtf8(SwapSeparator(unit), &result);
    }
  }
  *file_name = std::move(result);
  return true;
}

std::string MacRomanFromDisplayName(std::u16string_view display_name,
                                    size_t max_bytes) {
  // The name is composed first, so a base letter with a combining accent can match a single table
  // entry. Output stops at max_bytes, one byte per character, and anything outside the table,
  // escaped bytes included, becomes '?'.
  std::string result;
  const std::u16string composed = ComposedForm(display_name);
  for (size_t i = 0; i < composed.size() && result.size() < max_bytes; ++i) {
    const char16_t unit = composed[i];
    if (unit < 0x80) {
      result.push_back(static_cast<char>(unit));
      continue;
    }
    char byte = '?';
    for (int k = 0; k < 128; ++k) {
      if (kMacRomanHigh[k] == unit) {
        byte = static_cast<char>(0x80 + k);
        break;
      }
    }
    // A surrogate pair is one character that Mac Roman lacks.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < composed.size() &&
        composed[i + 1] >= 0xDC00 && composed[i + 1] <= 0xDFFF) {
      ++i;
    }
    result.push_back(byte);
  }
  return result;
}

std::u16string DisplayNameFromMacRoman(std::string_view mac_roman) {
  std::u16string result;
  // Each byte gives one unit: bytes below 0x80 unchanged, the rest through the table. A '?' stays
  // '?', so names that were replaced do not come back.
  result.reserve(mac_roman.size());
  for (const char c : mac_roman) {
    const auto byte = static_cast<unsigned char>(c);
    result.push_back(byte < 0x80 ? char16_t{byte} : kMacRomanHigh[byte - 0x80]);
  }
  return result;
}

}  // namespace coreservices
