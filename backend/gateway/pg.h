// libpq wrappers: owned results and connections, a fixed pool shared by the worker threads,
// and the per-request transaction that runs as the caller's role with row-level security.
// A Connection is used by one thread at a time (the one holding its Lease).
#pragma once

#include <libpq-fe.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brindle::gateway::pg {

// A database error: SQLSTATE and the server's texts. Connection loss uses SQLSTATE 08006.
struct Failure : std::exception {
  std::string sqlstate, message, detail, hint;
  const char* what() const noexcept override { return message.c_str(); }
};

using Params = std::vector<std::optional<std::string>>;  // nullopt binds SQL NULL; all text format

class Result {
 public:
  explicit Result(PGresult* r = nullptr) : r_(r, &PQclear) {}
  int rows() const { return r_ ? PQntuples(r_.get()) : 0; }
  bool is_null(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
  std::string get(int row, int col) const { return std::string(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col)); }
  std::optional<std::string> opt(int row, int col) const {
    if (is_null(row, col)) return std::nullopt;
    return get(row, col);
  }
  long affected() const;  // rows touched by INSERT/UPDATE/DELETE

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> r_;
};

class Connection {
 public:
  // Connects and runs the session set-up (encryption key, statement timeout in milliseconds;
  // 0 keeps the server's). Throws Failure.
  Connection(const std::string& conninfo, const std::string& encryption_key, int statement_timeout_ms = 0);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one statement with text parameters; throws Failure on any error.
  Result exec(const std::string& sql, const Params& params = {});
  // Runs a parameterless script of several statements (simple protocol).
  void exec_script(const std::string& sql);
  // Sends all statements in one exchange (libpq pipeline mode) and returns their results in
  // order. After the first error the rest are skipped by the server; the error is thrown once
  // every answer has been read. Explicit transactions in the batch stay open (or aborted).
  // Statements are prepared once per connection and reused (the planner then keeps their plans),
  // up to a bound; the text of a statement must therefore never contain values.
  std::vector<Result> pipeline(const std::vector<std::pair<std::string, Params>>& statements);
  bool healthy() const;
  PGconn* raw() { return conn_; }

 private:
  std::vector<Result> pipeline_once(const std::vector<std::pair<std::string, Params>>& statements);
  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;  // statement text -> prepared name
  int prepared_serial_ = 0;
};

class Pool;

// Borrowed connection; returned to the pool on destruction.
class Lease {
 public:
  Lease(Pool& pool, std::unique_ptr<Connection> c) : pool_(&pool), conn_(std::move(c)) {}
  Lease(Lease&&) = default;
  ~Lease();
  Connection& operator*() { return *conn_; }
  Connection* operator->() { return conn_.get(); }

 private:
  Pool* pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool {
 public:
  Pool(std::string conninfo, std::string encryption_key, int size, int statement_timeout_ms = 0);
  // Blocks until a connection is free; reconnects one that was lost. Throws Failure.
  Lease acquire();
  void release(std::unique_ptr<Connection> c);
  const std::string& conninfo() const { return conninfo_; }

 private:
  std::string conninfo_, encryption_key_;
  int statement_timeout_ms_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int free_slots_;
};

// One request's transaction: BEGIN, SET LOCAL ROLE <role>, request.jwt.claims set locally.
// The opening statements travel with the first statement of the request (one exchange with the
// server). Rolls back on destruction unless committed. `role` must be anon, authenticated or
// service_role.
class Transaction {
 public:
  Transaction(Connection& c, const std::string& role, const std::string& claims_json);
  ~Transaction();
  Result exec(const std::string& sql, const Params& params = {});
  // Runs the statements and COMMIT in one exchange; returns the statements' results.
  std::vector<Result> exec_and_commit(std::vector<std::pair<std::string, Params>> statements);
  void commit();
  Connection& connection() { return c_; }

 private:
  std::vector<std::pair<std::string, Params>> opening();
  Connection& c_;
  std::string role_, claims_;
  bool opened_ = false;
  bool done_ = false;
};

}  // namespace brindle::gateway::pg
