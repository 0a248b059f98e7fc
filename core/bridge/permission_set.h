// PermissionSet: which windows may call which commands, read from the capability document
// ({"windows": [...], "permissions": {"<group>": ["<command>", ...]}}). Anything not listed is
// refused. Immutable after construction; safe to read from any thread.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace brindle::bridge {

class PermissionSet {
 public:
  // Throws std::runtime_error when the document is not a valid capability.
  static PermissionSet from_json(std::string_view capability_json);

  bool allows(std::string_view window, std::string_view command) const;
  const std::set<std::string, std::less<>>& commands() const { return commands_; }

 private:
  std::set<std::string, std::less<>> windows_;
  std::set<std::string, std::less<>> commands_;  // full names, "plugin:app|version"
};

}  // namespace brindle::bridge
