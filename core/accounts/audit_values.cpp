/*
 * Pure helpers for audit entries: redact masks a fixed set of top-level secret keys in a copy, and
 * changed_fields lists the keys whose values differ between two objects. Neither touches shared
 * state.
 */
#include "accounts/audit_values.h"

#include <array>

namespace brindle::accounts {

nlohmann::json redact(const nlohmann::json& values) {
  static constexpr std::array kHidden{"password", "api_key", "secret", "token", "credit_card"};
  if (!values.is_object()) return values;
  nlohmann::json copy = values;
  // Only top-level keys are checked; a nested secret such as {"auth":{"token":"x"}} is left as it
  // is.
  for (const char* key : kHidden)
    if (copy.contains(key)) copy[key] = "[REDACTED]";
  return copy;
}

std::vector<std::string> changed_fields(const std::optional<nlohmann::json>& old_values,
                                        const std::optional<nlohmann::json>& new_values,
                                        const std::optional<std::vector<std::string>>& given) {
  // A list the caller gave is returned unchanged, even when it is empty.
  if (given) return *given;
  std::vector<std::string> fields;
  if (!old_values || !new_values || !old_values->is_object() || !new_values->is_object()) return fields;
  for (const auto& [key, value] : new_values->items()) {
    // Compared as JSON text, so {"a":1} and {"a":1.0} or reordered keys count as they serialise.
    const auto old = old_values->find(key);
    if (old == old_values->end() || old->dump() != value.dump()) fields.push_back(key);
  }
  // Removed keys come after the changed ones. For example, old {"a":1,"b":2} and new {"a":3,"c":4}
  // give a, c, b.
  for (const auto& [key, value] : old_values->items())
    if (!new_values->contains(key)) fields.push_back(key);
  return fields;
}

}  // namespace brindle::accounts
