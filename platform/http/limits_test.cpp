// The server's bounds on its own: the memory budget and its sizing, the least body rate,
// the worker pools, and the Transfer-Encoding rule.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/memory_budget.h"
#include "platform/http/min_rate.h"
#include "platform/http/request_parser.h"
#include "platform/http/worker_pool.h"

namespace ferlavo::http {
namespace {

using namespace std::chrono_literals;
constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(MemoryBudgetTest, ReservesWithinTheLimitAndGivesBack) {
  MemoryBudget budget(100);
  EXPECT_TRUE(budget.TryReserve(60));
  EXPECT_FALSE(budget.TryReserve(41));  // never past the limit
  EXPECT_TRUE(budget.TryReserve(40));
  EXPECT_FALSE(budget.TryReserve(1));
  EXPECT_FALSE(budget.TryReserve(~uint64_t{0}));  // no wrap-around
  budget.Release(60);
  EXPECT_EQ(budget.used(), 40u);
  {
    MemoryHold hold(&budget);
    EXPECT_TRUE(hold.TrySet(50));
    EXPECT_FALSE(hold.TrySet(61));  // 40 + 61 > 100: the hold stays as it was
    EXPECT_EQ(hold.held(), 50u);
    EXPECT_EQ(budget.used(), 90u);
    EXPECT_TRUE(hold.TrySet(10));  // shrinking always fits and gives back at once
    EXPECT_EQ(budget.used(), 50u);
    hold.Set(70);  // counted even past the limit
    EXPECT_EQ(budget.used(), 110u);
    EXPECT_FALSE(budget.TryReserve(1));
  }
  EXPECT_EQ(budget.used(), 40u);  // the hold gave back everything when it ended
  MemoryHold unbounded(nullptr);
  EXPECT_TRUE(unbounded.TrySet(~uint64_t{0}));
}

// /proc/self/cgroup as it reads under cgroup v2, v1 and both, and the limit found.
TEST(MemoryBudgetTest, CgroupLimitIsTheSmallestAlongThePath) {
  const std::map<std::string, std::string> files = {
      {"/sys/fs/cgroup/system.slice/memory.max", "max\n"},
      {"/sys/fs/cgroup/system.slice/ferlavo.service/memory.max", "1073741824\n"},
      {"/sys/fs/cgroup/box/memory.max", "536870912\n"},
      {"/sys/fs/cgroup/box/inner/memory.max", "max\n"},
      {"/sys/fs/cgroup/free/memory.max", "max\n"},
      {"/sys/fs/cgroup/memory/docker/abc/memory.limit_in_bytes", "805306368\n"},
      {"/sys/fs/cgroup/memory/docker/memory.limit_in_bytes", "9223372036854771712\n"},
      {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
      {"/sys/fs/cgroup/memory/open/memory.limit_in_bytes", "9223372036854771712\n"},
  };
  auto read = [&](const std::string& path) -> std::optional<std::string> {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* name;
    const char* proc_self_cgroup;
    std::optional<uint64_t> limit;
  };
  const Case cases[] = {
      {"v2 service", "0::/system.slice/ferlavo.service\n", 1024 * kMiB},
      {"v2 parent binds", "0::/box/inner\n", 512 * kMiB},
      {"v2 without limit", "0::/free\n", std::nullopt},
      {"v2 root", "0::/\n", std::nullopt},
      {"v1", "12:pids:/docker/abc\n4:memory:/docker/abc\n0::/\n", 768 * kMiB},
      {"v1 controllers shared", "4:cpu,memory:/docker/abc\n", 768 * kMiB},
      {"v1 without limit", "4:memory:/open\n0::/\n", std::nullopt},
      {"nothing readable", "0::/elsewhere\n", std::nullopt},
      {"garbage", "no colons here\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CgroupMemoryLimit(c.proc_self_cgroup, read), c.limit);
  }
}

TEST(MemoryBudgetTest, SizedFromTheLimitWithAFloorOrSet) {
  struct Case {
    std::optional<uint64_t> cgroup;
    uint64_t physical;
    const char* setting;
    uint64_t bytes;
    const char* source;
  };
  const Case cases[] = {
      {1024 * kMiB, 16384 * kMiB, "", 256 * kMiB, "cgroup"},
      {std::nullopt, 4096 * kMiB, "", 1024 * kMiB, "RAM"},
      {65536 * kMiB, 2048 * kMiB, "", 512 * kMiB, "RAM"},  // a limit above the RAM means none
      {256 * kMiB, 8192 * kMiB, "", kBudgetFloor, "cgroup"},
      {std::nullopt, 0, "", kBudgetFloor, "RAM"},
      {1024 * kMiB, 16384 * kMiB, "40", 40 * kMiB, "FERLAVO_MEMORY_BUDGET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.setting);
    auto got = SizeBudget(c.cgroup, c.physical, c.setting);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->bytes, c.bytes);
    EXPECT_EQ(got->source, c.source);
  }
  for (const char* bad : {"0", "-5", "12x", "1.5", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    auto got = SizeBudget(std::nullopt, 0, bad);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().Text().find("FERLAVO_MEMORY_BUDGET"), std::string::npos);
  }
}

// 1 KiB/s over 10 s: the first window is grace; after it, the last 10 s must hold 10 KiB.
TEST(MinRateTest, BodyMustKeepTheRateOverTheWindow) {
  using Clock = MinRate::Clock;
  const Clock::time_point t0{};
  struct Sent {
    std::chrono::milliseconds at;
    uint64_t bytes;
  };
  struct Case {
    const char* name;
    std::vector<Sent> sent;
    std::chrono::milliseconds asked;
    bool too_slow;
  };
  const Case cases[] = {
      {"nothing yet, in the first window", {}, 9999ms, false},
      {"nothing in the first window", {}, 10000ms, true},
      {"one byte every 2 s", {{2s, 1}, {4s, 1}, {6s, 1}, {8s, 1}}, 10500ms, true},
      {"10 KiB at once", {{1s, 10240}}, 10500ms, false},
      {"10 KiB at once, falling out", {{1s, 10240}}, 11000ms, true},
      {"steady 2 KiB/s",
       {{2s, 4096}, {4s, 4096}, {6s, 4096}, {8s, 4096}, {10s, 4096}, {12s, 4096}, {14s, 4096}},
       15000ms,
       false},
      {"steady 2 KiB/s, then silent",
       {{2s, 4096}, {4s, 4096}, {6s, 4096}, {8s, 4096}},
       16500ms,
       true},
      {"a fast start does not buy a slow end", {{1s, 1 << 20}, {12s, 1}, {20s, 1}}, 20500ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MinRate rate(t0, 1024, 10s);
    for (const Sent& s : c.sent) rate.Add(t0 + s.at, s.bytes);
    EXPECT_EQ(rate.TooSlow(t0 + c.asked), c.too_slow);
    // The deadline is the moment the answer turns.
    EXPECT_EQ(rate.Deadline() <= t0 + c.asked, c.too_slow);
  }
}

// Tasks run side by side on the workers, move-only ones too, and Join runs what was posted.
TEST(WorkerPoolTest, RunsTasksSideBySideAndJoinDrains) {
  WorkerPool pool(3, std::chrono::microseconds(50));
  EXPECT_EQ(pool.size(), 3u);
  // Two tasks that each wait for the other can only finish on two threads.
  std::promise<void> a, b;
  std::future<void> a_done = a.get_future(), b_done = b.get_future();
  std::atomic<int> met{0};
  pool.Post([&, wait = b_done.share()] {
    a.set_value();
    if (wait.wait_for(std::chrono::seconds(5)) == std::future_status::ready) ++met;
  });
  pool.Post([&, wait = a_done.share()] {
    b.set_value();
    if (wait.wait_for(std::chrono::seconds(5)) == std::future_status::ready) ++met;
  });
  std::atomic<int> ran{0};
  for (int i = 0; i < 1000; ++i) {
    pool.Post([&ran, token = std::make_unique<int>(i)] { ran += *token >= 0; });
  }
  pool.Join();
  EXPECT_EQ(met.load(), 2);
  EXPECT_EQ(ran.load(), 1000);
}

// Tasks posted while one worker spins and the others sleep: the spinner takes one, and every
// further task must wake a sleeper, or it waits behind a task that blocks.
TEST(WorkerPoolTest, TasksPastTheSpinnerWakeSleepers) {
  WorkerPool pool(4, std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every worker asleep
  pool.Post([] {});                                             // one wakes, runs it, then spins
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  std::atomic<int> met{0};
  for (int i = 0; i < 3; ++i) {
    pool.Post([&] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return started == 3; })) ++met;
    });
  }
  // Before Join, which would wake every worker anyway.
  const bool all_started = [&] {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(2), [&] { return started == 3; });
  }();
  EXPECT_TRUE(all_started) << "a task stayed queued while workers slept";
  pool.Join();
  EXPECT_EQ(met.load(), 3);
}

TEST(TransferEncodingTest, OnlyChunkedOnceAndLast) {
  struct Case {
    const char* codings;
    int status;
  };
  const Case cases[] = {
      {"chunked", 0},
      {"Chunked", 0},
      {" chunked ,", 0},
      {"", 400},
      {"gzip", 400},
      {"chunked, gzip", 400},
      {"chunked, chunked", 400},
      {"gzip, chunked, chunked", 400},
      {"chunked, gzip, chunked", 400},
      {"gzip, chunked", 501},
      {"gzip, deflate, chunked", 501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codings);
    EXPECT_EQ(TransferEncodingRefusal(c.codings), c.status);
  }
}

}  // namespace
}  // namespace ferlavo::http
