#include <gtest/gtest.h>

#include <string>

#include "internal/handler/test_api.h"
#include "internal/version/version.h"

namespace ferlavo::handler {
namespace {

TEST(VersionAPITest, AnswersTheStampedVersionAndTheSchema) {
  TestAPI api;
  const std::string version(version::Version());
  ASSERT_FALSE(version.empty());
  auto w = api.Do("GET", "/api/v1/version");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.Header().Get("Content-Type"), "application/json");
  // The schema is the newest migration, the one every started server's database is at.
  EXPECT_EQ(w.body(), R"({"version":")" + version + R"(","schema":3})" + "\n");
  EXPECT_EQ(api.db().QueryText("SELECT version FROM schema_migrations"), "3");

  // A GET route: HEAD answers the same, other methods are not this route.
  auto head = api.Do("HEAD", "/api/v1/version");
  EXPECT_EQ(head.status(), 200);
  EXPECT_EQ(api.Do("POST", "/api/v1/version").status(), 404);
}

}  // namespace
}  // namespace ferlavo::handler
