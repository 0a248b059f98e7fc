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
  bool dev_mailbox = false;              // keep outgoing mails (in the database); GET /__dev/mail answers only when true
  // Local development mode: mails are kept and GET /__dev/mailbox shows them, without any key, to
  // a person on this machine. Only for a gateway listening on the loopback interface.
  bool local_dev = false;
  std::string site_url = "http://localhost:3000";  // default redirect after confirmation
  std::string public_url;                // this server's address as seen by browsers; empty: http://<bind>:<port>
  std::string redirect_allow_list;       // extra allowed redirect origins, comma-separated
  int jwt_expiry_seconds = 3600;
  int confirmation_token_ttl_seconds = 24 * 3600;
  int pkce_code_ttl_seconds = 300;
  int signed_url_max_seconds = 3600;     // longest life of a signed storage address
  std::size_t max_json_body = 1 << 20;          // REST and auth bodies
  std::size_t max_storage_body = 10 << 20;      // storage uploads
  int workers = 8;                       // threads that run handlers (each may hold a database connection)
  int db_connections = 8;
  int bcrypt_cost = 10;
  int max_failed_logins = 5;             // a password sign-in is refused while the profile is locked
  int ai_calls_per_minute = 30;          // AI calls and searches per user per minute, counted in the database for
                                         // every gateway over it; more get 429 (0: no limit)
  int ai_daily_limit = 20;               // the daily allowance the usage card shows
  int ai_cache_ttl_seconds = 3600;       // a repeated AI request within this time is answered from ai_cache
  int embedding_batch = 10;              // queue entries one /api/embeddings/process call works off
  // Bounds that keep one client from exhausting the server.
  std::size_t max_connections = 512;             // open HTTP connections; more are closed at once
  std::size_t realtime_max_connections = 256;    // open realtime sockets; more get 503
  std::size_t realtime_max_channels = 100;       // channels one socket may join
  std::size_t realtime_max_bindings = 50;        // row-change bindings one join may ask for
  std::size_t realtime_max_queue = 1000;         // messages waiting for a slow reader; past it the socket closes
  int statement_timeout_ms = 15000;              // statement_timeout of every database session (0: none)
  long long storage_quota_bytes = 100LL << 20;   // bytes of stored objects per user (0: no quota)
  int password_change_window_seconds = 24 * 3600;  // a new password without the current one needs a sign-in this recent
  bool dev_mailbox_keyless_loopback = false;     // tests: the mailbox answers loopback callers without the service key
};

// Whether `host` (an address, or "localhost") names the loopback interface.
bool is_loopback_host(const std::string& host);

// Reads BRINDLE_* environment variables over the defaults. Throws std::runtime_error naming the
// variable when a value is malformed or a required one (conninfo, JWT secret, anon key) is missing,
// and when local development mode is asked for a gateway listening beyond the loopback interface.
Settings settings_from_env();

}  // namespace brindle::gateway
