// Tests of the name conversions between host names, UTF-16 and Mac Roman.
#include "name_conversion.h"

#include <CoreFoundation/CFTestHelper.h>
#include <gtest/gtest.h>

#include <string>

namespace coreservices {
namespace {

TEST(NameConversion, EveryMacRomanByteComesBack) {
  const CFIndex live_at_start = CFTestLiveObjectCount();
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::u16string display = DisplayNameFromMacRoman(all);
  ASSERT_EQ(display.size(), all.size());
  EXPECT_EQ(display[0xDB - 1],
            u'\u20AC');  // the euro sign, not the old currency sign
  EXPECT_EQ(MacRomanFromDisplayName(display, 255), all);
  EXPECT_EQ(CFTestLiveObjectCount(), live_at_start);
}

TEST(NameConversion, HostNamesComeBackUnchanged) {
  static const char* const kNames[] = {
      "plain",    "a:b",  "caf\xC3\xA9",  "x\xF0\x9F\x98\x80",
      "\xFF",     "\xC3", "\xED\xA0\x80",  // a bare surrogate encoded in UTF-8
      "\xC0\xAF",                          // an overlong '/'
  };
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    std::string back;
    ASSERT_TRUE(FileNameFromDisplayName(DisplayNameFromFileName(name), &back));
    EXPECT_EQ(back, name);
  }
}

}  // namespace
}  // namespace coreservices
