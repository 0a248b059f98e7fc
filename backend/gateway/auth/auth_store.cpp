/*
 * Reads users, issues and rotates sessions, stores confirmation tokens and checks redirect
 * targets, always on a connection the caller passes in. Each user lookup appends a WHERE clause to
 * one shared SELECT and decodes its first row into a UserRow, whose JSON is both the client's user
 * object and the source of the token claims. issue_session and refresh_session both end in
 * session_body, which re-reads the user and signs the JWT. Refresh and confirmation tokens are
 * stored only as SHA-256 hex digests, while the raw tokens go back to the client or into the
 * mailed link.
 */
#include "auth/auth_store.h"

#include <boost/url/parse.hpp>

#include "crypto.h"
#include "jwt.h"

namespace brindle::gateway::auth {
namespace {

// read_user reads these columns by position: id, email, password hash (empty when null), the
// confirmed flag, the profile lock flag (false without a profile row), then the client's user
// object as JSON text. The text ends with a space so an appended WHERE clause joins cleanly.
constexpr const char* user_select = R"SQL(
  SELECT u.id, u.email, coalesce(u.encrypted_password, ''), u.email_confirmed_at IS NOT NULL,
         coalesce((SELECT p.account_locked FROM public.profiles p WHERE p.id = u.id), false),
         json_build_object(
           'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email, 'phone', '',
           'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', u.email_confirmed_at,
           'confirmation_sent_at', (SELECT max(t.created_at) FROM auth.confirmation_tokens t WHERE t.user_id = u.id),
           'last_sign_in_at', u.last_sign_in_at,
           'app_metadata', jsonb_build_object('provider', 'email', 'providers', jsonb_build_array('email'))
                           || u.raw_app_meta_data,
           'user_metadata', u.raw_user_meta_data, 'identities', '[]'::json,
           'created_at', u.created_at, 'updated_at', u.updated_at, 'is_anonymous', false)::text
  FROM auth.users u )SQL";

// Only the first row is decoded, and an empty result gives nullopt. Postgres sends booleans as "t"
// or "f" in text form, so anything but "t" counts as false.
std::optional<UserRow> read_user(pg::Result r) {
  if (r.rows() == 0) return std::nullopt;
  UserRow u;
  u.id = r.get(0, 0);
  u.email = r.get(0, 1);
  u.password_hash = r.get(0, 2);
  u.confirmed = r.get(0, 3) == "t";
  u.locked = r.get(0, 4) == "t";
  u.json = nlohmann::json::parse(r.get(0, 5));
  return u;
}

// Keeps the scheme, "://", host and port, lower-cased, and drops the path, query and fragment.
// Text that does not parse gives an empty string.
std::string origin_of(const std::string& url) {
  auto u = boost::urls::parse_absolute_uri(url);
  if (!u) return {};
  std::string o = std::string(u->scheme()) + "://" + std::string(u->encoded_host_and_port());
  for (auto& ch : o) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return o;
}

}  // namespace

std::optional<UserRow> find_user_by_email(pg::Connection& c, const std::string& email) {
  return read_user(c.exec(std::string(user_select) + "WHERE lower(u.email) = lower($1)", {email}));
}

std::optional<UserRow> find_user_by_id(pg::Connection& c, const std::string& id) {
  return read_user(c.exec(std::string(user_select) + "WHERE u.id = $1::uuid", {id}));
}

static nlohmann::json session_body(Context& ctx, pg::Connection& c, const std::string& user_id,
                                   const std::string& session_id, const std::string& refresh_token,
                                   const std::string& method) {
  // The user is read again after issue_session has set last_sign_in_at on the same connection, so
  // the returned user object and the claims include that update.
  auto user = find_user_by_id(c, user_id);
  if (!user) throw auth_error(404, "user_not_found", "User not found");
  long long now = jwt::now_seconds();
  // With now at 1000 and an expiry of 3600 seconds, exp is 4600, expires_in is 3600 and expires_at
  // is 4600.
  long long exp = now + ctx.settings.jwt_expiry_seconds;
  nlohmann::json claims = {
      {"aud", "authenticated"},
      {"iss", ctx.public_url() + "/auth/v1"},
      {"sub", user_id},
      {"email", user->email},
      {"phone", ""},
      {"app_metadata", user->json["app_metadata"]},
      {"user_metadata", user->json["user_metadata"]},
      {"role", "authenticated"},
      {"aal", "aal1"},
      {"amr", nlohmann::json::array({{{"method", method}, {"timestamp", now}}})},
      {"session_id", session_id},
      {"is_anonymous", false},
      {"iat", now},
      {"exp", exp},
  };
  return {{"access_token", jwt::sign(claims, ctx.settings.jwt_secret)},
          {"token_type", "bearer"},
          {"expires_in", ctx.settings.jwt_expiry_seconds},
          {"expires_at", exp},
          {"refresh_token", refresh_token},
          {"user", user->json}};
}

nlohmann::json issue_session(Context& ctx, pg::Connection& c, const std::string& user_id, const std::string& method) {
  // The session row is inserted first because the refresh token row needs the id the database
  // generates for it.
  std::string session_id = c.exec("INSERT INTO auth.sessions (user_id) VALUES ($1::uuid) RETURNING id", {user_id}).get(0, 0);
  std::string token = crypto::random_token(32);
  // Only the digest is stored, and the raw token leaves only in the returned body, so the stored
  // value alone cannot be presented as a token.
  c.exec("INSERT INTO auth.refresh_tokens (token_hash, session_id, user_id) VALUES ($1, $2::uuid, $3::uuid)",
         {crypto::sha256_hex(token), session_id, user_id});
  // This runs before session_body so that the user object it re-reads carries the new sign-in
  // time.
  c.exec("UPDATE auth.users SET last_sign_in_at = now() WHERE id = $1::uuid", {user_id});
  return session_body(ctx, c, user_id, session_id, token, method);
}

nlohmann::json refresh_session(Context& ctx, pg::Connection& c, const std::string& refresh_token) {
  // FOR UPDATE locks both the token row and the session row. Two refreshes of one token therefore
  // wait for each other instead of both rotating it.
  auto r = c.exec(R"SQL(
      SELECT t.session_id, t.user_id, t.revoked, s.revoked_at IS NOT NULL
      FROM auth.refresh_tokens t JOIN auth.sessions s ON s.id = t.session_id
      WHERE t.token_hash = $1 FOR UPDATE OF t, s)SQL",
                  {crypto::sha256_hex(refresh_token)});
  if (r.rows() == 0) throw auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  std::string session_id = r.get(0, 0), user_id = r.get(0, 1);
  // The session is checked before reuse, so an old token from an already-ended session reports
  // session_expired and changes nothing.
  if (r.get(0, 3) == "t") throw auth_error(400, "session_expired", "Invalid Refresh Token: Session Expired (Revoked)");
  if (r.get(0, 2) == "t") {
    // A rotated token came back: someone holds a copy. End the whole session.
    c.exec("UPDATE auth.sessions SET revoked_at = now() WHERE id = $1::uuid", {session_id});
    c.exec("UPDATE auth.refresh_tokens SET revoked = true WHERE session_id = $1::uuid", {session_id});
    throw auth_error(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  std::string token = crypto::random_token(32);
  // The presented token is revoked and a new one joins the same session. Presenting the old token
  // again therefore takes the reuse branch above.
  c.exec("UPDATE auth.refresh_tokens SET revoked = true WHERE token_hash = $1", {crypto::sha256_hex(refresh_token)});
  c.exec("INSERT INTO auth.refresh_tokens (token_hash, session_id, user_id) VALUES ($1, $2::uuid, $3::uuid)",
         {crypto::sha256_hex(token), session_id, user_id});
  c.exec("UPDATE auth.sessions SET refreshed_at = now() WHERE id = $1::uuid", {session_id});
  return session_body(ctx, c, user_id, session_id, token, "token_refresh");
}

void send_confirmation(Context& ctx, pg::Connection& c, const std::string& user_id, const std::string& email,
                       const std::string& redirect_to, const std::string& code_challenge,
                       const std::string& code_challenge_method, const std::string& password_hash) {
  // The raw token goes only into the link. The row stores its digest, an expiry the database
  // computes from the TTL, and NULL for an empty password hash or an empty challenge. When the
  // challenge is empty, the method is stored as NULL too.
  std::string token = crypto::random_token(32);
  c.exec(R"SQL(INSERT INTO auth.confirmation_tokens
                 (token_hash, user_id, redirect_to, code_challenge, code_challenge_method, expires_at, password_hash)
               VALUES ($1, $2::uuid, $3, $4, $5, now() + make_interval(secs => $6::int), $7))SQL",
         {crypto::sha256_hex(token), user_id, redirect_to,
          code_challenge.empty() ? std::nullopt : std::optional<std::string>(code_challenge),
          code_challenge.empty() ? std::nullopt : std::optional<std::string>(code_challenge_method),
          std::to_string(ctx.settings.confirmation_token_ttl_seconds),
          password_hash.empty() ? std::nullopt : std::optional<std::string>(password_hash)});
  std::string link = ctx.public_url() + "/auth/v1/verify?token=" + token + "&type=signup&redirect_to=" +
                     percent_encode(redirect_to);
  ctx.mailbox.send(c, {email, "Confirmez votre inscription",
                       "Bonjour,\n\nSuivez ce lien pour confirmer votre adresse e-mail et activer votre compte Brindle :\n\n" +
                           link + "\n\nSi vous n'êtes pas à l'origine de cette inscription, ignorez ce message.\n",
                       link});
}

// Only absolute http and https addresses are accepted. Loopback hosts pass on any port. Any other
// target must have the same origin as the site URL or as one entry of the comma-separated allow
// list.
bool redirect_allowed(const Settings& s, const std::string& target) {
  auto u = boost::urls::parse_absolute_uri(target);
  if (!u) return false;
  std::string scheme(u->scheme());
  if (scheme != "http" && scheme != "https") return false;
  std::string host(u->encoded_host());
  if (host == "localhost" || host == "127.0.0.1" || host == "[::1]") return true;
  std::string origin = origin_of(target);
  if (!origin.empty() && origin == origin_of(s.site_url)) return true;
  // For "a,,b" this checks a, skips the empty entry, checks b, and stops because b has no comma
  // after it. With a trailing comma, the loop ends once start reaches the size.
  for (std::size_t start = 0; start < s.redirect_allow_list.size();) {
    auto comma = s.redirect_allow_list.find(',', start);
    std::string entry = s.redirect_allow_list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!entry.empty() && origin == origin_of(entry)) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

}  // namespace brindle::gateway::auth
