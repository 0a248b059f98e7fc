/*
 * Counts one AI call for a user through a database function, and skips the database entirely when
 * no per-minute limit applies.
 */
#include "ai/rate_limiter.h"

namespace brindle::gateway::ai {

bool take_call(pg::Pool& pool, const std::string& user_id, int per_minute) {
  if (per_minute <= 0) return true;
  auto lease = pool.acquire();
  auto r = lease->exec("SELECT brindle_internal.take_ai_call($1::uuid, $2::int)", {user_id, std::to_string(per_minute)});
  return r.rows() == 1 && r.get(0, 0) == "t";
}

}  // namespace brindle::gateway::ai
