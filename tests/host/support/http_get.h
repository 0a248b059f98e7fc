// A tiny blocking HTTP/1.1 client for tests of the serve mode.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace brindle::testing {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

// Sends one request to 127.0.0.1:port. `headers` may override Host.
HttpAnswer http_request(uint16_t port, const std::string& method, const std::string& target,
                        const std::map<std::string, std::string>& headers = {}, const std::string& body = {});

}  // namespace brindle::testing
