// Calls per user per minute for the AI routes, counted in the database
// (brindle_internal.take_ai_call): a sliding window of the last minute's calls per user, on the
// database's clock, so that every gateway over one database shares each user's allowance.
#pragma once

#include <string>

#include "pg.h"

namespace brindle::gateway::ai {

// True (and the call counted) when the user made fewer than `per_minute` calls in the last
// 60 seconds; false, counting nothing, otherwise. per_minute <= 0 allows everything without
// asking the database. Throws pg::Failure when the database cannot answer.
bool take_call(pg::Pool& pool, const std::string& user_id, int per_minute);

}  // namespace brindle::gateway::ai
