/*
 * Produces and checks HS256 tokens: sign joins the base64url header and claims with a dot and
 * appends the base64url HMAC-SHA256 of that text; verify stops at the first failing step and
 * leaves Verified.failure at malformed unless the signature or the expiry is what failed.
 */
#include "jwt.h"

#include <chrono>

#include "crypto.h"

namespace brindle::gateway::jwt {

long long now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string sign(const nlohmann::json& claims, const std::string& secret) {
  static const std::string header = crypto::base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string body = header + "." + crypto::base64url_encode(claims.dump());
  return body + "." + crypto::base64url_encode(crypto::hmac_sha256(secret, body));
}

Verified verify(const std::string& token, const std::string& secret, long long now) {
  Verified out;
  auto d1 = token.find('.');
  auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  // Exactly three segments: a token with no second dot, or with a third one, is malformed.
  if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos) return out;
  auto header = crypto::base64url_decode(std::string_view(token).substr(0, d1));
  auto payload = crypto::base64url_decode(std::string_view(token).substr(d1 + 1, d2 - d1 - 1));
  auto sig = crypto::base64url_decode(std::string_view(token).substr(d2 + 1));
  if (!header || !payload || !sig) return out;
  // Every field is read with its type checked first: the header arrives before anything proves
  // who wrote it, and a non-text `alg` must be a refusal like any other.
  auto h = nlohmann::json::parse(*header, nullptr, false);
  if (!h.is_object()) return out;
  auto alg = h.find("alg");
  if (alg == h.end() || !alg->is_string() || alg->get_ref<const std::string&>() != "HS256") return out;
  // The MAC covers the first two segments as received, not re-encoded, and is checked before the
  // payload is parsed.
  if (!crypto::constant_time_equal(*sig, crypto::hmac_sha256(secret, token.substr(0, d2)))) {
    out.failure = Failure::bad_signature;
    return out;
  }
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!claims.is_object()) return out;
  // No exp means no expiry; a non-numeric exp counts as expired, and an exp equal to now is
  // already expired (exp 1000, now 1000).
  if (claims.contains("exp")) {
    if (!claims["exp"].is_number() || claims["exp"].get<double>() <= static_cast<double>(now)) {
      out.failure = Failure::expired;
      return out;
    }
  }
  out.claims = std::move(claims);
  return out;
}

}  // namespace brindle::gateway::jwt
