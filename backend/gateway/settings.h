// Settings of the gateway: one record with a default beside each field, filled from the
// environment by brindle-backend's main and directly by tests. Immutable once the server runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brindle::gateway {

struct Settings {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 54321;            // 0 picks a free port (tests)
  std::string pg_conninfo;               // superuser connection to the `brindle` database
  std::string jwt_secret;                // HS256 secret; at least 32 bytes
  std::string anon_key;                  // public key: a JWT with role "anon" signed with jwt_secret
  std::string encryption_key;            // set as brindle.encryption_key on every connection when not empty
  bool dev_mailbox = false;              // GET /__dev/mail answers only when true
  std::string site_url = "http://localhost:3000";  // default redirect after confirmation
  std::string public_url;                // this server's address as seen by browsers; empty: http://<bind>:<port>
  std::string redirect_allow_list;       // extra allowed redirect origins, comma-separated
  int jwt_expiry_seconds = 3600;
  int confirmation_token_ttl_seconds = 24 * 3600;
  int pkce_code_ttl_seconds = 300;
  int signed_url_max_seconds = 7 * 24 * 3600;
  std::size_t max_json_body = 1 << 20;          // REST and auth bodies
  std::size_t max_storage_body = 10 << 20;      // storage uploads
  int workers = 8;                       // threads that run handlers (each may hold a database connection)
  int db_connections = 8;
  int bcrypt_cost = 10;
  int max_failed_logins = 5;             // a password sign-in is refused while the profile is locked
};

// Reads BRINDLE_* environment variables over the defaults. Throws std::runtime_error naming the
// variable when a value is malformed or a required one (conninfo, JWT secret, anon key) is missing.
Settings settings_from_env();

}  // namespace brindle::gateway
