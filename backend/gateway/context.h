// Services shared by every handler, and the identity of the caller of one request.
// Everything here is safe to use from any worker thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "http_types.h"
#include "mailbox.h"
#include "pg.h"
#include "rest/catalog.h"
#include "settings.h"

namespace brindle::gateway {

struct Caller {
  std::string role = "anon";  // anon, authenticated or service_role
  nlohmann::json claims = nlohmann::json::object();
  std::string user_id;     // `sub` for authenticated callers
  std::string session_id;  // `session_id` claim, when the token carries one
  std::string token;       // the bearer token as received
};

struct Context {
  Settings settings;
  mutable pg::Pool pool;  // thread-safe; caller checks on a const Context borrow connections too
  rest::Catalog catalog;
  Mailbox mailbox;
  unsigned short port = 0;

  explicit Context(Settings s);
  // Address of this server as a browser reaches it (confirmation links, signed addresses).
  std::string public_url() const;
};

enum class ErrorFlavor { rest, auth, storage };

// Checks the public key (`apikey` header or a bearer anon key) and the bearer token.
// Raises 401 without a valid key, or for a tampered, expired or wrong-role token.
Caller resolve_caller(const Context& ctx, const Request& req, ErrorFlavor flavor);
// The same checks for a bare access token (realtime joins). Nullopt when it is not valid.
// A token of a session that was signed out (or ended by a password change or a replayed
// refresh token) is not valid, whatever its expiry says.
std::optional<Caller> caller_from_token(const Context& ctx, const std::string& token);

// Whether the session is still open. Reads the database.
bool session_live(const Context& ctx, const std::string& session_id);

// Maps a database error to the answer the REST client expects (status and PostgREST body).
ApiError map_pg_error(const pg::Failure& f, const Caller& caller);

}  // namespace brindle::gateway
