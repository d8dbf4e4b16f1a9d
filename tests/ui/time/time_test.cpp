// Time utilities: conversions, date texts and the last-seen text.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ui/time/time.h"

namespace dd::test {
namespace {

// These are doubles in milliseconds, so a case such as 59.4 * kMinute keeps its fraction and can
// sit just beside a limit.
constexpr double kMinute = 60000, kHour = 60 * kMinute, kDay = 24 * kHour;

TEST(LastOnString, EachSpanGivesItsText) {
  struct Case {
    const char* name;
    double ago_ms;
    const char* text;
  };
  // The span is chosen from the exact time and rounding touches just the number shown: 59.6
  // minutes is still under an hour, so it reads "60 mins", while exactly 60 minutes moves on to "1
  // hours". The unit stays plural for 1.
  const Case cases[] = {
      {"just now", 0, "active"},
      {"4 min 59 s", 4 * kMinute + 59000, "active"},
      {"exactly 5 min", 5 * kMinute, "5 mins"},
      {"59.4 min rounds down", 59.4 * kMinute, "59 mins"},
      {"59.6 min rounds to 60", 59.6 * kMinute, "60 mins"},
      {"exactly 60 min", 60 * kMinute, "1 hours"},
      {"2.5 hours, a half rounds up", 2.5 * kHour, "3 hours"},
      {"71.6 hours", 71.6 * kHour, "72 hours"},
      {"exactly 72 hours", 72 * kHour, "3 days"},
      {"89.9 days", 89.9 * kDay, "90 days"},
      {"exactly 90 days", 90 * kDay, "away"},
      {"years", 3650 * kDay, "away"},
      {"a time slightly ahead of the clock", -2 * kMinute, "active"},
  };
  const double now = 1'766'620'800'000.0;  // 2025-12-25 00:00:00 UTC
  for (const Case& c : cases) EXPECT_EQ(last_on_string(now - c.ago_ms, now), c.text) << c.name;
  // NaN fails every ordered comparison, so this pins the branch that is left when no limit
  // matches.
  EXPECT_EQ(last_on_string(std::nan(""), now), "away") << "a value that is not a number";
}

TEST(LastOnString, ReadsTheReplaceableClock) {
  const double now = 1'766'620'800'000.0;
  // The clock is shared by the whole process, so the old one is kept and put back at the end. The
  // checks between are EXPECT, not ASSERT, so a failure still reaches that line.
  DateClock previous = set_date_clock([now] { return now; });
  EXPECT_EQ(Script_lastOnString(now - 10 * kMinute), "10 mins");
  // Dates count days: now / kDay is 20447 whole days after the Unix epoch.
  EXPECT_NEAR(date_current_datetime(), kUnixEpochDate + now / kDay, 1e-9);
  set_date_clock(previous);
}

TEST(TimestampConversion, RoundTripsThroughTheGamesDates) {
  for (double t : {0.0, 1.0, 999.0, 1'700'000'000'123.0, 1'766'620'800'000.0, 4'102'444'800'000.0, -86'400'000.0}) {
    const RuntimeDate d = Script_timestamp_toDate_ms(t);
    EXPECT_NEAR(Script_timestamp_fromDate_ms(d), t, 0.01) << t;  // days as doubles hold ~1 µs
    EXPECT_NEAR(Script_timestamp_fromDate_s(Script_timestamp_toDate_s(t / 1000)), t / 1000, 1e-5) << t;
  }
  EXPECT_DOUBLE_EQ(Script_timestamp_toDate_s(0), kUnixEpochDate);
  EXPECT_DOUBLE_EQ(Script_timestamp_toDate_s(86400 * 1.5), kUnixEpochDate + 1.5);
}

TEST(TimestampText, ShowsTheUtcDateAndTime) {
  struct Case {
    double ms;
    const char* text;
  };
  // The -1000 row needs rounding down to the day before; cutting towards zero would land on
  // 1970-01-01.
  const Case cases[] = {
      {0, "1970-01-01 00:00:00"},
      {1'766'620'800'000.0 + 13 * kHour + 5 * kMinute + 9000, "2025-12-25 13:05:09"},
      {951'782'400'000.0, "2000-02-29 00:00:00"},   // a leap day
      {-1000, "1969-12-31 23:59:59"},
      {253'402'300'799'000.0, "9999-12-31 23:59:59"},
      {1e300, "---------- --:--:--"},              // hostile values give no garbage
      {std::nan(""), "---------- --:--:--"},
  };
  for (const Case& c : cases) EXPECT_EQ(Script_timestamp_toString_ms(c.ms), c.text) << c.ms;
  EXPECT_EQ(Script_timestamp_toString_s(86399), "1970-01-01 23:59:59");
}

}  // namespace
}  // namespace dd::test
