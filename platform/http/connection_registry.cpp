/*
 * Files connections in intrusive lists, one per phase, and picks which to give up or shut. Move
 * unlinks a connection and appends it to its new list with a fresh time stamp, so list order
 * doubles as waiting order. Choose, Link and Unlink take no lock themselves and rely on their
 * callers holding mu_. EvictOne and CloseConnections select under the mutex but call into the
 * connections after releasing it.
 */
#include "platform/http/connection_registry.h"

#include <vector>

namespace ferlavo::http {

void ConnectionRegistry::Add(RegisteredConnection* c) {
  std::lock_guard lock(mu_);
  // A new connection starts as busy, which Choose does not search, so it can't be evicted before
  // its first Move.
  Link(c, static_cast<int>(ConnectionPhase::kBusy));
}

bool ConnectionRegistry::Remove(RegisteredConnection* c) {
  std::lock_guard lock(mu_);
  Unlink(c);
  // fetch_sub returns the count before the subtraction, so 1 means this was the last one.
  return open_.fetch_sub(1, std::memory_order_relaxed) == 1 && Draining();
}

void ConnectionRegistry::Move(RegisteredConnection* c, ConnectionPhase phase) {
  std::lock_guard lock(mu_);
  // A chosen connection already sits in the busy list, so a move to kBusy must still go through:
  // it raises moves_ and thereby makes the pending eviction stale.
  if (c->list_ == static_cast<int>(phase) && !c->chosen_) return;
  Unlink(c);
  Link(c, static_cast<int>(phase));
  c->chosen_ = false;
  ++c->moves_;
  // A later body on the same connection must not inherit the byte count of an earlier one.
  if (phase == ConnectionPhase::kBody) c->body_bytes_.store(0, std::memory_order_relaxed);
}

ConnectionPhase ConnectionRegistry::PhaseOf(const RegisteredConnection* c) const {
  std::lock_guard lock(mu_);
  return c->list_ < 0 ? ConnectionPhase::kBusy : static_cast<ConnectionPhase>(c->list_);
}

uint64_t ConnectionRegistry::MovesOf(const RegisteredConnection* c) const {
  std::lock_guard lock(mu_);
  return c->moves_;
}

std::shared_ptr<RegisteredConnection> ConnectionRegistry::Choose(const RegisteredConnection* spare,
                                                                 bool spare_fresh) {
  const Clock::time_point t = now();
  const Clock::time_point young = spare_fresh ? t - kFreshHead : t;
  // The front of a list has waited longest; weak_from_this is empty while the connection
  // is being destroyed.
  auto first = [&](ConnectionPhase p,
                   Clock::time_point entered_by) -> std::shared_ptr<RegisteredConnection> {
    for (RegisteredConnection* c = lists_[static_cast<int>(p)].head; c; c = c->next_) {
      // Entry times rise towards the tail, so all that follow are too young as well.
      if (c->entered_ > entered_by) break;
      if (c == spare) continue;
      if (auto sp = c->weak_from_this().lock()) return sp;
    }
    return nullptr;
  };
  if (auto c = first(ConnectionPhase::kIdle, t)) return c;
  // A head that has just begun is most likely a client sending its request at once.
  if (auto c = first(ConnectionPhase::kHead, young)) return c;
  // The slowest body: fewest bytes per second since it began; one that has just begun has
  // had no time to show its rate.
  std::shared_ptr<RegisteredConnection> slowest;
  double slowest_rate = 0;
  for (RegisteredConnection* c = lists_[static_cast<int>(ConnectionPhase::kBody)].head; c;
       c = c->next_) {
    if (c->entered_ > young) break;
    if (c == spare) continue;
    const double seconds = std::chrono::duration<double>(t - c->entered_).count();
    const double rate =
        static_cast<double>(c->body_bytes_.load(std::memory_order_relaxed)) / seconds;
    // For example, 1000 bytes in 10 s (100 per second) lose to 150 bytes in 3 s (50 per second);
    // on a tie the longer waiting one stays.
    if (slowest && rate >= slowest_rate) continue;
    if (auto sp = c->weak_from_this().lock()) {
      slowest = std::move(sp);
      slowest_rate = rate;
    }
  }
  return slowest;
}

// True means that a victim was asked to close, not that it has closed.
bool ConnectionRegistry::EvictOne(const RegisteredConnection* spare, bool spare_fresh) {
  std::shared_ptr<RegisteredConnection> victim;
  uint64_t moves = 0;
  {
    std::lock_guard lock(mu_);
    victim = Choose(spare, spare_fresh);
    if (!victim) return false;
    // Read under the same lock as the choice, so any later Move makes the number differ.
    moves = victim->moves_;
    // Out of the waiting lists, so that the next eviction picks another one.
    Unlink(victim.get());
    Link(victim.get(), static_cast<int>(ConnectionPhase::kBusy));
    victim->chosen_ = true;
  }
  evicted_.fetch_add(1, std::memory_order_relaxed);
  // Called without mu_, which is not recursive, so that the connection can call MovesOf or Remove
  // from here.
  victim->Evict(moves);
  return true;
}

void ConnectionRegistry::CloseConnections(bool all) {
  draining_.store(true);
  std::vector<std::shared_ptr<RegisteredConnection>> doomed;
  {
    std::lock_guard lock(mu_);
    for (int l = 0; l < kLists; ++l) {
      const bool under_way = l == static_cast<int>(ConnectionPhase::kBusy) ||
                             l == static_cast<int>(ConnectionPhase::kBody);
      if (!all && under_way) continue;
      for (RegisteredConnection* c = lists_[l].head; c; c = c->next_) {
        // The shared pointers keep the connections alive once the lock is gone.
        if (auto sp = c->weak_from_this().lock()) doomed.push_back(std::move(sp));
      }
    }
  }
  for (auto& c : doomed) c->Shut(all);
}

void ConnectionRegistry::Link(RegisteredConnection* c, int l) {
  List& list = lists_[l];
  c->list_ = l;
  c->prev_ = list.tail;
  c->next_ = nullptr;
  c->entered_ = now();
  (list.tail ? list.tail->next_ : list.head) = c;
  list.tail = c;
}

void ConnectionRegistry::Unlink(RegisteredConnection* c) {
  // Not in a list, so there are no neighbours to mend.
  if (c->list_ < 0) return;
  List& list = lists_[c->list_];
  (c->prev_ ? c->prev_->next_ : list.head) = c->next_;
  (c->next_ ? c->next_->prev_ : list.tail) = c->prev_;
  c->prev_ = c->next_ = nullptr;
  c->list_ = -1;
}

}  // namespace ferlavo::http
