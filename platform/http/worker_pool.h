#pragma once

// A fixed set of threads that run the handlers, so that one that waits (for the database)
// holds up no event loop. A worker that runs out of tasks spins for a moment before it
// sleeps: the next request of a busy connection usually comes within that moment, and
// handing it to a running thread costs no wake-up, which on a loaded machine can take
// longer than the request itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ferlavo::http {

class WorkerPool {
 public:
  // Starts `threads` workers (throws std::system_error when none can be started).
  WorkerPool(unsigned threads, std::chrono::microseconds spin);
  // Join, unless done already.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `f` (callable once, may be move-only) on a worker, in the order posted.
  template <class F>
  void Post(F f) {
    Enqueue(std::make_unique<Holder<F>>(std::move(f)));
  }

  // Runs what was posted, then ends the workers; no Post after it.
  void Join();

  size_t size() const { return threads_.size(); }

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void Run() = 0;
  };
  template <class F>
  struct Holder final : Task {
    explicit Holder(F f) : f(std::move(f)) {}
    void Run() override { f(); }
    F f;
  };

  void Enqueue(std::unique_ptr<Task> task);
  void Work();

  const std::chrono::microseconds spin_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<Task>> queue_;  // guarded by mu_
  std::atomic<size_t> queued_{0};            // queue_.size(), for the spinners
  unsigned spinning_ = 0;                    // guarded by mu_
  unsigned sleeping_ = 0;                    // guarded by mu_
  bool stop_ = false;                        // guarded by mu_
  std::vector<std::thread> threads_;
};

}  // namespace ferlavo::http
