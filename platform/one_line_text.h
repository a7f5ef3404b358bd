// Text made safe for one line of a report on standard error: valid UTF-8
// passes; control and format characters, line and paragraph separators and
// every byte that is not valid UTF-8 are escaped. Shared by the platform
// libraries that report what files and input hold; they link utf8proc.
#ifndef PLATFORM_ONE_LINE_TEXT_H_
#define PLATFORM_ONE_LINE_TEXT_H_

#include <stddef.h>
#include <stdio.h>
#include <utf8proc.h>

#include <string>
#include <string_view>

namespace platform_text {

// The length of the well-formed UTF-8 sequence at text[at] (no overlong forms,
// no surrogates, nothing past U+10FFFF), or 0 when there is none.
inline size_t Utf8SequenceLength(std::string_view text, size_t at) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || text.size() - at < length) return 0;
  // The second byte's range depends on the lead; the rest are 0x80 to 0xBF.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  }
  return length;
}

inline bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t length = Utf8SequenceLength(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// The character that the well-formed sequence of `length` bytes at `piece`
// encodes.
inline char32_t DecodeUtf8(std::string_view piece, size_t length) {
  static const unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<unsigned char>(piece[0]) & kLeadMask[length];
  for (size_t k = 1; k < length; ++k) {
    cp = cp << 6 | (static_cast<unsigned char>(piece[k]) & 0x3Fu);
  }
  return cp;
}

// The text with line breaks and tabs as \n, \r, \t, the other control
// characters (C0, DEL and C1) and bytes outside valid UTF-8 as \xHH, and the
// format characters and line and paragraph separators (invisible, or changing
// the text's direction) as \u{XXXX}.
inline std::string OneLineText(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8SequenceLength(text, at);
    const std::string_view piece = text.substr(at, length ? length : 1);
    at += piece.size();
    const char32_t cp = length ? DecodeUtf8(piece, length) : 0;
    const utf8proc_category_t category =
        length ? utf8proc_category(static_cast<utf8proc_int32_t>(cp)) : UTF8PROC_CATEGORY_CN;
    if (piece == "\n") {
      out += "\\n";
    } else if (piece == "\r") {
      out += "\\r";
    } else if (piece == "\t") {
      out += "\\t";
    } else if (length == 0 || category == UTF8PROC_CATEGORY_CC) {
      for (unsigned char c : piece) {
        char code[5];
        snprintf(code, sizeof code, "\\x%02X", c);
        out += code;
      }
    } else if (category == UTF8PROC_CATEGORY_CF || category == UTF8PROC_CATEGORY_ZL ||
               category == UTF8PROC_CATEGORY_ZP) {
      char code[12];
      snprintf(code, sizeof code, "\\u{%04X}", static_cast<unsigned>(cp));
      out += code;
    } else {
      out += piece;
    }
  }
  return out;
}

// The position of the byte at or before `at` that starts a UTF-8 sequence
// (0 at the least), so that text cut there keeps whole characters.
inline size_t CharacterStart(std::string_view text, size_t at) {
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The text cut in the middle to about `limit` bytes, at character bounds, with
// the cut marked by how much it left out; shorter text as it is.
inline std::string CutMiddle(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const size_t head = CharacterStart(text, limit / 2);
  const size_t tail = CharacterStart(text, text.size() - limit / 2);
  return std::string(text.substr(0, head))
      .append("[... ")
      .append(std::to_string(tail - head))
      .append(" bytes ...]")
      .append(text.substr(tail));
}

}  // namespace platform_text

#endif  // PLATFORM_ONE_LINE_TEXT_H_
