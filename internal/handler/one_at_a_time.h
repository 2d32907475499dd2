#pragma once

// One holder at a time for work that costs much memory or disk (a backup, an import); others
// wait a little or are turned away. A turn is a token that may end on any thread, e.g. when
// the connection that sends a backup's file is done with it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ferlavo::handler {

class OneAtATime {
 public:
  // The turn, held until the last copy of the token goes; empty when the turn did not come
  // free within `wait`.
  std::shared_ptr<void> Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mu);
    if (!state_->free.wait_for(lock, wait, [this] { return !state_->held; })) return nullptr;
    state_->held = true;
    // The token keeps the state alive, so it may outlive this object. It points at the state
    // only to be non-empty.
    return std::shared_ptr<void>(state_.get(), [state = state_](void*) {
      {
        std::lock_guard inner(state->mu);
        state->held = false;
      }
      state->free.notify_one();
    });
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable free;
    bool held = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace ferlavo::handler
