/*
 * Builds the permission set from the capability document: window labels go into one set, and each
 * group's commands into another as "plugin:<group>|<command>". A call is allowed only when both
 * its window and its full command name are listed.
 */
#include "bridge/permission_set.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace brindle::bridge {

PermissionSet PermissionSet::from_json(std::string_view capability_json) {
  // With exceptions turned off, invalid JSON gives a discarded value that fails is_object, so it
  // throws the same error as a document of the wrong shape.
  const auto doc = nlohmann::json::parse(capability_json, nullptr, false);
  if (!doc.is_object() || !doc.contains("windows") || !doc["windows"].is_array() || !doc.contains("permissions") ||
      !doc["permissions"].is_object())
    throw std::runtime_error("capability document must have a windows list and a permissions object");
  PermissionSet set;
  for (const auto& w : doc["windows"]) {
    if (!w.is_string()) throw std::runtime_error("capability windows must be strings");
    set.windows_.insert(w.get<std::string>());
  }
  for (const auto& [group, commands] : doc["permissions"].items()) {
    if (!commands.is_array()) throw std::runtime_error("capability group " + group + " must list commands");
    for (const auto& c : commands) {
      if (!c.is_string()) throw std::runtime_error("capability commands must be strings");
      // For example, group "app" listing "version" becomes "plugin:app|version".
      set.commands_.insert("plugin:" + group + "|" + c.get<std::string>());
    }
  }
  return set;
}

bool PermissionSet::allows(std::string_view window, std::string_view command) const {
  return windows_.contains(window) && commands_.contains(command);
}

}  // namespace brindle::bridge
