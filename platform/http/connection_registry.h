#pragma once

// Every open connection of a server, in one list per phase, each in the order in which the
// connections entered it: the front of a list has waited longest. When descriptors or
// memory run short the registry names the connection to give up: the one that has waited
// longest while kept alive between requests, else the one that has waited longest for a
// whole request head, else the body that arrives slowest. When descriptors run short a head
// or body that began less than a second ago is not chosen: it is most likely a client that
// sends its request at once, and it has had no time to show otherwise. A connection with a
// request being handled or answered is never chosen.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace ferlavo::http {

enum class ConnectionPhase {
  kIdle,  // kept alive after an answer, waiting for the next request's first byte
  kHead,  // waiting for a whole request head, from the connection's start or first byte
  kBody,  // reading a body
  kBusy,  // handling, answering
};

class ConnectionRegistry;

// What the registry keeps of a connection. Phase changes come from the connection's own
// thread; the registry's choices may come from any.
class RegisteredConnection : public std::enable_shared_from_this<RegisteredConnection> {
 public:
  virtual ~RegisteredConnection() = default;

  // Closes the connection unless it has changed phase since `moves` (then it made progress
  // and the choice is stale); may be asynchronous, on the connection's own thread.
  virtual void Evict(uint64_t moves) = 0;
  // Closes the connection when `all` or when it has no request under way.
  virtual void Shut(bool all) = 0;

  // The body bytes received so far in the body phase; cheap, from the connection's thread.
  void BodyProgress(uint64_t bytes) { body_bytes_.store(bytes, std::memory_order_relaxed); }

 private:
  friend class ConnectionRegistry;
  RegisteredConnection* prev_ = nullptr;  // guarded by the registry's mutex
  RegisteredConnection* next_ = nullptr;
  int list_ = -1;
  bool chosen_ = false;  // picked for eviction, not yet moved on
  uint64_t moves_ = 0;
  std::chrono::steady_clock::time_point entered_{};
  std::atomic<uint64_t> body_bytes_{0};
};

class ConnectionRegistry {
 public:
  using Clock = std::chrono::steady_clock;

  size_t Open() const { return open_.load(std::memory_order_relaxed); }
  bool Draining() const { return draining_.load(std::memory_order_relaxed); }
  uint64_t Evicted() const { return evicted_.load(std::memory_order_relaxed); }

  // Counts a connection in as soon as it is accepted; Add files it once it exists.
  void Admit() { open_.fetch_add(1, std::memory_order_relaxed); }
  void Add(RegisteredConnection* c);
  // For an admitted connection that could not be made.
  void Withdraw() { open_.fetch_sub(1, std::memory_order_relaxed); }
  // Returns true when the last connection of a draining server is gone.
  bool Remove(RegisteredConnection* c);

  // A connection that stays in its phase keeps its place: it has waited since it entered.
  void Move(RegisteredConnection* c, ConnectionPhase phase);
  ConnectionPhase PhaseOf(const RegisteredConnection* c) const;
  // How often `c` has changed phase: an eviction compares it with its choice's.
  uint64_t MovesOf(const RegisteredConnection* c) const;

  // Chooses a connection to give up, never `spare`, and has it evicted; false when there is
  // none to choose.
  // With `spare_fresh` (for descriptors) a head or body that began less than a second ago
  // is spared too; without it (for memory, where a young head may already hold a lot) only
  // the order counts.
  bool EvictOne(const RegisteredConnection* spare = nullptr, bool spare_fresh = true);

  // Marks the server as stopping and shuts every connection (see RegisteredConnection).
  void CloseConnections(bool all);

  // Called once when the last connection of a draining server is gone.
  std::function<void()> on_drained;

  // For tests: the clock that orders bodies by their rate.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  struct List {
    RegisteredConnection* head = nullptr;
    RegisteredConnection* tail = nullptr;
  };
  static constexpr int kLists = 4;
  static constexpr std::chrono::seconds kFreshHead{1};

  std::shared_ptr<RegisteredConnection> Choose(const RegisteredConnection* spare, bool spare_fresh);
  void Link(RegisteredConnection* c, int l);
  void Unlink(RegisteredConnection* c);

  mutable std::mutex mu_;
  List lists_[kLists];
  std::atomic<size_t> open_{0};
  std::atomic<bool> draining_{false};
  std::atomic<uint64_t> evicted_{0};
};

}  // namespace ferlavo::http
