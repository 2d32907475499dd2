#pragma once

// The memory that clients may make the server hold, all connections together: request heads
// and bodies as they arrive, answers until they are sent, and whatever else charges it (an
// import's records, a backup's buffers). Each holder reserves before it allocates and gives
// back what it freed; a reservation that would pass the budget fails, and the holder makes
// room or refuses. Safe to use from any thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace ferlavo::http {

class MemoryBudget {
 public:
  explicit MemoryBudget(uint64_t bytes) : limit_(bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Reserves `bytes` when they fit beside what is held; false (nothing reserved) otherwise.
  bool TryReserve(uint64_t bytes);
  // Reserves whatever the budget says: for memory that exists already and must be counted,
  // so that the next reservations see it.
  void ForceReserve(uint64_t bytes) { used_.fetch_add(bytes, std::memory_order_relaxed); }
  void Release(uint64_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

  uint64_t limit() const { return limit_; }
  uint64_t used() const { return used_.load(std::memory_order_relaxed); }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> used_{0};
};

// What one holder has reserved, given back when it ends.
class MemoryHold {
 public:
  explicit MemoryHold(MemoryBudget* budget) : budget_(budget) {}
  ~MemoryHold() { Set(0); }
  MemoryHold(const MemoryHold&) = delete;
  MemoryHold& operator=(const MemoryHold&) = delete;

  // Makes the hold `bytes` in all: a smaller value gives back the difference at once; a
  // larger one reserves it, false (the hold unchanged) when it does not fit. Without a
  // budget everything fits.
  bool TrySet(uint64_t bytes);
  // Makes the hold `bytes` whether or not it fits.
  void Set(uint64_t bytes);
  uint64_t held() const { return held_; }

 private:
  MemoryBudget* budget_;
  uint64_t held_ = 0;
};

// Where the budget's size comes from, and what it is.
struct BudgetSizing {
  uint64_t bytes = 0;
  std::string source;  // for the log: "cgroup", "RAM", "FERLAVO_MEMORY_BUDGET"
};

// The share of the process's memory limit that clients may hold: the rest is the
// program, SQLite's caches, the work on what was received, and the kernel's socket buffers.
inline constexpr uint64_t kBudgetShareDivisor = 4;
// Below this an import of the largest allowed document could never be received.
inline constexpr uint64_t kBudgetFloor = uint64_t{96} << 20;

// The memory limit of the cgroup that `proc_self_cgroup` (the text of /proc/self/cgroup)
// names, the smallest along its path up to the root, read through `read_file` (a path
// under /sys/fs/cgroup; nullopt when it cannot be read). cgroup v2's memory.max first,
// then v1's memory.limit_in_bytes; nullopt when no limit is set ("max", or v1's
// near-2^63 value).
template <class ReadFile>
std::optional<uint64_t> CgroupMemoryLimit(std::string_view proc_self_cgroup, ReadFile read_file);

// The budget for a limit of `cgroup_limit` (if any) on a machine of `physical` bytes, or
// the MiB that `override_mib` (FERLAVO_MEMORY_BUDGET; empty when unset) names. An override
// that is not a positive whole number is an error.
Result<BudgetSizing> SizeBudget(std::optional<uint64_t> cgroup_limit, uint64_t physical,
                                std::string_view override_mib);

// SizeBudget for this process: its cgroup, the machine's memory and the environment.
Result<BudgetSizing> SizeBudgetForProcess();

// "96 MiB" and the like: whole MiB, rounded down.
std::string MiBText(uint64_t bytes);

namespace detail {
std::optional<uint64_t> ParseLimit(std::string_view text);
std::string_view CgroupPath(std::string_view proc_self_cgroup, bool v2);
}  // namespace detail

template <class ReadFile>
std::optional<uint64_t> CgroupMemoryLimit(std::string_view proc_self_cgroup, ReadFile read_file) {
  struct Kind {
    bool v2;
    const char* root;
    const char* file;
  };
  for (Kind k : {Kind{true, "/sys/fs/cgroup", "memory.max"},
                 Kind{false, "/sys/fs/cgroup/memory", "memory.limit_in_bytes"}}) {
    std::string_view path = detail::CgroupPath(proc_self_cgroup, k.v2);
    if (path.empty()) continue;
    std::optional<uint64_t> smallest;
    bool read_any = false;
    // The cgroup itself and every parent: a parent's limit binds the child too.
    while (true) {
      std::string dir = std::string(k.root) + std::string(path == "/" ? "" : path);
      std::optional<std::string> text = read_file(dir + "/" + k.file);
      if (text) {
        read_any = true;
        if (auto v = detail::ParseLimit(*text); v && (!smallest || *v < *smallest)) smallest = v;
      }
      if (path == "/" || path.empty()) break;
      size_t slash = path.rfind('/');
      path = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    }
    if (read_any) return smallest;
  }
  return std::nullopt;
}

}  // namespace ferlavo::http
