#pragma once

// The least rate a body must keep once it has begun, averaged over a sliding window: a
// client that sends one byte now and then holds its connection, and the memory of what it
// sent, for as long as it likes otherwise. A phone on a weak signal sends far more.

#include <chrono>
#include <cstdint>
#include <deque>

namespace ferlavo::http {

class MinRate {
 public:
  using Clock = std::chrono::steady_clock;

  // At least `bytes_per_second` averaged over every `window`, from `start` on; the first
  // window after the start is the grace of a body that has just begun.
  MinRate(Clock::time_point start, uint64_t bytes_per_second, std::chrono::seconds window)
      : start_(start),
        need_(bytes_per_second * static_cast<uint64_t>(window.count())),
        window_(window) {}

  // `n` bytes arrived at `now`.
  void Add(Clock::time_point now, uint64_t n) {
    if (n == 0) return;
    // Samples within a tenth of a second share one entry, so the list stays short.
    if (!samples_.empty() && now - samples_.back().at < std::chrono::milliseconds(100)) {
      samples_.back().bytes += n;
    } else {
      samples_.push_back({now, n});
    }
    in_window_ += n;
    Drop(now);
  }

  // The moment the rate fails if nothing more arrives: when the window's bytes, the
  // oldest falling out first, drop below the least amount (never before the first window
  // is over).
  Clock::time_point Deadline() const {
    Clock::time_point at = start_ + window_;
    uint64_t after = in_window_;
    for (const Sample& s : samples_) {
      // Once `s` falls out, what is left must still be enough.
      if (after < need_) break;
      if (s.at + window_ > at) at = s.at + window_;
      after -= s.bytes;
    }
    return at;
  }

  bool TooSlow(Clock::time_point now) const { return now >= Deadline(); }

 private:
  struct Sample {
    Clock::time_point at;
    uint64_t bytes;
  };

  void Drop(Clock::time_point now) {
    while (!samples_.empty() && samples_.front().at + window_ <= now) {
      in_window_ -= samples_.front().bytes;
      samples_.pop_front();
    }
  }

  Clock::time_point start_;
  uint64_t need_;
  std::chrono::seconds window_;
  std::deque<Sample> samples_;
  uint64_t in_window_ = 0;
};

}  // namespace ferlavo::http
