#pragma once

// Moves the write-ahead log into the database file once writes have been quiet for a
// moment, on a thread and a connection of its own, so that the file alone holds every
// write up to the last quiet moment, also after a kill or a power cut, and no request ever
// pays for a checkpoint.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/errors/error.h"
#include "platform/sqlite/sqlite.h"

namespace ferlavo::store {

class Checkpointer {
 public:
  // A log this long is moved at once, quiet or not (SQLite's own threshold).
  static constexpr int kBusyFrames = 1000;

  explicit Checkpointer(std::chrono::milliseconds quiet = std::chrono::seconds(1))
      : quiet_(quiet) {}
  ~Checkpointer() { Stop(); }
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Opens the checkpointing connection on `path` and starts the thread.
  Status Start(const std::string& path);

  // Notes a commit; called on the committing thread, so it only takes a lock and wakes.
  void Committed(int wal_frames);

  // Ends the thread and closes its connection; later commits are ignored. Idempotent.
  void Stop();

 private:
  void Run();

  const std::chrono::milliseconds quiet_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool pending_ = false;  // commits since the last complete checkpoint
  int frames_ = 0;
  std::chrono::steady_clock::time_point last_commit_;
  sqlite::ConnPtr conn_;
  std::thread thread_;
};

}  // namespace ferlavo::store
