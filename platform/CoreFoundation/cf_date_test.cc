// Tests of dates: absolute time from 2001 GMT, Gregorian dates in GMT whatever
// the machine's zone, and fixed-offset time zones.
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "cf_test_fixture.h"

namespace {

using DateTest = CFLiveCountTest;

// One expected conversion: `at` is seconds from 2001-01-01 00:00:00 GMT, and the other fields are
// the calendar values it must give in GMT.
struct GregorianCase {
  double at;
  int year, month, day, hour, minute;
  double second;
};

// Worked values: -978307200 is 11323 days back, which is 1970-01-01. The 59 days of January and a
// 28-day February reach 2001-03-01. Three 365-day years reach 2004-01-01, and 59 more days land on
// 29 February of that leap year. -0.5 must step back a whole day and keep the half second as 59.5.
const GregorianCase kGmtCases[] = {
    {0, 2001, 1, 1, 0, 0, 0},
    {59.9, 2001, 1, 1, 0, 0, 59.9},
    {-0.5, 2000, 12, 31, 23, 59, 59.5},
    {-978307200.0, 1970, 1, 1, 0, 0, 0},
    {59 * 86400.0, 2001, 3, 1, 0, 0, 0},
    {(3 * 365 + 59) * 86400.0, 2004, 2, 29, 0, 0, 0},
    {1e9, 2032, 9, 9, 1, 46, 40},
};

void ExpectDate(const CFGregorianDate &g, const GregorianCase &c) {
  EXPECT_EQ(g.year, c.year);
  EXPECT_EQ(g.month, c.month);
  EXPECT_EQ(g.day, c.day);
  EXPECT_EQ(g.hour, c.hour);
  EXPECT_EQ(g.minute, c.minute);
  EXPECT_NEAR(g.second, c.second, 1e-9);
}

TEST_F(DateTest, GregorianDateWithoutZoneIsGmt) {
  for (const GregorianCase &c : kGmtCases) {
    SCOPED_TRACE(testing::Message() << "absolute time " << c.at);
    CFGregorianDate g = CFAbsoluteTimeGetGregorianDate(c.at, nullptr);
    ExpectDate(g, c);
    EXPECT_NEAR(CFGregorianDateGetAbsoluteTime(g, nullptr), c.at, 1e-6);
  }
  // Truncating 59.9 gives 59, so the fraction stays in the seconds field and is not rounded up
  // into the next minute.
  EXPECT_EQ(
      static_cast<int>(CFAbsoluteTimeGetGregorianDate(59.9, nullptr).second),
      59);
}

TEST_F(DateTest, MachineTimeZoneDoesNotMatter) {
  // The value is copied before setenv, which may overwrite the storage that getenv returned.
  const char *old = std::getenv("TZ");
  std::string saved = old != nullptr ? old : "";
  setenv("TZ", "America/New_York", 1);
  // tzset makes the C library read the new TZ, yet the conversions must still give the GMT table.
  tzset();
  for (const GregorianCase &c : kGmtCases) {
    SCOPED_TRACE(testing::Message() << "absolute time " << c.at);
    ExpectDate(CFAbsoluteTimeGetGregorianDate(c.at, nullptr), c);
  }
  // Restores or removes TZ and rereads it, so later tests run in the machine's own zone.
  if (old != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(DateTest, FixedOffsetZonesShiftTheCalendar) {
  struct Case {
    const char *name;  // NULL: made from the offset
    double offset;
    const char *expected_name;  // NULL: refused
    int hour;
  };
  // The hours are those of absolute time 0 in each zone. An offset of -5.5 h from midnight gives
  // 18:30, so the hour is 18, and GMT-3 gives 21. A 19-hour offset, a region name and a name with
  // a trailing stray character are expected to be refused.
  const Case kCases[] = {
      {nullptr, 3600, "GMT+0100", 1},
      {nullptr, -5.5 * 3600, "GMT-0530", 18},
      {nullptr, 0, "GMT", 0},
      {nullptr, 19 * 3600, nullptr, 0},
      {"GMT", 0, "GMT", 0},
      {"UTC", 0, "UTC", 0},
      {"GMT+02:00", 7200, "GMT+02:00", 2},
      {"GMT-3", -3 * 3600, "GMT-3", 21},
      {"Europe/Berlin", 0, nullptr, 0},
      {"GMT+2x", 0, nullptr, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.name ? c.name : "offset") << " " << c.offset);
    Owned name(c.name != nullptr ? NewString(c.name) : nullptr);
    Owned zone(c.name != nullptr ? CFTimeZoneCreateWithName(nullptr, name, true)
                                 : CFTimeZoneCreateWithTimeIntervalFromGMT(
                                       nullptr, c.offset));
    // Creation must succeed exactly when a name is expected, and the assert ends the test rather
    // than reading a NULL zone.
    ASSERT_EQ(zone.get() != nullptr, c.expected_name != nullptr);
    if (zone.get() == nullptr) continue;
    EXPECT_EQ(Utf8(CFTimeZoneGetName(zone)), c.expected_name);
    EXPECT_EQ(CFTimeZoneGetSecondsFromGMT(zone, 0), c.offset);
    EXPECT_EQ(CFAbsoluteTimeGetGregorianDate(0, zone).hour, c.hour);
  }
}

TEST_F(DateTest, DatesHoldTheirTimeAndTheClockRuns) {
  Owned date(CFDateCreate(nullptr, 59.9));
  Owned same(CFDateCreate(nullptr, 59.9));
  Owned later(CFDateCreate(nullptr, 60));
  EXPECT_EQ(CFDateGetAbsoluteTime(date), 59.9);
  EXPECT_TRUE(CFEqual(date, same));
  EXPECT_EQ(CFDateCompare(date, later, nullptr), kCFCompareLessThan);
  // time() counts seconds from 1970. Subtracting the 1970-to-2001 interval turns it into absolute
  // time, and the two seconds allow for truncation and a clock tick between the calls.
  double expected = static_cast<double>(std::time(nullptr)) -
                    kCFAbsoluteTimeIntervalSince1970;
  EXPECT_NEAR(CFAbsoluteTimeGetCurrent(), expected, 2.0);
}

}  // namespace
