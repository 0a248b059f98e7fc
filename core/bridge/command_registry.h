// CommandRegistry: the one table of named commands ("plugin:<group>|<command>"). Each command
// is declared once; registering a name twice is a programming error and throws at start-up.
// Core thread only once the bridge runs (registration happens before).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/args.h"

namespace brindle::bridge {

class EventSink;

// Who is calling: the window label and page origin (already checked by the bridge) and the
// page's event sink, so that commands such as event listening know whom they serve.
struct CallContext {
  std::string command;
  std::string window;
  std::string origin;
  std::shared_ptr<EventSink> sink;
};

using Handler = std::function<boost::asio::awaitable<nlohmann::json>(const CallContext&, const Args&)>;
using SyncHandler = std::function<nlohmann::json(const CallContext&, const Args&)>;

class CommandRegistry {
 public:
  // Throws std::logic_error when `name` is already registered.
  void add(const std::string& name, Handler handler);
  // For commands that answer at once, without waiting on anything.
  void add_sync(const std::string& name, SyncHandler handler);

  const Handler* find(const std::string& name) const;
  std::vector<std::string> names() const;

  // Drops every handler and what it holds (the stores, their subscriptions). The host calls it
  // once the core thread has stopped and before the services the handlers borrow go away, so no
  // store outlives the auth client it is subscribed to.
  void clear() { handlers_.clear(); }

 private:
  std::map<std::string, Handler, std::less<>> handlers_;
};

}  // namespace brindle::bridge
