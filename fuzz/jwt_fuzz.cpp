// The JWT reader: any token is verified or refused; a token it signs verifies to the same claims.
#include <cstdlib>

#include "fuzz_input.h"
#include "jwt.h"

using namespace brindle::gateway;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string secret = "fuzz-secret-0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string token(reinterpret_cast<const char*>(data), size);
  auto v = jwt::verify(token, secret, 1'800'000'000);
  if (v.claims && !v.claims->is_object()) std::abort();
  auto claims = nlohmann::json::parse(token, nullptr, false);
  if (!claims.is_discarded() && claims.is_object()) {
    claims.erase("exp");
    const std::string signed_token = jwt::sign(claims, secret);
    auto back = jwt::verify(signed_token, secret, 1'800'000'000);
    if (!back.claims || *back.claims != claims) std::abort();
    if (jwt::verify(signed_token, secret + "x", 1'800'000'000).claims) std::abort();
  }
  return 0;
}
