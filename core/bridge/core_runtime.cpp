/*
 * Runs the core io_context on its own thread. start adds a work guard so run waits for posted work
 * instead of returning; stop drops the guard, stops the context and joins. emit and call_blocking
 * reach that thread from others.
 */
#include "bridge/core_runtime.h"

#include <spdlog/spdlog.h>

namespace brindle::bridge {

CoreRuntime::CoreRuntime(PermissionSet permissions)
    : context_(1), bridge_(context_, registry_, std::move(permissions)) {}

CoreRuntime::~CoreRuntime() { stop(); }

void CoreRuntime::start() {
  if (thread_.joinable()) return;
  work_.emplace(context_.get_executor());
  thread_ = std::thread([this] {
    for (;;) {
      try {
        // run returns once the context is stopped; an exception that escapes a handler is logged
        // and run is entered again.
        context_.run();
        return;
      } catch (const std::exception& e) {
        // A handler that escapes its own error handling must not take the process down.
        spdlog::error("core thread: {}", e.what());
      }
    }
  });
}

void CoreRuntime::stop() {
  work_.reset();
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

void CoreRuntime::emit(std::string event, nlohmann::json payload) {
  post([this, event = std::move(event), payload = std::move(payload)] { events_.emit(event, payload); });
}

Reply CoreRuntime::call_blocking(CallContext caller, nlohmann::json args) {
  std::promise<Reply> promise;
  auto future = promise.get_future();
  bridge_.call(std::move(caller), std::move(args), [&promise](Reply r) { promise.set_value(std::move(r)); });
  // Waits for done, which is invoked on the core thread, so this must be called from another
  // thread while the core thread runs.
  return future.get();
}

}  // namespace brindle::bridge
