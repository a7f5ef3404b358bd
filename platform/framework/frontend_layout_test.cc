// Tests of the label layout: which lines a label draws for each kind of text
// the program can write, with a measure of 10 pixels per character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/frontend_internal.h"

namespace {

using dorn::ui::internal::LayoutLines;

// 10 pixels for each UTF-8 character (continuation bytes add nothing).
double TenPerCharacter(const char *text, int n) {
  // Checks LayoutLines against a table of texts, widths and expected lines. TenPerCharacter is the
  // measure, so a width reads as a count of characters: 45 holds four characters, 25 holds two,
  // and 5 holds none.
  double width = 0;
  for (int i = 0; i < n; ++i) {
    // Continuation bytes (10xxxxxx) add nothing, so the two-byte "ä" and the four-byte emoji each
    // measure 10.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) width += 10;
  }
  return width;
}

TEST(FrontendLayout, LinesOfEachText) {
  using Lines = std::vector<std::string>;
  // For example, "aa bb cc" at width 50 gives "aa bb" (50 fits) and then "cc". "aaa   bbb  " at
  // width 40 drops the three blanks at the break but keeps the trailing two. A word wider than the
  // line is cut between whole characters, and at least one character goes on each line.
  static const struct {
    const char *what;
    std::string text;
    // At a width of 0 or less, the text is only split at line breaks and is never wrapped.
    int width;  // 0: one line per paragraph, no wrapping
    Lines lines;
  } kCases[] = {
      {"trailing blank, wrapped", "Driver: ", 414, {"Driver: "}},
      {"trailing blank, one line", "Driver: ", 0, {"Driver: "}},
      {"the 14 blanks after Driver:", "Driver:              ", 414, {"Driver:              "}},
      {"blanks wider than the line stay", "ab" + std::string(20, ' '), 50,
       {"ab" + std::string(20, ' ')}},
      {"only blanks", "   ", 414, {"   "}},
      {"empty text", "", 414, {""}},
      {"empty text, one line", "", 0, {""}},
      {"run of blanks inside a line", "Driver:              com.nvidia", 414,
       {"Driver:              com.nvidia"}},
      {"leading blanks", "  a b", 414, {"  a b"}},
      {"wrapped at a blank", "aa bb cc", 50, {"aa bb", "cc"}},
      {"blanks at the break dropped", "aaa   bbb  ", 40, {"aaa", "bbb  "}},
      {"line breaks", "a\nb\r\nc\rd", 414, {"a", "b", "c", "d"}},
      {"line breaks, one line each", "a \n b", 0, {"a ", " b"}},
      {"line break at the end", "a\n", 414, {"a", ""}},
      {"empty lines between", "a\n\nb", 414, {"a", "", "b"}},
      {"word wider than the line", "abcdefghij", 45, {"abcd", "efgh", "ij"}},
      {"wide word after a word", "ab cdefghij", 45, {"ab", "cdef", "ghij"}},
      {"wide word after leading blanks", "  abcdef", 45, {"  ab", "cdef"}},
      {"wide word not wrapped on one line", "abcdefghij", 0, {"abcdefghij"}},
      {"wide word, characters kept whole", "\xC3\xA4\xC3\xB6\xC3\xBC", 25,
       {"\xC3\xA4\xC3\xB6", "\xC3\xBC"}},
      {"line narrower than a character", "abc", 5, {"a", "b", "c"}},
      {"wide word of 4-byte characters", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82", 25,
       {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81", "\xF0\x9F\x98\x82"}},
      {"4-byte characters, line narrower than one", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", 5,
       {"\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}},
      {"4-byte characters after leading blanks", "  \xF0\x9F\x98\x80\xF0\x9F\x98\x81", 35,
       {"  \xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"}},
  };
  for (const auto &c : kCases) {
    EXPECT_EQ(LayoutLines(c.text, c.width, TenPerCharacter), c.lines) << c.what;
  }
}

}  // namespace
