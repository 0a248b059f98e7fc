// Table: the operations on one table of the local database. Records are JSON objects; the key
// and the indexed fields are checked against the fixed schema on every write, and look-ups may
// only name the schema's indexes. Each call is one transaction on its own unless it runs inside
// BrindleDB::transaction, which it then joins. Core thread only.
//
// Keys: "id" tables take the record's `id`, a UUID string supplied by the writer. "++id" tables
// assign an integer on add/put when the record has no `id` (strictly increasing, never reused,
// not even after deletes or clear); a record read back carries its `id`.
//
// Index semantics follow an indexed database's: a record is in an index only when every field of
// that index is present and not null, so look-ups and ordering by an index leave out records
// without it. Results come in index order, ties in key order; without an index, in key order.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/record_codec.h"
#include "store/schema.h"
#include "store/sqlite_handle.h"

namespace brindle::store {

using Json = nlohmann::json;

// A look-up: which index, which values, in what order, how many. Built fluently:
//   Query::where("[user_id+status]").equals({user_id, "todo"})
//   Query::where("due_date").below("2026-03-15T00:00:00.000Z").reversed().take(10)
//   Query::where("created_at")                        // every record with created_at, in its order
//   Query{}.filter([](const Json& r) { ... })          // scan in key order
// The index is a name from the schema: a field ("status"), a compound ("[user_id+status]", the
// brackets may be left out) or "id" for the key. Compound values are arrays in the index's field
// order. Moment values are ISO 8601 text (or integer ms); booleans are true/false.
struct Query {
  enum class Op { kAll, kEqual, kAnyOf, kAbove, kAboveOrEqual, kBelow, kBelowOrEqual, kBetween };

  std::string index;  // "" = every record
  Op op = Op::kAll;
  Json value;         // the value (kAnyOf: the list; kBetween: the lower bound, included)
  Json upper;         // kBetween: the upper bound, excluded
  std::string order_by;                     // "" = the looked-up index's order, else key order
  bool reverse = false;                     // descending
  std::size_t limit = 0;                    // 0 = all
  std::size_t offset = 0;                   // records skipped first (after `filter`)
  std::function<bool(const Json&)> filter;  // keeps the records for which it is true

  static Query where(std::string index_name);
  Query& equals(Json v);
  Query& any_of(Json list);  // a JSON array of values (of arrays, for a compound index)
  Query& above(Json v);
  Query& above_or_equal(Json v);
  Query& below(Json v);
  Query& below_or_equal(Json v);
  Query& between(Json lower, Json upper_excluded);
  Query& order(std::string index_name);
  Query& reversed();
  Query& take(std::size_t n);
  Query& skip(std::size_t n);
  Query& where_filter(std::function<bool(const Json&)> keep);
};

class Table {
 public:
  Table(SqliteDb& db, const TableDef& def);
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const TableDef& def() const { return def_; }
  const std::string& name() const { return def_.name; }

  // --- Reads: never change anything. A query naming an unknown index, or a value of the wrong
  // type, throws brindle::Error(codes::kInvalidQuery). ---

  // The record with this key, or nullopt. The key is a string ("id") or an integer ("++id").
  std::optional<Json> get(const Json& key);
  // Every record, in key order.
  std::vector<Json> all();
  // Every record for which `keep` is true, in key order.
  std::vector<Json> scan(const std::function<bool(const Json&)>& keep);
  std::vector<Json> query(const Query& q);
  std::optional<Json> first(const Query& q);
  std::size_t count();
  std::size_t count(const Query& q);
  // Reads with SQL the caller writes over this table's columns, for lists a page pages through
  // (store/record_window.h). `clauses` follows "FROM <table> AS r" (WHERE, ORDER BY, LIMIT...) and
  // takes its values from `binds`; it must be built from the caller's own text, never from input.
  std::vector<Json> select(const std::string& clauses, const std::vector<SqlValue>& binds);
  std::int64_t count_where(const std::string& clauses, const std::vector<SqlValue>& binds);

  // --- Writes. A record that is not an object, lacks its key (or has a malformed one), or has
  // an indexed field of the wrong type throws brindle::Error(codes::kInvalidRecord); a bulk call
  // is all or nothing: on any failure nothing of it is written. ---

  // Inserts; returns the key. Throws brindle::Error(codes::kDuplicateKey) when it exists.
  Json add(const Json& record);
  // Inserts or replaces the record with the same key; returns the key.
  Json put(const Json& record);
  // Sets the top-level fields of `changes` on the record with `key` (a field set to null stays,
  // as null) and returns true; returns false and writes nothing when there is no such record.
  // Changing the key throws brindle::Error(codes::kInvalidRecord).
  bool update(const Json& key, const Json& changes);
  // Deletes the record with this key; no record, no change.
  void remove(const Json& key);
  std::vector<Json> bulk_add(const std::vector<Json>& records);
  std::vector<Json> bulk_put(const std::vector<Json>& records);
  void bulk_remove(const std::vector<Json>& keys);
  // Deletes every record the query finds; returns how many.
  std::size_t remove_where(const Query& q);
  // Deletes every record. "++id" counters keep going from where they were.
  void clear();

 private:
  class Lease;
  struct Cached {
    Statement stmt;
    bool busy = false;
  };
  enum class Mode { kInsert, kReplace };

  Lease statement(const std::string& sql);
  Json write(const Json& record, Mode mode);
  SqlValue key_value(const Json& key) const;  // for reads and deletes
  Json read_row(Statement& s) const;          // columns 0 = id, 1 = record
  struct Plan;
  Plan plan(const Query& q, bool count_only) const;
  void run(const Query& q, const std::function<bool(Statement&)>& on_row);

  SqliteDb& db_;
  const TableDef& def_;
  ColumnDef key_column_;
  // Statements every table runs, written once.
  std::string insert_sql_, replace_sql_, get_sql_, delete_sql_, clear_sql_, count_sql_;
  std::unordered_map<std::string, std::unique_ptr<Cached>> cache_;
};

}  // namespace brindle::store
