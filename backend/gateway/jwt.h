// HS256 JSON Web Tokens: the access tokens, the anon key and signed storage addresses.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace brindle::gateway::jwt {

std::string sign(const nlohmann::json& claims, const std::string& secret);

enum class Failure { malformed, bad_signature, expired };

struct Verified {
  std::optional<nlohmann::json> claims;  // set when the token is valid
  Failure failure = Failure::malformed;  // meaningful when claims is empty
};

// Checks the header (alg HS256 only: "none" and other algorithms are refused), the signature
// and, when present, `exp` against `now` (seconds since the epoch).
Verified verify(const std::string& token, const std::string& secret, long long now);

long long now_seconds();

}  // namespace brindle::gateway::jwt
