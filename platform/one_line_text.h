// Text made safe for one line of a report on standard error: valid UTF-8
// passes, control characters, invisible and direction-changing format
// characters and every byte that is not valid UTF-8 are escaped. Shared by the platform libraries that report what files and input
// hold.
#ifndef PLATFORM_ONE_LINE_TEXT_H_
#define PLATFORM_ONE_LINE_TEXT_H_

#include <stddef.h>
#include <stdio.h>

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

// Whether a character is one of the format characters that are invisible or
// change the text's direction: zero-width spaces and joiners, direction marks,
// line and paragraph separators, embeddings and overrides, isolates, the
// word joiner and the byte-order mark.
inline bool IsHiddenFormatCharacter(char32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) || cp == 0xFEFF;
}

// The text with line breaks and tabs as \n, \r, \t, other control characters
// (C0, DEL and C1) and bytes outside valid UTF-8 as \xHH, and the hidden
// format characters above as \u{XXXX}.
inline std::string OneLineText(std::string_view text) {
  std::string out;
  auto escape = [&](std::string_view bytes) {
    for (unsigned char c : bytes) {
      char code[5];
      snprintf(code, sizeof code, "\\x%02X", c);
      out += code;
    }
  };
  for (size_t at = 0; at < text.size();) {
    size_t length = Utf8SequenceLength(text, at);
    std::string_view piece = text.substr(at, length ? length : 1);
    at += piece.size();
    const unsigned char lead = static_cast<unsigned char>(piece[0]);
    const bool c1 = lead == 0xC2 && length == 2 && static_cast<unsigned char>(piece[1]) < 0xA0;
    // All the hidden format characters take three bytes.
    const char32_t cp = length != 3 ? 0
                                    : (char32_t{lead} & 0x0F) << 12 |
                                          (static_cast<unsigned char>(piece[1]) & 0x3Fu) << 6 |
                                          (static_cast<unsigned char>(piece[2]) & 0x3Fu);
    if (piece == "\n") {
      out += "\\n";
    } else if (piece == "\r") {
      out += "\\r";
    } else if (piece == "\t") {
      out += "\\t";
    } else if (length == 0 || lead < 0x20 || lead == 0x7F || c1) {
      escape(piece);
    } else if (IsHiddenFormatCharacter(cp)) {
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
