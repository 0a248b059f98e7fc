/*
 * Turns a raw call body into a command name and arguments, checks the caller before running
 * anything, runs the registered handler on the core io_context and wraps the outcome in an
 * ok/error envelope. parse_request checks only the shape of the call. dispatch then checks access,
 * the argument type and the handler lookup, in that order, before the call itself. Errors and
 * standard exceptions from a handler come back as Replies, so call hands its callback a reply
 * instead of letting them escape.
 */
#include "bridge/bridge.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <spdlog/spdlog.h>

namespace brindle::bridge {

namespace asio = boost::asio;

nlohmann::json Reply::envelope() const {
  // A success carries only data; a failure carries the message and code and never data.
  if (ok) return {{"ok", true}, {"data", data}};
  return {{"ok", false}, {"error", error}, {"code", code}};
}

Bridge::Bridge(asio::io_context& core, const CommandRegistry& registry, PermissionSet permissions)
    : core_(core), registry_(registry), permissions_(std::move(permissions)) {}

std::variant<std::pair<std::string, nlohmann::json>, Reply> Bridge::parse_request(std::string_view body) {
  // Parsing without exceptions yields a discarded value on malformed text, which becomes a
  // bad_request reply instead of a throw.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded()) return Reply::failure(codes::kBadRequest, "The call is not valid JSON");
  if (!doc.is_object()) return Reply::failure(codes::kBadRequest, "The call must be a JSON object");
  if (!doc.contains("cmd") || !doc["cmd"].is_string() || doc["cmd"].get<std::string>().empty())
    return Reply::failure(codes::kBadRequest, "The call must name a command in \"cmd\"");
  // A missing args becomes an empty object; a present one is passed on unchecked, and dispatch
  // validates it.
  nlohmann::json args = doc.contains("args") ? doc["args"] : nlohmann::json::object();
  return std::make_pair(doc["cmd"].get<std::string>(), std::move(args));
}

asio::awaitable<Reply> Bridge::dispatch(CallContext caller, nlohmann::json args) {
  const std::string& name = caller.command;
  // The access check runs before the handler lookup, so an unknown command from a window that is
  // not allowed is reported as not allowed, not as not found.
  if (!trusted_origins_.contains(caller.origin) || !permissions_.allows(caller.window, name)) {
    spdlog::debug("refused {} from window {} at {}", name, caller.window, caller.origin);
    co_return Reply::failure(codes::kNotAllowed, "Command " + name + " not allowed by ACL");
  }
  // "args": null is treated like no arguments at all.
  if (args.is_null()) args = nlohmann::json::object();
  if (!args.is_object()) co_return Reply::failure(codes::kBadRequest, name + ": arguments must be a JSON object");
  const Handler* handler = registry_.find(name);
  if (!handler) co_return Reply::failure(codes::kUnknownCommand, "Command " + name + " not found");
  try {
    const Args decoded(name, args);
    // Awaited into a named value: g++ 12 mishandles temporaries around co_await in co_return.
    nlohmann::json data = co_await (*handler)(caller, decoded);
    co_return Reply::success(std::move(data));
  } catch (const Error& e) {
    co_return Reply::failure(e.code(), e.what());
  } catch (const std::exception& e) {
    spdlog::error("command {} failed: {}", name, e.what());
    co_return Reply::failure(codes::kInternal, name + " failed: " + e.what());
  }
}

void Bridge::call(CallContext caller, nlohmann::json args, std::function<void(Reply)> done) {
  asio::co_spawn(
      core_,
      [this, caller = std::move(caller), args = std::move(args), done = std::move(done)]() mutable -> asio::awaitable<void> {
        Reply reply = co_await dispatch(std::move(caller), std::move(args));
        done(std::move(reply));
      },
      asio::detached);
}

}  // namespace brindle::bridge
