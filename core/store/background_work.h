// BackgroundWork: what a store starts without waiting for it (the remote attempt that follows a
// local write, a parent task completed after its last sub-task). The local write has already
// committed with its queue entry, so a failure here loses nothing: it is logged, never thrown.
// `running()` counts the work still on its way, so a test can wait until a store has settled.
// Work that ends after its owner has gone touches nothing of the owner.
//
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/spdlog.h>

#include <exception>
#include <memory>
#include <string>

namespace brindle::store {

class BackgroundWork {
 public:
  // `label` names the owner in the log ("Tasks" -> "[Tasks] background work failed: ...").
  explicit BackgroundWork(std::string label) : state_(std::make_shared<State>()) { state_->label = std::move(label); }
  ~BackgroundWork() { state_->alive = false; }
  BackgroundWork(const BackgroundWork&) = delete;
  BackgroundWork& operator=(const BackgroundWork&) = delete;

  void spawn(boost::asio::io_context& io, boost::asio::awaitable<void> work) {
    ++state_->running;
    boost::asio::co_spawn(io, std::move(work), [state = state_](std::exception_ptr e) {
      --state->running;
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        if (state->alive) spdlog::warn("[{}] background work failed: {}", state->label, ex.what());
      }
    });
  }

  int running() const { return state_->running; }

 private:
  struct State {
    std::string label;
    bool alive = true;
    int running = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace brindle::store
