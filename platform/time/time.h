#pragma once

// A point in time with the zone offset it was read in, as the database layer reads it and
// the JSON writer renders it.

#include <cstdint>
#include <string>
#include <string_view>

namespace ferlavo {

struct Time {
  // Seconds since 1970-01-01T00:00:00Z of the instant.
  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanos = 0;  // 0..999'999'999
  // Zone offset east of UTC in seconds; `utc` marks the UTC zone itself ("Z").
  int32_t offset_seconds = 0;
  bool utc = true;

  // 0001-01-01T00:00:00Z, the time that unreadable date-time text reads as.
  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  bool IsZero() const { return unix_seconds == kZeroUnixSeconds && nanos == 0; }
  static Time FromUnix(int64_t seconds, int32_t nanos = 0);

  friend bool operator==(const Time&, const Time&) = default;
};

// Reads date-time text in the forms the database may hold, trying in order (one trailing
// "Z" removed first): "YYYY-MM-DD HH:MM:SS[.frac]±HH:MM", the same with "T", then without
// zone (UTC), then without fraction, then "YYYY-MM-DD HH:MM" (blank or T), then the date
// alone. Text that fits none reads as the zero time; there is no error.
Time ParseDateTime(std::string_view text);

// Reads RFC 3339 date-time text strictly: "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)", "T"
// and "Z" in either case, a real calendar date. Fraction digits beyond the ninth are cut
// off. "Z" gives a UTC time, an offset (also "+00:00") a time in that zone. False, and
// `out` untouched, for any other text.
bool ParseRFC3339(std::string_view text, Time& out);

// RFC 3339 with as many fraction digits as needed and "Z" for UTC, or "" when the year
// lies outside 0..9999 (such a time cannot be rendered).
std::string FormatRFC3339(const Time& t);

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d);

}  // namespace ferlavo
