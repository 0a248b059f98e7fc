// A throwaway PostgreSQL 15 cluster for backend tests, with the backend's migrations
// applied, plus a small libpq session wrapper to talk to it.
//
// One cluster per test process: PgCluster::shared() makes it on first use (in a fresh
// folder under /dev/shm, or $BRINDLE_TEST_TMPDIR) and stops and removes it when the
// process exits. The server listens on a Unix socket in that folder only, so parallel
// test processes never collide on a port. When the tests run as root, the server runs
// as the system user `brindle-pg` (created if missing), since PostgreSQL refuses root.
//
// The database `brindle` has the migrations of backend/migrations applied by the same
// runner that scripts/backend uses (backend/migrations/migrate), and a random
// brindle.encryption_key (ALTER DATABASE ... SET), readable through encryption_key().
// Because initdb and the migrations take seconds and ctest runs every test in its own
// process, the migrated cluster is built once per version of the migrations into
// <tmp>/brindle-pg-template-<uid>-<fingerprint> (under a file lock) and each process
// starts from a copy of it; editing a migration makes the next run build a fresh template.
//
// Not thread-safe: use from the test's main thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;

namespace brindle::testing {

// An error answered by the server (or a failure to reach it). sqlstate() is the
// five-character SQLSTATE ("42501" permission denied, "23505" unique violation, ...),
// empty when the failure was not an SQL error.
class SqlError : public std::runtime_error {
 public:
  SqlError(std::string message, std::string sqlstate)
      : std::runtime_error(std::move(message)), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

// Rows of one statement, all values as text (NULL as std::nullopt).
struct SqlResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::optional<std::string>>> rows;
  long affected = 0;  // rows changed by INSERT/UPDATE/DELETE

  size_t size() const { return rows.size(); }
  bool empty() const { return rows.empty(); }
  // Value of row r in the named column; throws std::out_of_range on a bad name or row.
  const std::optional<std::string>& at(size_t r, std::string_view column) const;
};

using SqlParams = std::vector<std::optional<std::string>>;

// One libpq connection. Statements run with text parameters $1, $2, ...
class PgSession {
 public:
  explicit PgSession(const std::string& conninfo);
  ~PgSession();
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  // Runs one statement (or, without parameters, several separated by ';'; the last
  // one's rows are returned). Throws SqlError on failure; the session stays usable
  // (inside a transaction, roll back first).
  SqlResult exec(std::string_view sql, const SqlParams& params = {});
  // First column of the first row; std::nullopt for NULL or no row.
  std::optional<std::string> scalar(std::string_view sql, const SqlParams& params = {});

  // BEGIN, then act as the REST layer does for a request of this user: SET LOCAL ROLE
  // authenticated and request.jwt.claims = {"sub": user_id, "role": "authenticated",
  // "email": email}. An empty user_id acts as the signed-out role `anon` with no sub.
  // extra_claims_json, when given, is merged into the claims (e.g. {"app_metadata": ...}).
  void begin_as(const std::string& user_id, const std::string& email = "",
                const std::string& extra_claims_json = "{}");
  void begin_as_service();  // BEGIN; SET LOCAL ROLE service_role
  void commit();
  void rollback();  // no-op when no transaction is open

 private:
  pg_conn* conn_ = nullptr;
};

class PgCluster {
 public:
  // The process's cluster, made and migrated on first call. Throws std::runtime_error
  // (with the server log's tail) when it cannot be made.
  static PgCluster& shared();

  // libpq connection string: the cluster owner (a superuser) on database `brindle`.
  std::string conninfo() const;
  // Folder holding the server's socket (host= part of conninfo).
  const std::string& socket_dir() const { return dir_; }
  // The brindle.encryption_key set on database `brindle`.
  const std::string& encryption_key() const { return encryption_key_; }

  // Empties every user-data table (schemas public, auth and brindle_internal, and
  // storage.objects when it exists), keeping the schema, the migration record and the
  // storage bucket definitions. Call between tests.
  void reset();

  // Runs the migration runner again on the database (it applies nothing new when all
  // files are recorded); returns its standard output. Throws on a non-zero exit.
  std::string run_migrations();

  // Creates a user in auth.users (and so its profile) and returns its uuid. A
  // non-empty password is stored as a bcrypt hash ("$2b$10$..."), the format the
  // gateway verifies; `confirmed` sets email_confirmed_at to now.
  std::string create_user(const std::string& email, const std::string& password = "",
                          bool confirmed = true);

  // Runs SQL as the cluster owner on a connection kept by the cluster.
  SqlResult exec(std::string_view sql, const SqlParams& params = {});

  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

 private:
  PgCluster();
  void stop() noexcept;

  std::string dir_;        // socket folder and parent of data/
  std::string run_as_;     // system user running the server ("" = ourselves)
  std::string encryption_key_;
  bool running_ = false;
  PgSession* admin_ = nullptr;
};

// Hashes a password the way the gateway verifies it (bcrypt, $2b$, cost 10).
std::string bcrypt_hash(const std::string& password);

// Path of the migrations folder of this source tree.
std::string migrations_dir();

}  // namespace brindle::testing
