#include "internal/store/checkpointer.h"

namespace ferlavo::store {

Status Checkpointer::Start(const std::string& path) {
  auto conn = sqlite::OpenConnection(path);
  if (!conn) return conn.error();
  conn_ = std::move(*conn);
  thread_ = std::thread([this] { Run(); });
  return Ok();
}

void Checkpointer::Committed(int wal_frames) {
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    // The thread needs waking for the first commit after a checkpoint and when the log passes
    // kBusyFrames. A later commit only moves the quiet moment on, which the thread reads when
    // its wait ends; waking it on every commit cost a thread switch per logged set.
    wake = !pending_ || (wal_frames >= kBusyFrames && frames_ < kBusyFrames);
    pending_ = true;
    frames_ = wal_frames;
    last_commit_ = std::chrono::steady_clock::now();
  }
  if (wake) wake_.notify_one();
}

void Checkpointer::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  conn_.reset();
}

void Checkpointer::Run() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (!pending_) {
      wake_.wait(lock, [this] { return stop_ || pending_; });
      continue;
    }
    const auto due = last_commit_ + quiet_;
    if (frames_ < kBusyFrames && std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    pending_ = false;
    frames_ = 0;
    lock.unlock();
    // PASSIVE: never waits for readers or writers and never holds up one; frames it could
    // not move (a reader still needs them, a writer came in) are tried again.
    const bool all_moved = sqlite::CheckpointPassive(conn_.get());
    lock.lock();
    if (!all_moved && !pending_) {
      pending_ = true;
      last_commit_ = std::chrono::steady_clock::now();
    }
  }
}

}  // namespace ferlavo::store
