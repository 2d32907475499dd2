/*
 * Pins the two date-time readers and the RFC 3339 writer on fixed texts. Parsed times are mostly
 * checked through FormatRFC3339, so a fault in the writer can fail the reader tests too.
 * ParseDateTime turns text it can't read into the zero time, while ParseRFC3339 returns false and
 * leaves its output alone, so the two tables mark bad input differently. Further checks compare
 * unix_seconds directly, since rendered text alone doesn't show that two offsets name one instant.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>

namespace ferlavo {
namespace {

TEST(ParseDateTimeTest, Forms) {
  struct Case {
    const char* text;
    const char* rfc3339;  // "" for the zero time
  };
  // A +00:00 offset comes back as Z here, unlike in the ParseRFC3339 table, where it stays an
  // offset.
  const Case cases[] = {
      {"2025-03-07 18:05:09", "2025-03-07T18:05:09Z"},
      {"2025-03-07 18:05:09Z", "2025-03-07T18:05:09Z"},
      {"2025-03-07T18:05:09", "2025-03-07T18:05:09Z"},
      {"2025-03-07T18:05:09Z", "2025-03-07T18:05:09Z"},
      {"2025-03-07 18:05:09.5+01:00", "2025-03-07T18:05:09.5+01:00"},
      {"2025-03-07T18:05:09.123456789-02:30", "2025-03-07T18:05:09.123456789-02:30"},
      {"2025-03-07 18:05:09+00:00", "2025-03-07T18:05:09Z"},
      {"2025-03-07 18:05:09.250", "2025-03-07T18:05:09.25Z"},
      {"2025-03-07 18:05:09.1234567891", "2025-03-07T18:05:09.123456789Z"},
      {"2025-03-07 18:05", "2025-03-07T18:05:00Z"},
      {"2025-03-07T18:05", "2025-03-07T18:05:00Z"},
      {"2025-03-07", "2025-03-07T00:00:00Z"},
      {"2025-03-07 8:05:09", "2025-03-07T08:05:09Z"},
      {"2024-02-29 00:00:00", "2024-02-29T00:00:00Z"},
      {"yesterday", ""},
      {"", ""},
      {"2025-02-29 00:00:00", ""},
      {"2025-13-01", ""},
      {"2025-03-07 24:00:00", ""},
      {"2025-3-07", ""},
      {"2025-03-07 18:05:09 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Time t = ParseDateTime(c.text);
    // The empty string can mark unreadable text because the zero time itself renders as a full
    // date, not as nothing.
    if (*c.rfc3339 == '\0') {
      EXPECT_TRUE(t.IsZero());
      EXPECT_EQ(FormatRFC3339(t), "0001-01-01T00:00:00Z");
    } else {
      EXPECT_EQ(FormatRFC3339(t), c.rfc3339);
    }
  }
}

TEST(ParseDateTimeTest, OffsetKeepsTheInstant) {
  // 19:05:09 minus the 3600 seconds of +01:00 is 18:05:09 UTC, the instant that the text without a
  // zone names.
  Time a = ParseDateTime("2025-03-07 19:05:09+01:00");
  Time b = ParseDateTime("2025-03-07 18:05:09");
  EXPECT_EQ(a.unix_seconds, b.unix_seconds);
  EXPECT_FALSE(a.utc);
  EXPECT_EQ(a.offset_seconds, 3600);
}

TEST(ParseRFC3339Test, StrictForms) {
  struct Case {
    const char* text;
    const char* rendered;  // nullptr: refused
  };
  const Case cases[] = {
      {"2025-04-07T18:30:05Z", "2025-04-07T18:30:05Z"},
      {"2025-04-07t18:30:05z", "2025-04-07T18:30:05Z"},
      {"2025-04-07T20:30:05.25+02:00", "2025-04-07T20:30:05.25+02:00"},
      {"2025-04-07T18:30:05+00:00", "2025-04-07T18:30:05+00:00"},  // an offset, not UTC
      {"2025-04-07T18:30:05.1234567891Z", "2025-04-07T18:30:05.123456789Z"},
      {"2024-02-29T00:00:00-23:59", "2024-02-29T00:00:00-23:59"},
      {"2025-04-07 18:30:05Z", nullptr},  // the blank is the database's form, not this one
      {"2025-04-07T18:30:05", nullptr},
      {"2025-02-29T00:00:00Z", nullptr},
      {"2025-04-07T24:00:00Z", nullptr},
      {"2025-04-07T18:30:05.Z", nullptr},
      {"2025-04-07T18:30:05+0200", nullptr},
      {"2025-04-07T18:30:05+24:00", nullptr},
      {"2025-04-07T18:30:05Z ", nullptr},
      {"2025-4-07T18:30:05Z", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts from a value other than the default zero time, so that a refused parse that resets
    // the output shows up too.
    Time t = Time::FromUnix(7);
    bool ok = ParseRFC3339(c.text, t);
    EXPECT_EQ(ok, c.rendered != nullptr);
    if (ok) {
      EXPECT_EQ(FormatRFC3339(t), c.rendered);
    } else {
      EXPECT_EQ(t, Time::FromUnix(7));  // untouched
    }
  }
  Time a, b;
  ASSERT_TRUE(ParseRFC3339("2025-04-07T20:30:05+02:00", a));
  ASSERT_TRUE(ParseRFC3339("2025-04-07T18:30:05Z", b));
  EXPECT_EQ(a.unix_seconds, b.unix_seconds);
}

TEST(FormatRFC3339Test, UnixInstants) {
  EXPECT_EQ(FormatRFC3339(Time::FromUnix(0)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(Time::FromUnix(1744050605)), "2025-04-07T18:30:05Z");
  // Nanos count forward from the second even before 1970: -1 s plus 0.5 s is half a second before
  // midnight.
  EXPECT_EQ(FormatRFC3339(Time::FromUnix(-1, 500000000)), "1969-12-31T23:59:59.5Z");
  EXPECT_EQ(FormatRFC3339(Time::FromUnix(253402300800)), "");  // year 10000
}

}  // namespace
}  // namespace ferlavo
