// multipart/form-data bodies: the content type (first piece) and the body (the rest) parse or
// are refused; every part's data lies inside the body.
#include <cstdlib>

#include "fuzz_input.h"
#include "multipart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto p = brindle::fuzzing::pieces(data, size, 2);
  const std::string content_type = p[0];
  const std::string body = p.size() > 1 ? p[1] : std::string();
  auto parts = brindle::gateway::parse_multipart(content_type, body);
  if (parts) {
    std::size_t total = 0;
    for (const auto& part : *parts) total += part.data.size();
    if (total > body.size()) std::abort();
  }
  return 0;
}
