// CoreRuntime: the core thread. Owns the io_context on which all store state lives, the
// command registry, the event hub and the bridge. Commands are registered before start();
// after that the registry is read-only and everything else runs on the core thread.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "bridge/bridge.h"
#include "bridge/command_registry.h"
#include "bridge/event_hub.h"

namespace brindle::bridge {

class CoreRuntime {
 public:
  explicit CoreRuntime(PermissionSet permissions);
  ~CoreRuntime();  // stops and joins the core thread

  CommandRegistry& registry() { return registry_; }
  EventHub& events() { return events_; }  // core thread only
  Bridge& bridge() { return bridge_; }
  boost::asio::io_context& context() { return context_; }

  void start();
  void stop();

  // Runs f on the core thread (any thread may call).
  template <typename F>
  void post(F&& f) {
    boost::asio::post(context_, std::forward<F>(f));
  }

  // Emits an event from any thread.
  void emit(std::string event, nlohmann::json payload);

  // Blocking call for tests and start-up code that is not on the core thread.
  Reply call_blocking(CallContext caller, nlohmann::json args);

 private:
  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  CommandRegistry registry_;
  EventHub events_;
  Bridge bridge_;
  std::thread thread_;
};

}  // namespace brindle::bridge
