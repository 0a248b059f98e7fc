// Bridge: the single entry for page calls. It checks every call against the permission set
// (window and origin) before anything runs, decodes the argument object, runs the command on
// the core thread and answers with one reply envelope. Rejections carry a stable code:
//   not_allowed      "Command <name> not allowed by ACL"
//   bad_request      the call itself is malformed (no command name, arguments not an object)
//   unknown_command  granted but not implemented here
//   anything a command throws as brindle::Error (bad_arguments, unsupported, ...)
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <set>
#include <variant>
#include <string>

#include "bridge/command_registry.h"
#include "bridge/permission_set.h"

namespace brindle::bridge {

struct Reply {
  bool ok = false;
  nlohmann::json data;  // when ok
  std::string error;    // when not ok: the text to show
  std::string code;     // when not ok: stable code

  static Reply success(nlohmann::json data) { return {true, std::move(data), {}, {}}; }
  static Reply failure(std::string code, std::string error) { return {false, nullptr, std::move(error), std::move(code)}; }
  // {"ok":true,"data":...} or {"ok":false,"error":"...","code":"..."}
  nlohmann::json envelope() const;
};

class Bridge {
 public:
  Bridge(boost::asio::io_context& core, const CommandRegistry& registry, PermissionSet permissions);

  // Pages served from one of these origins count as the application's own.
  // Call before transports start.
  void trust_origin(std::string origin) { trusted_origins_.insert(std::move(origin)); }

  // Any thread. Runs the call on the core thread; `done` is called there with the reply.
  void call(CallContext caller, nlohmann::json args, std::function<void(Reply)> done);

  // Core thread. The same as call(), for code already on the core thread.
  boost::asio::awaitable<Reply> dispatch(CallContext caller, nlohmann::json args);

  // Parses a raw request body {"cmd": "...", "args": {...}} into a caller command and arguments,
  // or a failure reply for a malformed call.
  static std::variant<std::pair<std::string, nlohmann::json>, Reply> parse_request(std::string_view body);

 private:
  boost::asio::io_context& core_;
  const CommandRegistry& registry_;
  PermissionSet permissions_;
  std::set<std::string, std::less<>> trusted_origins_;
};

}  // namespace brindle::bridge
