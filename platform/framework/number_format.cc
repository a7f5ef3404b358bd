// StringFormat: a number written by a number format such as "0", "#,##0.00"
// or "0%", rounding half away from zero.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "framework/runtime_internal.h"

namespace dorn {
namespace {

// One section of a format, parsed.
struct Section {
  struct Token {
    enum Kind { kLiteral, kIntegerDigits, kPoint, kFractionDigit } kind;
    char c;  // the literal, or '0' / '#' for a fraction digit
  };
  std::vector<Token> tokens;
  int integer_zeros = 0;  // '0' placeholders before the point: digits always shown
  std::string fraction;   // the placeholders after the point, in order
  bool grouping = false;  // ',' among the integer placeholders
  int percent = 0;        // each '%' multiplies by 100
};

// Splits a format into its sections at ';', keeping escapes and quoted text.
std::vector<std::string> SplitSections(const std::string &format) {
  std::vector<std::string> sections(1);
  bool quoted = false;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '\\' && !quoted && i + 1 < format.size()) {
      sections.back() += format.substr(i, 2);
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      sections.back() += c;
    } else if (c == ';' && !quoted) {
      sections.emplace_back();
    } else {
      sections.back() += c;
    }
  }
  return sections;
}

Section Parse(const std::string &text) {
  Section s;
  bool after_point = false;
  bool integer_placed = false;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        s.tokens.push_back({Section::Token::kLiteral, c});
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      s.tokens.push_back({Section::Token::kLiteral, text[++i]});
    } else if ((c == '0' || c == '#') && !after_point) {
      if (c == '0') ++s.integer_zeros;
      if (!integer_placed) s.tokens.push_back({Section::Token::kIntegerDigits, c});
      integer_placed = true;
    } else if ((c == '0' || c == '#') && after_point) {
      s.fraction += c;
      s.tokens.push_back({Section::Token::kFractionDigit, c});
    } else if (c == '.' && !after_point) {
      after_point = true;
      s.tokens.push_back({Section::Token::kPoint, c});
    } else if (c == ',' && !after_point) {
      s.grouping = true;
    } else {
      if (c == '%') ++s.percent;
      s.tokens.push_back({Section::Token::kLiteral, c});
    }
  }
  return s;
}

// The digits of |value| rounded half away from zero to `decimals` places:
// the integer digits (without leading zeros) and exactly `decimals` fraction
// digits.
void RoundedDigits(double value, int decimals, std::string *integer, std::string *fraction) {
  // Enough exact digits past the last kept one that the printer's own rounding
  // cannot reach back into it.
  decimals = std::clamp(decimals, 0, 30);
  // A percent scaling can overflow; show the largest double rather than "inf".
  if (!std::isfinite(value)) value = std::numeric_limits<double>::max();
  if (decimals == 0 && value < 9007199254740992.0) {
    // Below 2^53 a double's whole part and fraction are exact: no printing.
    const double whole = std::floor(value);
    auto n = static_cast<uint64_t>(whole) + (value - whole >= 0.5 ? 1 : 0);
    char digits[24];
    size_t count = 0;
    for (; n != 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    std::reverse(digits, digits + count);
    integer->assign(digits, count);
    fraction->clear();
    return;
  }
  const int precision = decimals + 25;
  // The largest double has 309 integer digits.
  char buffer[2 + 309 + 1 + 55 + 1];
  const int size = snprintf(buffer, sizeof(buffer), "%.*f", precision, value);
  if (size < 0 || static_cast<size_t>(size) >= sizeof(buffer)) {
    integer->assign(1, '0');
    fraction->assign(static_cast<size_t>(decimals), '0');
    return;
  }
  std::string text(buffer, static_cast<size_t>(size));
  const size_t point = text.find('.');
  std::string digits =
      text.substr(0, point) + text.substr(point + 1, static_cast<size_t>(decimals));
  const bool round_up = text[point + 1 + static_cast<size_t>(decimals)] >= '5';
  if (round_up) {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
    } else {
      ++digits[i - 1];
    }
  }
  *integer = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  *fraction = digits.substr(digits.size() - static_cast<size_t>(decimals));
  const size_t first = integer->find_first_not_of('0');
  integer->erase(0, first == std::string::npos ? integer->size() : first);
}

std::string Group(const std::string &digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Writes the magnitude |value| by one section; *zero tells whether every
// digit shown is 0.
std::string Render(const Section &s, double magnitude, bool *zero) {
  for (int i = 0; i < s.percent; ++i) magnitude *= 100.0;
  std::string integer, fraction;
  RoundedDigits(magnitude, static_cast<int>(s.fraction.size()), &integer, &fraction);
  *zero = integer.empty() && fraction.find_first_not_of('0') == std::string::npos;
  // Optional fraction digits ('#') at the end drop their trailing zeros.
  size_t keep = fraction.size();
  while (keep > 0 && s.fraction[keep - 1] == '#' && fraction[keep - 1] == '0') --keep;
  fraction.resize(keep);
  if (integer.size() < static_cast<size_t>(s.integer_zeros)) {
    integer.insert(0, static_cast<size_t>(s.integer_zeros) - integer.size(), '0');
  }
  if (s.grouping) integer = Group(integer);

  std::string out;
  size_t next_fraction = 0;
  for (const Section::Token &t : s.tokens) {
    switch (t.kind) {
      case Section::Token::kLiteral:
        out += t.c;
        break;
      case Section::Token::kIntegerDigits:
        out += integer;
        break;
      case Section::Token::kPoint:
        if (!fraction.empty()) out += '.';
        break;
      case Section::Token::kFractionDigit:
        if (next_fraction < fraction.size()) out += fraction[next_fraction++];
        break;
    }
  }
  return out;
}

// The sections of a format, parsed once: a program formats its figures with
// the same few formats again and again.
const std::vector<Section> &ParsedSections(const std::string &format) {
  constexpr size_t kKept = 8;
  thread_local std::vector<std::pair<std::string, std::vector<Section>>> parsed;
  for (const auto &entry : parsed) {
    if (entry.first == format) return entry.second;
  }
  if (parsed.size() == kKept) parsed.erase(parsed.begin());
  std::vector<Section> sections;
  for (const std::string &text : SplitSections(format)) sections.push_back(Parse(text));
  parsed.emplace_back(format, std::move(sections));
  return parsed.back().second;
}

std::string FormatNumber(double value, const std::string &format) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (format.empty()) {
    char text[64];
    snprintf(text, sizeof text, "%.15g", value);
    return text;
  }
  const std::vector<Section> &sections = ParsedSections(format);
  bool zero = false;
  if (value == 0 && sections.size() >= 3) return Render(sections[2], 0, &zero);
  if (value < 0 && sections.size() >= 2) return Render(sections[1], -value, &zero);
  const std::string text = Render(sections[0], std::fabs(value), &zero);
  // A negative value that rounds to zero shows no sign.
  return value < 0 && !zero ? "-" + text : text;
}

}  // namespace
}  // namespace dorn

extern "C" DornString StringFormat(double value, DornString format, int32_t /*flags*/) {
  return dorn::NewUtf8String(dorn::FormatNumber(value, dorn::Utf8Text(format)));
}
