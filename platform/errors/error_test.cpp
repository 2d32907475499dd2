/*
 * Checks that wrapping keeps both text and cause, that the no-rows error is told by kind rather
 * than wording, and that Result carries either a value or an error.
 */
#include "platform/errors/error.h"

#include <gtest/gtest.h>

namespace ferlavo {
namespace {

TEST(ErrorTest, WrapKeepsCauseReachable) {
  Error cause("database is locked");
  Error wrapped = Error::Wrap("Übung abfragen", cause);
  EXPECT_EQ(wrapped.Text(), "Übung abfragen: database is locked");
  ASSERT_NE(wrapped.Cause(), nullptr);
  EXPECT_EQ(wrapped.Cause()->Text(), "database is locked");
  // The new error holds wrapped as its cause, so two Cause() steps from twice reach the first
  // message.
  Error twice = Error::Wrap("Datenbank-Verbindung prüfen", wrapped);
  EXPECT_EQ(twice.Text(), "Datenbank-Verbindung prüfen: Übung abfragen: database is locked");
  EXPECT_EQ(twice.Cause()->Cause()->Text(), "database is locked");
}

TEST(ErrorTest, NoRowsIsRecognisedByIdentityNotText) {
  Error no_rows = Error::NoRows();
  EXPECT_TRUE(no_rows.IsNoRows());
  EXPECT_TRUE(no_rows.Is(ErrorKind::kNoRows));
  // The same text made by hand is not the no-rows error.
  EXPECT_FALSE(Error(no_rows.Text()).IsNoRows());
  // A wrapper still tells that a no-rows error lies below it, but is not one itself.
  Error wrapped = Error::Wrap("Log abfragen", no_rows);
  // IsNoRows looks at the wrapper's own kind, which is generic, while Is walks down to the cause.
  EXPECT_FALSE(wrapped.IsNoRows());
  EXPECT_TRUE(wrapped.Is(ErrorKind::kNoRows));
}

TEST(ErrorTest, ContainsIsPlainSubstring) {
  Error e("UNIQUE_VIOLATION: Satz 3 für diese Übung existiert bereits");
  EXPECT_TRUE(e.Contains("UNIQUE_VIOLATION"));
  EXPECT_TRUE(e.Contains("existiert"));
  EXPECT_FALSE(e.Contains("SESSION_CLOSED"));
}

// Both returns rely on Result's implicit conversions: 4 gives the value 2, 3 gives the error.
Result<int> Half(int n) {
  if (n % 2 != 0) return Error("ungerade");
  return n / 2;
}

TEST(ResultTest, HoldsValueOrError) {
  auto ok = Half(4);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 2);
  auto bad = Half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "ungerade");
  Status s = Error("x");
  EXPECT_FALSE(s);
  EXPECT_TRUE(Ok());
}

}  // namespace
}  // namespace ferlavo
