// Text layout for the window front end's labels: the lines of a text, split at
// its line breaks and wrapped at blanks to a width. Blanks are kept as the
// program wrote them, except where a line is broken.
#include <algorithm>
#include <string_view>

#include "framework/frontend_internal.h"

namespace dorn::ui::internal {
namespace {

// The bytes of the UTF-8 character that starts with `lead` (1 for a stray byte).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Appends the lines of one paragraph (a text without line breaks).
void WrapParagraph(std::string_view rest, int width, const TextWidth &measure,
                   std::vector<std::string> *lines) {
  if (width <= 0 || rest.empty()) {
    lines->emplace_back(rest);
    return;
  }
  auto fits = [&](size_t bytes) {
    return measure(rest.data(), static_cast<int>(bytes)) <= width;
  };
  while (!rest.empty()) {
    size_t end = 0;  // the line so far: rest[0, end), ending after a word
    size_t next = 0;
    for (;;) {
      size_t word = rest.find_first_not_of(' ', end);
      if (word == std::string_view::npos) {
        // Only blanks follow: they stay on the line, however wide.
        end = next = rest.size();
        break;
      }
      size_t word_end = std::min(rest.find(' ', word), rest.size());
      if (fits(word_end)) {
        end = next = word_end;
        continue;
      }
      if (end > 0) {
        // The word goes to the next line; the blanks before it are dropped.
        next = word;
        break;
      }
      // The line's first word is wider than the line: break it between
      // characters, keeping at least one.
      end = std::min(Utf8Length(static_cast<unsigned char>(rest[0])), word_end);
      while (end < word_end) {
        size_t longer = end + Utf8Length(static_cast<unsigned char>(rest[end]));
        if (longer > word_end || !fits(longer)) break;
        end = longer;
      }
      next = end;
      break;
    }
    lines->emplace_back(rest.substr(0, end));
    rest.remove_prefix(next);
  }
}

}  // namespace

std::vector<std::string> LayoutLines(std::string_view text, int width,
                                     const TextWidth &measure) {
  std::vector<std::string> lines;
  for (;;) {
    size_t brk = text.find_first_of("\r\n");
    WrapParagraph(text.substr(0, brk), width, measure, &lines);
    if (brk == std::string_view::npos) break;
    size_t after = brk + 1;
    if (text[brk] == '\r' && after < text.size() && text[after] == '\n') ++after;
    text.remove_prefix(after);
  }
  return lines;
}

}  // namespace dorn::ui::internal
