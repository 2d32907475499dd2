// ParseDateTime, the reader of every date-time the database hands back. On raw text it
// must give a well-formed time that renders and reads back unchanged; on date-times
// generated field by field from the input it must give the instant that timegm computes
// for valid fields, and the zero time for any field out of range.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/time/time.h"
#include "tests/fuzz/targets.h"

namespace ferlavo::fuzz {

namespace {

constexpr const char* kTarget = "fuzz_datetime";

std::string Describe(const Time& t) {
  return std::to_string(t.unix_seconds) + "s " + std::to_string(t.nanos) + "ns offset " +
         std::to_string(t.offset_seconds) + (t.utc ? " utc" : "");
}

// Reads bytes from the input; zero once it runs out.
struct Bytes {
  std::string_view s;
  size_t pos = 0;
  unsigned Next() { return pos < s.size() ? static_cast<unsigned char>(s[pos++]) : 0; }
  unsigned Below(unsigned n) { return Next() % n; }
};

std::string Digits(unsigned v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*u", width, v);
  return buf;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

void RawText(std::string_view text) {
  Time t = ParseDateTime(text);
  if (t.nanos < 0 || t.nanos > 999'999'999) Fail(kTarget, "nanos out of range: " + Describe(t));
  if (t.offset_seconds < -(24 * 3600 + 59 * 60) || t.offset_seconds > 24 * 3600 + 59 * 60) {
    Fail(kTarget, "offset out of range: " + Describe(t));
  }
  if (t.utc && t.offset_seconds != 0) Fail(kTarget, "UTC with an offset: " + Describe(t));
  std::string rendered = FormatRFC3339(t);
  if (rendered.empty()) return;  // a year beyond 9999 after the offset
  Time again = ParseDateTime(rendered);
  if (!(again == t)) {
    Fail(kTarget, Quote(text) + " read as " + Describe(t) + ", rendered " + rendered +
                      " reads as " + Describe(again));
  }
}

void Generated(std::string_view input) {
  Bytes b{input};
  unsigned layout = b.Below(5);  // date, minutes, seconds, fraction, zone
  int year = static_cast<int>((b.Next() << 8 | b.Next()) % 10000);
  unsigned month = b.Below(14), day = b.Below(33), hour = b.Below(26), minute = b.Below(62),
           second = b.Below(62);
  unsigned frac_digits = 1 + b.Below(12);
  std::string frac;
  for (unsigned i = 0; i < frac_digits; ++i) frac += static_cast<char>('0' + b.Below(10));
  int sign = b.Below(2) ? 1 : -1;
  unsigned off_hour = b.Below(27), off_minute = b.Below(62);
  unsigned style = b.Next();
  char sep = style & 1 ? 'T' : ' ';
  bool short_hour = (style & 2) && hour < 10;
  bool trailing_z = style & 4;

  std::string text = Digits(year, 4) + "-" + Digits(month, 2) + "-" + Digits(day, 2);
  if (layout >= 1) text += sep + Digits(hour, short_hour ? 1 : 2) + ":" + Digits(minute, 2);
  if (layout >= 2) text += ":" + Digits(second, 2);
  if (layout >= 3) text += "." + frac;
  if (layout >= 4) {
    text += (sign > 0 ? "+" : "-") + Digits(off_hour, 2) + ":" + Digits(off_minute, 2);
  }
  if (trailing_z) text += 'Z';
  if (layout == 0) hour = minute = second = 0;
  if (layout == 1) second = 0;

  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool valid = month >= 1 && month <= 12 && day >= 1 &&
               day <= (month == 2 && IsLeap(year) ? 29 : kDays[(month - 1) % 12]) && hour <= 23 &&
               minute <= 59 && second <= 59 && (layout < 4 || (off_hour <= 24 && off_minute <= 59));
  Time want;
  if (valid) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = static_cast<int>(month) - 1;
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    tm.tm_min = static_cast<int>(minute);
    tm.tm_sec = static_cast<int>(second);
    int offset = layout >= 4 ? sign * static_cast<int>(off_hour * 3600 + off_minute * 60) : 0;
    want.unix_seconds = static_cast<int64_t>(timegm(&tm)) - offset;
    if (layout >= 3) {
      std::string nine = (frac + "000000000").substr(0, 9);
      want.nanos = std::stoi(nine);
    }
    want.offset_seconds = offset;
    want.utc = offset == 0;
  }
  Time got = ParseDateTime(text);
  if (!(got == want)) {
    Fail(kTarget, Quote(text) + " read as " + Describe(got) + ", want " + Describe(want));
  }
}

}  // namespace

void DateTime(std::string_view input) {
  RawText(input);
  Generated(input);
}

}  // namespace ferlavo::fuzz
