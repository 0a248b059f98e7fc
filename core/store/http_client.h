// HTTP for the core: one request/response shape, a transport interface (so tests can put a
// faulty network between the core and the backend), the libcurl transport used in production,
// and `fetch`, which awaits a request from a coroutine without blocking the core thread.
//
// Thread rule: a transport may be called from any thread and finishes each request on a thread
// of its own; `fetch` brings the answer back to the awaiting coroutine's executor.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brindle::store {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{30000};
};

struct HttpResponse {
  int status = 0;                              // 0 when no answer came
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string network_error;                   // why no answer came; empty when one did

  bool answered() const { return status > 0 && network_error.empty(); }
  bool success() const { return answered() && status >= 200 && status < 300; }
  std::string header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? std::string() : it->second;
  }
};

class HttpTransport {
 public:
  using Completion = std::function<void(HttpResponse)>;
  virtual ~HttpTransport() = default;
  // Starts `request`; `done` is called exactly once, on any thread, with the answer or with a
  // response whose network_error says why there is none. Never throws for network reasons.
  virtual void start(HttpRequest request, Completion done) = 0;
};

// Sends `request` through `transport` and resumes on the calling coroutine's executor.
boost::asio::awaitable<HttpResponse> fetch(HttpTransport& transport, HttpRequest request);

// libcurl's multi interface driven by one worker thread: any number of requests in flight, none
// of them on the caller's thread. Only http and https are allowed; redirects are not followed.
// The destructor finishes every request still in flight with network_error "cancelled".
class CurlTransport final : public HttpTransport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  void start(HttpRequest request, Completion done) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-encodes everything but RFC 3986's unreserved characters (for query values).
std::string url_encode(const std::string& text);

}  // namespace brindle::store
