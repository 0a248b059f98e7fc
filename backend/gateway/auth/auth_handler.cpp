/*
 * Serves the sign-up, e-mail confirmation, token, resend, user and logout routes, with handle
 * dispatching on path and method. Every route except the e-mail link first passes resolve_caller
 * with the public key. Handlers take one pooled connection, wrap their statements in BEGIN/COMMIT
 * and leave the row work to the store functions (find_user_by_email, send_confirmation,
 * issue_session, refresh_session). Sign-up and password sign-in run one bcrypt check on each path,
 * against a dummy hash when there is no real one, so the time taken is alike whether or not an
 * account exists. Database failures are logged and turned into auth errors at the end of handle.
 */
#include "auth/auth_handler.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "auth/auth_store.h"
#include "crypto.h"

namespace brindle::gateway::auth {
namespace {

// Gives parse_json_body's errors the auth flavour, with the code bad_json.
ApiError bad_json(int status, const std::string& message) { return auth_error(status, "bad_json", message); }

// An empty body reads as {}, so routes whose fields are all optional accept no body. Valid JSON
// that is not an object, such as an array, is a 400.
nlohmann::json body_object(const Request& req) {
  if (req.body.empty()) return nlohmann::json::object();
  auto j = parse_json_body(req.body, &bad_json);
  if (!j.is_object()) throw auth_error(400, "bad_json", "Request body must be a JSON object");
  return j;
}

// A missing key or a non-string value gives "", so {"email": 5} is treated as if no email were
// sent.
std::string str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Accepts at most 254 bytes with exactly one '@' that is neither first nor last, and no
// whitespace, angle brackets, quotes, comma or semicolon. The domain is not checked further, so
// "a@b" passes.
bool plausible_email(const std::string& e) {
  auto at = e.find('@');
  return e.size() <= 254 && at != std::string::npos && at > 0 && at + 1 < e.size() &&
         e.find_first_of(" \t\r\n<>\"',;") == std::string::npos && e.find('@', at + 1) == std::string::npos;
}

void check_password(const Settings&, const std::string& pw) {
  // The hash function stops at a NUL byte, so "abc\0xyz" would be stored as "abc".
  if (pw.find('\0') != std::string::npos)
    throw auth_error(422, "weak_password", "Password cannot contain a NUL character.");
  // Both limits count bytes, not characters: 30 three-byte characters make 90 bytes and are
  // refused.
  if (pw.size() < 6) throw auth_error(422, "weak_password", "Password should be at least 6 characters.");
  if (pw.size() > 72) throw auth_error(422, "weak_password", "Password cannot be longer than 72 characters.");
}

// Takes the first non-empty source: the redirect_to parameter, then body redirect_to, then
// options.emailRedirectTo. If the chosen one is not allowed, the result is site_url; the later
// sources are not tried.
std::string redirect_target(const Context& ctx, const Request& req, const nlohmann::json& body) {
  std::string r = req.param("redirect_to").value_or("");
  if (r.empty()) r = str(body, "redirect_to");
  if (r.empty() && body.contains("options") && body["options"].is_object()) r = str(body["options"], "emailRedirectTo");
  return !r.empty() && redirect_allowed(ctx.settings, r) ? r : ctx.settings.site_url;
}

// Drops the base's fragment and appends with '?' or '&' as needed. Example: "/cb?x=1#top" plus
// "code=abc" gives "/cb?x=1&code=abc".
std::string with_query(const std::string& base, const std::string& query) {
  auto hash = base.find('#');
  std::string b = hash == std::string::npos ? base : base.substr(0, hash);
  return b + (b.find('?') == std::string::npos ? "?" : "&") + query;
}

// Bearer token of a signed-in user (refused for the anon key and for bad tokens).
Caller require_user(Context& ctx, const Request& req) {
  // The role check turns away the anon key, which resolves without a signed-in user.
  Caller c = resolve_caller(ctx, req, ErrorFlavor::auth);
  if (c.role != "authenticated" || c.user_id.empty())
    throw auth_error(401, "no_authorization", "This endpoint requires a Bearer token");
  return c;
}

void require_live_session(pg::Connection& c, const Caller& caller) {
  // Tokens without a session id claim are not checked; a token with one must name an unrevoked
  // session.
  if (caller.session_id.empty()) return;
  auto r = c.exec("SELECT 1 FROM auth.sessions WHERE id = $1::uuid AND revoked_at IS NULL", {caller.session_id});
  if (r.rows() == 0) throw auth_error(403, "session_not_found", "Session from session_id claim in JWT does not exist");
}

// A password checked against nothing, for unknown addresses: the answer then takes as long as
// for a real account, so timing does not tell which addresses have one.
const std::string& dummy_hash(const Settings& s) {
  // A function-local static, built once on the first call, so the cost comes from the settings
  // seen then.
  static const std::string hash = crypto::bcrypt_hash(crypto::random_token(16), s.bcrypt_cost);
  return hash;
}

// What sign-up answers, whether the address was new, waiting for confirmation or already in
// use: built from the request alone, so it reveals nothing of an existing account (its dates,
// its metadata, whether it is confirmed).
nlohmann::json signup_answer(const std::string& id, const std::string& email, const nlohmann::json& data) {
  // The UTC stamp has the form YYYY-MM-DDTHH:MM:SS.uuuuuuZ. strftime gives the whole seconds and
  // the microseconds come from the remainder: 12:00:05.000042 gives ".000042Z".
  std::string stamp;
  {
    auto t = std::chrono::system_clock::now();
    auto secs = std::chrono::time_point_cast<std::chrono::seconds>(t);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(t - secs).count();
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // gmtime_r writes into the local tm, which keeps this usable from several threads.
    gmtime_r(&tt, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lldZ", static_cast<long long>(micros));
    stamp = std::string(buf) + frac;
  }
  return {{"id", id},
          {"aud", "authenticated"},
          {"role", "authenticated"},
          {"email", email},
          {"phone", ""},
          {"email_confirmed_at", nullptr},
          {"confirmed_at", nullptr},
          {"confirmation_sent_at", stamp},
          {"last_sign_in_at", nullptr},
          {"app_metadata", {{"provider", "email"}, {"providers", nlohmann::json::array({"email"})}}},
          {"user_metadata", data},
          {"identities", nlohmann::json::array()},
          {"created_at", stamp},
          {"updated_at", stamp},
          {"is_anonymous", false}};
}

Response signup(Context& ctx, const Request& req) {
  auto body = body_object(req);
  std::string email = str(body, "email"), password = str(body, "password");
  if (!plausible_email(email)) throw auth_error(400, "validation_failed", "Unable to validate email address: invalid format");
  check_password(ctx.settings, password);
  nlohmann::json data = body.contains("data") && body["data"].is_object() ? body["data"] : nlohmann::json::object();
  std::string challenge = str(body, "code_challenge"), method = str(body, "code_challenge_method");
  // The method is lowered, so "S256" is accepted. A challenge without a method defaults to s256; a
  // method sent without a challenge is not checked.
  for (auto& ch : method) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!challenge.empty() && method.empty()) method = "s256";
  if (!challenge.empty() && method != "s256" && method != "plain")
    throw auth_error(400, "validation_failed", "Code challenge method must be s256 or plain");
  if (challenge.size() > 128) throw auth_error(400, "validation_failed", "Code challenge is too long");
  std::string redirect = redirect_target(ctx, req, body);
  // The hash is computed before a pooled connection is taken, so the slow work holds no
  // connection, even on paths that end up not storing it.
  std::string hash = crypto::bcrypt_hash(password, ctx.settings.bcrypt_cost);

  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  auto existing = find_user_by_email(*lease, email);
  bool pending = existing && !existing->confirmed;
  // Every path checks one password, so the time taken does not tell them apart either.
  bool same_password = crypto::bcrypt_verify(
      password, pending && !existing->password_hash.empty() ? existing->password_hash : dummy_hash(ctx.settings));
  if (existing && existing->confirmed) {
    // Same answer as for a new account, so sign-up does not reveal which addresses exist.
    lease->exec_script("COMMIT");
    // A fresh random id is returned, not the real account's id.
    return Response::json(200, signup_answer(crypto::uuid_v4(), email, data));
  }
  if (existing) {
    // Not confirmed yet. The same password again just gets a fresh link. A different one means
    // two people may be claiming the address, and only the mailbox's owner can be trusted: if the
    // newest link brought this password, a second sign-up (knowing only the address) would own
    // the account once the owner follows the newest mail; if the first password stayed, whoever
    // signed up first would. So neither stays: the account is left without a password, every link
    // still confirms it and signs the browser that follows it in, and that signed-in owner then
    // sets a password (a fresh session may, see PUT /user).
    if (!same_password || existing->password_hash.empty()) {
      // This runs as well when the account already had no password, so it stays without one.
      lease->exec("UPDATE auth.users SET encrypted_password = NULL, updated_at = now() WHERE id = $1::uuid", {existing->id});
      lease->exec("UPDATE auth.confirmation_tokens SET password_hash = NULL WHERE user_id = $1::uuid AND used_at IS NULL",
                  {existing->id});
    }
    // An empty string is passed as the password hash for this link.
    send_confirmation(ctx, *lease, existing->id, existing->email, redirect, challenge, method, std::string());
    lease->exec_script("COMMIT");
    return Response::json(200, signup_answer(crypto::uuid_v4(), email, data));
  }
  // RETURNING id gives the generated id, which is used for both the confirmation and the answer.
  std::string id =
      lease->exec("INSERT INTO auth.users (email, encrypted_password, raw_user_meta_data) VALUES ($1, $2, $3::jsonb) "
                  "RETURNING id",
                  {email, hash, data.dump()})
          .get(0, 0);
  send_confirmation(ctx, *lease, id, email, redirect, challenge, method, hash);
  lease->exec_script("COMMIT");
  return Response::json(200, signup_answer(id, email, data));
}

// Opened from a mail link, so every outcome, including failure, is a redirect rather than JSON.
Response verify(Context& ctx, const Request& req) {
  std::string token = req.param("token").value_or(""), type = req.param("type").value_or("");
  std::string fallback = req.param("redirect_to").value_or("");
  // The fallback is itself checked against the allow list and becomes site_url when refused.
  if (fallback.empty() || !redirect_allowed(ctx.settings, fallback)) fallback = ctx.settings.site_url;
  auto fail = [&](const std::string& code, const std::string& description) {
    return Response::redirect(with_query(fallback, "error=access_denied&error_code=" + code +
                                                       "&error_description=" + percent_encode(description)));
  };
  // Only the types signup and email are accepted; anything else redirects with otp_invalid.
  if (token.empty() || (type != "signup" && type != "email")) return fail("otp_invalid", "Email link is invalid or has expired");
  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  // One UPDATE both finds the token by its SHA-256 hex and marks it used, so two clicks on the
  // same link cannot both get past this point.
  auto r = lease->exec(R"SQL(
      UPDATE auth.confirmation_tokens SET used_at = now()
      WHERE token_hash = $1 AND used_at IS NULL AND expires_at > now()
      RETURNING user_id, coalesce(redirect_to, ''), coalesce(code_challenge, ''), coalesce(code_challenge_method, ''),
                password_hash)SQL",
                       {crypto::sha256_hex(token)});
  if (r.rows() == 0) {
    lease->exec_script("ROLLBACK");
    return fail("otp_expired", "Email link is invalid or has expired");
  }
  std::string user_id = r.get(0, 0), redirect = r.get(0, 1), challenge = r.get(0, 2), method = r.get(0, 3);
  // The redirect stored with the link is checked again at use, and falls back when empty or no
  // longer allowed.
  if (redirect.empty() || !redirect_allowed(ctx.settings, redirect)) redirect = fallback;
  // coalesce keeps the first confirmation time, and keeps the current password when the link
  // carries none.
  lease->exec("UPDATE auth.users SET email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now(), "
              "encrypted_password = coalesce($2, encrypted_password) WHERE id = $1::uuid",
              {user_id, r.opt(0, 4)});
  // Older links of the same user are spent too.
  lease->exec("UPDATE auth.confirmation_tokens SET used_at = now() WHERE user_id = $1::uuid AND used_at IS NULL", {user_id});
  Response res;
  // With a proof-key challenge, a one-time code is stored by its hash with a TTL and sent in the
  // query. Without one, session tokens go in the fragment.
  if (!challenge.empty()) {
    std::string code = crypto::uuid_v4();
    lease->exec(R"SQL(INSERT INTO auth.flow_state (auth_code_hash, user_id, code_challenge, code_challenge_method, expires_at)
                      VALUES ($1, $2::uuid, $3, $4, now() + make_interval(secs => $5::int)))SQL",
                {crypto::sha256_hex(code), user_id, challenge, method, std::to_string(ctx.settings.pkce_code_ttl_seconds)});
    res = Response::redirect(with_query(redirect, "code=" + code));
  } else {
    auto s = issue_session(ctx, *lease, user_id, "otp");
    auto hash = redirect.find('#');
    // Any fragment already on the redirect is replaced by the token fragment.
    std::string base = hash == std::string::npos ? redirect : redirect.substr(0, hash);
    res = Response::redirect(base + "#access_token=" + s["access_token"].get<std::string>() +
                             "&expires_at=" + std::to_string(s["expires_at"].get<long long>()) +
                             "&expires_in=" + std::to_string(s["expires_in"].get<int>()) +
                             "&refresh_token=" + s["refresh_token"].get<std::string>() +
                             "&token_type=bearer&type=signup");
  }
  lease->exec_script("COMMIT");
  return res;
}

// Checks run in order: lock, then password, then confirmation.
Response password_grant(Context& ctx, const nlohmann::json& body) {
  std::string email = str(body, "email"), password = str(body, "password");
  if (email.empty() || password.empty())
    throw auth_error(400, "validation_failed", "You must provide either an email or phone number and a password");
  // No stored password holds a NUL, and the hash would stop at it: such an attempt can only be
  // wrong, and is answered like one without being counted.
  if (password.find('\0') != std::string::npos) throw auth_error(400, "invalid_credentials", "Invalid login credentials");
  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  auto user = find_user_by_email(*lease, email);
  // A locked account is refused before the password is looked at, and the refusal is not
  // counted, so waiting out the lock works.
  if (user && lease->exec("SELECT brindle_internal.sign_in_locked($1::uuid)", {user->id}).get(0, 0) == "t") {
    lease->exec_script("ROLLBACK");
    throw auth_error(400, "user_banned", "Account locked after too many failed sign-in attempts. Try again later.");
  }
  bool has_password = user && !user->password_hash.empty();
  // bcrypt_verify is evaluated before has_password, so it always runs once; has_password then
  // keeps a dummy match from ever passing.
  bool password_ok =
      crypto::bcrypt_verify(password, has_password ? user->password_hash : dummy_hash(ctx.settings)) && has_password;
  if (!user || !password_ok) {
    // A failure on a real account is recorded and committed before the throw; an unknown address
    // has nothing to record and rolls back.
    if (user) {
      lease->exec("SELECT brindle_internal.record_sign_in_failure($1::uuid)", {user->id});
      lease->exec_script("COMMIT");
    } else {
      lease->exec_script("ROLLBACK");
    }
    throw auth_error(400, "invalid_credentials", "Invalid login credentials");
  }
  // Confirmation is reported only after the right password, so only the password's holder learns
  // the account is unconfirmed.
  if (!user->confirmed) {
    lease->exec_script("ROLLBACK");
    throw auth_error(400, "email_not_confirmed", "Email not confirmed");
  }
  lease->exec("SELECT brindle_internal.record_sign_in_success($1::uuid)", {user->id});
  auto session = issue_session(ctx, *lease, user->id, "password");
  lease->exec_script("COMMIT");
  return Response::json(200, session);
}

Response pkce_grant(Context& ctx, const nlohmann::json& body) {
  std::string code = str(body, "auth_code"), verifier = str(body, "code_verifier");
  if (code.empty() || verifier.empty()) throw auth_error(400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  // The code is spent by any attempt, right or wrong, so it cannot be tried twice.
  auto r = lease->exec(R"SQL(
      UPDATE auth.flow_state SET used_at = now()
      WHERE auth_code_hash = $1 AND used_at IS NULL AND expires_at > now()
      RETURNING user_id, code_challenge, code_challenge_method)SQL",
                       {crypto::sha256_hex(code)});
  if (r.rows() == 0) {
    lease->exec_script("ROLLBACK");
    throw auth_error(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
  }
  std::string user_id = r.get(0, 0), challenge = r.get(0, 1), method = r.get(0, 2);
  // Any method other than "plain" is treated as s256: the base64url of the verifier's SHA-256.
  std::string computed = method == "plain" ? verifier : crypto::base64url_encode(crypto::sha256(verifier));
  if (!crypto::constant_time_equal(computed, challenge)) {
    // Committing keeps the code spent even though the exchange fails.
    lease->exec_script("COMMIT");
    throw auth_error(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
  }
  auto session = issue_session(ctx, *lease, user_id, "pkce");
  lease->exec_script("COMMIT");
  return Response::json(200, session);
}

Response refresh_grant(Context& ctx, const nlohmann::json& body) {
  std::string token = str(body, "refresh_token");
  if (token.empty()) throw auth_error(400, "validation_failed", "Refresh Token is required");
  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  try {
    auto session = refresh_session(ctx, *lease, token);
    lease->exec_script("COMMIT");
    return Response::json(200, session);
  } catch (const ApiError&) {
    lease->exec_script("COMMIT");  // keeps the revocation of a session whose token was replayed
    throw;
  }
}

// Only signup confirmations are resent, and only for an account that is not yet confirmed.
Response resend(Context& ctx, const Request& req) {
  auto body = body_object(req);
  std::string email = str(body, "email"), type = str(body, "type");
  if (type != "signup") throw auth_error(400, "validation_failed", "Only signup confirmations can be resent");
  if (!plausible_email(email)) throw auth_error(400, "validation_failed", "Unable to validate email address: invalid format");
  std::string redirect = redirect_target(ctx, req, body);
  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  auto user = find_user_by_email(*lease, email);
  if (user && !user->confirmed) {
    // Keep the proof-key challenge of the sign-up so the new link still ends in a code exchange.
    auto last = lease->exec(R"SQL(SELECT coalesce(code_challenge, ''), coalesce(code_challenge_method, ''),
                                         coalesce(redirect_to, ''), coalesce(password_hash, '')
                                  FROM auth.confirmation_tokens WHERE user_id = $1::uuid
                                  ORDER BY created_at DESC LIMIT 1)SQL",
                            {user->id});
    // Reuses the challenge, method and password hash of the user's newest link by created_at.
    std::string challenge = last.rows() ? last.get(0, 0) : "", method = last.rows() ? last.get(0, 1) : "";
    // Without a redirect_to parameter, the newest link's stored target wins over one taken from
    // the body.
    if (!req.param("redirect_to") && last.rows() && !last.get(0, 2).empty()) redirect = last.get(0, 2);
    send_confirmation(ctx, *lease, user->id, user->email, redirect, challenge, method,
                      last.rows() ? last.get(0, 3) : std::string());
  }
  lease->exec_script("COMMIT");
  // The same answer for unknown, confirmed and pending addresses.
  return Response::json(200, {{"message_id", nullptr}});
}

Response get_user(Context& ctx, const Request& req) {
  Caller caller = require_user(ctx, req);
  auto lease = ctx.pool.acquire();
  require_live_session(*lease, caller);
  auto user = find_user_by_id(*lease, caller.user_id);
  if (!user) throw auth_error(404, "user_not_found", "User from sub claim in JWT does not exist");
  return Response::json(200, user->json);
}

// A new password needs proof beyond the access token (which a stolen copy would give): the
// current password in `current_password`, or a session signed in recently. Both fail as
// "reauthentication_needed"; a wrong current password also counts as a failed sign-in.
void require_password_proof(Context& ctx, pg::Connection& c, const Caller& caller, const nlohmann::json& body) {
  // Having the key chooses this path even when its value is empty, so {"current_password": ""}
  // counts as a failed sign-in.
  if (body.contains("current_password")) {
    std::string current = str(body, "current_password");
    auto user = find_user_by_id(c, caller.user_id);
    if (!user) throw auth_error(404, "user_not_found", "User not found");
    if (!current.empty() && current.find('\0') == std::string::npos &&
        crypto::bcrypt_verify(current, user->password_hash))
      return;
    c.exec("SELECT brindle_internal.record_sign_in_failure($1::uuid)", {caller.user_id});
    // Commits the caller's transaction so the recorded failure survives the throw.
    c.exec_script("COMMIT");
    throw auth_error(400, "reauthentication_not_valid", "Current password is incorrect");
  }
  if (!caller.session_id.empty()) {
    // The session counts as recent if it was created within password_change_window_seconds.
    auto r = c.exec("SELECT 1 FROM auth.sessions WHERE id = $1::uuid AND created_at > now() - make_interval(secs => $2::int)",
                    {caller.session_id, std::to_string(ctx.settings.password_change_window_seconds)});
    if (r.rows() == 1) return;
  }
  throw auth_error(400, "reauthentication_needed",
                   "Password update requires reauthentication: send current_password or sign in again.");
}

Response put_user(Context& ctx, const Request& req) {
  Caller caller = require_user(ctx, req);
  auto body = body_object(req);
  // Sending the same address as the token's email claim is accepted as no change.
  if (body.contains("email") && str(body, "email") != caller.claims.value("email", ""))
    throw auth_error(422, "email_change_not_supported", "Changing the e-mail address is not supported");
  std::optional<std::string> hash;
  if (body.contains("password")) {
    std::string pw = str(body, "password");
    check_password(ctx.settings, pw);
    hash = crypto::bcrypt_hash(pw, ctx.settings.bcrypt_cost);
  }
  // Checked after the new password was hashed, so a bad data field still costs the hash.
  if (body.contains("data") && !body["data"].is_object()) throw auth_error(400, "validation_failed", "data must be an object");
  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  require_live_session(*lease, caller);
  if (hash) {
    require_password_proof(ctx, *lease, caller, body);
    // Whoever else held a session (perhaps the reason for the change) is signed out.
    pg::Params others{caller.user_id,
                      caller.session_id.empty() ? std::nullopt : std::optional<std::string>(caller.session_id)};
    lease->exec("UPDATE auth.sessions SET revoked_at = now() WHERE user_id = $1::uuid AND revoked_at IS NULL "
                "AND id IS DISTINCT FROM $2::uuid",
                others);
    lease->exec("UPDATE auth.refresh_tokens SET revoked = true WHERE user_id = $1::uuid AND session_id IS DISTINCT FROM $2::uuid",
                others);
  }
  // jsonb || merges top-level keys, with the new value winning. Without data it merges {}, so
  // metadata stays unchanged. Example: {"a":1} || {"b":2} gives {"a":1,"b":2}.
  lease->exec(R"SQL(UPDATE auth.users SET encrypted_password = coalesce($2, encrypted_password),
                      raw_user_meta_data = raw_user_meta_data || coalesce($3::jsonb, '{}'::jsonb), updated_at = now()
                    WHERE id = $1::uuid)SQL",
              {caller.user_id, hash,
               body.contains("data") ? std::optional<std::string>(body["data"].dump()) : std::nullopt});
  auto user = find_user_by_id(*lease, caller.user_id);
  lease->exec_script("COMMIT");
  // The user is read back inside the transaction; a missing row is reported only after the commit.
  if (!user) throw auth_error(404, "user_not_found", "User not found");
  return Response::json(200, user->json);
}

Response logout(Context& ctx, const Request& req) {
  Caller caller = require_user(ctx, req);
  // Only "local" and "others" narrow the scope; any other value, or none, signs out every session.
  std::string scope = req.param("scope").value_or("global");
  auto lease = ctx.pool.acquire();
  lease->exec_script("BEGIN");
  std::string where;
  pg::Params params{caller.user_id};
  if (scope == "local") {
    where = "user_id = $1::uuid AND id = $2::uuid";
    params.emplace_back(caller.session_id.empty() ? "00000000-0000-0000-0000-000000000000" : caller.session_id);
  } else if (scope == "others") {
    where = "user_id = $1::uuid AND id <> coalesce($2::uuid, '00000000-0000-0000-0000-000000000000')";
    params.emplace_back(caller.session_id.empty() ? std::nullopt : std::optional<std::string>(caller.session_id));
  } else {
    where = "user_id = $1::uuid";
  }
  lease->exec("UPDATE auth.sessions SET revoked_at = now() WHERE revoked_at IS NULL AND " + where, params);
  // Refresh tokens are revoked for every session matching the same filter and parameters,
  // including sessions revoked earlier.
  lease->exec("UPDATE auth.refresh_tokens SET revoked = true WHERE session_id IN (SELECT id FROM auth.sessions WHERE " +
                  where + ")",
              params);
  lease->exec_script("COMMIT");
  Response res;
  // 204 with an empty body.
  res.status = 204;
  return res;
}

}  // namespace

Response handle(Context& ctx, const Request& req, const std::string& path) {
  try {
    // verify comes before the key check because a mail link carries no key.
    if (path == "verify" && req.method == "GET") return verify(ctx, req);  // opened from a mail: no key
    resolve_caller(ctx, req, ErrorFlavor::auth);                            // the public key is required
    if (path == "signup" && req.method == "POST") return signup(ctx, req);
    if (path == "token" && req.method == "POST") {
      auto body = body_object(req);
      // grant_type is read from the request parameters, not the body; the body is parsed once and
      // shared by the three grants.
      std::string grant = req.param("grant_type").value_or("");
      if (grant == "password") return password_grant(ctx, body);
      if (grant == "pkce") return pkce_grant(ctx, body);
      if (grant == "refresh_token") return refresh_grant(ctx, body);
      throw auth_error(400, "unsupported_grant_type", "unsupported_grant_type");
    }
    if (path == "resend" && req.method == "POST") return resend(ctx, req);
    if (path == "user" && req.method == "GET") return get_user(ctx, req);
    if (path == "user" && req.method == "PUT") return put_user(ctx, req);
    if (path == "logout" && req.method == "POST") return logout(ctx, req);
    if (path == "settings" && req.method == "GET")
      return Response::json(200, {{"external", {{"email", true}}}, {"disable_signup", false}, {"mailer_autoconfirm", false}});
    throw auth_error(404, "not_found", "Not found");
  } catch (const pg::Failure& f) {
    spdlog::error("auth: database error {} {}", f.sqlstate, f.message);
    // 22P02 is PostgreSQL's invalid text representation, such as a malformed uuid, and is answered
    // as bad input rather than a server error.
    if (f.sqlstate == "22P02") throw auth_error(400, "validation_failed", "Malformed value");
    throw auth_error(500, "unexpected_failure", "Database error");
  }
}

}  // namespace brindle::gateway::auth
