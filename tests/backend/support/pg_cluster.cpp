/*
 * Provides a per-process throwaway PostgreSQL cluster and a small libpq session wrapper for tests.
 * PgCluster's constructor sweeps clusters whose owner process died and picks the server user. It
 * then makes a private folder, gets a migrated template through ensure_template under a file lock,
 * copies the template's data into the folder, starts a server on a Unix socket there and opens an
 * admin PgSession. Child programs (initdb, pg_ctl, cp, the migration runner) go through run, which
 * forks, optionally wraps the command in runuser, and captures combined output. stop undoes each
 * step and can be called repeatedly.
 */
#include "pg_cluster.h"

#include <crypt.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef BRINDLE_MIGRATIONS_DIR
#error "BRINDLE_MIGRATIONS_DIR must name backend/migrations"
#endif

namespace fs = std::filesystem;

namespace brindle::testing {
namespace {

constexpr const char* kServerUser = "brindle-pg";
constexpr const char* kDirPrefix = "brindle-pg-test-";

std::string pg_bindir() {
  if (const char* d = std::getenv("BRINDLE_PG_BINDIR"); d && *d) return d;
  return "/usr/lib/postgresql/15/bin";
}

// getrandom may return fewer bytes than asked, so it loops until all are filled. Each byte becomes
// two lower-case hex digits, so 8 bytes give 16 characters.
std::string random_hex(size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  size_t got = 0;
  while (got < bytes) {
    ssize_t n = getrandom(buf.data() + got, bytes - got, 0);
    if (n < 0) throw std::runtime_error("getrandom failed");
    got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : buf) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Runs argv (no shell), optionally as another system user, from "/" (the server user
// may not be able to enter our working folder). Returns the exit status; output (stdout
// and stderr together) goes to *output.
int run(const std::vector<std::string>& argv_in, const std::string& as_user, std::string* output) {
  std::vector<std::string> argv;
  if (!as_user.empty()) argv = {"runuser", "-u", as_user, "--"};
  argv.insert(argv.end(), argv_in.begin(), argv_in.end());
  std::vector<char*> cargv;
  // execvp needs non-const char pointers; they point into argv, which must outlive the exec.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC closes the originals in the child at exec, so only the dup'd descriptors 1 and 2
  // keep the write end open.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    // Stdin comes from /dev/null so a child can never block waiting for terminal input.
    if (devnull >= 0) dup2(devnull, 0);
    if (chdir("/") != 0) _exit(126);
    execvp(cargv[0], cargv.data());
    // 127 reports a failed exec, such as a missing program, and 126 a failed chdir.
    _exit(127);
  }
  // The parent must drop its write end, or the read loop would never see end-of-file.
  close(fds[1]);
  std::string out;
  std::array<char, 4096> buf{};
  ssize_t n;
  while ((n = read(fds[0], buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Retries waitpid when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = std::move(out);
  // A child killed by a signal maps to 128 plus the signal number, e.g. SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

void run_or_throw(const std::vector<std::string>& argv, const std::string& as_user, const std::string& what,
                  std::string* output = nullptr) {
  std::string out;
  int rc = run(argv, as_user, &out);
  if (rc != 0) throw std::runtime_error(what + " failed (exit " + std::to_string(rc) + "):\n" + out);
  if (output) *output = std::move(out);
}

// PostgreSQL will not run as root: use a dedicated system user, made on first need.
// Two test processes may race to create it; the loser sees "already exists" (9).
std::string server_user() {
  // Not root: the server runs as the current user, shown as "".
  if (geteuid() != 0) return "";
  if (getpwnam(kServerUser) == nullptr) {
    std::string out;
    int rc = run({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kServerUser}, "", &out);
    // Checking getpwnam again turns any failure caused by another process creating the user first
    // into success.
    if (rc != 0 && rc != 9 && getpwnam(kServerUser) == nullptr)
      throw std::runtime_error("cannot create system user brindle-pg: " + out);
  }
  return kServerUser;
}

std::string temp_base() {
  if (const char* d = std::getenv("BRINDLE_TEST_TMPDIR"); d && *d) return d;
  // /tmp may be private to root here; /dev/shm is world-writable (sticky) and fast.
  struct stat st{};
  // /dev/shm is used only when it is both other-writable and sticky.
  if (stat("/dev/shm", &st) == 0 && (st.st_mode & S_IWOTH) && (st.st_mode & S_ISVTX)) return "/dev/shm";
  return "/var/tmp";
}

// Clusters left behind by test processes that died without cleaning up.
void sweep_stale_clusters(const std::string& base) {
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(base, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDirPrefix, 0) != 0) continue;
    std::ifstream pidf(entry.path() / "owner.pid");
    pid_t owner = 0;
    // Folders without a readable positive owner pid are left alone.
    if (!(pidf >> owner) || owner <= 0) continue;
    // kill with signal 0 only probes: a live owner, or EPERM for another user's process, means the
    // folder is still in use.
    if (kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::string ignored;
    // Stops any server still running from that folder before deleting it, as brindle-pg when root
    // and a data folder exists.
    run({pg_bindir() + "/pg_ctl", "-D", (entry.path() / "data").string(), "-m", "immediate", "-w", "stop"},
        fs::exists(entry.path() / "data") && geteuid() == 0 ? kServerUser : "", &ignored);
    fs::remove_all(entry.path(), ec);
  }
}

std::string read_tail(const std::string& path, size_t max_bytes = 4000) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  // Keeps only the last max_bytes, e.g. 4000 of a 10000-byte log; a missing file gives "".
  return s.size() > max_bytes ? s.substr(s.size() - max_bytes) : s;
}

}  // namespace

// ---------------------------------------------------------------- SqlResult

const std::optional<std::string>& SqlResult::at(size_t r, std::string_view column) const {
  // The first column with that name wins; rows.at throws out_of_range on a bad row index.
  for (size_t c = 0; c < columns.size(); ++c)
    if (columns[c] == column) return rows.at(r).at(c);
  throw std::out_of_range("no column " + std::string(column));
}

// ---------------------------------------------------------------- PgSession

PgSession::PgSession(const std::string& conninfo) {
  conn_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    std::string msg = PQerrorMessage(conn_);
    // A failed connection object still has to be freed. The message is copied before PQfinish
    // releases it.
    PQfinish(conn_);
    conn_ = nullptr;
    throw SqlError("connection failed: " + msg, "");
  }
  // Swallows server NOTICE messages, which libpq would otherwise print to stderr.
  PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgSession::~PgSession() {
  if (conn_) PQfinish(conn_);
}

SqlResult PgSession::exec(std::string_view sql, const SqlParams& params) {
  std::string text(sql);
  PGresult* res;
  // Without parameters PQexec accepts several statements; PQexecParams accepts only one.
  if (params.empty()) {
    res = PQexec(conn_, text.c_str());
  } else {
    std::vector<const char*> values;
    // A nullopt parameter becomes SQL NULL. Types are left to the server, and the final 0 asks for
    // text results.
    for (auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    res = PQexecParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                       nullptr, 0);
  }
  ExecStatusType st = PQresultStatus(res);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
    const char* state_field = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    std::string state = state_field ? state_field : "";  // copied: it lives in `res`
    std::string msg = PQresultErrorMessage(res);
    // Falls back to the connection's message when the result carries none, e.g. after the
    // connection was lost.
    if (msg.empty()) msg = PQerrorMessage(conn_);
    PQclear(res);
    throw SqlError(msg, state);
  }
  SqlResult out;
  int ncols = PQnfields(res);
  for (int c = 0; c < ncols; ++c) out.columns.emplace_back(PQfname(res, c));
  int nrows = PQntuples(res);
  for (int r = 0; r < nrows; ++r) {
    std::vector<std::optional<std::string>> row;
    for (int c = 0; c < ncols; ++c) {
      if (PQgetisnull(res, r, c))
        row.emplace_back(std::nullopt);
      else
        row.emplace_back(std::string(PQgetvalue(res, r, c), static_cast<size_t>(PQgetlength(res, r, c))));
    }
    out.rows.push_back(std::move(row));
  }
  const char* tuples = PQcmdTuples(res);
  // PQcmdTuples gives "" for commands without a row count, which counts as 0; "3" becomes 3.
  out.affected = (tuples && *tuples) ? std::atol(tuples) : 0;
  PQclear(res);
  return out;
}

std::optional<std::string> PgSession::scalar(std::string_view sql, const SqlParams& params) {
  SqlResult r = exec(sql, params);
  // No row or no column gives nullopt, as does a NULL value.
  if (r.rows.empty() || r.rows[0].empty()) return std::nullopt;
  return r.rows[0][0];
}

void PgSession::begin_as(const std::string& user_id, const std::string& email, const std::string& extra_claims_json) {
  exec("BEGIN");
  try {
    const bool anon = user_id.empty();
    exec(anon ? "SET LOCAL ROLE anon" : "SET LOCAL ROLE authenticated");
    // Built in SQL so that the values are quoted by the server.
    exec(
        "SELECT set_config('request.jwt.claims', "
        "(CASE WHEN $1::text = '' THEN jsonb_build_object('role', 'anon') "
        " ELSE jsonb_build_object('sub', $1::text, 'role', 'authenticated', 'email', $2::text) END"
        " || $3::jsonb)::text, true)",
        {user_id, email, extra_claims_json});
  } catch (...) {
    // Rolls back so a failure does not leave the session inside an aborted transaction.
    rollback();
    throw;
  }
}

void PgSession::begin_as_service() {
  exec("BEGIN");
  exec("SET LOCAL ROLE service_role");
  exec("SELECT set_config('request.jwt.claims', '{\"role\":\"service_role\"}', true)");
}

void PgSession::commit() { exec("COMMIT"); }

void PgSession::rollback() {
  // Any non-idle state, including a failed transaction, is rolled back.
  if (PQtransactionStatus(conn_) != PQTRANS_IDLE) exec("ROLLBACK");
}

// ---------------------------------------------------------------- PgCluster

std::string migrations_dir() { return BRINDLE_MIGRATIONS_DIR; }

std::string bcrypt_hash(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // The 16 hex characters are the random input from which the salt is generated, at cost 10.
  std::string rnd = random_hex(8);  // 16 bytes of entropy source text for the salt
  if (crypt_gensalt_rn("$2b$", 10, rnd.data(), static_cast<int>(rnd.size()), salt, sizeof salt) == nullptr)
    throw std::runtime_error("crypt_gensalt_rn failed");
  struct crypt_data data;
  std::memset(&data, 0, sizeof data);
  const char* hash = crypt_r(password.c_str(), salt, &data);
  // A result starting with '*' is treated as a hashing failure.
  if (hash == nullptr || hash[0] == '*') throw std::runtime_error("crypt_r failed");
  return hash;
}

PgCluster& PgCluster::shared() {
  // Built on the first call and destroyed at process exit, where the destructor stops the server
  // and removes its folder.
  static PgCluster cluster;
  return cluster;
}

namespace {

constexpr const char* kTemplatePrefix = "brindle-pg-template-";
// Durability settings are off because the data is discarded. The leading space matters because the
// string is appended right after the socket folder.
constexpr const char* kServerOptions =
    " -p 5432 -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
    " -c max_connections=40 -c shared_buffers=16MB"
    // The administration page's slow-query report reads pg_stat_statements, which answers only
    // when its library is preloaded.
    " -c shared_preload_libraries=pg_stat_statements";

// Identifies the schema a template holds: the migration files (names and contents), the
// runner and the server binaries' folder.
std::string schema_fingerprint() {
  // Files are sorted so the hash does not depend on directory order.
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(migrations_dir())) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  // A 64-bit multiply-xor hash over the binaries' folder, then each file's name and bytes. It is
  // printed as 16 hex digits.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view bytes) {
    for (unsigned char c : bytes) {
      h ^= c;
      h *= 1099511628211ull;
    }
  };
  mix(pg_bindir());
  for (auto& f : files) {
    mix(f.filename().string());
    std::ifstream in(f, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    mix(ss.str());
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

void hand_to(const std::string& path, const std::string& user) {
  if (user.empty()) return;
  const passwd* pw = getpwnam(user.c_str());
  if (pw == nullptr || chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0)
    throw std::runtime_error("cannot hand " + path + " to " + user);
}

// listen_addresses='' turns off TCP and -k puts the socket in dir. -w waits up to 60 s for
// startup.
void start_server(const std::string& dir, const std::string& as_user) {
  run_or_throw({pg_bindir() + "/pg_ctl", "-D", dir + "/data", "-l", dir + "/server.log", "-w", "-t", "60", "-o",
                "-c listen_addresses='' -k " + dir + kServerOptions, "start"},
               as_user, "pg_ctl start");
}

// Builds the migrated database once per schema (initdb and the migrations take seconds,
// and every test process needs them): a stopped cluster in <base>/brindle-pg-template-<fp>,
// with its encryption key in the file `key`. Returns with `lock_fd` holding a shared lock
// that keeps the template in place while the caller copies it.
std::string ensure_template(const std::string& base, const std::string& as_user, int& lock_fd) {
  // Per user id: another account on the machine cannot read (or lock) ours.
  const std::string prefix = std::string(kTemplatePrefix) + std::to_string(geteuid()) + "-";
  const std::string final_dir = base + "/" + prefix + schema_fingerprint();
  lock_fd = open((base + "/" + prefix + "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) throw std::runtime_error("cannot open the template lock in " + base);
  // Fast path: under a shared lock, a ready marker means the template is complete and can be
  // copied.
  if (flock(lock_fd, LOCK_SH) == 0 && fs::exists(final_dir + "/ready")) return final_dir;
  // flock's conversion to exclusive is not atomic, so another process may finish the build
  // meanwhile; hence the recheck.
  flock(lock_fd, LOCK_EX);
  if (fs::exists(final_dir + "/ready")) {
    flock(lock_fd, LOCK_SH);
    return final_dir;
  }
  std::error_code ec;
  // Under the exclusive lock no one is copying, so older fingerprints and half-built folders of
  // this uid are removed, but not the lock file.
  for (auto& e : fs::directory_iterator(base, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name != prefix + "lock") fs::remove_all(e.path(), ec);
  }
  // The build happens under a .building name and is renamed at the end, so the final name never
  // holds a partial cluster.
  const std::string dir = final_dir + ".building";
  fs::create_directories(dir);
  hand_to(dir, as_user);
  chmod(dir.c_str(), 0700);
  bool running = false;
  try {
    // trust authentication is used; the server is reachable only through the socket in the 0700
    // folder.
    run_or_throw({pg_bindir() + "/initdb", "-D", dir + "/data", "-U", "postgres", "-A", "trust", "-E", "UTF8",
                  "--locale=C.UTF-8", "--no-sync"},
                 as_user, "initdb");
    start_server(dir, as_user);
    running = true;
    const std::string key = random_hex(32);
    {
      // The scope closes the bootstrap connection before the migrations run and the server stops.
      PgSession boot("host=" + dir + " port=5432 dbname=postgres user=postgres");
      boot.exec("CREATE DATABASE brindle");
      // The key is pure hex, so inlining it in the literal needs no escaping.
      boot.exec("ALTER DATABASE brindle SET brindle.encryption_key = '" + key + "'");
    }
    run_or_throw({migrations_dir() + "/migrate", "host=" + dir + " port=5432 dbname=brindle user=postgres",
                  migrations_dir()},
                 "", "migrations");
    run_or_throw({pg_bindir() + "/pg_ctl", "-D", dir + "/data", "-m", "fast", "-w", "stop"}, as_user, "pg_ctl stop");
    running = false;
    {
      std::ofstream(dir + "/key") << key;
    }
    fs::rename(dir, final_dir);
    // The ready marker is written last; its presence is what the checks above rely on.
    std::ofstream(final_dir + "/ready") << "1\n";
  } catch (const std::exception& e) {
    // The log tail is read before the folder is deleted.
    std::string tail = read_tail(dir + "/server.log");
    if (running) {
      std::string ignored;
      run({pg_bindir() + "/pg_ctl", "-D", dir + "/data", "-m", "immediate", "-w", "stop"}, as_user, &ignored);
    }
    fs::remove_all(dir, ec);
    close(lock_fd);  // a later attempt in this process would otherwise wait on our own lock
    lock_fd = -1;
    throw std::runtime_error(std::string(e.what()) + "\n--- server log ---\n" + tail);
  }
  // Downgrades to shared so other processes can copy while the caller does.
  flock(lock_fd, LOCK_SH);
  return final_dir;
}

}  // namespace

PgCluster::PgCluster() {
  const std::string base = temp_base();
  sweep_stale_clusters(base);
  run_as_ = server_user();
  // mkdtemp replaces XXXXXX with a unique suffix and creates the folder.
  std::string tmpl = base + "/" + kDirPrefix + "XXXXXX";
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + base);
  dir_ = tmpl;
  {
    // owner.pid lets sweep_stale_clusters tell when this process has died.
    std::ofstream(dir_ + "/owner.pid") << getpid() << "\n";
  }
  // The server user must own the folder to create its socket and data there.
  hand_to(dir_, run_as_);
  chmod(dir_.c_str(), 0700);

  try {
    int lock_fd = -1;
    const std::string source = ensure_template(base, run_as_, lock_fd);
    try {
      // cp -a keeps the owners and modes PostgreSQL checks on its data directory.
      run_or_throw({"cp", "-a", source + "/data", dir_ + "/data"}, run_as_, "copying the template cluster");
      std::ifstream key(source + "/key");
      std::getline(key, encryption_key_);
    } catch (...) {
      // Releases the template lock before rethrowing so the template can later be rebuilt.
      close(lock_fd);
      throw;
    }
    close(lock_fd);
    if (encryption_key_.empty()) throw std::runtime_error("template cluster has no key");
    start_server(dir_, run_as_);
    running_ = true;
    admin_ = new PgSession(conninfo());
  } catch (const std::exception& e) {
    std::string tail = read_tail(dir_ + "/server.log");
    // stop removes whatever part was set up before the failure.
    stop();
    throw std::runtime_error(std::string(e.what()) + "\n--- server log ---\n" + tail);
  }
}

PgCluster::~PgCluster() { stop(); }

void PgCluster::stop() noexcept {
  // Deleting a null pointer does nothing, so repeated stop calls are harmless.
  delete admin_;
  admin_ = nullptr;
  if (running_) {
    std::string ignored;
    try {
      run({pg_bindir() + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, run_as_, &ignored);
    } catch (...) {
    }
    running_ = false;
  }
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

// host names a folder, so libpq connects through the socket file inside it.
std::string PgCluster::conninfo() const { return "host=" + dir_ + " port=5432 dbname=brindle user=postgres"; }

std::string PgCluster::run_migrations() {
  std::string out;
  run_or_throw({migrations_dir() + "/migrate", conninfo(), migrations_dir()}, "", "migrations", &out);
  return out;
}

SqlResult PgCluster::exec(std::string_view sql, const SqlParams& params) {
  // Clears any transaction a failed earlier call left open, which would otherwise reject this
  // statement.
  admin_->rollback();
  return admin_->exec(sql, params);
}

void PgCluster::reset() {
  admin_->rollback();
  // Picks ordinary and partitioned tables but skips child tables, since truncating a parent also
  // empties its children. format('%I') quotes each name.
  SqlResult tables = admin_->exec(R"SQL(
    SELECT format('%I.%I', n.nspname, c.relname)
    FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE c.relkind IN ('r', 'p')
      AND (n.nspname IN ('public', 'auth', 'brindle_internal')
           OR (n.nspname = 'storage' AND c.relname = 'objects'))
      AND NOT (n.nspname = 'brindle_internal' AND c.relname = 'schema_migrations')
      AND NOT EXISTS (SELECT 1 FROM pg_inherits i WHERE i.inhrelid = c.oid)
  )SQL");
  // With no tables, TRUNCATE would have an empty list and be a syntax error.
  if (tables.empty()) return;
  std::string list;
  for (auto& row : tables.rows) {
    if (!list.empty()) list += ", ";
    list += *row[0];
  }
  // RESTART IDENTITY resets owned sequences. CASCADE also empties tables that reference these
  // through foreign keys.
  admin_->exec("TRUNCATE " + list + " RESTART IDENTITY CASCADE");
  // The official templates are the product's, not user data: they come back after a reset.
  admin_->exec(
      "SELECT brindle_internal.seed_official_templates() "
      "WHERE to_regprocedure('brindle_internal.seed_official_templates()') IS NOT NULL");
}

std::string PgCluster::create_user(const std::string& email, const std::string& password, bool confirmed) {
  std::optional<std::string> hash;
  // An empty password stays nullopt and is stored as SQL NULL.
  if (!password.empty()) hash = bcrypt_hash(password);
  admin_->rollback();
  // The CASE has no ELSE, so an unconfirmed user gets a NULL email_confirmed_at.
  auto id = admin_->scalar(
      "INSERT INTO auth.users (email, encrypted_password, email_confirmed_at) "
      "VALUES ($1, $2, CASE WHEN $3::boolean THEN now() END) RETURNING id::text",
      {email, hash, confirmed ? "true" : "false"});
  if (!id) throw std::runtime_error("create_user returned no id");
  return *id;
}

}  // namespace brindle::testing
