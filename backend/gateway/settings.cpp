/*
 * Builds Settings from BRINDLE_* environment variables, starting from the struct's defaults and
 * overriding only variables that are set and non-empty. Numeric variables are parsed strictly and
 * range-checked. The encryption key may instead come from a file whose permissions are checked. A
 * missing required value or a bad combination throws std::runtime_error naming the variable, so
 * startup stops before a server is built.
 */
#include "settings.h"

#include <sys/stat.h>

#include <boost/asio/ip/address.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace brindle::gateway {
namespace {

// A variable set to the empty string counts as unset.
std::string env(const char* name, const std::string& fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

long env_number(const char* name, long fallback, long lo, long hi) {
  std::string v = env(name);
  if (v.empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // The whole string must be digits, so 12abc and 1.5 are refused, and the value must lie within
  // [lo, hi].
  if (!end || *end != '\0' || n < lo || n > hi) {
    throw std::runtime_error(std::string(name) + " must be a whole number between " + std::to_string(lo) +
                             " and " + std::to_string(hi));
  }
  return n;
}

// A secret kept in a file (its trailing line break dropped). The file must be readable by its
// owner only, like the other secrets scripts/backend makes.
std::string read_secret_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("BRINDLE_ENCRYPTION_KEY_FILE: cannot read " + path);
  // Any group or other permission bit, read, write or execute, refuses the file.
  if (st.st_mode & (S_IRWXG | S_IRWXO))
    throw std::runtime_error("BRINDLE_ENCRYPTION_KEY_FILE: " + path + " must be readable by its owner only");
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Trailing line breaks are dropped, so a key written with a final newline or CRLF still matches.
  if (!in.good() && !in.eof()) throw std::runtime_error("BRINDLE_ENCRYPTION_KEY_FILE: cannot read " + path);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.size() < 16) throw std::runtime_error("BRINDLE_ENCRYPTION_KEY_FILE: the key must have at least 16 characters");
  return text;
}

}  // namespace

bool is_loopback_host(const std::string& host) {
  // localhost is accepted by name. Any other host must parse as an IP address in a loopback range;
  // other names are rejected.
  if (host == "localhost") return true;
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(host, ec);
  return !ec && a.is_loopback();
}

Settings settings_from_env() {
  Settings s;
  s.bind_address = env("BRINDLE_BACKEND_HOST", s.bind_address);
  s.port = static_cast<std::uint16_t>(env_number("BRINDLE_BACKEND_PORT", s.port, 0, 65535));
  s.pg_conninfo = env("BRINDLE_PG_CONNINFO");
  s.jwt_secret = env("BRINDLE_JWT_SECRET");
  s.anon_key = env("BRINDLE_ANON_KEY");
  s.encryption_key = env("BRINDLE_ENCRYPTION_KEY");
  // A key file overrides BRINDLE_ENCRYPTION_KEY.
  if (std::string file = env("BRINDLE_ENCRYPTION_KEY_FILE"); !file.empty()) s.encryption_key = read_secret_file(file);
  // Only the exact value 1 enables these modes.
  s.dev_mailbox = env("BRINDLE_DEV_MAILBOX") == "1";
  s.local_dev = env("BRINDLE_LOCAL_DEV") == "1";
  s.site_url = env("BRINDLE_SITE_URL", s.site_url);
  s.public_url = env("BRINDLE_PUBLIC_URL");
  s.redirect_allow_list = env("BRINDLE_REDIRECT_ALLOW_LIST");
  s.jwt_expiry_seconds = static_cast<int>(env_number("BRINDLE_JWT_EXPIRY", s.jwt_expiry_seconds, 30, 7 * 24 * 3600));
  s.max_json_body = static_cast<std::size_t>(env_number("BRINDLE_MAX_JSON_BODY", s.max_json_body, 1024, 1L << 30));
  s.max_storage_body =
      static_cast<std::size_t>(env_number("BRINDLE_MAX_STORAGE_BODY", s.max_storage_body, 1024, 1L << 31));
  s.workers = static_cast<int>(env_number("BRINDLE_WORKERS", s.workers, 1, 256));
  s.db_connections = static_cast<int>(env_number("BRINDLE_DB_CONNECTIONS", s.db_connections, 1, 256));
  s.ai_calls_per_minute = static_cast<int>(env_number("BRINDLE_AI_RATE_LIMIT", s.ai_calls_per_minute, 0, 100000));
  s.ai_daily_limit = static_cast<int>(env_number("BRINDLE_AI_DAILY_LIMIT", s.ai_daily_limit, 0, 100000));
  s.max_connections = static_cast<std::size_t>(env_number("BRINDLE_MAX_CONNECTIONS", static_cast<long>(s.max_connections), 1, 100000));
  s.statement_timeout_ms =
      static_cast<int>(env_number("BRINDLE_STATEMENT_TIMEOUT_MS", s.statement_timeout_ms, 0, 24L * 3600 * 1000));
  s.storage_quota_bytes = env_number("BRINDLE_STORAGE_QUOTA", s.storage_quota_bytes, 0, 1L << 50);
  // Required values are checked only after every variable is read, so a bad number is reported
  // first.
  if (s.pg_conninfo.empty()) throw std::runtime_error("BRINDLE_PG_CONNINFO is required");
  if (s.jwt_secret.size() < 32) throw std::runtime_error("BRINDLE_JWT_SECRET is required (at least 32 characters)");
  if (s.anon_key.empty()) throw std::runtime_error("BRINDLE_ANON_KEY is required");
  if (s.local_dev && !is_loopback_host(s.bind_address))
    throw std::runtime_error("BRINDLE_LOCAL_DEV=1 needs BRINDLE_BACKEND_HOST on the loopback interface (127.0.0.1), not " +
                             s.bind_address);
  return s;
}

}  // namespace brindle::gateway
