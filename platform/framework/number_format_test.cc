// StringFormat with the number formats the program uses and the rest of the
// format language: rounding half away from zero, percent, sections.
#include <cmath>

#include "framework/program_test_fixture.h"

namespace {

using program_test::Text;
using program_test::TextOf;

// StringFormat ignores its flags argument, so the 1 here changes nothing; the wrapper holds the
// returned string while its text is read back.
std::string Format(double value, const char *format) {
  program_test::String result(StringFormat(value, Text(format).get(), 1));
  return TextOf(result.get());
}

struct FormatCase {
  double value;
  const char *format;
  const char *expected;
};

// Taking the array by reference lets N come from the table; each failing row names its value and
// format.
template <size_t N>
void ExpectFormats(const FormatCase (&cases)[N]) {
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " with \"" << c.format << "\"");
    EXPECT_EQ(c.expected, Format(c.value, c.format));
  }
}

TEST(NumberFormat, WholeNumbersAndPercent) {
  // 0.49999999999999994 has whole part 0 and a fraction below 0.5, so it gives 0.
  // 4503599627370495.5 is below 2^53: floor gives ...495 and its fraction of 0.5 adds 1. The
  // literal 9007199254740993.0 is stored as 2^53 itself, so it takes the printed-digits path. -0.4
  // rounds to 0 and so shows no sign.
  static const FormatCase kCases[] = {
      {0, "0", "0"},
      {0.5, "0", "1"},
      {0.49999999999999994, "0", "0"},
      {4503599627370495.5, "0", "4503599627370496"},
      {9007199254740993.0, "0", "9007199254740992"},
      {0.994, "0", "1"},
      {1.0, "0", "1"},
      {1024.0, "0", "1024"},
      {1023.5, "0", "1024"},
      {2.5, "0", "3"},
      {-3.6, "0", "-4"},
      {-0.5, "0", "-1"},
      {-0.4, "0", "0"},
      {4294967296.0, "0", "4294967296"},
      {1e20, "0", "100000000000000000000"},
      {-1e15, "0", "-1000000000000000"},
      {0, "0%", "0%"},
      {0.5, "0%", "50%"},
      {0.994, "0%", "99%"},
      {0.995, "0%", "100%"},
      {0.005, "0%", "1%"},
      {1.0, "0%", "100%"},
      {1024.0, "0%", "102400%"},
      {-3.6, "0%", "-360%"},
      {-0.001, "0%", "0%"},
      {1e12, "0%", "100000000000000%"},
  };
  ExpectFormats(kCases);
}

// 1e308 is finite, but scaling it by 100 gives infinity, which is printed as the largest double.
TEST(NumberFormat, PercentOfTheLargestValuesStaysANumber) {
  // Scaling by 100 overflows the double; the text shows the largest double.
  const std::string text = Format(1e307 * 10, "0%");
  EXPECT_EQ(0u, text.find("17976931348623157")) << text;
  EXPECT_EQ('%', text.back());
}

TEST(NumberFormat, RestOfTheFormatLanguage) {
  // With "#.##", 0.5 has no integer digits to show, giving ".5"; 3 keeps no fraction digits, so
  // the point is dropped as well.
  static const FormatCase kCases[] = {
      {1234567.891, "#,##0.00", "1,234,567.89"},
      {0.5, "#.##", ".5"},
      {3, "#.##", "3"},
      {3.14159, "0.000", "3.142"},
      {0.0625, "0.0#", "0.06"},
      {-2.5, "0.0", "-2.5"},
      {7, "000", "007"},
      {0.25, "0.0%", "25.0%"},
      {12, "\\#0", "#12"},
      {12, "\"n=\"0", "n=12"},
      {-5, "0;(0)", "(5)"},
      {0, "0;(0);zero", "zero"},
      {5, "0;(0);zero", "5"},
      {1.5, "", "1.5"},
      {NAN, "0", "NAN"},
      {-INFINITY, "0", "-INF"},
  };
  ExpectFormats(kCases);
}

TEST(NumberFormat, ResultIsANewUtf8String) {
  // The count of live host strings must be the same after the block, so each string made inside it
  // is released.
  const int32_t strings = dorn_test::HostLiveStrings();
  {
    program_test::String format = Text("0");
    program_test::String result(StringFormat(42, format.get(), 1));
    ASSERT_NE(nullptr, result.get());
    EXPECT_EQ(static_cast<uint32_t>(kDornEncodingUTF8), result->encoding);
    EXPECT_EQ("42", TextOf(result.get()));
    program_test::String nil_format(StringFormat(42, nullptr, 1));
    EXPECT_EQ("42", TextOf(nil_format.get()));
  }
  EXPECT_EQ(strings, dorn_test::HostLiveStrings());
}

}  // namespace
