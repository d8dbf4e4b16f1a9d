#pragma once
// Time utilities: the database keeps server times as milliseconds since 1970-01-01 00:00 UTC;
// the game's own dates are real numbers of days (RuntimeDate, days since 1899-12-30 00:00 UTC,
// so 1970-01-01 is day 25569). Every date operation here works in UTC.
//
// The current date comes from a replaceable clock (the wall clock unless a test sets another).

#include <functional>
#include <string>

namespace dd {

/// A date and time as days since 1899-12-30 00:00 UTC, with fractions.
using RuntimeDate = double;
/// The date of 1970-01-01 00:00:00 UTC.
inline constexpr RuntimeDate kUnixEpochDate = 25569.0;

/// Milliseconds since 1970 now; replaceable for tests.
using DateClock = std::function<double()>;
/// Sets the clock (an empty function goes back to the wall clock); returns the previous one.
DateClock set_date_clock(DateClock clock);
/// The clock's time now, milliseconds since 1970.
double date_clock_now_ms();
/// The current date (date_current_datetime).
RuntimeDate date_current_datetime();

/// The date of a server time in seconds since 1970.
RuntimeDate Script_timestamp_toDate_s(double seconds);
/// The date of a server time in milliseconds since 1970.
RuntimeDate Script_timestamp_toDate_ms(double milliseconds);
/// Seconds since 1970 of a date.
double Script_timestamp_fromDate_s(RuntimeDate date);
/// Milliseconds since 1970 of a date.
double Script_timestamp_fromDate_ms(RuntimeDate date);

/// "YYYY-MM-DD" of a date (UTC); "----------" for a date outside years 1..9999 or not a number.
std::string date_date_string(RuntimeDate date);
/// "HH:MM:SS" of a date (UTC); "--:--:--" when the date is outside that range.
std::string date_time_string(RuntimeDate date);
/// The date text, a space and the time text of a time in seconds since 1970.
std::string Script_timestamp_toString_s(double seconds);
/// The same for milliseconds.
std::string Script_timestamp_toString_ms(double milliseconds);

/// How long ago a time in milliseconds was, against now_ms: "active" under 5 minutes, then
/// "N mins" under an hour, "N hours" under 72 hours, "N days" under 90 days, else "away"
/// (N rounded, halves up; each bound tested on the unrounded span).
std::string last_on_string(double timestamp_ms, double now_ms);
/// The same against the clock.
std::string Script_lastOnString(double timestamp_ms);

}  // namespace dd
