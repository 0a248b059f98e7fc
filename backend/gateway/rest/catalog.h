// What the REST layer may name: the tables, views and functions of schema `public`, read from
// pg_catalog. Snapshots are immutable and shared; an unknown name triggers a refresh so tables
// created after start-up become reachable. Refreshes run one at a time and at most one every
// 250 ms: a caller asking for an unknown name waits for the next one instead of adding its own.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pg.h"

namespace brindle::gateway::rest {

struct Column {
  std::string name;
  std::string type;  // format_type(), e.g. "uuid", "text[]", "timestamp with time zone"
};

struct Relation {
  std::string name;
  bool is_view = false;
  std::vector<Column> columns;
  std::vector<std::string> primary_key;
  const Column* column(const std::string& n) const;
};

struct FunctionArg {
  std::string name;
  std::string type;
  bool has_default = false;
};

struct Function {
  std::string name;
  std::vector<FunctionArg> args;  // input arguments in order
  bool returns_set = false;
  bool returns_row = false;   // composite or record (RETURNS TABLE / OUT parameters)
  bool returns_void = false;
};

struct Snapshot {
  std::chrono::steady_clock::time_point made_at;
  std::map<std::string, Relation> relations;
  std::multimap<std::string, Function> functions;
};

class Catalog {
 public:
  explicit Catalog(pg::Pool& pool) : pool_(pool) {}
  std::shared_ptr<const Snapshot> snapshot();
  // The relation, refreshing once when it is unknown or lacks one of `columns`; nullptr if still unknown.
  std::shared_ptr<const Snapshot> lookup(const std::string& relation, const std::vector<std::string>& columns);
  // A snapshot in which the function name is known if it exists at all.
  std::shared_ptr<const Snapshot> lookup_function(const std::string& name);
  void refresh();

 private:
  // Returns a snapshot made after `seen`, refreshing when nobody else did.
  std::shared_ptr<const Snapshot> refresh_after(std::chrono::steady_clock::time_point seen);
  pg::Pool& pool_;
  std::mutex mu_;
  std::mutex refresh_mu_;
  std::shared_ptr<const Snapshot> snap_;
  std::chrono::steady_clock::time_point last_refresh_{};
};

}  // namespace brindle::gateway::rest
