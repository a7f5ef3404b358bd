// The shared escaper of report lines: what passes as it is, what becomes \n,
// \xHH or \u{XXXX}, at the edges of valid UTF-8 and of Unicode's control and
// format characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "one_line_text.h"

namespace {

// The input's bytes as \xHH, so that a failing row reads plainly.
std::string Bytes(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    char code[5];
    snprintf(code, sizeof code, "\\x%02X", c);
    out += code;
  }
  return out;
}

TEST(OneLineTextTest, EscapesWhatCouldHideOrBreakTheLine) {
  static const struct {
    const char *what;
    std::string input;
    std::string expected;
  } kCases[] = {
      {"plain and accented text", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"line breaks and tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"C0 controls and NUL", std::string("\x1B[2J\0", 5), "\\x1B[2J\\x00"},
      {"DEL", "a\x7F" "b", "a\\x7Fb"},
      {"first C1 control", "\xC2\x80", "\\xC2\\x80"},
      {"C1 control", "\xC2\x9B", "\\xC2\\x9B"},
      {"last C1 control", "\xC2\x9F", "\\xC2\\x9F"},
      {"no-break space stays", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"lone continuation byte", "\x80", "\\x80"},
      {"cut sequence", "\xE2\x82", "\\xE2\\x82"},
      {"overlong two-byte form", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"overlong three-byte form, high", "\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},
      {"smallest three-byte form", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"U+10FFFF stays", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"lead byte F5", "\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
      {"lead byte F7", "\xF7\xBF\xBF\xBF", "\\xF7\\xBF\\xBF\\xBF"},
      {"zero-width space", "a\xE2\x80\x8B" "b", "a\\u{200B}b"},
      {"right-to-left mark", "\xE2\x80\x8F", "\\u{200F}"},
      {"before the zero-width space", "\xE2\x80\x8A", "\xE2\x80\x8A"},
      {"figure dash stays", "\xE2\x80\x92", "\xE2\x80\x92"},
      {"line separator", "\xE2\x80\xA8", "\\u{2028}"},
      {"paragraph separator", "\xE2\x80\xA9", "\\u{2029}"},
      {"left-to-right embedding", "\xE2\x80\xAA", "\\u{202A}"},
      {"right-to-left override", "\xE2\x80\xAE", "\\u{202E}"},
      {"narrow no-break space stays", "\xE2\x80\xAF", "\xE2\x80\xAF"},
      {"word joiner", "\xE2\x81\xA0", "\\u{2060}"},
      {"pop directional isolate", "\xE2\x81\xA9", "\\u{2069}"},
      {"inhibit symmetric swapping", "\xE2\x81\xAA", "\\u{206A}"},
      {"nominal digit shapes", "\xE2\x81\xAF", "\\u{206F}"},
      {"superscript zero stays", "\xE2\x81\xB0", "\xE2\x81\xB0"},
      {"soft hyphen", "a\xC2\xAD" "b", "a\\u{00AD}b"},
      {"Arabic letter mark", "\xD8\x9C", "\\u{061C}"},
      {"Mongolian vowel separator", "\xE1\xA0\x8E", "\\u{180E}"},
      {"interlinear annotation anchor", "\xEF\xBF\xB9", "\\u{FFF9}"},
      {"interlinear annotation terminator", "\xEF\xBF\xBB", "\\u{FFFB}"},
      {"object replacement character stays", "\xEF\xBF\xBC", "\xEF\xBF\xBC"},
      {"private use stays", "\xEE\x80\x80", "\xEE\x80\x80"},
      {"Kaithi number sign", "\xF0\x91\x82\xBD", "\\u{110BD}"},
      {"language tag", "\xF3\xA0\x80\x81", "\\u{E0001}"},
      {"tag letter a", "x\xF3\xA0\x81\xA1" "y", "x\\u{E0061}y"},
      {"cancel tag", "\xF3\xA0\x81\xBF", "\\u{E007F}"},
      {"byte-order mark", "\xEF\xBB\xBF" "x", "\\u{FEFF}x"},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.what << ": " << Bytes(c.input));
    EXPECT_EQ(c.expected, platform_text::OneLineText(c.input));
  }
}

// Long text is cut in the middle between whole characters, the cut marked with
// the bytes it left out; text within the limit stays as it is.
TEST(OneLineTextTest, CutMiddleKeepsWholeCharacters) {
  std::string accents;
  for (int i = 0; i < 50; ++i) accents += "\xC3\xA9";  // 100 bytes of "é"
  static const struct {
    const char *what;
    std::string input;
    size_t limit;
    std::string expected;
  } kCases[] = {
      {"within the limit", "abcdef", 6, "abcdef"},
      {"ASCII", "abcdefghij", 4, "ab[... 6 bytes ...]ij"},
      // Both cuts (at 21 and 79) fall inside a character and move back to its
      // start.
      {"two-byte characters", accents, 42,
       accents.substr(0, 20) + "[... 58 bytes ...]" + accents.substr(78)},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, platform_text::CutMiddle(c.input, c.limit));
  }
}

}  // namespace
