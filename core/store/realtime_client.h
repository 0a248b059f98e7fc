// RealtimeClient: row-change subscriptions over the backend's realtime WebSocket (Phoenix channel
// protocol: phx_join with postgres_changes bindings, heartbeats every 25 s, access_token pushes).
// The connection opens with the first subscription and is kept open: when it drops (or a heartbeat
// goes unanswered) it is opened again after a growing pause (1, 2, 5, 10 s by default) and every
// subscription is joined again, with the current access token.
//
// Handlers run on the core thread and get the change as the backend sends it:
//   {"schema","table","commit_timestamp","eventType","new","old","errors"}.
// Status callbacks get "SUBSCRIBED", "CHANNEL_ERROR" (the backend refused the join: bad table or
// filter, or an invalid token) and "CLOSED" (the connection dropped; a rejoin follows).
//
// An http:// backend address is reached with ws://, an https:// one with wss://, whose
// certificate must chain to a trusted authority and name the host (never skipped); any other
// address is refused with CHANNEL_ERROR. Core thread only; destroying the client closes the
// connection.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/backend_result.h"

namespace brindle::store {

struct ChangeFilter {
  std::string event = "*";  // "INSERT", "UPDATE", "DELETE" or "*"
  std::string schema = "public";
  std::string table;
  std::string filter;       // "user_id=eq.<uuid>", or empty
};

struct RealtimeOptions {
  std::vector<std::chrono::milliseconds> backoff{std::chrono::seconds(1), std::chrono::seconds(2),
                                                 std::chrono::seconds(5), std::chrono::seconds(10)};
  std::chrono::milliseconds heartbeat{std::chrono::seconds(25)};
  // Certificates (PEM) trusted for wss:// besides the system's store; empty in the product. Tests
  // point it at the authority that signed their local TLS endpoint.
  std::string ca_file;
};

class RealtimeClient {
 public:
  using ChangeHandler = std::function<void(const nlohmann::json& change)>;
  using StatusHandler = std::function<void(const std::string& status)>;

  RealtimeClient(boost::asio::io_context& io, ClientOptions options, std::function<std::string()> access_token,
                 RealtimeOptions realtime_options = {});
  ~RealtimeClient();
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // Subscribes to the changes that `filter` selects on the channel named `channel`; returns the id
  // that unsubscribe takes. Changes the user may not read are never delivered (the backend checks).
  int subscribe(const std::string& channel, ChangeFilter filter, ChangeHandler on_change, StatusHandler on_status = {});
  // Leaves the channel; its handlers are not called again.
  void unsubscribe(int id);
  // Hands a new access token to every joined channel (after a refresh or a sign-in).
  void set_access_token(const std::string& token);
  // True while the WebSocket is open.
  bool connected() const;
  // Closes the connection for good (no reconnection).
  void close();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace brindle::store
