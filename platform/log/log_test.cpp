#include "platform/log/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace ferlavo::log {
namespace {

TEST(LogTest, LinePrefixIsLocalDateAndTime) {
  setenv("TZ", "XYZ-2", 1);  // a zone two hours east of UTC, without tzdata
  tzset();
  // 2025-04-07T18:30:05Z is 20:30:05 two hours east of UTC.
  EXPECT_EQ(Format(1744050605, "Migrationen erfolgreich"),
            "2025/04/07 20:30:05 Migrationen erfolgreich\n");
  EXPECT_EQ(Format(1744050605, "schon mit Zeilenende\n"),
            "2025/04/07 20:30:05 schon mit Zeilenende\n");
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace ferlavo::log
