// Reads of one user's live records by key or all at once, for the stores whose pages read windows
// (tasks, notes) and the few callers that need every record. Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "store/table.h"

namespace brindle::store {

// The user's live records with these ids, in the order asked; unknown, deleted or foreign ones left out.
std::vector<nlohmann::json> live_records(Table& table, const std::string& user_id, const std::vector<std::string>& ids);

// Every live record of the user, most recently created first.
std::vector<nlohmann::json> all_live_records(Table& table, const std::string& user_id);

}  // namespace brindle::store
