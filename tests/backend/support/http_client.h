// Small blocking HTTP/1.1 and WebSocket clients (Boost.Beast) for the gateway tests and
// benchmarks. One client per thread; each keeps one connection open and reconnects when the
// server closed it.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace brindle::testing {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lower_name) const;
  // The body as JSON; a discarded value when it is not JSON.
  nlohmann::json json() const;
};

using Headers = std::map<std::string, std::string>;

class HttpClient {
 public:
  HttpClient(std::string host, unsigned short port);
  ~HttpClient();
  // Sends one request. Throws std::runtime_error when the server cannot be reached.
  HttpResponse request(const std::string& method, const std::string& target, const std::string& body = "",
                       const Headers& headers = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class WsClient {
 public:
  // Connects and upgrades; throws std::runtime_error (with the refusal's status) on failure.
  WsClient(const std::string& host, unsigned short port, const std::string& target);
  ~WsClient();
  void send(const nlohmann::json& message);
  // The next text message, or nullopt when none arrives within `wait`.
  std::optional<nlohmann::json> receive(std::chrono::milliseconds wait);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-encodes a query value (spaces as %20).
std::string url_encode(const std::string& s);

}  // namespace brindle::testing
