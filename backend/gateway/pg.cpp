#include "pg.h"

#include <cstdlib>
#include <stdexcept>

namespace brindle::gateway::pg {
namespace {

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

Connection::Connection(const std::string& conninfo, const std::string& encryption_key) {
  conn_ = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn_) != CONNECTION_OK) {
    Failure f;
    f.sqlstate = "08006";
    f.message = PQerrorMessage(conn_);
    PQfinish(conn_);
    conn_ = nullptr;
    throw f;
  }
  exec("SELECT set_config('application_name', 'brindle-backend', false)");
  if (!encryption_key.empty()) exec("SELECT set_config('brindle.encryption_key', $1, false)", {encryption_key});
}

Connection::~Connection() {
  if (conn_) PQfinish(conn_);
}

bool Connection::healthy() const { return conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) == PQTRANS_IDLE; }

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

Pool::Pool(std::string conninfo, std::string encryption_key, int size)
    : conninfo_(std::move(conninfo)), encryption_key_(std::move(encryption_key)), free_slots_(size) {}

Lease Pool::acquire() {
  std::unique_ptr<Connection> c;
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !idle_.empty() || free_slots_ > 0; });
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    } else {
      --free_slots_;
    }
  }
  if (!c) {
    try {
      c = std::make_unique<Connection>(conninfo_, encryption_key_);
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

Transaction::Transaction(Connection& c, const std::string& role, const std::string& claims_json) : c_(c) {
  if (role != "anon" && role != "authenticated" && role != "service_role") throw std::logic_error("unknown role");
  c_.exec_script("BEGIN; SET LOCAL ROLE " + role);
  try {
    c_.exec("SELECT set_config('request.jwt.claims', $1, true)", {claims_json});
  } catch (...) {
    try {
      c_.exec_script("ROLLBACK");
    } catch (...) {
    }
    done_ = true;
    throw;
  }
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      c_.exec_script("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  done_ = true;
  c_.exec_script("COMMIT");
}

}  // namespace brindle::gateway::pg
