// Tests of the XML property-list reader: the values each element makes, the
// text rules of integers, reals, dates and data, hostile documents, the bytes
// a load holds, and running out of memory anywhere.
#include <CoreFoundation/cf_test_fixture.h>
#include <libxml/parser.h>
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plist_reader.h"

namespace {

using iokit::HeldBytes;
using iokit::ReadXmlPropertyList;

// Drives the XML property-list reader through many small documents and checks each result against
// an expected text form or an expected fault. Each case's text is wrapped by a helper such as Doc
// or InInteger into a whole document. Read then hands it to ReadXmlPropertyList with a HeldBytes
// budget while capturing stderr, and Describe flattens the returned CoreFoundation tree into one
// string, so a whole tree compares as a single value. Later tests push on the reader's limits:
// markup length, nesting depth, text size, bytes held, and allocations that fail. NoFetchTest
// swaps libxml2's process-wide external entity loader for one that records every URL it is asked
// for.
constexpr char kHeader[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// A document as `ioreg -a -l` writes it around `body` (which starts on line 4).
std::string Doc(const std::string& body) {
  return std::string(kHeader) + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Latin-1 text as UTF-16, little-endian after a byte-order mark.
std::string Utf16(const std::string& latin1) {
  std::string text = "\xFF\xFE";
  // Each byte becomes one little-endian code unit with a zero high byte, so only code points below
  // 256 come out right: "a" gives 61 00 and the byte E9 gives U+00E9.
  for (char c : latin1) text += {c, '\0'};
  return text;
}

// The shortest text that reads back as `value`, the same in every locale.
std::string Real(double value) {
  // to_chars would write "nan" or "-nan" depending on the sign bit, so any NaN is mapped to one
  // spelling here to keep expectations independent of the sign.
  if (std::isnan(value)) return "nan";
  char text[40];
  // With no format argument, to_chars writes the shortest text that round-trips and ignores the
  // locale: 1e-2 gives "0.01", -2.25e3 gives "-2250", -1e300 gives "-1e+300", and an overflow to
  // infinity gives "inf". Forty bytes leaves room for the longest double.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A short text form of a value, for comparing whole trees: "text", i32:5,
// i64:5, i128:high:low, r:1.5, true, d:seconds, x:hex, [a,b], {k=v,...}.
std::string Describe(CFTypeRef value) {
  // A null child is written as "<null>", so a missing value still shows up inside the text of its
  // container.
  if (value == nullptr) return "<null>";
  const CFTypeID type = CFGetTypeID(value);
  // Strings are quoted, so an empty string ("") stays distinct from empty data (x:) and from an
  // empty array ([]).
  if (type == CFStringGetTypeID()) return "\"" + Utf8(static_cast<CFStringRef>(value)) + "\"";
  if (type == CFBooleanGetTypeID()) {
    return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "true" : "false";
  }
  if (type == CFDateGetTypeID()) {
    return "d:" + Real(CFDateGetAbsoluteTime(static_cast<CFDateRef>(value)));
  }
  if (type == CFNumberGetTypeID()) {
    const auto number = static_cast<CFNumberRef>(value);
    double real;
    int64_t whole;
    CFSInt128Struct wide;
    // The type the number was stored as is part of the expected text, so 2147483647 must come back
    // as i32 and 2147483648 as i64.
    switch (CFNumberGetType(number)) {
      case kCFNumberFloat64Type:
        CFNumberGetValue(number, kCFNumberFloat64Type, &real);
        return "r:" + Real(real);
      case kCFNumberSInt32Type:
      case kCFNumberSInt64Type:
        // Both widths are read out as 64-bit, which holds either one without loss; the stored type
        // only chooses the label.
        CFNumberGetValue(number, kCFNumberSInt64Type, &whole);
        return (CFNumberGetType(number) == kCFNumberSInt32Type ? "i32:" : "i64:") +
               std::to_string(whole);
      case kCFNumberSInt128Type:
        CFNumberGetValue(number, kCFNumberSInt128Type, &wide);
        // high is the signed upper half and low the unsigned lower half, so 18446744073709551615
        // prints as i128:0:18446744073709551615.
        return "i128:" + std::to_string(wide.high) + ":" + std::to_string(wide.low);
      default:
        // Any other stored type is shown by its numeric code, so the comparison fails with
        // readable text instead of a silent match.
        return "number of type " + std::to_string(CFNumberGetType(number));
    }
  }
  if (type == CFDataGetTypeID()) {
    const auto data = static_cast<CFDataRef>(value);
    std::string hex = "x:";
    for (CFIndex k = 0; k < CFDataGetLength(data); ++k) {
      char pair[3];
      // Each byte becomes two lowercase hex digits, and the three-byte buffer holds the two digits
      // plus the terminator; the bytes 00 01 02 ff read as "000102ff".
      snprintf(pair, sizeof pair, "%02x", CFDataGetBytePtr(data)[k]);
      hex += pair;
    }
    return hex;
  }
  if (type == CFArrayGetTypeID()) {
    const auto array = static_cast<CFArrayRef>(value);
    std::string text = "[";
    for (CFIndex k = 0; k < CFArrayGetCount(array); ++k) {
      // Elements are described recursively, with a comma only between neighbours, so [true] and []
      // have no stray separators.
      text += (k > 0 ? "," : "") + Describe(CFArrayGetValueAtIndex(array, k));
    }
    return text + "]";
  }
  if (type == CFDictionaryGetTypeID()) {
    const auto dict = static_cast<CFDictionaryRef>(value);
    std::vector<const void*> keys(CFDictionaryGetCount(dict)), values(keys.size());
    // The key and value buffers are filled in matching order, so keys[k] pairs with values[k]; the
    // text follows whatever order the dictionary reports.
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    std::string text = "{";
    for (size_t k = 0; k < keys.size(); ++k) {
      text += (k > 0 ? "," : "") + Describe(keys[k]) + "=" + Describe(values[k]);
    }
    return text + "}";
  }
  // A type that no branch above handles is still shown as text, so the comparison fails visibly.
  return "an unexpected type";
}

// One case: a fragment or whole document, and either the Describe() text of its value or "!"
// followed by the exact fault.
struct Case {
  std::string xml;
  std::string expected;  // Describe() of the value, or the fault when it starts with "!"
};

// Fixture of the reader tests; ExpectCases runs a table of cases and Read performs and checks a
// single load.
class XmlPlistReaderTest : public CFLiveCountTest {
 protected:
  // Reads each case's document, `wrap` making it from the case's text.
  void ExpectCases(const std::vector<Case>& cases, std::string (*wrap)(const std::string&)) {
    for (const Case& c : cases) {
      std::string fault;
      const std::string value = Read(wrap(c.xml), &fault);
      // Some documents run to megabytes, so every failure message shows only their first 300
      // bytes.
      const std::string shown = c.xml.substr(0, 300);
      if (c.expected.starts_with("!")) {
        EXPECT_EQ(fault, c.expected.substr(1)) << shown;
        // Faults stay short even for huge input: the 49-digit integer, for example, is quoted only
        // as its first 40 digits followed by "...".
        EXPECT_LE(fault.size(), 200u) << shown;
      } else {
        // This uses EXPECT_TRUE on == rather than EXPECT_EQ, so that on failure gtest prints only
        // these 300-byte slices, not the full strings.
        EXPECT_TRUE(value == c.expected) << shown << "\nreads as " << value.substr(0, 300)
                                         << "\nnot as " << c.expected.substr(0, 300);
        // A successful load must leave the fault string empty, not merely return a value.
        EXPECT_EQ(fault, "") << shown;
      }
    }
  }

  // Reads `text`, making sure that libxml2 writes nothing to stderr.
  std::string Read(const std::string& text, std::string* fault, HeldBytes* held = nullptr) {
    // Callers that don't care about the budget get a fresh HeldBytes, created here for this one
    // load.
    HeldBytes unlimited;
    // Only the reader call is captured, so anything libxml2 prints by itself, such as a parse
    // error that escaped the reader's own handling, fails the check below.
    testing::internal::CaptureStderr();
    CFTypeRef value = ReadXmlPropertyList(text, held != nullptr ? held : &unlimited, fault);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "") << text.substr(0, 300);
    // Exactly one outcome is allowed: a null result with a fault, or a value with an empty fault.
    EXPECT_EQ(value == nullptr, !fault->empty()) << text.substr(0, 300);
    // The tree is described before it is released, because the description walks the live objects.
    std::string described = value != nullptr ? Describe(value) : "";
    CFRelease(value);
    return described;
  }
};

// Identity wrapper, for cases whose text is already a whole document.
std::string AsIs(const std::string& text) { return text; }

TEST_F(XmlPlistReaderTest, MakesTheValueOfEachElement) {
  // Strings keep their whitespace exactly; entities, character references and CDATA sections join
  // into one text; comments and processing instructions inside vanish. The date is 551314394
  // seconds after 2001-01-01T00:00:00Z, and "AAEC/w==" decodes to the bytes 00 01 02 ff.
  const std::vector<Case> cases = {
      {"<string>IOPCIDevice</string>", "\"IOPCIDevice\""},
      {"<string> spaced\tout \n</string>", "\" spaced\tout \n\""},
      {"<string/>", "\"\""},
      {"<string></string>", "\"\""},
      {"<string>Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80</string>",
       "\"Gr\xC3\xBC\xC3\x9F\x65 \xF0\x9F\x98\x80\""},
      {"<string>&amp;&lt;&gt;&quot;&apos;&#x41;&#66;&#x1F600;</string>",
       "\"&<>\"'AB\xF0\x9F\x98\x80\""},
      {"<string><![CDATA[<dict>&amp;]]> and <![CDATA[]]>more</string>", "\"<dict>&amp; and more\""},
      {"<string>a<!-- between -->b<?pi inside?>c</string>", "\"abc\""},
      {"<integer>42</integer>", "i32:42"},
      {"<real>1.5</real>", "r:1.5"},
      {"<true/>", "true"},
      {"<false></false>", "false"},
      {"<true> </true>", "true"},
      {"<date>2018-06-21T22:53:14Z</date>", "d:551314394"},
      {"<data>AAEC/w==</data>", "x:000102ff"},
      {"<data/>", "x:"},
      {"<array/>", "[]"},
      {"<dict></dict>", "{}"},
      {"<array>\n\t<integer>1</integer>\n\t<string>two</string>\n\t<array><true/></array>\n</"
       "array>",
       "[i32:1,\"two\",[true]]"},
      {"<dict>\n\t<key>IOClass</key>\n\t<string>nvAccelerator</string>\n"
       "\t<key>IOProviderClass</key> <!-- a comment between -->\n\t<string>IOPCIDevice</string>\n"
       "\t<key></key><dict><key>k</key><array/></dict>\n</dict>",
       "{\"IOClass\"=\"nvAccelerator\",\"IOProviderClass\"=\"IOPCIDevice\",\"\"={\"k\"=[]}}"},
      // The later value of a repeated key wins.
      {"<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
       "<key>a</key><integer>3</integer></dict>",
       "{\"a\"=i32:3,\"b\"=i32:2}"},
      {"<!-- before --><?pi?><string>x</string><!-- after -->", "\"x\""},
  };
  ExpectCases(cases, Doc);
  // A value at the top without <plist> around it, and a document without a
  // declaration or document type.
  const std::vector<Case> bare = {
      {"<dict><key>a</key><true/></dict>", "{\"a\"=true}"},
      {"<?xml version=\"1.0\"?>\n<array><string>x</string></array>\n", "[\"x\"]"},
      {"<plist><integer>-1</integer></plist>", "i32:-1"},
      {Utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<string>&#xE9;t\xE9</string>"),
       "\"\xC3\xA9t\xC3\xA9\""},
      // What libxml2 only warns about.
      {"<?xml version=\"1.1\"?>\n<string>x</string>", "\"x\""},
      {"<plist version=\"1.0\" xmlns=\"relative\"><string>x</string></plist>", "\"x\""},
  };
  // Without Doc, the root element itself may be the value. In the UTF-16 case both the reference
  // &#xE9; and the raw byte E9 arrive as U+00E9 and are described in UTF-8 as C3 A9.
  ExpectCases(bare, AsIs);
}

std::string InInteger(const std::string& text) { return Doc("<integer>" + text + "</integer>"); }

TEST_F(XmlPlistReaderTest, ReadsIntegersOverTheWholeRange) {
  // The narrowest type that fits is chosen: up to 2147483647 (2^31-1) gives i32, values up to
  // 2^63-1 or down to -2^63 give i64, and 2^63 to 2^64-1 give i128 with a high half of 0. So
  // 2147483648 becomes i64, while 18446744073709551616 (2^64) is refused. Hex takes 0x or 0X after
  // an optional sign. Space is trimmed at the ends but not allowed inside.
  const std::vector<Case> cases = {
      {"0", "i32:0"},
      {"-0", "i32:0"},
      {" \t\n42\r\n ", "i32:42"},
      {"+7", "i32:7"},
      {"2147483647", "i32:2147483647"},
      {"2147483648", "i64:2147483648"},
      {"-2147483648", "i32:-2147483648"},
      {"-2147483649", "i64:-2147483649"},
      {"9223372036854775807", "i64:9223372036854775807"},
      {"-9223372036854775808", "i64:-9223372036854775808"},
      {"9223372036854775808", "i128:0:9223372036854775808"},
      {"18446744073709551615", "i128:0:18446744073709551615"},
      {"0x7FFFFFFFFFFFFFFF", "i64:9223372036854775807"},
      {"0XfF", "i32:255"},
      {"-0x8000000000000000", "i64:-9223372036854775808"},
      {"0xFFFFFFFFFFFFFFFF", "i128:0:18446744073709551615"},
      {"18446744073709551616", "!wrong types: line 4: \"18446744073709551616\" is not an integer"},
      {"-9223372036854775809", "!wrong types: line 4: \"-9223372036854775809\" is not an integer"},
      {"0x10000000000000000", "!wrong types: line 4: \"0x10000000000000000\" is not an integer"},
      {"-0x8000000000000001", "!wrong types: line 4: \"-0x8000000000000001\" is not an integer"},
      {"", "!wrong types: line 4: \"\" is not an integer"},
      {"  ", "!wrong types: line 4: \"\" is not an integer"},
      {"-", "!wrong types: line 4: \"-\" is not an integer"},
      {"0x", "!wrong types: line 4: \"0x\" is not an integer"},
      {"--1", "!wrong types: line 4: \"--1\" is not an integer"},
      {"+-1", "!wrong types: line 4: \"+-1\" is not an integer"},
      {"- 1", "!wrong types: line 4: \"- 1\" is not an integer"},
      {"1 2", "!wrong types: line 4: \"1 2\" is not an integer"},
      {"1.0", "!wrong types: line 4: \"1.0\" is not an integer"},
      {"0x1g", "!wrong types: line 4: \"0x1g\" is not an integer"},
      {"12abc", "!wrong types: line 4: \"12abc\" is not an integer"},
      {"1234567890123456789012345678901234567890123456789",
       "!wrong types: line 4: \"1234567890123456789012345678901234567890...\" is not an "
       "integer"},
      // A comment does not hide digits: the whole text counts.
      {"5<!-- x -->99999999999999999999",
       "!wrong types: line 4: \"599999999999999999999\" is not an integer"},
      {"1<!-- x -->2<![CDATA[3]]>", "i32:123"},
      {"<integer>1</integer>", "!wrong types: line 4: <integer> holds an element <integer>"},
  };
  ExpectCases(cases, InInteger);
}

std::string InReal(const std::string& text) { return Doc("<real>" + text + "</real>"); }

TEST_F(XmlPlistReaderTest, ReadsRealsInAnyLocale) {
  // Decimal and exponent forms, and the words nan, inf and infinity in any case, are accepted; hex
  // floats, NaN payloads and a decimal comma are refused. 1e400 overflows to infinity rather than
  // giving a fault.
  const std::vector<Case> cases = {
      {"0.5", "r:0.5"},
      {" -2.25e3 ", "r:-2250"},
      {"+1E-2", "r:0.01"},
      {".5", "r:0.5"},
      {"7", "r:7"},
      {"1e400", "r:inf"},
      {"nan", "r:nan"},
      {"NaN", "r:nan"},
      {"inf", "r:inf"},
      {"+Infinity", "r:inf"},
      {"-INF", "r:-inf"},
      {"-infinity", "r:-inf"},
      {"", "!wrong types: line 4: \"\" is not a real number"},
      {"1,5", "!wrong types: line 4: \"1,5\" is not a real number"},
      {"0x1p3", "!wrong types: line 4: \"0x1p3\" is not a real number"},
      {"0X1p3", "!wrong types: line 4: \"0X1p3\" is not a real number"},
      {"-0X1", "!wrong types: line 4: \"-0X1\" is not a real number"},
      {"nan(1)", "!wrong types: line 4: \"nan(1)\" is not a real number"},
      {"infinite", "!wrong types: line 4: \"infinite\" is not a real number"},
      {"1.5e", "!wrong types: line 4: \"1.5e\" is not a real number"},
      {"+-1", "!wrong types: line 4: \"+-1\" is not a real number"},
      {".", "!wrong types: line 4: \".\" is not a real number"},
  };
  ExpectCases(cases, InReal);
  // Nor does a locale with a decimal comma (scripts/setup.sh generates it).
  const std::string was = setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
      << "the locale de_DE.UTF-8 is missing, so reals were not read under a decimal comma: "
         "run scripts/setup.sh as root to generate it";
  // Confirms that the locale really uses a comma, so the second pass tests locale-sensitive
  // parsing: "0.5" must still load and "1,5" must still be refused.
  EXPECT_STREQ(localeconv()->decimal_point, ",");
  ExpectCases(cases, InReal);
  // Restores the saved numeric locale, so tests that run later parse under the original one.
  setlocale(LC_NUMERIC, was.c_str());
}

std::string InDate(const std::string& text) { return Doc("<date>" + text + "</date>"); }

TEST_F(XmlPlistReaderTest, ReadsDatesOfTheWholeCalendar) {
  // Seconds are counted from 2001-01-01T00:00:00Z on the proleptic Gregorian calendar.
  // 2000-02-29T12:00 lies 307 days minus 12 hours before that, which is -26481600, and 0001-01-01
  // lies 730485 days earlier. Year 0000, 1900-02-29 (1900 is not a leap year), April 31, hour 24,
  // second 60, a missing Z, a one-digit month and a signed year are all refused.
  const std::vector<Case> cases = {
      {"2001-01-01T00:00:00Z", "d:0"},
      {"0001-01-01T00:00:00Z", "d:-63113904000"},
      {"1900-01-01T00:00:00Z", "d:-3187296000"},
      {"1901-12-13T20:45:52Z", "d:-3125790848"},
      {"1970-01-01T00:00:00Z", "d:-978307200"},
      {"2000-02-29T12:00:00Z", "d:-26481600"},
      {"2038-01-20T00:00:00Z", "d:1169251200"},
      {"2069-07-20T20:17:40Z", "d:2163269860"},
      {"2100-03-01T00:00:00Z", "d:3129235200"},
      {" 9999-12-31T23:59:59Z\n", "d:252423993599"},
      {"garbage", "!wrong types: line 4: \"garbage\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"", "!wrong types: line 4: \"\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2020-13-45T99:99:99Z",
       "!wrong types: line 4: \"2020-13-45T99:99:99Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"1900-01-01T00:00:00",
       "!wrong types: line 4: \"1900-01-01T00:00:00\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"0000-01-01T00:00:00Z",
       "!wrong types: line 4: \"0000-01-01T00:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"1900-02-29T00:00:00Z",
       "!wrong types: line 4: \"1900-02-29T00:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2019-04-31T00:00:00Z",
       "!wrong types: line 4: \"2019-04-31T00:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2019-01-00T00:00:00Z",
       "!wrong types: line 4: \"2019-01-00T00:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2019-00-01T00:00:00Z",
       "!wrong types: line 4: \"2019-00-01T00:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2019-01-01T24:00:00Z",
       "!wrong types: line 4: \"2019-01-01T24:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2019-01-01T23:60:00Z",
       "!wrong types: line 4: \"2019-01-01T23:60:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2019-01-01T23:59:60Z",
       "!wrong types: line 4: \"2019-01-01T23:59:60Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"2019-1-01T00:00:00Z",
       "!wrong types: line 4: \"2019-1-01T00:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
      {"+019-01-01T00:00:00Z",
       "!wrong types: line 4: \"+019-01-01T00:00:00Z\" is not a date (YYYY-MM-DDTHH:MM:SSZ)"},
  };
  ExpectCases(cases, InDate);
}

std::string InData(const std::string& text) { return Doc("<data>" + text + "</data>"); }

// Whole groups of four only: a final group without its padding is refused.
TEST_F(XmlPlistReaderTest, ReadsBase64WithSpaceAnywhere) {
  // Space may fall anywhere, even between two padding signs. "QUJD" gives 41 42 43, and "QUI="
  // pads one group down to two bytes. Padding may only close the last group, so "QQ==QUJD",
  // "QQ===" and "Q===" are refused, as is any character outside the alphabet.
  const std::vector<Case> cases = {
      {"QUJD", "x:414243"},
      {"QUI=", "x:4142"},
      {"QQ==", "x:41"},
      {"\n\tQU\r\nJD RA =\t=\n", "x:41424344"},
      {"+/+/", "x:fbffbf"},
      {"", "x:"},
      {" \n ", "x:"},
      {"!!!!", "!wrong types: line 4: \"!!!!\" is not base64"},
      {"QUJDRA", "!wrong types: line 4: \"QUJDRA\" is not base64"},
      {"QUI", "!wrong types: line 4: \"QUI\" is not base64"},
      {"QQ=A", "!wrong types: line 4: \"QQ=A\" is not base64"},
      {"QQ==QUJD", "!wrong types: line 4: \"QQ==QUJD\" is not base64"},
      {"QQ===", "!wrong types: line 4: \"QQ===\" is not base64"},
      {"Q===", "!wrong types: line 4: \"Q===\" is not base64"},
      {"====", "!wrong types: line 4: \"====\" is not base64"},
      {"QU-D", "!wrong types: line 4: \"QU-D\" is not base64"},
  };
  ExpectCases(cases, InData);
}

// Documents that are refused, each with its fault; libxml2 prints none of them.
TEST_F(XmlPlistReaderTest, RefusesWhatIsNotAPropertyList) {
  // Faults come in three families: "not a property list" for the file or a libxml2 error, "wrong
  // types" for what an element holds, and "wrong shape" for how elements are arranged. Two top
  // values inside <plist> get the reader's own fault, while two bare roots get libxml2's "Extra
  // content". An internal subset is refused at the DOCTYPE line, even when it holds only a
  // comment.
  const std::vector<Case> cases = {
      {"", "!not a property list: line 1: the file is empty"},
      {" \n", "!not a property list: line 1: the file is empty"},
      {"IOService:/AppleACPIPlatformExpert\n",
       "!not a property list: line 1: the file is neither XML nor a binary property list"},
      {"\n\nplain text <string>x</string>\n",
       "!not a property list: line 3: the file is neither XML nor a binary property list"},
      {"<!-- nothing -->",
       "!not a property list: line 1: the document ends before its top element is whole"},
      {Doc("<dict>\n<key>a</key>\n<foo/>\n</dict>"),
       "!wrong types: line 6: <foo> is not a property-list element"},
      // A prefix makes another element, whatever its local name.
      {Doc("<p:string xmlns:p=\"urn:p\">x</p:string>"),
       "!wrong types: line 4: <p:string> is not a property-list element"},
      {Doc("<string>x</string><string>y</string>"),
       "!wrong shape: line 4: more than one value at the top"},
      {"<string>x</string><string>y</string>",
       "!not a property list: line 1: Extra content at the end of the document"},
      {Doc("<dict><key>a</key><plist><true/></plist></dict>"),
       "!wrong shape: line 4: <plist> inside a property list"},
      {"<plist>\n<plist><true/></plist></plist>",
       "!wrong shape: line 2: <plist> inside a property list"},
      {Doc(""), "!wrong shape: line 3: <plist> holds no value"},
      {"<plist version=\"1.0\"/>", "!wrong shape: line 1: <plist> holds no value"},
      {Doc("<dict>\n<key>a</key>\n</dict>"), "!wrong shape: line 4: the <key> \"a\" has no value"},
      {Doc("<dict><key>a</key><key>b</key><true/></dict>"),
       "!wrong shape: line 4: the <key> \"a\" has no value"},
      {Doc("<dict><true/></dict>"), "!wrong shape: line 4: a value in a <dict> without its <key>"},
      {Doc("<array><key>a</key></array>"), "!wrong shape: line 4: a <key> in an <array>"},
      {Doc("<key>a</key>"), "!wrong shape: line 4: a <key> outside a <dict>"},
      {Doc("<array> x </array>"), "!wrong shape: line 4: text \"x\" outside a value"},
      {Doc("<array><![CDATA[x]]></array>"), "!wrong shape: line 4: text \"x\" outside a value"},
      {Doc("<true>yes</true>"), "!wrong types: line 4: <true> holds text \"yes\""},
      {Doc("<false><true/></false>"), "!wrong types: line 4: <false> holds an element <true>"},
      {Doc("<string><string/></string>"),
       "!wrong types: line 4: <string> holds an element <string>"},
      {Doc("<dict><key>a</key><string>truncated"),
       "!not a property list: line 5: Opening and ending tag mismatch: string line 4 and plist"},
      {Doc("<array><string>x</array>"),
       "!not a property list: line 4: Opening and ending tag mismatch: string line 4 and array"},
      {Doc("<string>&nbsp;</string>"), "!not a property list: line 4: Entity 'nbsp' not defined"},
      {"<string>&nbsp;</string>", "!not a property list: line 1: Entity 'nbsp' not defined"},
      {"<?xml version=\"1.0\" encoding=\"bogus\"?>\n<string>x</string>",
       "!not a property list: line 1: Unsupported encoding bogus"},
      {"<string>\xC3\x28</string>",
       "!not a property list: line 1: Input is not proper UTF-8, indicate encoding !"},
      // Text that its declared encoding cannot convert: libxml2 reports it from
      // inside the conversion, where halting the parser would crash it.
      {"<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<string>+AGE-~1/</string>\n",
       "!not a property list: line 2: input conversion failed due to input error, bytes 0x7E "
       "0x31 0x2F 0x3C"},
      {"<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<array>\n" + std::string(100000, ' ') +
           "<string>a</string>\n\n<string>~1/</string>\n</array>",
       "!not a property list: line 5: input conversion failed due to input error, bytes 0x7E "
       "0x31 0x2F 0x3C"},
      // (U+010A holds a byte 0A that is no line break.)
      {Utf16("<string>\n\nx") + std::string("\x0A\x01\x00\xD8", 4) + Utf16("y</string>").substr(2),
       "!not a property list: line 3: input conversion failed due to input error, bytes 0x00 "
       "0xD8 0x79 0x00"},
      // A UTF-16 document with one byte too many.
      {Utf16("<string>x</string>\n\n") + "\n",
       "!not a property list: line 3: the file ends inside a character"},
      {Doc("<string>&#0;</string>"),
       "!not a property list: line 4: xmlParseCharRef: invalid xmlChar value 0"},
      // Declarations of its own are refused, and their entities never expand.
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY a \"aaaaaaaaaa\">\n"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
       "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
       "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
       "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
       "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
       "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
       "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n]>\n"
       "<plist version=\"1.0\"><string>&i;</string></plist>\n",
       "!not a property list: line 2: the document type declares entities or other markup of its "
       "own"},
      {"<?xml version=\"1.0\"?>\n<!-- first -->\n<!DOCTYPE plist [\n<!ENTITY a \"x\">\n]>\n"
       "<plist version=\"1.0\"><string>&a;</string></plist>\n",
       "!not a property list: line 3: the document type declares entities or other markup of its "
       "own"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!-- a comment is markup too -->\n]>\n"
       "<plist version=\"1.0\"><string>x</string></plist>\n",
       "!not a property list: line 2: the document type declares entities or other markup of its "
       "own"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<?pi and so is this?>\n]>\n"
       "<plist version=\"1.0\"><string>x</string></plist>\n",
       "!not a property list: line 2: the document type declares entities or other markup of its "
       "own"},
      {std::string(kHeader) + "<plist version=\"1.0\">\n<dict><key>a</key><string>trunc",
       "!not a property list: line 4: the document ends before its top element is whole"},
      {"<dict><key>\xC3\xA9</key>\n\n",
       "!not a property list: line 3: the document ends before its top element is whole"},
      {"<plist><string>x</string></plist>\n<string>y</string>\n",
       "!not a property list: line 2: Extra content at the end of the document"},
  };
  ExpectCases(cases, AsIs);
  // Past line 65535, where libxml2's tree nodes keep no line of their own.
  const std::string far(70000, '\n');
  const std::vector<Case> far_down = {
      {far + "<integer>x</integer>", "!wrong types: line 70004: \"x\" is not an integer"},
      {far + "<array>\n<foo/></array>",
       "!wrong types: line 70005: <foo> is not a property-list element"},
      {far + "<dict>\n<key>a</key>\n<true/>\n<false/>\n</dict>",
       "!wrong shape: line 70007: a value in a <dict> without its <key>"},
      {far + "<array>\n<string>x</array>",
       "!not a property list: line 70005: Opening and ending tag mismatch: string line 70005 and "
       "array"},
  };
  ExpectCases(far_down, Doc);
  // The text of one value is bounded, however it is split.
  const std::string spaces(9'999'999, ' ');
  const std::vector<Case> long_text = {
      {"<integer>" + spaces + "1</integer>", "i32:1"},
      {"<integer>" + spaces + "1<!-- c -->2</integer>",
       "!too large: line 4: <integer> holds more than 10000000 bytes of text"},
      {"<string>" + spaces + "&amp;&amp;</string>",
       "!too large: line 4: <string> holds more than 10000000 bytes of text"},
  };
  ExpectCases(long_text, Doc);
}

// Counts what libxml2 would fetch for a document: nothing is ever fetched.
class NoFetchTest : public XmlPlistReaderTest {
 protected:
  void SetUp() override {
    XmlPlistReaderTest::SetUp();
    // fetched_ is static, so it is cleared at each SetUp; otherwise a previous test's record would
    // carry over.
    fetched_.clear();
    // The loader is global to libxml2, so the old one is saved here; TearDown puts it back before
    // checking the record, which leaves libxml2 as it was found even when the check fails.
    was_ = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(Fetch);
  }
  void TearDown() override {
    xmlSetExternalEntityLoader(was_);
    EXPECT_EQ(fetched_, "") << "libxml2 tried to fetch these";
    XmlPlistReaderTest::TearDown();
  }

  // Every request is recorded, with "(none)" for a null URL and a space after each, and refused by
  // returning null, so no external input is ever opened.
  static xmlParserInputPtr Fetch(const char* url, const char*, xmlParserCtxtPtr) {
    fetched_ += std::string(url != nullptr ? url : "(none)") + " ";
    return nullptr;
  }

  // Static, because the loader is a plain function pointer with no place for per-test state.
  static std::string fetched_;
  xmlExternalEntityLoader was_ = nullptr;
};
std::string NoFetchTest::fetched_;

TEST_F(NoFetchTest, ReadsTheDocumentTypeWithoutFetchingAnything) {
  char path[] = "/tmp/xml_plist_reader_testXXXXXX";
  // mkstemp creates the file and overwrites the X's in path with its actual name, which the
  // documents below then refer to.
  const int file = mkstemp(path);
  ASSERT_GE(file, 0);
  // If libxml2 ever read this file, its contents would appear in a value; the SYSTEM reference
  // must still give "x", and the entity case must be refused.
  ASSERT_EQ(write(file, "secret", 6), 6);
  close(file);
  const std::vector<Case> cases = {
      {Doc("<string>x</string>"), "\"x\""},
      {"<!DOCTYPE plist SYSTEM \"" + std::string(path) + "\">\n<string>x</string>", "\"x\""},
      {"<!DOCTYPE plist [\n<!ENTITY file SYSTEM \"file://" + std::string(path) +
           "\">\n]>\n<string>&file;</string>",
       "!not a property list: line 1: the document type declares entities or other markup of its "
       "own"},
  };
  ExpectCases(cases, AsIs);
  // Removes the temporary file once every case has run.
  unlink(path);
}

// libxml2 never holds, nor parses, markup longer than the limit: a start tag
// of that length loads, one byte more is refused, wherever the pieces that
// the document is pushed in fall, as are a tag of 300,000 attributes and one
// whose quoted values hold '>'. Text in a CDATA section is not markup.
TEST_F(XmlPlistReaderTest, RefusesMarkupPastTheLimit) {
  const size_t limit = iokit::kMaxXmlMarkupBytes;
  // A <string> start tag of `length` bytes.
  auto tag = [](size_t length) { return "<string a=\"" + std::string(length - 13, 'x') + "\">"; };
  std::string attributes;
  // Each attribute is short, but 300,000 of them make one long tag, which the table expects to be
  // refused as too long.
  for (int k = 0; k < 300000; ++k) attributes += " a" + std::to_string(k) + "=\"\"";
  const std::string too_long =
      "!not a property list: line 4: a tag, comment or declaration longer "
      "than " +
      std::to_string(limit) + " bytes";
  // "<array>" is 7 bytes, so these spaces make the start tag begin exactly `limit` bytes into the
  // body; the text before a tag must not be charged to it.
  const std::string spaces(limit - 7, ' ');
  // The closing tag and the comment each carry `limit` spaces of padding and are refused, while
  // CDATA text four times the limit loads whole.
  const std::vector<Case> cases = {
      {tag(limit) + "x</string>", "\"x\""},
      {tag(limit + 1) + "x</string>", too_long},
      {"<array>" + spaces + tag(limit) + "x</string></array>", "[\"x\"]"},
      {"<array>" + spaces + tag(limit + 1) + "x</string></array>", too_long},
      {"<string" + attributes + ">x</string>", too_long},
      {"<string a=\">\"" + attributes + ">x</string>", too_long},
      {"<string>x</string" + std::string(limit, ' ') + ">", too_long},
      {"<!--" + std::string(limit, ' ') + "--><true/>", too_long},
      {"<string><![CDATA[" + std::string(4 * limit, 'y') + "]]></string>",
       "\"" + std::string(4 * limit, 'y') + "\""},
  };
  ExpectCases(cases, Doc);
  // Counted in the text as libxml2 holds it, whatever the file's encoding: a
  // Latin-1 byte may take two there.
  auto latin1 = [](size_t length) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<string a=\"" +
           std::string((length - 13) / 2, '\xE9') + std::string((length - 13) % 2, 'x') +
           "\">x</string>";
  };
  const std::vector<Case> wide = {
      {latin1(limit), "\"x\""},
      {latin1(limit + 1),
       "!not a property list: line 2: a tag, comment or declaration longer than " +
           std::to_string(limit) + " bytes"},
      {Utf16(tag(limit) + "x</string>"), "\"x\""},
      {Utf16(tag(limit + 1) + "x</string>"),
       "!not a property list: line 1: a tag, comment or declaration longer than " +
           std::to_string(limit) + " bytes"},
  };
  ExpectCases(wide, AsIs);
}

std::string Nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text = std::string(kHeader) + "<plist version=\"1.0\">\n";
  // Reserving once keeps 200,000-level documents from reallocating on every append.
  text.reserve(text.size() + depth * (open.size() + close.size()) + inner.size() + 20);
  for (int k = 0; k < depth; ++k) text += open;
  text += inner;
  for (int k = 0; k < depth; ++k) text += close;
  return text + "\n</plist>\n";
}

// Containers nest up to the limit and no further, whatever their attributes
// hold; a very deep document is refused as soon as it passes the limit.
TEST_F(XmlPlistReaderTest, RefusesNestingPastTheLimit) {
  const int limit = iokit::kMaxXmlNesting;
  const std::string too_deep =
      "!wrong shape: line 4: nested more than " + std::to_string(limit) + " deep";
  // One nesting case: how deep, the open, inner and close texts repeated by Nested, and what is
  // expected.
  struct Deep {
    int depth;
    std::string open, inner, close;
    std::string expected;  // as Describe() shows one level, around "@", or the fault
  } cases[] = {
      {limit, "<array>", "<integer>7</integer>", "</array>", "[@]"},
      {limit, "<dict><key>k</key>", "<true/>", "</dict>", "{\"k\"=@}"},
      {limit, "<array a=\"/>\">", "<string>deep</string>", "</array>", "[@]"},
      {limit + 1, "<array>", "", "</array>", too_deep},
      {limit + 1, "<array>", "<integer>7</integer>", "</array>", too_deep},
      {limit + 1, "<dict><key>k</key>", "<true/>", "</dict>", too_deep},
      {200000, "<array a=\"/>\">", "", "</array>", too_deep},
      {200000, "<array>", "<string>x</string>", "</array>", too_deep},
      {200000, "<string>", "", "</string>",
       "!wrong types: line 4: <string> holds an element <string>"},
  };
  // These are consumed in order by the successful cases, the first three, so this list must follow
  // their order.
  const std::string inner_values[] = {"i32:7", "true", "\"deep\""};
  int loaded = 0;
  for (const Deep& c : cases) {
    std::string fault;
    const std::string value = Read(Nested(c.depth, c.open, c.inner, c.close), &fault);
    const std::string where = c.open + " " + std::to_string(c.depth) + " deep";
    if (c.expected.starts_with("!")) {
      EXPECT_EQ(fault, c.expected.substr(1)) << where;
      continue;
    }
    const size_t at = c.expected.find('@');
    std::string whole;
    // For "[@]" at depth 2 this builds "[[", then the inner value, then "]]", so the expectation
    // mirrors the whole tree.
    for (int k = 0; k < c.depth; ++k) whole += c.expected.substr(0, at);
    whole += inner_values[loaded++];
    for (int k = 0; k < c.depth; ++k) whole += c.expected.substr(at + 1);
    EXPECT_EQ(fault, "") << where;
    EXPECT_TRUE(value == whole) << where << ": " << value.substr(0, 80);
  }
}

// The sample registry and the XML fuzz seeds load whole.
TEST_F(XmlPlistReaderTest, LoadsTheShippedRegistries) {
  // The source directory comes from the build as a macro, so the files are found wherever the test
  // runs from.
  const std::string dir = IOKIT_SOURCE_DIR;
  const struct {
    std::string path;
    std::string starts;  // how Describe() of the top value starts
  } files[] = {
      {"/sample_registry.plist",
       "{\"IOKitBuildVersion\"=\"Darwin Kernel Version 17.7.0: Thu Jun 21 22:53:14 PDT 2018;"},
      {"/fuzz_seeds/entry_in_planes.plist", "{\"IORegistryPlanes\"={\"IODeviceTree\"="},
      {"/fuzz_seeds/shared_keys.plist", "{\"IORegistryEntryName\"=\"Root\","},
      {"/fuzz_seeds/nested_entries.plist", "{\"IOObjectClass\"=\"IOService\","},
      {"/fuzz_seeds/scalar_edges.plist",
       "{\"IOObjectClass\"=\"IOService\",\"Integers\"=[i32:0,i64:-9223372036854775808,"
       "i128:0:18446744073709551615,i64:4294967295,i32:42,i32:-1],"
       "\"Reals\"=[r:-1e+300,r:nan,r:-inf,r:0.5],"
       "\"Dates\"=[d:-63113904000,d:-26481600,d:252423993599],"
       "\"Data\"=x:000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20212223,"
       "\"Strings\"=[\"<&>\"'AB\",\"\",\"Gr\xC3\xBC\xC3\x9F\x65\"],"
       "\"Empty\"=[{},[],x:,true,false]}"},
  };
  for (const auto& file : files) {
    // Read in binary mode, so the bytes reach the reader unchanged.
    std::ifstream in(dir + file.path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(text.empty()) << file.path;
    std::string fault;
    const std::string value = Read(text, &fault);
    EXPECT_EQ(fault, "") << file.path;
    // Only the start of each description is compared, which is enough to show the load kept the
    // expected top keys and values.
    EXPECT_EQ(value.substr(0, file.starts.size()), file.starts) << file.path;
  }
}

// Keys and short strings of the same text are one object, made once.
TEST_F(XmlPlistReaderTest, SharesKeysAndShortStrings) {
  // "IOClass" appears as a key in both dicts and as a short value, while the 100-byte text appears
  // twice as a value.
  const std::string text =
      Doc("<array><dict><key>IOClass</key><string>IOClass</string></dict>"
          "<dict><key>IOClass</key><string>" +
          std::string(100, 'x') +
          "</string></dict>"
          "<string>" +
          std::string(100, 'x') + "</string></array>");
  HeldBytes held;
  std::string fault;
  // Owned releases the tree at the end of the test, even when an assertion returns early.
  Owned<CFTypeRef> top(ReadXmlPropertyList(text, &held, &fault));
  ASSERT_EQ(fault, "");
  const auto array = static_cast<CFArrayRef>(top.get());
  const void* keys[2];
  const void* values[2];
  // Each dict holds exactly one pair, so a single slot in keys and values is enough for each call.
  CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, 0)),
                               &keys[0], &values[0]);
  CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(array, 1)),
                               &keys[1], &values[1]);
  // Both dicts must hold the very same key object, and the short string value must be that same
  // object too.
  EXPECT_EQ(keys[0], keys[1]);
  EXPECT_EQ(keys[0], values[0]);
  // The 100-byte strings come back as two distinct objects, so sharing does not reach strings of
  // that length.
  EXPECT_NE(values[1], CFArrayGetValueAtIndex(array, 2));
}

// Each value is charged at its cost before it is made, a shared string at
// every reference: a document holds what a reader of its values will walk.
TEST_F(XmlPlistReaderTest, ChargesWhatItHolds) {
  // Each value against a document of the same shape without it, so that
  // what the reader's own lists take is the same on both sides.
  std::string wide;
  // Each repeat holds one character that takes one UTF-16 unit and one that takes two, so
  // StringCost is measured on text whose byte and unit counts differ.
  for (int k = 0; k < 300; ++k) wide += "\xC3\xA9\xF0\x9F\x98\x80";  // 1 + 2 units
  // Ten <true/> constants cost nothing each, so only the array's cost for ten slots rather than
  // one remains.
  std::string ten = "<array>";
  for (int k = 0; k < 10; ++k) ten += "<true/>";
  const struct {
    std::string xml, without;
    uint64_t cost;
  } cases[] = {
      {"<string>" + wide + "</string>", "<true/>", iokit::StringCost(wide)},
      {"<data>" + std::string(4000, 'A') + "</data>", "<true/>", iokit::DataCost(3000)},
      {"<integer>1</integer>", "<true/>", iokit::NumberCost()},
      {"<real>2</real>", "<true/>", iokit::NumberCost()},
      {"<date>2001-01-01T00:00:00Z</date>", "<true/>", iokit::DateCost()},
      {"<array><array/></array>", "<array><true/></array>", iokit::ArrayCost(0)},
      {"<array><dict/></array>", "<array><true/></array>", iokit::DictionaryCost(0)},
      {ten + "</array>", "<array><true/></array>", iokit::ArrayCost(10) - iokit::ArrayCost(1)},
      // The key "a" is made once and charged at each reference.
      {"<dict><key>a</key><true/><key>a</key><false/></dict>", "<dict><key>a</key><true/></dict>",
       iokit::DictionaryCost(2) - iokit::DictionaryCost(1) + iokit::StringCost("a")},
  };
  // Each measure loads into a fresh budget and returns what it ended up using.
  auto held_by = [&](const std::string& xml) {
    HeldBytes held;
    std::string fault;
    Read(Doc(xml), &fault, &held);
    EXPECT_EQ(fault, "") << xml.substr(0, 40);
    return held.used();
  };
  for (const auto& c : cases) {
    // Subtracting the document without the value cancels out whatever the reader's own lists take.
    EXPECT_EQ(held_by(c.xml) - held_by(c.without), c.cost) << c.xml.substr(0, 40);
  }
  // A string repeated counts once per reference, though it is made once.
  auto repeated = [](int copies) {
    std::string body = "<array>";
    for (int k = 0; k < copies; ++k) body += "<string>IOClass</string>";
    return body + "</array>";
  };
  // Checked with GE rather than EQ, because the array's own cost also grows with 1000 more slots.
  EXPECT_GE(held_by(repeated(1001)) - held_by(repeated(1)), 1000 * iokit::StringCost("IOClass"));
}

// A load is refused as soon as it holds more than its limit: many values,
// then a fault that the reader never reaches.
TEST_F(XmlPlistReaderTest, StopsAtTheLimit) {
  const struct {
    std::string value;
    uint64_t cost;
  } repeated[] = {
      {"<integer>7</integer>", iokit::NumberCost()},
      {"<string>IOClass</string>", iokit::StringCost("IOClass")},
      {"<true/>", 0},  // a constant, but each reference holds its slot
  };
  for (const auto& r : repeated) {
    std::string body = "<array>";
    for (int k = 0; k < 100000; ++k) body += r.value;
    // The budget fits about 100 values plus 4096 bytes; with 100,000 values it runs out long
    // before the unclosed "<broken" at the end is reached.
    const uint64_t limit = 100 * r.cost + 4096;
    HeldBytes held(limit);
    std::string fault;
    Read(Doc(body + "<broken"), &fault, &held);
    // The fault must be the budget's, built from the same HeldBytes, not the parse error further
    // on.
    EXPECT_EQ(fault, iokit::TooMuchHeld(held)) << r.value;
    // Used exceeds the limit, which shows that each value is charged before the load is refused.
    EXPECT_GT(held.used(), limit) << r.value;
  }
}

// Running out of memory at any object of a small document gives "out of
// memory" and leaves nothing alive.
TEST_F(XmlPlistReaderTest, RunsOutOfMemoryAnywhere) {
  const std::string documents[] = {
      Doc("<dict><key>IOClass</key><string>IOClass</string><key>list</key><array>"
          "<integer>1</integer><integer>99999999999</integer><real>0.5</real><true/>"
          "<date>2001-01-01T00:00:00Z</date><data>AA==</data><dict/><array/></array>"
          "<key>again</key><dict><key>IOClass</key><string>" +
          std::string(80, 'y') + "</string></dict></dict>"),
      // Each kind of value made last.
      Doc("<string>x</string>"),
      Doc("<integer>1</integer>"),
      Doc("<real>1</real>"),
      Doc("<date>2001-01-01T00:00:00Z</date>"),
      Doc("<data>AA==</data>"),
  };
  // Baseline of live objects; each attempt below must return to it.
  const CFIndex live = CFTestLiveObjectCount();
  for (const std::string& text : documents) {
    bool loaded = false;
    // `made` is how many allocations may succeed before the rest fail, so each step moves the
    // failure one object later, until the document loads or 100 tries have run.
    for (CFIndex made = 0; made < 100 && !loaded; ++made) {
      HeldBytes held;
      std::string fault;
      CFTestFailAllocationsAfter(made);
      CFTypeRef top = ReadXmlPropertyList(text, &held, &fault);
      // Failures are switched off right after the call, so the checks and releases below allocate
      // normally.
      CFTestFailAllocationsAfter(-1);
      loaded = top != nullptr;
      if (!loaded) {
        // Only failed loads are checked; the final, successful one must leave the fault empty.
        EXPECT_EQ(fault, "out of memory") << "after " << made << " objects of " << text;
      }
      CFRelease(top);
      // After each attempt, failed or successful and then released, no object may outlive it.
      EXPECT_EQ(CFTestLiveObjectCount(), live) << "after " << made << " objects of " << text;
    }
    // Every document must load within 100 allocations, which proves the loop reached past the last
    // object made.
    EXPECT_TRUE(loaded) << text;
  }
}

}  // namespace
