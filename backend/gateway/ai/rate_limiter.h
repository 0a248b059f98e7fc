// Calls per user per minute for the AI routes, kept in memory: a sliding window of the last
// minute's call times per user. Thread-safe. A restart of the server forgets the counts, which
// only ever lets a user through sooner.
#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brindle::gateway::ai {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  // True (and the call counted) when the user made fewer than `per_minute` calls in the last
  // 60 seconds; false, counting nothing, otherwise. per_minute <= 0 allows everything.
  bool allow(const std::string& user_id, int per_minute, Clock::time_point now = Clock::now());

 private:
  std::mutex mu_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> calls_;
};

}  // namespace brindle::gateway::ai
