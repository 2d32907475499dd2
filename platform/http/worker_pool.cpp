#include "platform/http/worker_pool.h"

#include <system_error>

namespace ferlavo::http {

WorkerPool::WorkerPool(unsigned threads, std::chrono::microseconds spin) : spin_(spin) {
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;
      break;  // fewer workers serve more slowly, but they serve
    }
  }
}

WorkerPool::~WorkerPool() { Join(); }

void WorkerPool::Enqueue(std::unique_ptr<Task> task) {
  bool notify = false;
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    queued_.store(queue_.size(), std::memory_order_release);
    // A spinning worker takes one task without a wake-up; each task past the spinners needs
    // a sleeper woken, or it waits until a busy worker is done (seconds, with a writer that
    // waits for the lock).
    notify = sleeping_ > 0 && queue_.size() > spinning_;
  }
  if (notify) wake_.notify_one();
}

void WorkerPool::Work() {
  std::unique_lock lock(mu_);
  while (true) {
    if (!queue_.empty()) {
      std::unique_ptr<Task> task = std::move(queue_.front());
      queue_.pop_front();
      queued_.store(queue_.size(), std::memory_order_release);
      lock.unlock();
      task->Run();
      task.reset();
      lock.lock();
      continue;
    }
    if (stop_) return;
    ++spinning_;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + spin_;
    while (queued_.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < until) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    lock.lock();
    --spinning_;
    if (!queue_.empty() || stop_) continue;
    ++sleeping_;
    wake_.wait(lock, [this] { return !queue_.empty() || stop_; });
    --sleeping_;
  }
}

void WorkerPool::Join() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

}  // namespace ferlavo::http
