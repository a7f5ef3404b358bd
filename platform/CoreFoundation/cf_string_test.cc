// Tests of CFString: UTF-16 lengths, conversions with short buffers and lossy
// encodings, normalisation, comparison and CFSTR constants.
#include <cstring>
#include <string>
#include <vector>

#include "cf_test_fixture.h"

namespace {

using StringTest = CFLiveCountTest;

// Reads all of the string's units. For a null or non-string the length is 0, so the vector stays
// empty.
std::vector<UniChar> Characters(CFStringRef string) {
  std::vector<UniChar> chars(CFStringGetLength(string));
  CFStringGetCharacters(
      string, CFRangeMake(0, static_cast<CFIndex>(chars.size())), chars.data());
  return chars;
}

// Length counts UTF-16 units, not characters. A two-byte UTF-8 character is one unit, and a
// four-byte one is a surrogate pair that counts 2. A letter plus a combining mark stays 2, because
// nothing is normalised.
TEST_F(StringTest, LengthCountsUtf16Units) {
  struct Case {
    const char *utf8;
    CFIndex length;
  };
  const Case kCases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"e\xCC\x81", 2},
      {"\xF0\x9F\x98\x80", 2},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.utf8);
    Owned string(NewString(c.utf8));
    ASSERT_NE(string.get(), nullptr);
    EXPECT_EQ(CFStringGetLength(string), c.length);
  }
}

TEST_F(StringTest, GetCStringNeedsRoomForTheTerminator) {
  struct Case {
    const char *utf8;
    CFStringEncoding encoding;
    CFIndex buffer_size;
    bool ok;
    const char *expected;
  };
  // The rows with buffer_size equal to the text's byte count fail, because the terminator needs
  // one byte more. ASCII refuses a non-ASCII character even when there is room. The Mac Roman and
  // Windows Latin-1 rows go through iconv.
  const Case kCases[] = {
      {"abc", kCFStringEncodingUTF8, 3, false, ""},
      {"abc", kCFStringEncodingUTF8, 4, true, "abc"},
      {"abc", kCFStringEncodingASCII, 1, false, ""},
      {"", kCFStringEncodingUTF8, 1, true, ""},
      {"\xC3\xA9", kCFStringEncodingUTF8, 2, false, ""},
      {"\xC3\xA9", kCFStringEncodingUTF8, 3, true, "\xC3\xA9"},
      {"\xF0\x9F\x98\x80", kCFStringEncodingUTF8, 4, false, ""},
      {"\xF0\x9F\x98\x80", kCFStringEncodingUTF8, 5, true, "\xF0\x9F\x98\x80"},
      {"\xC3\xA9", kCFStringEncodingASCII, 16, false, ""},
      {"\xC3\xA9", kCFStringEncodingMacRoman, 2, true, "\x8E"},
      {"\xC3\xA9", kCFStringEncodingWindowsLatin1, 2, true, "\xE9"},
      {"\xE2\x82\xAC", kCFStringEncodingISOLatin1, 16, false, ""},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.utf8 << " in 0x" << std::hex << c.encoding << " into "
                 << std::dec << c.buffer_size << " bytes");
    Owned string(NewString(c.utf8));
    char buffer[16];
    // The 'x' fill makes EXPECT_STREQ fail unless a terminator was written. This includes failing
    // rows, which must leave "".
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(CFStringGetCString(string, buffer, c.buffer_size, c.encoding),
              c.ok);
    EXPECT_STREQ(buffer, c.expected);
  }
  char buffer[4];
  // A bufferSize of 0 is refused before anything is written.
  EXPECT_FALSE(
      CFStringGetCString(CFSTR("a"), buffer, 0, kCFStringEncodingUTF8));
  // A null string fails the type check on both the stored-form path and the conversion path.
  EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof(buffer),
                                  kCFStringEncodingUTF8));
}

TEST_F(StringTest, BytesDecodeByEncoding) {
  struct Case {
    const char *what;
    std::vector<UInt8> bytes;
    CFStringEncoding encoding;
    bool external;
    std::vector<UniChar> expected;  // empty with valid false: refused
    bool valid;
  };
  // Non-external UTF-16 and UTF-32 rows are read little-endian. External rows take their order
  // from a mark, or big-endian without one. An odd length and a value past U+10FFFF each refuse
  // the whole input. 0x7777 has no iconv name.
  const Case kCases[] = {
      {"Mac Roman",
       {'a', 0x8E},
       kCFStringEncodingMacRoman,
       false,
       {'a', 0xE9},
       true},
      {"Windows Latin-1",
       {0xE9, 0x80},
       kCFStringEncodingWindowsLatin1,
       false,
       {0xE9, 0x20AC},
       true},
      {"ASCII high byte",
       {'a', 0xE9},
       kCFStringEncodingASCII,
       false,
       {},
       false},
      {"UTF-8 cut short", {'a', 0xC3}, kCFStringEncodingUTF8, false, {}, false},
      {"UTF-8 overlong", {0xC0, 0xAF}, kCFStringEncodingUTF8, false, {}, false},
      {"UTF-8 surrogate",
       {0xED, 0xA0, 0x80},
       kCFStringEncodingUTF8,
       false,
       {},
       false},
      {"UTF-16 host order",
       {'a', 0, 0x3D, 0xD8, 0x00, 0xDE},
       kCFStringEncodingUTF16,
       false,
       {'a', 0xD83D, 0xDE00},
       true},
      {"UTF-16 external with mark",
       {0xFE, 0xFF, 0, 'a'},
       kCFStringEncodingUTF16,
       true,
       {'a'},
       true},
      {"UTF-16 external without mark",
       {0, 'a'},
       kCFStringEncodingUTF16,
       true,
       {'a'},
       true},
      {"UTF-16 odd length",
       {'a', 0, 'b'},
       kCFStringEncodingUTF16,
       false,
       {},
       false},
      {"UTF-32 host order",
       {0x00, 0xF6, 0x01, 0x00},
       kCFStringEncodingUTF32,
       false,
       {0xD83D, 0xDE00},
       true},
      {"UTF-32 beyond Unicode",
       {0x00, 0x00, 0x11, 0x00},
       kCFStringEncodingUTF32,
       false,
       {},
       false},
      {"unknown encoding", {'a'}, 0x7777, false, {}, false},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Owned string(CFStringCreateWithBytes(nullptr, c.bytes.data(),
                                         static_cast<CFIndex>(c.bytes.size()),
                                         c.encoding, c.external));
    // Refused rows must give null; valid rows are then checked unit by unit.
    ASSERT_EQ(string.get() != nullptr, c.valid);
    if (c.valid) {
      EXPECT_EQ(Characters(string), c.expected);
    }
  }
}

// After "ab" comes a character with no ASCII form. With loss byte 0 the conversion stops after 2
// units. With '?' all 4 units convert as "ab?c". A null buffer measures the UTF-8 size: 1 + 1 + 3
// + 1 = 6 bytes.
TEST_F(StringTest, GetBytesStopsAtTheFirstUnconvertibleCharacter) {
  Owned string(
      NewString("ab\xE2\x82\xAC"
                "c"));
  UInt8 buffer[8] = {};
  CFIndex used = -1;
  CFIndex range_length = CFStringGetLength(string);
  EXPECT_EQ(CFStringGetBytes(string, CFRangeMake(0, range_length),
                             kCFStringEncodingASCII, 0, false, buffer,
                             sizeof(buffer), &used),
            2);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(CFStringGetBytes(string, CFRangeMake(0, range_length),
                             kCFStringEncodingASCII, '?', false, buffer,
                             sizeof(buffer), &used),
            4);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), used), "ab?c");
  EXPECT_EQ(
      CFStringGetBytes(string, CFRangeMake(0, range_length),
                       kCFStringEncodingUTF8, 0, false, nullptr, 0, &used),
      4);
  EXPECT_EQ(used, 6);
}

// UTF-8 and ASCII output at the code-point boundaries, with buffers of
// exactly the needed size or one byte short, and ranges that cut a surrogate
// pair. CFStringGetCString is checked on whole, loss-free rows, on an
// immutable string and on a mutable one (which has no UTF-8 form at hand).
TEST_F(StringTest, OnePassConversionKeepsEveryBoundary) {
  struct Case {
    const char *what;
    std::vector<UniChar> units;
    CFIndex location;
    CFIndex length;  // -1: to the end
    CFStringEncoding encoding;
    UInt8 loss_byte;
    CFIndex buffer_size;
    CFIndex converted;
    std::string bytes;
  };
  constexpr CFStringEncoding kUTF8 = kCFStringEncodingUTF8;
  constexpr CFStringEncoding kASCII = kCFStringEncodingASCII;
  const Case kCases[] = {
      {"U+007F", {0x7F}, 0, -1, kUTF8, 0, 8, 1, "\x7F"},
      {"U+0080", {0x80}, 0, -1, kUTF8, 0, 8, 1, "\xC2\x80"},
      {"U+07FF", {0x7FF}, 0, -1, kUTF8, 0, 8, 1, "\xDF\xBF"},
      {"U+0800", {0x800}, 0, -1, kUTF8, 0, 8, 1, "\xE0\xA0\x80"},
      {"U+FFFF", {0xFFFF}, 0, -1, kUTF8, 0, 8, 1, "\xEF\xBF\xBF"},
      {"U+10000", {0xD800, 0xDC00}, 0, -1, kUTF8, 0, 8, 2, "\xF0\x90\x80\x80"},
      {"U+10FFFF", {0xDBFF, 0xDFFF}, 0, -1, kUTF8, 0, 8, 2, "\xF4\x8F\xBF\xBF"},
      {"ASCII U+007F", {'a', 0x7F}, 0, -1, kASCII, 0, 8, 2, "a\x7F"},
      {"ASCII U+0080 refused", {'a', 0x80}, 0, -1, kASCII, 0, 8, 1, "a"},
      {"ASCII U+0080 lossy", {'a', 0x80}, 0, -1, kASCII, '?', 8, 2, "a?"},
      {"exact size", {'a', 0x800}, 0, -1, kUTF8, 0, 4, 2, "a\xE0\xA0\x80"},
      {"one byte short", {'a', 0x800}, 0, -1, kUTF8, 0, 3, 1, "a"},
      {"pair in exact size", {0xD83D, 0xDE00}, 0, -1, kUTF8, 0, 4, 2,
       "\xF0\x9F\x98\x80"},
      {"pair one byte short", {0xD83D, 0xDE00}, 0, -1, kUTF8, 0, 3, 0, ""},
      {"pair then text", {0xD83D, 0xDE00, 'a'}, 0, -1, kUTF8, 0, 8, 3,
       "\xF0\x9F\x98\x80" "a"},
      {"pair cut by the range", {0xD83D, 0xDE00, 'a'}, 0, 1, kUTF8, 0, 8, 0, ""},
      {"pair cut, lossy", {0xD83D, 0xDE00, 'a'}, 0, 1, kUTF8, '?', 8, 1, "?"},
      {"pair cut at its start", {'a', 0xD83D, 0xDE00}, 2, 1, kUTF8, '?', 8, 1,
       "?"},
      {"ASCII pair lossy", {0xD83D, 0xDE00, 'a'}, 0, -1, kASCII, '?', 8, 3,
       "?a"},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.what << " in 0x" << std::hex << c.encoding << std::dec
                 << " range " << c.location << "+" << c.length << " into "
                 << c.buffer_size << " bytes");
    Owned string(CFStringCreateWithCharacters(
        nullptr, c.units.data(), static_cast<CFIndex>(c.units.size())));
    // A length of -1 stands for the whole string.
    const CFIndex length = c.length >= 0
                               ? c.length
                               : static_cast<CFIndex>(c.units.size());
    UInt8 buffer[16];
    // The 'x' fill shows where writing stopped, which the check after the conversion relies on.
    std::memset(buffer, 'x', sizeof(buffer));
    CFIndex used = -1;
    EXPECT_EQ(CFStringGetBytes(string, CFRangeMake(c.location, length),
                               c.encoding, c.loss_byte, false, buffer,
                               c.buffer_size, &used),
              c.converted);
    // The used length is always reported, and within the buffer.
    ASSERT_GE(used, 0);
    ASSERT_LE(used, c.buffer_size);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), used), c.bytes);
    EXPECT_EQ(buffer[used], 'x') << "nothing written past the used bytes";
    // CFStringGetCString always converts a whole string with no loss byte, so only such rows
    // compare. It gets one extra byte for the terminator, leaving buffer_size bytes for text.
    const bool whole = c.location == 0 && length == CFStringGetLength(string);
    if (!whole || c.loss_byte != 0) continue;
    // With no loss byte, success means every unit of the range converted.
    const bool complete = c.converted == length;
    // The mutable copy has no stored UTF-8 form, so it goes through CFStringGetBytes. The
    // immutable original may take the stored-form path instead, and both must agree.
    Owned mutable_copy(CFStringCreateMutableCopy(nullptr, 0, string));
    for (CFStringRef s : {static_cast<CFStringRef>(string.get()),
                          static_cast<CFStringRef>(mutable_copy.get())}) {
      SCOPED_TRACE(s == string.get() ? "CFStringGetCString, immutable"
                                     : "CFStringGetCString, mutable");
      char text[16];
      std::memset(text, 'x', sizeof(text));
      EXPECT_EQ(static_cast<bool>(CFStringGetCString(
                    s, text, c.buffer_size + 1, c.encoding)),
                complete);
      // Failure must leave an empty C string, not a partial one.
      EXPECT_EQ(std::string(text), complete ? c.bytes : "");
    }
  }
}

// Each form is applied to a mutable copy, and the original must keep its units. The lone-surrogate
// row checks that text which cannot round-trip through UTF-8 is left as it was.
TEST_F(StringTest, NormalizeRewritesToEachForm) {
  struct Case {
    const char *what;
    std::vector<UniChar> input;
    CFStringNormalizationForm form;
    std::vector<UniChar> expected;
  };
  const Case kCases[] = {
      {"D of e-acute", {0xE9}, kCFStringNormalizationFormD, {'e', 0x301}},
      {"C of e + acute", {'e', 0x301}, kCFStringNormalizationFormC, {0xE9}},
      {"D keeps the fi ligature",
       {0xFB01},
       kCFStringNormalizationFormD,
       {0xFB01}},
      {"KD splits the fi ligature",
       {0xFB01},
       kCFStringNormalizationFormKD,
       {'f', 'i'}},
      {"KC of Angstrom sign", {0x212B}, kCFStringNormalizationFormKC, {0xC5}},
      {"lone surrogate left alone",
       {0xD800, 0xE9},
       kCFStringNormalizationFormD,
       {0xD800, 0xE9}},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    Owned original(CFStringCreateWithCharacters(
        nullptr, c.input.data(), static_cast<CFIndex>(c.input.size())));
    Owned text(CFStringCreateMutableCopy(nullptr, 0, original));
    CFStringNormalize(text, c.form);
    EXPECT_EQ(Characters(text), c.expected);
    EXPECT_EQ(Characters(original), c.input);
  }
  // Casting away const does not make a CFSTR constant editable. MutableString rejects it, so the
  // length stays 1.
  CFStringNormalize(const_cast<CFMutableStringRef>(CFSTR("\xC3\xA9")),
                    kCFStringNormalizationFormD);
  EXPECT_EQ(CFStringGetLength(CFSTR("\xC3\xA9")), 1)
      << "immutable strings stay as they are";
}

TEST_F(StringTest, CompareFollowsItsOptions) {
  struct Case {
    const char *a;
    const char *b;
    CFStringCompareFlags options;
    CFComparisonResult expected;
  };
  // Without options, units compare literally: 'a' is above 'B', and a composed letter is above its
  // decomposed spelling's first unit. The options fold case, split compositions and strip marks,
  // and numeric runs compare by value.
  const Case kCases[] = {
      {"abc", "abc", 0, kCFCompareEqualTo},
      {"a", "B", 0, kCFCompareGreaterThan},
      {"a", "B", kCFCompareCaseInsensitive, kCFCompareLessThan},
      {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"ab", "abc", 0, kCFCompareLessThan},
      {"file10", "file9", 0, kCFCompareLessThan},
      {"file10", "file9", kCFCompareNumerically, kCFCompareGreaterThan},
      {"file007", "file7", kCFCompareNumerically, kCFCompareEqualTo},
      {"\xC3\xA9", "e\xCC\x81", 0, kCFCompareGreaterThan},
      {"\xC3\xA9", "e\xCC\x81", kCFCompareNonliteral, kCFCompareEqualTo},
      {"r\xC3\xA9sum\xC3\xA9", "resume", kCFCompareDiacriticInsensitive,
       kCFCompareEqualTo},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.a << " vs " << c.b << " options " << c.options);
    Owned a(NewString(c.a));
    Owned b(NewString(c.b));
    EXPECT_EQ(CFStringCompare(a, b, c.options), c.expected);
    // Swapping the arguments must give the opposite result.
    EXPECT_EQ(CFStringCompare(b, a, c.options), -c.expected);
  }
}

TEST_F(StringTest, ConstantsAreInternedAndEqualToMadeStrings) {
  // Interning is by text, so two CFSTR uses with the same text give one object.
  EXPECT_EQ(CFSTR("interned"), CFSTR("interned"));
  EXPECT_NE(CFSTR("interned"), CFSTR("other"));
  Owned made(NewString("interned"));
  // A made string equals the constant and hashes like it, since both equality and hashing use the
  // raw UTF-16 units.
  EXPECT_TRUE(CFEqual(made, CFSTR("interned")));
  EXPECT_EQ(CFHash(made), CFHash(CFSTR("interned")));
  EXPECT_EQ(Utf8(CFSTR("caf\xC3\xA9")), "caf\xC3\xA9");
}

// A string hashes as its text, also when asked again; a mutable one follows its
// text as it grows.
TEST_F(StringTest, HashFollowsTheText) {
  Owned text(CFStringCreateMutable(nullptr, 0));
  CFStringAppend(text, CFSTR("IOClass"));
  // A mutable string stores no hash, so after the next append its hash must follow the longer
  // text.
  EXPECT_EQ(CFHash(text), CFHash(CFSTR("IOClass")));
  CFStringAppend(text, CFSTR("Name"));
  Owned whole(NewString("IOClassName"));
  // The second pass reads the hashes that the immutable strings stored on the first pass.
  for (int asked = 0; asked < 2; ++asked) {
    EXPECT_EQ(CFHash(text), CFHash(whole)) << "asked " << asked << " times before";
    EXPECT_NE(CFHash(whole), CFHash(CFSTR("IOClass")));
  }
}

// One text hashes alike however it was made: from the bytes of any encoding,
// from characters, or by edits to a mutable string.
TEST_F(StringTest, EqualTextsHashAlikeHoweverMade) {
  using Make = CFStringRef (*)();
  static const struct {
    const char *what;
    Make make;
  } kCases[] = {
      {"UTF-8 bytes",
       [] {
         return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>("caf\xC3\xA9"), 5,
                                        kCFStringEncodingUTF8, false);
       }},
      {"UTF-16LE bytes",
       [] {
         // The literal holds zero bytes, so its length is given explicitly instead of being found
         // by strlen.
         return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>("c\0a\0f\0\xE9\0"),
                                        8, kCFStringEncodingUTF16LE, false);
       }},
      {"UTF-16 bytes with a byte-order mark",
       [] {
         // External UTF-16 starting with FE FF is read big-endian, and the mark is dropped.
         return CFStringCreateWithBytes(nullptr,
                                        reinterpret_cast<const UInt8 *>("\xFE\xFF\0c\0a\0f\0\xE9"),
                                        10, kCFStringEncodingUTF16, true);
       }},
      {"Mac Roman bytes",
       [] {
         return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>("caf\x8E"), 4,
                                        kCFStringEncodingMacRoman, false);
       }},
      {"characters",
       [] {
         static const UniChar kUnits[] = {'c', 'a', 'f', 0xE9};
         return CFStringCreateWithCharacters(nullptr, kUnits, 4);
       }},
      {"mutable, appended to",
       []() -> CFStringRef {
         CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
         CFStringAppendCString(text, "ca", kCFStringEncodingASCII);
         CFStringAppendCString(text, "f\xC3\xA9", kCFStringEncodingUTF8);
         return text;
       }},
      {"mutable, normalised from a decomposed form",
       []() -> CFStringRef {
         CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
         CFStringAppendCString(text, "cafe\xCC\x81", kCFStringEncodingUTF8);
         // A hash taken before normalising must not stick, since mutable strings store none.
         CFHash(text);  // asked before the edit
         CFStringNormalize(text, kCFStringNormalizationFormC);
         return text;
       }},
  };
  Owned expected(NewString("caf\xC3\xA9"));
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Owned made(c.make());
    // Equality is checked first, so a hash mismatch points at hashing rather than decoding.
    ASSERT_TRUE(CFEqual(made, expected)) << Utf8(made);
    EXPECT_EQ(CFHash(made), CFHash(expected));
  }
}

TEST_F(StringTest, CStringPtrIsOfferedOnlyWhenAtHand) {
  Owned ascii(NewString("plain"));
  Owned accented(NewString("caf\xC3\xA9"));
  Owned mutable_copy(CFStringCreateMutableCopy(nullptr, 0, ascii));
  EXPECT_STREQ(CFStringGetCStringPtr(ascii, kCFStringEncodingASCII), "plain");
  // ASCII-only text is offered for Mac Roman too, because that encoding agrees with ASCII below
  // 0x80.
  EXPECT_STREQ(CFStringGetCStringPtr(ascii, kCFStringEncodingMacRoman),
               "plain");
  EXPECT_STREQ(CFStringGetCStringPtr(accented, kCFStringEncodingUTF8),
               "caf\xC3\xA9");
  // Non-ASCII text is offered only as UTF-8.
  EXPECT_EQ(CFStringGetCStringPtr(accented, kCFStringEncodingMacRoman),
            nullptr);
  // Mutable strings never keep a UTF-8 form, so no pointer is offered.
  EXPECT_EQ(CFStringGetCStringPtr(mutable_copy, kCFStringEncodingUTF8),
            nullptr);
  EXPECT_EQ(CFStringGetCStringPtr(ascii, kCFStringEncodingUTF16), nullptr);
}

TEST_F(StringTest, CopiesAndAppends) {
  Owned base(NewString("base"));
  Owned copy(CFStringCreateCopy(nullptr, base));
  // Copying an immutable string retains the same object, so both owners hold it and the count is
  // 2.
  EXPECT_EQ(copy.get(), base.get()) << "an immutable copy is the same object";
  EXPECT_EQ(CFGetRetainCount(base), 2);

  Owned text(CFStringCreateMutableCopy(nullptr, 0, base));
  CFStringAppend(text, CFSTR("-"));
  // The ISO Latin-1 byte decodes to one unit of the same value.
  CFStringAppendCString(text, "\xE9", kCFStringEncodingISOLatin1);
  const UniChar kTail[] = {'!'};
  CFStringAppendCharacters(text, kTail, 1);
  EXPECT_EQ(Utf8(text), "base-\xC3\xA9!");
  EXPECT_EQ(Utf8(base), "base");

  Owned frozen(CFStringCreateCopy(nullptr, text));
  // Copying a mutable string makes a new immutable object.
  EXPECT_NE(frozen.get(), static_cast<CFStringRef>(text.get()));
  // MutableString rejects the immutable target, so the append is ignored.
  CFStringAppend(const_cast<CFMutableStringRef>(frozen.get()), CFSTR("x"));
  EXPECT_EQ(Utf8(frozen), "base-\xC3\xA9!")
      << "appending to an immutable string does nothing";
  EXPECT_EQ(CFStringGetCharacterAtIndex(frozen, 5), 0xE9);
  // An index past the end gives 0.
  EXPECT_EQ(CFStringGetCharacterAtIndex(frozen, 99), 0);
}

}  // namespace
