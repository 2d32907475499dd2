/*
 * Counts reserved bytes against a limit in one atomic counter, and works out how large that limit
 * should be for this process. A MemoryHold remembers one holder's share and passes only the
 * difference to the budget when the share changes. For the sizing, SizeBudgetForProcess collects
 * the cgroup limit, the physical memory and the environment setting, and SizeBudget chooses among
 * them without asking the system, so it can be run on made-up values.
 */
#include "platform/http/memory_budget.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace ferlavo::http {

bool MemoryBudget::TryReserve(uint64_t bytes) {
  uint64_t used = used_.load(std::memory_order_relaxed);
  // A failed exchange reloads `used`, so the check runs again on the current count and two threads
  // cannot both take the last bytes.
  do {
    // Testing `bytes` first keeps limit_ - bytes from wrapping. With limit 100 and 60 used, 41 is
    // refused (60 > 59) and 40 fits.
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

bool MemoryHold::TrySet(uint64_t bytes) {
  if (bytes <= held_ || !budget_) {
    Set(bytes);
    return true;
  }
  // Only the growth is reserved; on refusal the hold keeps its old size.
  if (!budget_->TryReserve(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

void MemoryHold::Set(uint64_t bytes) {
  if (budget_) {
    if (bytes > held_) budget_->ForceReserve(bytes - held_);
    if (bytes < held_) budget_->Release(held_ - bytes);
  }
  // Updated last, since both comparisons above need the old size.
  held_ = bytes;
}

namespace detail {

// The whole text must be a number; empty or overflowing text also counts as no limit.
std::optional<uint64_t> ParseLimit(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // "max"
  // cgroup v1 writes "no limit" as the largest page-aligned signed 64-bit value.
  if (v >= (uint64_t{1} << 62)) return std::nullopt;
  return v;
}

// v2: the line "0::/path"; v1: the line "N:...memory...:/path".
std::string_view CgroupPath(std::string_view proc_self_cgroup, bool v2) {
  std::string_view text = proc_self_cgroup;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    size_t first = line.find(':');
    // Searching on from npos + 1 would wrap to the start of the line. Only the first two colons
    // split it, so the path may contain more.
    size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    if (!path.starts_with('/')) continue;
    if (v2 && line.substr(0, first) == "0" && controllers.empty()) return path;
    if (!v2) {
      while (!controllers.empty()) {
        size_t comma = controllers.find(',');
        // Names are compared whole, so "cpu,memory" matches at its second entry.
        if (controllers.substr(0, comma) == "memory") return path;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
      }
    }
  }
  return {};
}

}  // namespace detail

std::string MiBText(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

Result<BudgetSizing> SizeBudget(std::optional<uint64_t> cgroup_limit, uint64_t physical,
                                std::string_view override_mib) {
  if (!override_mib.empty()) {
    uint64_t mib = 0;
    auto [end, ec] =
        std::from_chars(override_mib.data(), override_mib.data() + override_mib.size(), mib);
    // The upper bound of 2^40 keeps the shift by 20 below within 64 bits. A set value is taken as
    // it is, without the share or the floor.
    if (ec != std::errc() || end != override_mib.data() + override_mib.size() || mib == 0 ||
        mib > (uint64_t{1} << 40)) {
      return Error("FERLAVO_MEMORY_BUDGET=„" + std::string(override_mib) +
                   "“ ist keine Zahl von MiB größer als 0");
    }
    return BudgetSizing{mib << 20, "FERLAVO_MEMORY_BUDGET"};
  }
  BudgetSizing s;
  // A physical size of 0 means unknown, and then any cgroup limit counts. Otherwise it must be
  // below the RAM to bind.
  if (cgroup_limit && (physical == 0 || *cgroup_limit < physical)) {
    s = {*cgroup_limit / kBudgetShareDivisor, "cgroup"};
  } else {
    s = {physical / kBudgetShareDivisor, "RAM"};
  }
  // Also covers the case where neither size is known and the share is 0.
  s.bytes = std::max(s.bytes, kBudgetFloor);
  return s;
}

namespace {

std::optional<std::string> ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

Result<BudgetSizing> SizeBudgetForProcess() {
  std::optional<uint64_t> limit;
  if (auto self = ReadSmallFile("/proc/self/cgroup"))
    limit = CgroupMemoryLimit(*self, ReadSmallFile);
  long pages = sysconf(_SC_PHYS_PAGES);
  long page = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, so both values are checked before the casts.
  uint64_t physical =
      pages > 0 && page > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(page) : 0;
  const char* env = std::getenv("FERLAVO_MEMORY_BUDGET");
  return SizeBudget(limit, physical, env ? env : "");
}

}  // namespace ferlavo::http
