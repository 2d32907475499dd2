// Which connection the registry gives up when memory or descriptors run short, and how it
// closes them when the server stops.

#include "platform/http/connection_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace ferlavo::http {
namespace {

using namespace std::chrono_literals;

// A connection as the registry sees it; Evict records the choice.
struct FakeConnection : RegisteredConnection {
  explicit FakeConnection(std::vector<int>* evicted, int id) : evicted(evicted), id(id) {}
  void Evict(uint64_t) override { evicted->push_back(id); }
  void Shut(bool all) override { shut.push_back(all); }
  std::vector<int>* evicted;
  int id;
  std::vector<bool> shut;
};

// A registry on a clock the test moves on, and connections admitted to it.
class ConnectionRegistryTest : public ::testing::Test {
 protected:
  ConnectionRegistryTest() {
    registry.now = [this] { return t; };
  }

  // Connections 0 to n-1, admitted and added.
  void Open(int n) {
    for (int i = 0; i < n; ++i) {
      c.push_back(std::make_shared<FakeConnection>(&evicted, i));
      registry.Admit();
      registry.Add(c.back().get());
    }
  }

  ConnectionRegistry registry;
  ConnectionRegistry::Clock::time_point t = ConnectionRegistry::Clock::time_point{} + 1h;
  std::vector<int> evicted;
  std::vector<std::shared_ptr<FakeConnection>> c;
};

TEST_F(ConnectionRegistryTest, GivesUpIdleThenWaitingHeadsThenTheSlowestBody) {
  Open(7);
  using P = ConnectionPhase;
  // Entered one second apart: 0 and 1 wait for heads, 2 and 3 send bodies, 4 is idle,
  // 5 and 6 are being answered.
  const P phases[] = {P::kHead, P::kHead, P::kBody, P::kBody, P::kIdle, P::kBusy, P::kBusy};
  for (int i = 0; i < 7; ++i) {
    registry.Move(c[i].get(), phases[i]);
    t += 1s;
  }
  c[2]->BodyProgress(100000);  // about 20 KB/s
  c[3]->BodyProgress(10);      // about 3 B/s: the slowest
  EXPECT_EQ(registry.Open(), 7u);

  EXPECT_TRUE(registry.EvictOne(c[4].get()));  // a connection never gives itself up
  EXPECT_EQ(evicted, (std::vector<int>{0}));
  while (registry.EvictOne()) {
  }
  EXPECT_EQ(evicted, (std::vector<int>{0, 4, 1, 3, 2}));
  EXPECT_EQ(registry.Evicted(), 5u);

  // One that moved on after it was chosen is in the race again, at the back.
  registry.Move(c[1].get(), P::kHead);
  registry.Move(c[0].get(), P::kHead);
  t += 2s;
  EXPECT_TRUE(registry.EvictOne());
  EXPECT_EQ(evicted.back(), 1);
  EXPECT_EQ(registry.PhaseOf(c[1].get()), P::kBusy);

  // Stopping: the waiting ones first, every one at the end of the grace.
  registry.Move(c[4].get(), P::kIdle);
  registry.Move(c[3].get(), P::kBody);
  registry.CloseConnections(false);
  EXPECT_TRUE(registry.Draining());
  EXPECT_EQ(c[4]->shut, std::vector<bool>{false});
  EXPECT_EQ(c[0]->shut, std::vector<bool>{false});
  EXPECT_TRUE(c[3]->shut.empty()) << "a body under way finishes";
  EXPECT_TRUE(c[5]->shut.empty());
  registry.CloseConnections(true);
  EXPECT_EQ(c[5]->shut, std::vector<bool>{true});

  for (int i = 0; i < 6; ++i) EXPECT_FALSE(registry.Remove(c[i].get()));
  EXPECT_TRUE(registry.Remove(c[6].get())) << "the last one of a draining server";
}

// When descriptors run short, a head or a body that has just begun is not given up: it is
// most likely a client that sends its request at once. A second later it is.
TEST_F(ConnectionRegistryTest, FreshHeadsAndBodiesAreSpared) {
  Open(3);
  registry.Move(c[0].get(), ConnectionPhase::kBody);  // 20 s in, one byte
  c[0]->BodyProgress(1);
  t += 20s;
  registry.Move(c[1].get(), ConnectionPhase::kBody);  // just begun, nothing yet
  registry.Move(c[2].get(), ConnectionPhase::kHead);  // just begun
  t += 100ms;
  while (registry.EvictOne()) {
  }
  EXPECT_EQ(evicted, (std::vector<int>{0}));
  t += 1s;
  while (registry.EvictOne()) {
  }
  EXPECT_EQ(evicted, (std::vector<int>{0, 2, 1}));
  // For memory only the order counts: a young one goes as well.
  registry.Move(c[0].get(), ConnectionPhase::kBody);
  EXPECT_FALSE(registry.EvictOne());
  EXPECT_TRUE(registry.EvictOne(nullptr, false));
  EXPECT_EQ(evicted, (std::vector<int>{0, 2, 1, 0}));
}

}  // namespace
}  // namespace ferlavo::http
