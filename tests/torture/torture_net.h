// The torture run's network and backend: a brindle-backend on the process's throwaway cluster that
// can be restarted, and a loopback proxy in front of it whose behaviour the run changes between
// steps (pass, refuse, delay, cut the answer after the request went through, stall).
//
// The proxy runs on a thread of its own so the devices' cores can each be torn down with their
// io_context while the proxy keeps serving the other.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "support/pg_cluster.h"

namespace brindle::torture {

namespace asio = boost::asio;

enum class NetMode { pass, refuse, delay, cut_answer, stall };

inline const char* to_string(NetMode m) {
  switch (m) {
    case NetMode::pass: return "pass";
    case NetMode::refuse: return "refuse";
    case NetMode::delay: return "delay";
    case NetMode::cut_answer: return "cut-answer";
    case NetMode::stall: return "stall";
  }
  return "?";
}

class Proxy {
 public:
  Proxy() : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Proxy() {
    asio::post(io_, [this] {
      boost::system::error_code ec;
      acceptor_.close(ec);
      cut_all();
    });
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  void set_target(unsigned short port) { target_ = port; }
  void set_mode(NetMode m) { mode_ = m; }
  NetMode mode() const { return mode_; }
  // Closes every open connection (a network that drops everything in flight).
  void cut() {
    std::promise<void> done;
    asio::post(io_, [&] {
      cut_all();
      done.set_value();
    });
    done.get_future().wait();
  }

 private:
  using Socket = asio::ip::tcp::socket;
  void cut_all() {
    for (auto& w : sockets_)
      if (auto s = w.lock()) {
        boost::system::error_code ec;
        s->close(ec);
      }
    sockets_.clear();
  }
  asio::awaitable<void> accept() {
    for (;;) {
      auto in = std::make_shared<Socket>(io_);
      boost::system::error_code ec;
      co_await acceptor_.async_accept(*in, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == asio::error::operation_aborted) co_return;
      if (ec) continue;
      asio::co_spawn(io_, serve(in), asio::detached);
    }
  }
  asio::awaitable<void> serve(std::shared_ptr<Socket> in) {
    const NetMode mode = mode_;
    boost::system::error_code ec;
    if (mode == NetMode::refuse) {
      in->close(ec);
      co_return;
    }
    sockets_.push_back(in);
    if (mode == NetMode::stall) co_return;  // held open, never answered, until the client gives up or a cut
    if (mode == NetMode::delay) {
      asio::steady_timer t(io_, std::chrono::milliseconds(150));
      co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    auto out = std::make_shared<Socket>(io_);
    co_await out->async_connect({asio::ip::address_v4::loopback(), target_.load()},
                                asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      in->close(ec);
      co_return;
    }
    sockets_.push_back(out);
    asio::co_spawn(io_, pipe(in, out, false), asio::detached);
    asio::co_spawn(io_, pipe(out, in, mode == NetMode::cut_answer), asio::detached);
  }
  // With `drop_answer`, the backend's answer is read and thrown away and both ends are closed:
  // the request was carried out but the client never learns it.
  static asio::awaitable<void> pipe(std::shared_ptr<Socket> from, std::shared_ptr<Socket> to, bool drop_answer) {
    char buf[16384];
    for (;;) {
      boost::system::error_code ec;
      std::size_t n = co_await from->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec || drop_answer) break;
      co_await asio::async_write(*to, asio::buffer(buf, n), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    boost::system::error_code ignored;
    from->close(ignored);
    to->close(ignored);
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::atomic<unsigned short> target_{0};
  std::atomic<NetMode> mode_{NetMode::pass};
  std::vector<std::weak_ptr<Socket>> sockets_;  // proxy thread only
  std::thread thread_;
};

// brindle-backend in-process on the shared throwaway cluster; restart() stops it (cutting what is
// in flight) and starts a fresh one on a new port, which the proxy then targets.
class RestartableBackend {
 public:
  RestartableBackend() {
    auto& cluster = brindle::testing::PgCluster::shared();
    std::string secret = "torture-secret-" + std::to_string(::getpid()) + "-0123456789abcdefghijklmnopqrstuvwxyz";
    settings_.port = 0;
    settings_.pg_conninfo = cluster.conninfo();
    settings_.jwt_secret = secret;
    settings_.anon_key = gateway::make_anon_key(secret);
    settings_.dev_mailbox = true;
    settings_.dev_mailbox_keyless_loopback = true;
    settings_.bcrypt_cost = 4;
    settings_.workers = 4;
    settings_.db_connections = 4;
    start();
  }
  ~RestartableBackend() {
    if (server_) server_->stop();
  }
  void start() {
    server_ = std::make_unique<gateway::Server>(settings_);
    server_->start();
  }
  void restart() {
    server_->stop();
    server_.reset();
    start();
  }
  unsigned short port() const { return server_->port(); }
  std::string url() const { return server_->url(); }
  const std::string& anon_key() const { return settings_.anon_key; }

 private:
  gateway::Settings settings_;
  std::unique_ptr<gateway::Server> server_;
};

}  // namespace brindle::torture
