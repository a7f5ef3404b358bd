// CFDate, fixed-offset CFTimeZone and Gregorian calendar dates, counted in
// seconds from 2001-01-01 00:00:00 GMT.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "cf_internal.h"

struct __CFDate {
  CFRuntimeBase base;
  // Seconds from the 2001 reference instant; may be fractional or negative.
  CFAbsoluteTime at;
};

struct __CFTimeZone {
  CFRuntimeBase base;
  CFTimeInterval offset;  // seconds east of GMT
  // Owned by the zone and released in TimeZoneFinalize.
  CFStringRef name;
};

using namespace cf_internal;

namespace {

// 31 years of 365 days plus the 8 leap days from 1972 to 2000: 11315 + 8 = 11323.
constexpr int64_t kDaysFrom1970To2001 = 11323;
constexpr double kSecondsPerDay = 86400.0;
constexpr CFTimeInterval kMaxOffset = 18 * 3600;

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the end of the counted year.
  year -= month <= 2;
  // Groups years into 400-year eras of 146097 days, rounding negative years down so year_of_era
  // stays in 0 to 399.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t year_of_era = year - era * 400;
  // Day within the March-based year: 1 January gives (153 * 10 + 2) / 5 = 306.
  int64_t day_of_year =
      (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // Example: (2001, 1, 1) gives year 2000, era 5, year_of_era 0 and day_of_year 306, so 5 * 146097
  // + 306 - 719468 = 11323. (1970, 1, 1) gives 0.
  return era * 146097 + day_of_era - 719468;
}

// Inverse of DaysFromCivil. For 11323: era 5, day_of_era 306, year_of_era 0, month_index 10, so
// day 1, month 1 and year 2000 + 1 = 2001.
void CivilFromDays(int64_t days, int64_t *year, int *month, int *day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t day_of_era = days - era * 146097;
  int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
                         day_of_era / 146096) /
                        365;
  int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // month_index 0 is March and 10 and 11 are January and February, which is why those months add
  // one to the year below.
  int64_t month_index = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  *month =
      static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  *year = year_of_era + era * 400 + (*month <= 2);
}

Boolean DateEqual(CFTypeRef a, CFTypeRef b) {
  return static_cast<const __CFDate *>(a)->at ==
         static_cast<const __CFDate *>(b)->at;
}

// By the exact time (-0.0 as 0.0, which it equals), under the keyed hash.
CFHashCode DateHash(CFTypeRef cf) {
  const double at = static_cast<const __CFDate *>(cf)->at + 0.0;
  return HashBytes(&at, sizeof(at));
}

void TimeZoneFinalize(CFTypeRef cf) {
  // Releases the name the zone owns.
  CFRelease(static_cast<const __CFTimeZone *>(cf)->name);
}

Boolean TimeZoneEqual(CFTypeRef a, CFTypeRef b) {
  const __CFTimeZone *za = static_cast<const __CFTimeZone *>(a);
  const __CFTimeZone *zb = static_cast<const __CFTimeZone *>(b);
  // Both the offset and the name must match, so "GMT" and "UTC" at the same offset are different
  // zones.
  return za->offset == zb->offset && CFEqual(za->name, zb->name);
}

// Takes ownership of name and releases it even on failure, so callers pass a newly created string
// and never release it themselves.
CFTimeZoneRef NewTimeZone(CFTimeInterval offset, CFStringRef name) {
  if (name == nullptr) return nullptr;
  __CFTimeZone *zone = NewObject<__CFTimeZone>(kTimeZoneTypeID);
  if (zone == nullptr) {
    CFRelease(name);
    return nullptr;
  }
  zone->offset = offset;
  zone->name = name;
  return zone;
}

CFTimeInterval OffsetOf(CFTimeZoneRef tz) {
  const __CFTimeZone *zone = As<__CFTimeZone>(tz, kTimeZoneTypeID);
  return zone != nullptr ? zone->offset : 0;
}

// Parses "+h", "+hh", "+hhmm" or "+hh:mm" (or with "-") into seconds.
bool ParseOffset(const std::string &text, CFTimeInterval *offset) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
  std::string digits;
  for (size_t i = 1; i < text.size(); ++i) {
    // A colon is accepted only at index 3, after two hour digits: "+05:30" is read as "0530", and
    // "+5:30" is rejected.
    if (text[i] == ':' && i == 3) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    digits += text[i];
  }
  int hours, minutes = 0;
  // One or two digits are whole hours. Three digits, or more than four, are rejected.
  if (digits.size() <= 2) {
    hours = std::stoi(digits);
  } else if (digits.size() == 4) {
    hours = std::stoi(digits.substr(0, 2));
    minutes = std::stoi(digits.substr(2));
  } else {
    return false;
  }
  if (minutes > 59) return false;
  *offset = (text[0] == '-' ? -1 : 1) * (hours * 3600.0 + minutes * 60.0);
  // Parsing accepts hours up to 99; the total must still be within 18 hours.
  return std::fabs(*offset) <= kMaxOffset;
}

}  // namespace

namespace cf_internal {
const CFRuntimeClass kDateClass = {0,       "CFDate",  nullptr, nullptr,
                                   nullptr, DateEqual, DateHash};
const CFRuntimeClass kTimeZoneClass = {0,       "CFTimeZone",     nullptr,
                                       nullptr, TimeZoneFinalize, TimeZoneEqual,
                                       nullptr};
}  // namespace cf_internal

namespace cf_internal {
uint64_t DateHeapCost() { return _CFRuntimeHeapBlockCost(sizeof(__CFDate)); }
}  // namespace cf_internal

extern "C" {

// 11323 days times 86400 seconds.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
// 97 years from 1904 with 25 leap days (1904 to 2000) make 35430 days, times 86400.
const CFTimeInterval kCFAbsoluteTimeIntervalSince1904 = 3061152000.0;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The realtime clock counts from 1970; subtracting the 1970 interval moves to the 2001
  // reference, and nanoseconds give the fraction.
  return static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970 +
         static_cast<double>(now.tv_nsec) * 1e-9;
}

CFTypeID CFDateGetTypeID(void) { return kDateTypeID; }

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) {
  __CFDate *date = NewObject<__CFDate>(kDateTypeID);
  if (date != nullptr) date->at = at;
  return date;
}

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) {
  const __CFDate *date = As<__CFDate>(theDate, kDateTypeID);
  return date != nullptr ? date->at : 0;
}

CFComparisonResult CFDateCompare(CFDateRef theDate, CFDateRef otherDate,
                                 void *) {
  // A reference that is not a CFDate reads as time 0.
  CFAbsoluteTime a = CFDateGetAbsoluteTime(theDate),
                 b = CFDateGetAbsoluteTime(otherDate);
  return a < b ? kCFCompareLessThan
               : (a > b ? kCFCompareGreaterThan : kCFCompareEqualTo);
}

CFTypeID CFTimeZoneGetTypeID(void) { return kTimeZoneTypeID; }

CFTimeZoneRef CFTimeZoneCreateWithTimeIntervalFromGMT(CFAllocatorRef,
                                                      CFTimeInterval ti) {
  // The negated comparison also rejects NaN.
  if (!(std::fabs(ti) <= kMaxOffset)) return nullptr;
  char name[24] = "GMT";
  int minutes = static_cast<int>(std::fabs(ti) / 60);
  if (minutes != 0) {
    // Example: -3.5 hours is 210 minutes, giving "GMT-0330".
    std::snprintf(name, sizeof(name), "GMT%c%02d%02d", ti < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
  }
  return NewTimeZone(ti, CreateStringFromUTF8(name));
}

CFTimeZoneRef CFTimeZoneCreateWithName(CFAllocatorRef, CFStringRef name,
                                       Boolean) {
  std::string text = StringToUTF8(name);
  std::string prefix = text.substr(0, 3);
  // Only GMT or UTC names are accepted, with an optional offset after them: "UTC+2" gives 7200
  // seconds.
  if (prefix != "GMT" && prefix != "UTC") return nullptr;
  CFTimeInterval offset = 0;
  if (text.size() > 3 && !ParseOffset(text.substr(3), &offset)) return nullptr;
  // The zone keeps its own copy of the name.
  return NewTimeZone(offset, CFStringCreateCopy(nullptr, name));
}

CFStringRef CFTimeZoneGetName(CFTimeZoneRef tz) {
  const __CFTimeZone *zone = As<__CFTimeZone>(tz, kTimeZoneTypeID);
  return zone != nullptr ? zone->name : nullptr;
}

CFTimeInterval CFTimeZoneGetSecondsFromGMT(CFTimeZoneRef tz, CFAbsoluteTime) {
  // The offset is fixed, so the instant argument is ignored.
  return OffsetOf(tz);
}

CFGregorianDate CFAbsoluteTimeGetGregorianDate(CFAbsoluteTime at,
                                               CFTimeZoneRef tz) {
  constexpr double kLimit = 1e16;  // keeps the year within 32 bits
  // Local wall time is GMT time plus the zone's offset.
  double t = at + OffsetOf(tz);
  // NaN becomes 0. Infinities and huge values clamp to ±1e16 seconds, about 317 million years.
  if (!(std::fabs(t) < kLimit)) {
    t = std::isnan(t) ? 0 : std::copysign(kLimit, t);
  }
  // floor keeps seconds in [0, 86400) for negative times. In GMT, at = -1 gives days -1 and
  // seconds 86399, which is 2000-12-31 23:59:59.
  double days = std::floor(t / kSecondsPerDay);
  double seconds = t - days * kSecondsPerDay;
  // With t = -1e-20, floor gives day -1 and seconds round to exactly 86400, so the value moves to
  // second 0 of the next day.
  if (seconds >= kSecondsPerDay) {  // rounding just below a midnight
    seconds -= kSecondsPerDay;
    days += 1;
  }
  if (seconds < 0) seconds = 0;
  int64_t year;
  int month, day;
  // Days are counted from 2001 here but from 1970 in CivilFromDays.
  CivilFromDays(static_cast<int64_t>(days) + kDaysFrom1970To2001, &year, &month,
                &day);
  int hour = static_cast<int>(seconds / 3600);
  seconds -= hour * 3600.0;
  int minute = static_cast<int>(seconds / 60);
  seconds -= minute * 60.0;
  CFGregorianDate date;
  date.year = static_cast<SInt32>(year);
  date.month = static_cast<SInt8>(month);
  date.day = static_cast<SInt8>(day);
  date.hour = static_cast<SInt8>(hour);
  date.minute = static_cast<SInt8>(minute);
  date.second = seconds;
  return date;
}

CFAbsoluteTime CFGregorianDateGetAbsoluteTime(CFGregorianDate gdate,
                                              CFTimeZoneRef tz) {
  // Out-of-range months carry into the year. Month 13 gives index 12 and shift 1, which is January
  // of the next year. Month 0 gives index -1 and shift (-12) / 12 = -1, which is December of the
  // year before.
  int64_t month_index = gdate.month - 1;
  int64_t year_shift =
      month_index >= 0 ? month_index / 12 : (month_index - 11) / 12;
  int month = static_cast<int>(month_index - year_shift * 12) + 1;
  // The day is added to the month's first day, so days past the month's end run into the following
  // months.
  int64_t days = DaysFromCivil(gdate.year + year_shift, month, 1) +
                 (gdate.day - 1) - kDaysFrom1970To2001;
  // Subtracting the offset turns local wall time back into GMT, undoing the addition in
  // CFAbsoluteTimeGetGregorianDate.
  return static_cast<double>(days) * kSecondsPerDay + gdate.hour * 3600.0 +
         gdate.minute * 60.0 + gdate.second - OffsetOf(tz);
}

}  // extern "C"
