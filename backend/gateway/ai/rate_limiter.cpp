#include "ai/rate_limiter.h"

namespace brindle::gateway::ai {

bool RateLimiter::allow(const std::string& user_id, int per_minute, Clock::time_point now) {
  if (per_minute <= 0) return true;
  std::lock_guard lock(mu_);
  auto& q = calls_[user_id];
  while (!q.empty() && now - q.front() >= std::chrono::seconds(60)) q.pop_front();
  if (q.size() >= static_cast<std::size_t>(per_minute)) return false;
  q.push_back(now);
  // Users who stopped calling leave an empty queue; drop such entries now and then so the
  // map does not grow with every user ever seen.
  if (calls_.size() > 4096) {
    for (auto it = calls_.begin(); it != calls_.end();) {
      while (!it->second.empty() && now - it->second.front() >= std::chrono::seconds(60)) it->second.pop_front();
      it = it->second.empty() ? calls_.erase(it) : std::next(it);
    }
  }
  return true;
}

}  // namespace brindle::gateway::ai
