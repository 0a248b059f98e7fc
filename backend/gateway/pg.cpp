/*
 * Wraps libpq for the gateway. Connection owns one session and runs single statements, scripts, or
 * pipelined batches whose statement texts it prepares and caches. Pool hands Connections out
 * through Lease objects and takes them back, rolling back anything left open. Transaction runs a
 * request's statements as a given role with claims, sending BEGIN and the identity set-up together
 * with the first statement. Errors reach callers as a thrown Failure carrying an SQLSTATE, with
 * 08006 meaning a lost connection.
 */
#include "pg.h"

#include <cstdlib>
#include <stdexcept>

namespace brindle::gateway::pg {
namespace {

// Prefers the server's diagnostic fields from the result. With no result or no primary message it
// uses the connection's error text; with no SQLSTATE it reports XX000 if the connection is still
// up, else 08006.
Failure failure_from(PGconn* conn, const PGresult* r) {
  Failure f;
  auto field = [&](int code) {
    const char* v = r ? PQresultErrorField(r, code) : nullptr;
    return v ? std::string(v) : std::string();
  };
  f.sqlstate = field(PG_DIAG_SQLSTATE);
  f.message = field(PG_DIAG_MESSAGE_PRIMARY);
  f.detail = field(PG_DIAG_MESSAGE_DETAIL);
  f.hint = field(PG_DIAG_MESSAGE_HINT);
  if (f.message.empty()) f.message = PQerrorMessage(conn);
  if (f.sqlstate.empty()) f.sqlstate = PQstatus(conn) == CONNECTION_OK ? "XX000" : "08006";
  return f;
}

}  // namespace

long Result::affected() const {
  if (!r_) return 0;
  const char* n = PQcmdTuples(r_.get());
  return n && *n ? std::atol(n) : 0;
}

Connection::Connection(const std::string& conninfo, const std::string& encryption_key, int statement_timeout_ms) {
  conn_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    Failure f;
    f.sqlstate = "08006";
    f.message = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw f;
  }
  // Each set_config passes false for is_local, so these settings last for the whole session; the
  // key travels as a bound parameter, never inside the SQL text.
  exec("SELECT set_config('application_name', 'brindle-backend', false)");
  if (!encryption_key.empty()) exec("SELECT set_config('brindle.encryption_key', $1, false)", {encryption_key});
  // No request may hold a connection (and the worker waiting on it) for ever.
  if (statement_timeout_ms > 0)
    exec("SELECT set_config('statement_timeout', $1, false)", {std::to_string(statement_timeout_ms)});
}

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

bool Connection::healthy() const {
  // Reusable only when connected, outside any transaction and out of pipeline mode; release uses
  // this to choose between the idle list and dropping the connection.
  return conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE &&
         PQpipelineStatus(conn_) == PQ_PIPELINE_OFF;
}

Result Connection::exec(const std::string& sql, const Params& params) {
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
  PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0);
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    Failure f = failure_from(conn_, r);
    if (r) PQclear(r);
    throw f;
  }
  // On success the PGresult moves into Result, which clears it; on failure it was cleared above
  // before the throw.
  return Result(r);
}

void Connection::exec_script(const std::string& sql) {
  PGresult* r = PQexec(conn_, sql.c_str());
  ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    Failure f = failure_from(conn_, r);
    if (r) PQclear(r);
    throw f;
  }
  PQclear(r);
}

Lease::~Lease() {
  if (pool_ && conn_) pool_->release(std::move(conn_));
}

Pool::Pool(std::string conninfo, std::string encryption_key, int size, int statement_timeout_ms)
    : conninfo_(std::move(conninfo)),
      encryption_key_(std::move(encryption_key)),
      statement_timeout_ms_(statement_timeout_ms),
      free_slots_(size) {}

Lease Pool::acquire() {
  std::unique_ptr<Connection> c;
  {
    std::unique_lock lock(mu_);
    // Proceeds when an opened connection is idle or a slot may still be opened. In-use plus idle
    // connections plus free_slots_ stay equal to the pool size.
    cv_.wait(lock, [&] { return !idle_.empty() || free_slots_ > 0; });
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    } else {
      // The slot is reserved under the lock, but the connection is opened after the lock is
      // released, so other threads are not held up while it connects.
      --free_slots_;
    }
  }
  if (!c) {
    try {
      c = std::make_unique<Connection>(conninfo_, encryption_key_, statement_timeout_ms_);
    } catch (...) {
      std::lock_guard lock(mu_);
      ++free_slots_;
      cv_.notify_one();
      throw;
    }
  }
  return Lease(*this, std::move(c));
}

void Pool::release(std::unique_ptr<Connection> c) {
  // A connection left inside a transaction or broken is dropped; its slot is reopened lazily.
  if (c && PQstatus(c->raw()) == CONNECTION_OK && PQtransactionStatus(c->raw()) != PQTRANS_IDLE) {
    try {
      // Runs only on a live connection inside a transaction; its failure is ignored because
      // healthy() below decides whether the connection is kept.
      c->exec_script("ROLLBACK");
    } catch (...) {
    }
  }
  std::lock_guard lock(mu_);
  if (c && c->healthy()) {
    idle_.push_back(std::move(c));
  } else {
    ++free_slots_;
  }
  cv_.notify_one();
}

std::vector<Result> Connection::pipeline(const std::vector<std::pair<std::string, Params>>& statements) {
  try {
    return pipeline_once(statements);
  } catch (const Failure& f) {
    // A statement prepared before its table changed shape fails once; the batch, if it holds the
    // whole transaction, is sent again with fresh statements.
    if (f.sqlstate != "0A000") throw;
    auto status = PQtransactionStatus(conn_);
    // An aborted transaction is rolled back and resent only when the batch itself began it. A
    // failure inside a transaction opened earlier is rethrown, since resending the batch alone
    // would not redo what came before it.
    if (status == PQTRANS_INERROR && !statements.empty() && statements.front().first == "BEGIN") {
      exec_script("ROLLBACK");
    } else if (status != PQTRANS_IDLE) {
      throw;
    }
    // pipeline_once cleared prepared_ on this error, so this attempt prepares each statement
    // afresh under new names; a second failure propagates.
    return pipeline_once(statements);
  }
}

std::vector<Result> Connection::pipeline_once(const std::vector<std::pair<std::string, Params>>& statements) {
  constexpr std::size_t max_prepared = 256;
  auto lost = [&] {
    Failure f = failure_from(conn_, nullptr);
    f.sqlstate = "08006";
    return f;
  };
  if (PQenterPipelineMode(conn_) != 1) throw lost();
  // For each statement: the name it is being prepared under (empty when already prepared or not
  // cached), since a Prepare adds one answer before the statement's own.
  std::vector<std::string> preparing(statements.size());
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const auto& [sql, params] = statements[i];
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    int n = static_cast<int>(values.size());
    int ok = 1;
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) {
      ok = PQsendQueryPrepared(conn_, it->second.c_str(), n, values.data(), nullptr, nullptr, 0);
    } else if (prepared_.size() < max_prepared && sql != "BEGIN" && sql != "COMMIT") {
      // Names come from a per-connection counter (brindle_1, brindle_2, ...), so a name is never
      // reused, even after the cache is cleared.
      preparing[i] = "brindle_" + std::to_string(++prepared_serial_);
      ok = PQsendPrepare(conn_, preparing[i].c_str(), sql.c_str(), n, nullptr) &&
           PQsendQueryPrepared(conn_, preparing[i].c_str(), n, values.data(), nullptr, nullptr, 0);
    } else {
      ok = PQsendQueryParams(conn_, sql.c_str(), n, nullptr, values.data(), nullptr, nullptr, 0);
    }
    if (!ok) {
      PQexitPipelineMode(conn_);
      throw lost();
    }
  }
  if (!PQpipelineSync(conn_)) throw lost();
  std::vector<Result> out;
  std::optional<Failure> first;
  // Reads one answer (results up to the NULL that ends it); keeps a successful one in `kept`.
  auto read_one = [&](Result* kept) {
    bool success = false;
    // An answer is a run of results ended by NULL. Statements skipped after an error come back as
    // PGRES_PIPELINE_ABORTED, which is neither success nor fatal, so first keeps the original
    // failure.
    while (PGresult* r = PQgetResult(conn_)) {
      ExecStatusType st = PQresultStatus(r);
      if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
        success = true;
        if (kept) *kept = Result(r);
        else PQclear(r);
      } else {
        if (st == PGRES_FATAL_ERROR && !first) first = failure_from(conn_, r);
        PQclear(r);
      }
    }
    // A dropped connection is thrown as 08006 at once instead of reading further answers.
    if (PQstatus(conn_) != CONNECTION_OK) throw lost();
    return success;
  };
  for (std::size_t i = 0; i < statements.size(); ++i) {
    // A statement being prepared has the Prepare's answer first, and the name is cached only if
    // that Prepare succeeded. A skipped statement leaves an empty Result in its slot.
    if (!preparing[i].empty() && read_one(nullptr)) prepared_[statements[i].first] = preparing[i];
    Result kept;
    read_one(&kept);
    out.push_back(std::move(kept));
  }
  // The answer to the sync ends the batch.
  while (PGresult* r = PQgetResult(conn_)) {
    bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
    PQclear(r);
    if (sync) break;
  }
  PQexitPipelineMode(conn_);
  if (first) {
    // A table whose columns changed makes its prepared statements unusable; start afresh
    // (new names, so the stale ones are simply never used again).
    if (first->sqlstate == "0A000") prepared_.clear();
    throw *first;
  }
  return out;
}

Transaction::Transaction(Connection& c, const std::string& role, const std::string& claims_json)
    : c_(c), role_(role), claims_(claims_json) {
  if (role != "anon" && role != "authenticated" && role != "service_role") throw std::logic_error("unknown role");
}

// Role and claims in one statement: set_config('role', ...) is SET LOCAL ROLE.
static std::pair<std::string, Params> identity(const std::string& role, const std::string& claims) {
  // The true arguments make both settings local to the transaction, so they end at COMMIT or
  // ROLLBACK and do not carry over to the next user of the connection.
  return {"SELECT set_config('role', $1, true), set_config('request.jwt.claims', $2, true)", {role, claims}};
}

std::vector<std::pair<std::string, Params>> Transaction::opening() {
  opened_ = true;
  return {{"BEGIN", {}}, identity(role_, claims_)};
}

Result Transaction::exec(const std::string& sql, const Params& params) {
  // Once opened, statements go one at a time through plain exec. Only the first travels with BEGIN
  // and the identity statement, and its result is the batch's last.
  if (opened_) return c_.exec(sql, params);
  auto batch = opening();
  batch.emplace_back(sql, params);
  auto results = c_.pipeline(batch);
  return std::move(results.back());
}

std::vector<Result> Transaction::exec_and_commit(std::vector<std::pair<std::string, Params>> statements) {
  if (opened_) {
    // COMMIT rides at the end and its result is dropped. If a statement fails, the server skips
    // COMMIT, done_ stays false and the destructor rolls back.
    statements.emplace_back("COMMIT", Params{});
    auto results = c_.pipeline(statements);
    done_ = true;
    results.pop_back();
    return results;
  }
  // Statements sent together before one sync form one implicit transaction: the identity set
  // first holds for the rest, and an error undoes all of them.
  statements.insert(statements.begin(), identity(role_, claims_));
  // No BEGIN here: the identity statement is prepended and its result removed, so two statements
  // yield two results.
  auto results = c_.pipeline(statements);
  done_ = true;
  results.erase(results.begin());
  return results;
}

Transaction::~Transaction() {
  if (!done_ && opened_) {
    try {
      c_.exec_script("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  // done_ is set before COMMIT is sent, so a failed COMMIT triggers no ROLLBACK from the
  // destructor; an unopened transaction sends nothing.
  done_ = true;
  if (opened_) c_.exec_script("COMMIT");
}

}  // namespace brindle::gateway::pg
