/*
 * Converts between Unix timestamps and dates counted in days, and writes them as text. The current
 * time comes from a replaceable clock, or from the system clock when none is set. Both text
 * functions first check the range, then go through the same whole millisecond count, which is
 * split by floor division into a day and a time within it. No time zone shift is applied.
 */
#include "ui/time/time.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace dd {

namespace {

// A function-local static is built on first use, so the clock can be set even during the start-up
// of other static objects.
DateClock& clock_slot() {
  static DateClock clock;
  return clock;
}

constexpr double kMsPerDay = 86400000.0;
// Days from 1899-12-30 to 0001-01-01 and to 10000-01-01: the range the date texts cover.
constexpr double kFirstDay = -693593.0;
constexpr double kEndDay = 2958466.0;

struct Civil {
  long long year;
  int month, day;
};

// The proleptic Gregorian calendar date of a count of days since 1970-01-01.
Civil civil_from_days(long long z) {
  // Moves day 0 to 1 March of year 0. Years that start in March have the leap day at their end,
  // which keeps the month formula regular.
  z += 719468;
  // An era is 400 years, or 146097 days; the adjustment makes the division round down for negative
  // counts too.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year, so they belong to the next calendar year: day
  // 0 gives month 1 of 1969 + 1, thus 1970-01-01.
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Rejects NaN and infinities as well, which must not reach llround in whole_ms.
bool in_range(RuntimeDate date) { return std::isfinite(date) && date >= kFirstDay && date < kEndDay; }

// Whole milliseconds since 1970, so the date and time texts of one date agree.
long long whole_ms(RuntimeDate date) { return std::llround((date - kUnixEpochDate) * kMsPerDay); }

// Plain division rounds towards zero and would put -1 ms on day 0; rounding down gives day -1,
// 1969-12-31.
long long floor_div(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

}  // namespace

// Returns the clock it replaces, so the caller can put it back later.
DateClock set_date_clock(DateClock clock) {
  DateClock previous = std::move(clock_slot());
  clock_slot() = std::move(clock);
  return previous;
}

double date_clock_now_ms() {
  if (clock_slot()) return clock_slot()();
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

RuntimeDate date_current_datetime() { return Script_timestamp_toDate_ms(date_clock_now_ms()); }

RuntimeDate Script_timestamp_toDate_s(double seconds) { return kUnixEpochDate + seconds / 86400.0; }
RuntimeDate Script_timestamp_toDate_ms(double milliseconds) { return Script_timestamp_toDate_s(milliseconds / 1000.0); }
double Script_timestamp_fromDate_s(RuntimeDate date) { return (date - kUnixEpochDate) * 86400.0; }
double Script_timestamp_fromDate_ms(RuntimeDate date) { return Script_timestamp_fromDate_s(date) * 1000.0; }

std::string date_date_string(RuntimeDate date) {
  if (!in_range(date)) return "----------";
  const Civil c = civil_from_days(floor_div(whole_ms(date), 86400000LL));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

std::string date_time_string(RuntimeDate date) {
  if (!in_range(date)) return "--:--:--";
  const long long ms = whole_ms(date);
  // Stays within 0 to 86399999 even before 1970: -1 ms becomes 86399999, shown as 23:59:59.
  const long long in_day = ms - floor_div(ms, 86400000LL) * 86400000LL;
  const long long s = in_day / 1000;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

std::string Script_timestamp_toString_s(double seconds) {
  const RuntimeDate d = Script_timestamp_toDate_s(seconds);
  return date_date_string(d) + " " + date_time_string(d);
}

std::string Script_timestamp_toString_ms(double milliseconds) {
  return Script_timestamp_toString_s(milliseconds / 1000.0);
}

std::string last_on_string(double timestamp_ms, double now_ms) {
  // The span is measured on the millisecond values themselves: going through day fractions
  // would turn exactly five minutes into 4.9999999 minutes.
  const double span_ms = std::abs(now_ms - timestamp_ms);
  const double minutes = span_ms / 60000.0, hours = minutes / 60.0, days = hours / 24.0;
  // Rounds halves up for display only; the limits below compare the exact values. So 59.6 minutes
  // reads "60 mins", and 90 minutes reads "2 hours".
  auto shown = [](double v) { return std::to_string(static_cast<long long>(std::floor(v + 0.5))); };
  // The span has no sign, so a timestamp two minutes ahead of now also counts as active.
  if (minutes < 5) return "active";
  if (minutes < 60) return shown(minutes) + " mins";
  if (hours < 72) return shown(hours) + " hours";
  if (days < 90) return shown(days) + " days";
  return "away";
}

std::string Script_lastOnString(double timestamp_ms) { return last_on_string(timestamp_ms, date_clock_now_ms()); }

}  // namespace dd
