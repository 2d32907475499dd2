/*
 * Keeps finished answers in one list ordered by use, with an index by key for lookups and an index
 * by tag for drops; the three change together under one mutex, as does the byte count. A lookup
 * hands out a ticket, the caller reads the data without the lock, and filing succeeds only if the
 * generation and the day still match that ticket. Simultaneous misses of one key meet in a flight,
 * where one leads and the others wait for its answer.
 */
#include "internal/store/read_cache.h"

#include <chrono>
#include <utility>
#include <vector>

namespace ferlavo::store {

namespace {

int64_t SystemDay() {
  using namespace std::chrono;
  return duration_cast<days>(system_clock::now().time_since_epoch()).count();
}

// Beside the bytes of key and body, what the list node, the two index entries and the
// answer's own block take.
constexpr size_t kEntryOverhead = 192;

}  // namespace

ReadCache::ReadCache(ChangedElsewhere changed, size_t budget)
    : changed_(std::move(changed)), budget_(budget), day_(SystemDay) {}

// Entries stay, but tickets given under the old clock no longer file anything.
void ReadCache::SetDayClock(DayClock clock) {
  std::lock_guard lock(mu_);
  day_ = std::move(clock);
  ++generation_;
}

// Exercise 7 with "last" gives "a7/last"; the overview on day 100 with an empty param gives
// "b0/@100". The slash ends the id, so digits in the param cannot run into it.
std::string ReadCache::KeyLocked(ReadTag tag, std::string_view param, int64_t day) const {
  std::string key;
  key.reserve(param.size() + 32);
  key.push_back(static_cast<char>('a' + static_cast<int>(tag.kind)));
  key.append(std::to_string(tag.id));
  key.push_back('/');
  key.append(param);
  if (tag.kind == ReadTag::Kind::kOverview) {
    key.push_back('@');
    key.append(std::to_string(day));
  }
  return key;
}

// An empty changed_ means no check. Flights stay untouched, since waiting misses hold pointers to
// them; the new generation is what keeps their answers from being filed.
void ReadCache::CheckVersionLocked() {
  if (changed_ && changed_()) {
    lru_.clear();
    by_key_.clear();
    by_tag_.clear();
    bytes_ = 0;
    ++generation_;
  }
}

std::shared_ptr<const CachedAnswer> ReadCache::Find(ReadTag tag, std::string_view param,
                                                    Ticket& ticket) {
  std::lock_guard lock(mu_);
  // Under the lock: a change found here is dropped before any lookup can serve it.
  CheckVersionLocked();
  ticket.generation = generation_;
  ticket.day = day_();
  auto it = by_key_.find(KeyLocked(tag, param, ticket.day));
  if (it == by_key_.end()) return nullptr;
  // Splicing moves the node without invalidating iterators, so the index entry stays right.
  lru_.splice(lru_.begin(), lru_, it->second);
  ++hits_;
  return it->second->answer;
}

void ReadCache::Put(ReadTag tag, std::string_view param, const Ticket& ticket,
                    std::shared_ptr<const CachedAnswer> answer) {
  std::lock_guard lock(mu_);
  PutLocked(tag, KeyLocked(tag, param, ticket.day), ticket, std::move(answer));
}

void ReadCache::PutLocked(ReadTag tag, std::string key, const Ticket& ticket,
                          std::shared_ptr<const CachedAnswer> answer) {
  // The day counts for every kind, also for those without a day in the key.
  if (ticket.generation != generation_ || ticket.day != day_()) return;
  // A body of 4000 bytes under the key "a1/h" counts 2 * 4 + 4000 + 192 = 4200.
  size_t bytes = 2 * key.size() + answer->body.size() + kEntryOverhead;
  if (bytes > budget_ / 4) return;  // one answer never takes most of the room
  // The old entry must go first: emplace would keep its index entry, and its bytes would stay
  // counted.
  if (auto old = by_key_.find(key); old != by_key_.end()) EraseLocked(old->second);
  lru_.push_front(Entry{key, tag, std::move(answer), bytes});
  by_key_.emplace(key, lru_.begin());
  by_tag_[tag].insert(std::move(key));
  bytes_ += bytes;
  while (bytes_ > budget_ && !lru_.empty()) EraseLocked(std::prev(lru_.end()));
}

ReadCache::Turn ReadCache::JoinLocked(ReadTag tag, std::string_view param,
                                      std::unique_lock<std::mutex>& lock) {
  CheckVersionLocked();
  Turn turn{nullptr, 0, false, false, {generation_, day_()}, {}};
  turn.key = KeyLocked(tag, param, turn.ticket.day);
  // The flight sits behind a pointer, so its address holds when the map rehashes while others wait
  // on it.
  auto& slot = flights_[turn.key];
  if (!slot) slot = std::make_unique<Flight>();
  Flight& f = *slot;
  turn.flight = &f;
  ++f.users;
  if (f.running && f.generation != generation_) {
    // The round under way began before a drop: this miss reads on its own, beside it,
    // rather than wait for it to end (the handlers hold an I/O loop while they wait).
    turn.lead = true;
    turn.solo = true;
    return turn;
  }
  if (f.running) {  // nothing dropped since it began: its answer serves this miss too
    // The wait releases mu_, so the leader can finish. Comparing round numbers also covers a
    // waiter that wakes only after a later round has begun.
    turn.round = f.started;
    while (f.finished < turn.round) f.done.wait(lock);
    return turn;
  }
  f.running = true;
  f.generation = generation_;
  turn.round = ++f.started;
  turn.lead = true;
  return turn;
}

void ReadCache::FinishLocked(Turn& turn, std::shared_ptr<const CachedAnswer> answer) {
  // A solo read must not end the round that another miss is still running.
  if (turn.solo) return;
  Flight& f = *turn.flight;
  // A null answer is published too: it wakes the waiters, which then compute on their own.
  f.last = std::move(answer);
  f.finished = turn.round;
  f.running = false;
  f.done.notify_all();
}

void ReadCache::LeaveLocked(Turn& turn) {
  // Waiters are counted as users, so the flight is destroyed only after the last of them has read
  // its answer.
  if (--turn.flight->users == 0) flights_.erase(turn.key);
}

void ReadCache::EraseLocked(Lru::iterator it) {
  bytes_ -= it->bytes;
  by_key_.erase(it->key);
  if (auto t = by_tag_.find(it->tag); t != by_tag_.end()) {
    t->second.erase(it->key);
    if (t->second.empty()) by_tag_.erase(t);
  }
  // Last, because the key and tag used above live in this node.
  lru_.erase(it);
}

void ReadCache::DropTagLocked(const ReadTag& tag) {
  auto t = by_tag_.find(tag);
  if (t == by_tag_.end()) return;
  // The keys are moved out, so the tag's entry can go before the loop.
  std::unordered_set<std::string> keys = std::move(t->second);
  by_tag_.erase(t);
  for (const std::string& key : keys) {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) continue;
    bytes_ -= it->second->bytes;
    lru_.erase(it->second);
    by_key_.erase(it);
  }
}

void ReadCache::Invalidate(std::initializer_list<ReadTag> tags) {
  std::lock_guard lock(mu_);
  // One counter serves all tags, so a drop also refuses reads of other tags under way; that costs
  // a repeated read, never a stale answer.
  ++generation_;
  for (const ReadTag& tag : tags) DropTagLocked(tag);
}

void ReadCache::InvalidateKind(ReadTag::Kind kind) {
  std::lock_guard lock(mu_);
  ++generation_;
  // Collected first, because DropTagLocked erases from the map walked here.
  std::vector<ReadTag> tags;
  for (const auto& [tag, keys] : by_tag_) {
    if (tag.kind == kind) tags.push_back(tag);
  }
  for (const ReadTag& tag : tags) DropTagLocked(tag);
}

void ReadCache::InvalidateAll() {
  std::lock_guard lock(mu_);
  ++generation_;
  lru_.clear();
  by_key_.clear();
  by_tag_.clear();
  bytes_ = 0;
}

size_t ReadCache::Bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

uint64_t ReadCache::Hits() const {
  std::lock_guard lock(mu_);
  return hits_;
}

size_t ReadCache::Entries() const {
  std::lock_guard lock(mu_);
  return lru_.size();
}

}  // namespace ferlavo::store
