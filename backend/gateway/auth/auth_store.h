// Database side of the authentication service: users, sessions, rotating refresh tokens,
// confirmation tokens and code exchange. Runs as the cluster owner on a leased connection;
// the caller owns the transaction. Secrets are stored only as SHA-256 digests.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "context.h"

namespace brindle::gateway::auth {

struct UserRow {
  std::string id, email, password_hash;
  bool confirmed = false;
  bool locked = false;
  nlohmann::json json;  // the user object the client receives
};

std::optional<UserRow> find_user_by_email(pg::Connection& c, const std::string& email);
std::optional<UserRow> find_user_by_id(pg::Connection& c, const std::string& id);

// Starts a session for the user and returns the session body the client stores
// ({access_token, token_type, expires_in, expires_at, refresh_token, user}).
nlohmann::json issue_session(Context& ctx, pg::Connection& c, const std::string& user_id, const std::string& method);

// Rotates a refresh token. Throws ApiError for an unknown token, a revoked session, or a
// token already rotated (which also revokes its whole session).
nlohmann::json refresh_session(Context& ctx, pg::Connection& c, const std::string& refresh_token);

// Makes a confirmation token for the user and mails the link. The challenge (may be empty)
// is carried to the authorisation code the link will produce; the password hash (may be empty)
// becomes the account's password when the link is followed.
void send_confirmation(Context& ctx, pg::Connection& c, const std::string& user_id, const std::string& email,
                       const std::string& redirect_to, const std::string& code_challenge,
                       const std::string& code_challenge_method, const std::string& password_hash);

// Is `target` a place the service may send a browser after confirmation?
bool redirect_allowed(const Settings& s, const std::string& target);

}  // namespace brindle::gateway::auth
