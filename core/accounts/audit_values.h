// The pure part of an audit entry: which values are hidden and which fields changed.
// Any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace brindle::accounts {

// A copy of `values` in which each of the keys password, api_key, secret, token and
// credit_card that is present (top level) holds "[REDACTED]". Anything but an object is
// returned as it is.
nlohmann::json redact(const nlohmann::json& values);

// The caller's list when given; otherwise, when both objects are given, every key of `new_values`
// whose JSON text differs from the old one (a key the old values lack counts as changed), then
// every key of `old_values` missing from the new ones. Otherwise the empty list.
std::vector<std::string> changed_fields(const std::optional<nlohmann::json>& old_values,
                                        const std::optional<nlohmann::json>& new_values,
                                        const std::optional<std::vector<std::string>>& given = std::nullopt);

}  // namespace brindle::accounts
