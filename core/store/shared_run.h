// SharedRun: one run of a piece of work at a time. `run` waits for a run under way to end and
// then starts its own; `join_or_run` starts one only when none is under way, and otherwise waits
// for that one to end instead of starting a second (two pages opened while a pull runs get its
// result, not two more pulls). A run's failure reaches the caller that started it; one that joined
// only learns that the run ended.
//
// Core thread only.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <list>

namespace brindle::store {

class SharedRun {
 public:
  using Work = std::function<boost::asio::awaitable<void>()>;

  bool running() const { return running_; }

  boost::asio::awaitable<void> run(Work work) {
    while (running_) co_await wait_for_end();
    running_ = true;
    try {
      co_await work();
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }

  boost::asio::awaitable<void> join_or_run(Work work) {
    if (running_) {
      co_await wait_for_end();
      co_return;
    }
    co_await run(std::move(work));
  }

 private:
  boost::asio::awaitable<void> wait_for_end() {
    boost::asio::steady_timer ended(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
    auto at = waiting_.insert(waiting_.end(), &ended);
    co_await ended.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    waiting_.erase(at);
  }
  void finish() {
    running_ = false;
    for (auto* timer : waiting_) timer->cancel();
  }

  bool running_ = false;
  std::list<boost::asio::steady_timer*> waiting_;
};

}  // namespace brindle::store
