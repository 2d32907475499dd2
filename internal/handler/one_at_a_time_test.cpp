#include "internal/handler/one_at_a_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace ferlavo::handler {
namespace {

using namespace std::chrono_literals;

TEST(OneAtATimeTest, OneHolderTheNextWaitsOrIsTurnedAway) {
  std::optional<OneAtATime> gate(std::in_place);
  std::shared_ptr<void> first = gate->Take(0ms);
  ASSERT_TRUE(first);
  EXPECT_FALSE(gate->Take(0ms));  // the import's rule: turned away at once
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(gate->Take(200ms));  // the backup's: after waiting
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

  // A copy of the token holds the turn as well; it ends with the last one, on any thread.
  std::shared_ptr<void> copy = first;
  first.reset();
  EXPECT_FALSE(gate->Take(0ms));
  std::thread later([token = std::move(copy)]() mutable {
    std::this_thread::sleep_for(100ms);
    token.reset();
  });
  std::shared_ptr<void> next = gate->Take(5s);
  later.join();
  ASSERT_TRUE(next);

  // The token may outlive the gate (an answer still being sent when the handler goes).
  gate.reset();
  next.reset();
}

}  // namespace
}  // namespace ferlavo::handler
