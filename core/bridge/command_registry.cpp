/*
 * Holds the table of named command handlers; add_sync wraps a plain function into the coroutine
 * form that add stores, and find and names read the table back.
 */
#include "bridge/command_registry.h"

#include <stdexcept>

namespace brindle::bridge {

void CommandRegistry::add(const std::string& name, Handler handler) {
  // On a duplicate name emplace leaves the first entry in place and reports false, so the repeat
  // throws instead of replacing it.
  if (!handlers_.emplace(name, std::move(handler)).second)
    throw std::logic_error("command registered twice: " + name);
}

void CommandRegistry::add_sync(const std::string& name, SyncHandler handler) {
  add(name, [handler = std::move(handler)](const CallContext& ctx, const Args& args)
                -> boost::asio::awaitable<nlohmann::json> { co_return handler(ctx, args); });
}

const Handler* CommandRegistry::find(const std::string& name) const {
  const auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : handlers_) out.push_back(name);
  return out;
}

}  // namespace brindle::bridge
