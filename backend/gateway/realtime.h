// /realtime/v1/websocket: the Phoenix channel subset that row-change subscriptions use
// (phx_join with postgres_changes bindings, access_token, heartbeat, phx_leave) fed by the
// `brindle_realtime` notices of the change triggers. Before a change is pushed it is read again
// as the subscriber, with row-level security, so a subscriber only receives rows it may read;
// a deletion goes only to the row's owner.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "context.h"

namespace brindle::gateway::realtime {

class Session;

class Hub {
 public:
  Hub(Context& ctx, boost::asio::thread_pool& workers);
  ~Hub();
  // Starts the LISTEN thread (reconnects by itself when the database goes away) and returns once
  // it listens, or after ten seconds without a database: a change committed after start() is heard.
  void start();
  void stop();
  // Takes over an upgraded connection (the key is checked here; 401 without it).
  void accept(boost::asio::ip::tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> req);

  Context& context() { return ctx_; }
  boost::asio::thread_pool& workers() { return workers_; }
  int next_binding_id() { return ++binding_ids_; }
  void forget(Session* s);

 private:
  void listen_loop();
  void deliver(const std::string& notice_text);

  Context& ctx_;
  boost::asio::thread_pool& workers_;
  std::mutex mu_;
  std::vector<std::weak_ptr<Session>> sessions_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> binding_ids_{0};
  std::thread listener_;
  std::condition_variable listening_cv_;
  bool listening_ = false;  // guarded by mu_
  // Notices are delivered one at a time, in commit order.
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand_;
};

}  // namespace brindle::gateway::realtime
