#pragma once

// Rendered answers of the reads that walk thousands of rows (the last log and the history of
// an exercise, the overview, a session), kept until the data they stand on changes. A
// lifter's data changes a few times a minute, while every exercise card, the statistics
// page and every other device ask for the same answers again and again.
//
// Each answer is filed under one tag, the part of the data it stands on. The store's own
// writes drop exactly the tags they touch, after their commit; a commit by anyone else
// (another process, a connection outside the writer) is seen through the version check
// before every lookup and drops everything. A read that began before a write's drop must not
// file what it read: every drop moves the generation on, and an answer is filed only under
// the generation (and the UTC day) its lookup saw.
//
// Bounded: at most `budget` bytes of answers and keys, the least recently used go first.
// Thread-safe.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ferlavo::store {

// What an answer stands on.
struct ReadTag {
  enum class Kind : uint8_t {
    kExercise,  // the logs of one exercise: its last log, history, progress
    kOverview,  // all logs and all sessions: the statistics overview
    kSession,   // one session with its logs and its set's name
    kSessions,  // the list of sessions and their sets' names
  };
  Kind kind;
  int64_t id = 0;

  static ReadTag Exercise(int64_t id) { return {Kind::kExercise, id}; }
  static ReadTag Overview() { return {Kind::kOverview, 0}; }
  static ReadTag Session(int64_t id) { return {Kind::kSession, id}; }
  static ReadTag Sessions() { return {Kind::kSessions, 0}; }
  bool operator==(const ReadTag&) const = default;
};

struct ReadTagHash {
  size_t operator()(const ReadTag& t) const noexcept {
    return std::hash<int64_t>()(t.id) * 31 + static_cast<size_t>(t.kind);
  }
};

// An answer as it goes out: the status and the body bytes.
struct CachedAnswer {
  int status = 200;
  std::string body;
};

class ReadCache {
 public:
  static constexpr size_t kDefaultBudget = size_t{4} << 20;
  // True when someone other than the store's own writer changed the data since the last call.
  using ChangedElsewhere = std::function<bool()>;
  // Days since 1970-01-01 in UTC, now.
  using DayClock = std::function<int64_t()>;

  explicit ReadCache(ChangedElsewhere changed, size_t budget = kDefaultBudget);
  ReadCache(const ReadCache&) = delete;
  ReadCache& operator=(const ReadCache&) = delete;

  // What a lookup saw; a fresh answer is filed with it.
  struct Ticket {
    uint64_t generation = 0;
    int64_t day = 0;
  };

  // The answer filed under `tag` and `param`, or null and the ticket to file a fresh one.
  // Answers that depend on the UTC day (the overview's "this week") are filed per day.
  std::shared_ptr<const CachedAnswer> Find(ReadTag tag, std::string_view param, Ticket& ticket);
  // Files `answer` unless a drop or a new day came since the lookup that gave `ticket`.
  void Put(ReadTag tag, std::string_view param, const Ticket& ticket,
           std::shared_ptr<const CachedAnswer> answer);

  // Computes an answer that Find did not have, sharing the work with the misses of the same
  // key at the same time: a miss joins a computation under way when nothing was dropped
  // since that began (so what it gets was read within its own request), else computes on
  // its own. The answer is filed. `compute` gives null after a failure it has answered
  // itself; a miss that shared a failure computes on its own.
  template <class Fn>
  std::shared_ptr<const CachedAnswer> Compute(ReadTag tag, std::string_view param, Fn compute);

  // After a commit of the store's own: drops the answers of these tags.
  void Invalidate(std::initializer_list<ReadTag> tags);
  // Drops the answers of every tag of this kind.
  void InvalidateKind(ReadTag::Kind kind);
  // Drops everything (a change that cannot be attributed).
  void InvalidateAll();

  // The clock of the day key; tests set their own.
  void SetDayClock(DayClock clock);

  size_t Bytes() const;
  size_t Entries() const;
  uint64_t Hits() const;

 private:
  // The computations of one key: rounds numbered from 1; one runs at a time.
  struct Flight {
    uint64_t started = 0;
    uint64_t finished = 0;
    bool running = false;
    uint64_t generation = 0;                   // at the start of the running round
    std::shared_ptr<const CachedAnswer> last;  // the answer of round `finished`
    int users = 0;
    std::condition_variable done;
  };
  // Under mu_: the round this miss may take, and whether it runs it itself.
  struct Turn {
    Flight* flight;
    uint64_t round;
    bool lead;
    bool solo = false;  // reads beside the round under way, not as one of its own
    Ticket ticket;
    std::string key;
  };
  Turn JoinLocked(ReadTag tag, std::string_view param, std::unique_lock<std::mutex>& lock);
  void FinishLocked(Turn& turn, std::shared_ptr<const CachedAnswer> answer);
  void LeaveLocked(Turn& turn);
  void PutLocked(ReadTag tag, std::string key, const Ticket& ticket,
                 std::shared_ptr<const CachedAnswer> answer);

  struct Entry {
    std::string key;
    ReadTag tag;
    std::shared_ptr<const CachedAnswer> answer;
    size_t bytes;
  };
  using Lru = std::list<Entry>;

  std::string KeyLocked(ReadTag tag, std::string_view param, int64_t day) const;
  void EraseLocked(Lru::iterator it);
  void DropTagLocked(const ReadTag& tag);
  void CheckVersionLocked();

  const ChangedElsewhere changed_;
  const size_t budget_;
  mutable std::mutex mu_;
  DayClock day_;
  Lru lru_;  // most recently used first
  std::unordered_map<std::string, Lru::iterator> by_key_;
  std::unordered_map<ReadTag, std::unordered_set<std::string>, ReadTagHash> by_tag_;
  size_t bytes_ = 0;
  uint64_t generation_ = 0;
  uint64_t hits_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Flight>> flights_;
};

template <class Fn>
std::shared_ptr<const CachedAnswer> ReadCache::Compute(ReadTag tag, std::string_view param,
                                                       Fn compute) {
  std::unique_lock lock(mu_);
  Turn turn = JoinLocked(tag, param, lock);
  std::shared_ptr<const CachedAnswer> answer;
  if (turn.lead) {
    lock.unlock();
    answer = compute();
    lock.lock();
    FinishLocked(turn, answer);
    if (answer) PutLocked(tag, turn.key, turn.ticket, answer);
  } else {
    answer = turn.flight->last;
  }
  LeaveLocked(turn);
  lock.unlock();
  if (!answer && !turn.lead) answer = compute();
  return answer;
}

}  // namespace ferlavo::store
