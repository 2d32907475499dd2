/*
 * Converts between calendar dates, Unix seconds and text. Both parsers read fields through a
 * Cursor, check their ranges and use DaysFromCivil to get UTC seconds, subtracting the zone
 * offset; FormatRFC3339 adds the offset back and goes through CivilFromDays. ParseDateTime tries
 * several layouts and falls back to the zero Time, while ParseRFC3339 takes one strict form and
 * reports failure.
 */
#include "platform/time/time.h"

#include <optional>

namespace ferlavo {

// Howard Hinnant's civil-calendar algorithms.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day falls at the very end.
  y -= m <= 2;
  // Rounds down for negative years as well: y = -1 gives era -1 and yoe 399, so yoe stays within 0
  // to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March, using the 153 days of each five-month run: 1 March gives 0, 1
  // January (1530 + 2) / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and the last term moves day 0 to 1970-01-01. For that date era is
  // 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which
// is 1 January; the last line then raises the year from 1969 to 1970.
void CivilFromDays(int64_t days, int64_t& y, unsigned& m, unsigned& d) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing, so the last day of a leap year does not spill into
  // the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

Time Time::FromUnix(int64_t seconds, int32_t nanos) {
  Time t;
  t.unix_seconds = seconds;
  t.nanos = nanos;
  return t;
}

namespace {

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table. Both parsers test it earlier in the same
// condition, so that order has to stay.
unsigned DaysIn(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// A cursor over the text; each reader consumes on success only.
struct Cursor {
  std::string_view s;
  size_t pos = 0;

  bool Done() const { return pos == s.size(); }
  bool Char(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Exactly n digits.
  std::optional<int> Fixed(int n) {
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      char c = s[pos + i];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    pos += n;
    return v;
  }
  // One or two digits (the hour of the layouts takes both).
  std::optional<int> OneOrTwo() {
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return std::nullopt;
    int v = s[pos++] - '0';
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') v = v * 10 + (s[pos++] - '0');
    return v;
  }
};

// How much of a clock a layout has; the fraction is optional where it is allowed, the zone is not.
enum class Clock { kNone, kMinutes, kSeconds, kSecondsFraction, kSecondsFractionZone };

// Parses one layout: the date, then (unless kNone) separator `sep` and the clock part.
std::optional<Time> ParseLayout(std::string_view text, Clock clock, char sep) {
  Cursor c{text};
  auto y = c.Fixed(4);
  if (!y || !c.Char('-')) return std::nullopt;
  auto mo = c.Fixed(2);
  if (!mo || !c.Char('-')) return std::nullopt;
  auto d = c.Fixed(2);
  if (!d) return std::nullopt;
  int hh = 0, mi = 0, ss = 0;
  int32_t nanos = 0;
  int offset = 0;
  bool has_zone = false;
  if (clock != Clock::kNone) {
    if (!c.Char(sep)) return std::nullopt;
    auto h = c.OneOrTwo();
    if (!h || !c.Char(':')) return std::nullopt;
    auto m = c.Fixed(2);
    if (!m) return std::nullopt;
    hh = *h;
    mi = *m;
    if (clock != Clock::kMinutes) {
      if (!c.Char(':')) return std::nullopt;
      auto s = c.Fixed(2);
      if (!s) return std::nullopt;
      ss = *s;
      if (clock == Clock::kSecondsFraction || clock == Clock::kSecondsFractionZone) {
        // An optional fraction of any length; digits beyond nanoseconds are cut.
        if (c.pos + 1 < text.size() && (text[c.pos] == '.' || text[c.pos] == ',') &&
            text[c.pos + 1] >= '0' && text[c.pos + 1] <= '9') {
          // The mark is consumed only when a digit follows. A bare one stays in the text, and the
          // parse then fails.
          ++c.pos;
          int digits = 0;
          while (c.pos < text.size() && text[c.pos] >= '0' && text[c.pos] <= '9') {
            if (digits < 9) {
              nanos = nanos * 10 + (text[c.pos] - '0');
              ++digits;
            }
            ++c.pos;
          }
          // Pads to nanoseconds: ".5" has one digit, so 5 is multiplied by ten eight times to
          // 500000000.
          for (; digits < 9; ++digits) nanos *= 10;
        }
      }
      if (clock == Clock::kSecondsFractionZone) {
        int sign = 0;
        if (c.Char('+')) {
          sign = 1;
        } else if (c.Char('-')) {
          sign = -1;
        } else {
          return std::nullopt;
        }
        auto oh = c.Fixed(2);
        if (!oh || !c.Char(':')) return std::nullopt;
        auto om = c.Fixed(2);
        // An offset hour of 24 passes here, whereas ParseRFC3339 stops at 23.
        if (!om || *oh > 24 || *om > 59) return std::nullopt;
        offset = sign * (*oh * 3600 + *om * 60);
        has_zone = true;
      }
    }
  }
  if (!c.Done()) return std::nullopt;
  if (*mo < 1 || *mo > 12 || *d < 1 || static_cast<unsigned>(*d) > DaysIn(*y, *mo) || hh > 23 ||
      mi > 59 || ss > 59) {
    return std::nullopt;
  }
  Time t;
  // The fields are local time, so the offset is subtracted: 18:05:09+01:00 becomes 17:05:09 UTC.
  t.unix_seconds = DaysFromCivil(*y, *mo, *d) * 86400 + hh * 3600 + mi * 60 + ss - offset;
  t.nanos = nanos;
  t.offset_seconds = offset;
  t.utc = !has_zone || offset == 0;
  return t;
}

}  // namespace

Time ParseDateTime(std::string_view text) {
  // Without its Z the text fits the layouts that have no zone, and those yield UTC.
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  struct Layout {
    Clock clock;
    char sep;
  };
  // A layout must use up the whole text, so one that asks for more or less than is there fails and
  // the next is tried.
  static constexpr Layout kLayouts[] = {
      {Clock::kSecondsFractionZone, ' '},
      {Clock::kSecondsFractionZone, 'T'},
      {Clock::kSecondsFraction, ' '},
      {Clock::kSecondsFraction, 'T'},
      {Clock::kSeconds, ' '},
      {Clock::kSeconds, 'T'},
      {Clock::kMinutes, ' '},
      {Clock::kMinutes, 'T'},
      {Clock::kNone, ' '},
  };
  for (const Layout& l : kLayouts) {
    if (auto t = ParseLayout(text, l.clock, l.sep)) return *t;
  }
  return Time{};
}

// Stricter than ParseDateTime: the hour has two digits, seconds and a zone are required, and out
// is written only on success.
bool ParseRFC3339(std::string_view text, Time& out) {
  Cursor c{text};
  auto y = c.Fixed(4);
  if (!y || !c.Char('-')) return false;
  auto mo = c.Fixed(2);
  if (!mo || !c.Char('-')) return false;
  auto d = c.Fixed(2);
  if (!d || !(c.Char('T') || c.Char('t'))) return false;
  auto h = c.Fixed(2);
  if (!h || !c.Char(':')) return false;
  auto mi = c.Fixed(2);
  if (!mi || !c.Char(':')) return false;
  auto sec = c.Fixed(2);
  if (!sec) return false;
  if (*mo < 1 || *mo > 12 || *d < 1 || static_cast<unsigned>(*d) > DaysIn(*y, *mo) || *h > 23 ||
      *mi > 59 || *sec > 59) {
    return false;
  }
  int32_t nanos = 0;
  if (c.Char('.')) {
    size_t start = c.pos;
    // The weight of the first digit, so ".5" adds 500000000. After nine digits it has become 0 and
    // further ones add nothing.
    int32_t scale = 100'000'000;
    while (c.pos < text.size() && text[c.pos] >= '0' && text[c.pos] <= '9') {
      nanos += (text[c.pos] - '0') * scale;  // digits beyond the ninth are cut off
      scale /= 10;
      ++c.pos;
    }
    if (c.pos == start) return false;
  }
  Time t;
  if (c.Char('Z') || c.Char('z')) {
    t.utc = true;
    t.offset_seconds = 0;
  } else {
    int sign = c.Char('+') ? 1 : c.Char('-') ? -1 : 0;
    if (sign == 0) return false;
    auto oh = c.Fixed(2);
    if (!oh || !c.Char(':')) return false;
    auto om = c.Fixed(2);
    if (!om || *oh > 23 || *om > 59) return false;
    // Stays false even for +00:00, so FormatRFC3339 writes such a time with its offset and not
    // with Z.
    t.utc = false;
    t.offset_seconds = sign * (*oh * 3600 + *om * 60);
  }
  if (!c.Done()) return false;
  t.unix_seconds =
      DaysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *sec - t.offset_seconds;
  t.nanos = nanos;
  out = t;
  return true;
}

std::string FormatRFC3339(const Time& t) {
  const int64_t local = t.unix_seconds + (t.utc ? 0 : t.offset_seconds);
  int64_t days = local / 86400;
  int64_t secs = local % 86400;
  // Division rounds toward zero, so times before 1970 need a correction: -1 becomes day -1 with
  // 86399 seconds, which is 1969-12-31T23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  // The form has room for four digits of year; any other year gives an empty string.
  if (y < 0 || y > 9999) return "";
  // Laid out by hand: this runs for every time of every answer.
  char buf[40];
  // Writes digits from the right, so shorter numbers get leading zeros.
  auto put = [](char* p, unsigned v, int width) {
    for (int k = width - 1; k >= 0; --k) {
      p[k] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  put(buf, static_cast<unsigned>(y), 4);
  buf[4] = '-';
  put(buf + 5, m, 2);
  buf[7] = '-';
  put(buf + 8, d, 2);
  buf[10] = 'T';
  put(buf + 11, static_cast<unsigned>(secs / 3600), 2);
  buf[13] = ':';
  put(buf + 14, static_cast<unsigned>(secs / 60 % 60), 2);
  buf[16] = ':';
  put(buf + 17, static_cast<unsigned>(secs % 60), 2);
  size_t n = 19;
  // Writes nine digits, then drops trailing zeros: 500000000 ends as ".5". As nanos is not 0, the
  // loop stops at a digit before it reaches the point.
  if (t.nanos != 0) {
    buf[n++] = '.';
    put(buf + n, static_cast<unsigned>(t.nanos), 9);
    n += 9;
    while (buf[n - 1] == '0') --n;
  }
  if (t.utc) {
    buf[n++] = 'Z';
  } else {
    int off = t.offset_seconds;
    buf[n++] = off < 0 ? '-' : '+';
    // The sign is already written, so hours and minutes are taken from the positive value: -5400
    // gives -01:30.
    if (off < 0) off = -off;
    put(buf + n, static_cast<unsigned>(off / 3600), 2);
    buf[n + 2] = ':';
    put(buf + n + 3, static_cast<unsigned>(off / 60 % 60), 2);
    n += 5;
  }
  return std::string(buf, n);
}

}  // namespace ferlavo
