/*
 * Stores JSON records in one SQLite table per definition: the key in an "id" column, the whole
 * record as JSON text in "record", and each defined column beside them for indexes. Writes check
 * the key, compute the column values and run a cached insert or upsert. Reads parse the record
 * text and, on auto-increment tables, put the key back. The Query builder collects a look-up;
 * plan() turns it into SQL over the index columns, and run() executes it on a leased statement,
 * with an optional C++ filter applied row by row.
 */
#include "store/table.h"

#include "store/store_error.h"
#include "store/uuid.h"

namespace brindle::store {

// ---------------------------------------------------------------- Query builder

Query Query::where(std::string index_name) {
  // Names only the index; the comparison comes from the call chained after it.
  Query q;
  q.index = std::move(index_name);
  return q;
}
// Each builder call sets the operator (and value) and returns the query for chaining; a later
// operator call replaces an earlier one.
Query& Query::equals(Json v) { op = Op::kEqual; value = std::move(v); return *this; }
Query& Query::any_of(Json list) { op = Op::kAnyOf; value = std::move(list); return *this; }
Query& Query::above(Json v) { op = Op::kAbove; value = std::move(v); return *this; }
Query& Query::above_or_equal(Json v) { op = Op::kAboveOrEqual; value = std::move(v); return *this; }
Query& Query::below(Json v) { op = Op::kBelow; value = std::move(v); return *this; }
Query& Query::below_or_equal(Json v) { op = Op::kBelowOrEqual; value = std::move(v); return *this; }
// The lower bound is included and the upper one excluded: plan() emits >= and <.
Query& Query::between(Json lower, Json upper_excluded) {
  op = Op::kBetween;
  value = std::move(lower);
  upper = std::move(upper_excluded);
  return *this;
}
Query& Query::order(std::string index_name) { order_by = std::move(index_name); return *this; }
// A toggle, not a setter: calling it twice gives ascending order again.
Query& Query::reversed() { reverse = !reverse; return *this; }
// take(0) means no limit, since plan() and query() test the limit for non-zero.
Query& Query::take(std::size_t n) { limit = n; return *this; }
Query& Query::skip(std::size_t n) { offset = n; return *this; }
Query& Query::where_filter(std::function<bool(const Json&)> keep) { filter = std::move(keep); return *this; }

// ---------------------------------------------------------------- statement cache

// A cached statement for one run; handed back (reset, bindings cleared) when the lease ends. A
// statement already running (a filter or scan callback that queries the same table the same
// way) gets a fresh, uncached one instead.
class Table::Lease {
 public:
  // A lease holds either a cache slot, with owned_ empty, or an uncached statement of its own,
  // with cached_ null.
  Lease(Cached* cached, Statement owned) : cached_(cached), owned_(std::move(owned)) {}
  // The moved-from lease gets a null slot, so only one destructor frees the cache slot.
  Lease(Lease&& other) noexcept : cached_(other.cached_), owned_(std::move(other.owned_)) { other.cached_ = nullptr; }
  // Freeing the slot resets the statement and marks it idle for the next run with the same SQL; an
  // owned statement simply ends with the lease.
  ~Lease() {
    if (cached_) {
      cached_->stmt.reset();
      cached_->busy = false;
    }
  }
  Statement& operator*() { return cached_ ? cached_->stmt : owned_; }
  Statement* operator->() { return &**this; }

 private:
  Cached* cached_;
  Statement owned_;
};

// The cache is keyed by the exact SQL text, so two queries share a statement only when their SQL
// is identical.
Table::Lease Table::statement(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    auto cached = std::make_unique<Cached>();
    cached->stmt = db_.prepare(sql, true);
    it = cache_.emplace(sql, std::move(cached)).first;
  }
  // A busy slot means the same SQL is already stepping, for example a filter that queries this
  // table the same way; a fresh statement is prepared and never cached.
  if (it->second->busy) return Lease(nullptr, db_.prepare(sql));
  it->second->busy = true;
  return Lease(it->second.get(), Statement{});
}

// ---------------------------------------------------------------- construction

Table::Table(SqliteDb& db, const TableDef& def)
    : db_(db),
      def_(def),
      key_column_{"id", def.key == KeyKind::kUuid ? FieldKind::kText : FieldKind::kInteger, def.since} {
  // The column order here (id, record, then the defined columns in order) is the bind order
  // write() relies on: 1, 2, then 3 onward.
  std::string columns = "\"id\", \"record\"";
  std::string params = "?, ?";
  for (const ColumnDef& c : def_.columns) {
    columns += ", " + quote_identifier(c.field);
    params += ", ?";
  }
  std::string rest = " INTO " + quote_identifier(def_.name) + " (" + columns + ") VALUES (" + params + ")";
  insert_sql_ = "INSERT" + rest;
  // An upsert rather than INSERT OR REPLACE: the row is changed in place, so it keeps its rowid and
  // the triggers that keep derived data (the search index) see an update, not a silent delete.
  std::string assignments = "\"record\" = excluded.\"record\"";
  for (const ColumnDef& c : def_.columns)
    assignments += ", " + quote_identifier(c.field) + " = excluded." + quote_identifier(c.field);
  // On an id conflict, the record text and every defined column are replaced from the new values.
  replace_sql_ = "INSERT" + rest + " ON CONFLICT (\"id\") DO UPDATE SET " + assignments;
  const std::string table = quote_identifier(def_.name);
  get_sql_ = "SELECT \"id\", \"record\" FROM " + table + " WHERE \"id\" = ?";
  delete_sql_ = "DELETE FROM " + table + " WHERE \"id\" = ?";
  clear_sql_ = "DELETE FROM " + table;
  count_sql_ = "SELECT count(*) FROM " + table;
}

// ---------------------------------------------------------------- writes

Json Table::write(const Json& record, Mode mode) {
  // Records must be JSON objects; arrays, strings and null are refused before anything is bound.
  if (!record.is_object())
    throw Error(codes::kInvalidRecord, def_.name + ": a record must be a JSON object, not " +
                                           std::string(record.type_name()));
  SqlValue key;
  auto id = record.find("id");
  bool has_id = id != record.end() && !id->is_null();
  // UUID tables require the id and check its format here.
  if (def_.key == KeyKind::kUuid) {
    if (!has_id) throw Error(codes::kInvalidRecord, def_.name + ": the record has no id");
    if (!id->is_string() || !is_uuid(id->get_ref<const std::string&>()))
      throw Error(codes::kInvalidRecord, def_.name + ": id must be a UUID string, not " + id->dump());
    key = id->get<std::string>();
  } else if (has_id) {
    // An unsigned id is compared with INT64_MAX before conversion, because get<int64_t> would turn
    // it negative. An id of 0, -3 or 2^63 is refused. A missing id is allowed, and the database
    // assigns one.
    if (!id->is_number_integer() || (id->is_number_unsigned() ? id->get<std::uint64_t>() > INT64_MAX
                                                               : id->get<std::int64_t>() < 1))
      throw Error(codes::kInvalidRecord, def_.name + ": id must be a positive integer, not " + id->dump());
    key = id->get<std::int64_t>();
  }

  std::vector<SqlValue> values;
  values.reserve(def_.columns.size());
  // The column values are computed before any statement is leased.
  for (const ColumnDef& c : def_.columns) values.push_back(column_value(def_, c, record));

  std::string text;
  try {
    // This also matches an "id" that is present but null, which is erased the same way.
    if (def_.key == KeyKind::kAutoIncrement && id != record.end()) {
      // The assigned key lives in the key column; the stored JSON leaves it out so the two can
      // never disagree, and reads put it back.
      Json copy = record;
      copy.erase("id");
      text = copy.dump();
    } else {
      text = record.dump();
    }
  } catch (const nlohmann::json::exception& e) {
    throw Error(codes::kInvalidRecord, def_.name + ": the record cannot be stored as JSON (" + e.what() + ")");
  }

  // add() inserts and fails on an existing key; put() upserts.
  Lease s = statement(mode == Mode::kInsert ? insert_sql_ : replace_sql_);
  bind_value(*s, 1, key);
  s->bind_text(2, text, true);
  for (std::size_t i = 0; i < values.size(); ++i) bind_value(*s, static_cast<int>(i) + 3, values[i]);
  try {
    // A duplicate-key failure is rethrown with the table and key in its message; other errors pass
    // unchanged.
    s->step(codes::kDuplicateKey);
  } catch (const Error& e) {
    if (e.code() != codes::kDuplicateKey) throw;
    throw Error(codes::kDuplicateKey, def_.name + ": a record with id " + to_json(key).dump() + " already exists");
  }
  // A keyless auto-increment insert returns the row id the database assigned; otherwise the key
  // that was given comes back.
  if (def_.key == KeyKind::kAutoIncrement && !has_id) return db_.last_insert_rowid();
  return to_json(key);
}

Json Table::add(const Json& record) { return write(record, Mode::kInsert); }
Json Table::put(const Json& record) { return write(record, Mode::kReplace); }

bool Table::update(const Json& key, const Json& changes) {
  if (!changes.is_object())
    throw Error(codes::kInvalidRecord, def_.name + ": changes must be a JSON object, not " +
                                           std::string(changes.type_name()));
  // The read and the rewrite run in one transaction, committed only when the record exists.
  Transaction tx(db_);
  auto current = get(key);
  if (!current) return false;
  auto new_id = changes.find("id");
  // An id in changes is allowed only when it equals the stored one.
  if (new_id != changes.end() && *new_id != (*current)["id"])
    throw Error(codes::kInvalidRecord, def_.name + ": update cannot change a record's id");
  // The merge is shallow: a top-level field is replaced whole, nested objects are not merged, and
  // a null value sets the field to null instead of removing it.
  for (auto it = changes.begin(); it != changes.end(); ++it) (*current)[it.key()] = it.value();
  write(*current, Mode::kReplace);
  tx.commit();
  return true;
}

SqlValue Table::key_value(const Json& key) const {
  // UUID tables take any string key here, with no format check, so a malformed key just matches
  // nothing. Other tables take integers only.
  if (def_.key == KeyKind::kUuid ? key.is_string() : key.is_number_integer()) {
    if (key.is_string()) return key.get<std::string>();
    return key.get<std::int64_t>();
  }
  throw Error(codes::kInvalidQuery, def_.name + ": a key must be " +
                                        (def_.key == KeyKind::kUuid ? "a string" : "an integer") + ", not " +
                                        key.dump());
}

void Table::remove(const Json& key) {
  SqlValue k = key_value(key);
  Lease s = statement(delete_sql_);
  bind_value(*s, 1, k);
  // Removing a key that is not stored does not throw.
  s->step();
}

std::vector<Json> Table::bulk_add(const std::vector<Json>& records) {
  // All inserts run in one transaction, committed only after every write succeeds.
  Transaction tx(db_);
  std::vector<Json> keys;
  keys.reserve(records.size());
  for (const Json& r : records) keys.push_back(write(r, Mode::kInsert));
  tx.commit();
  return keys;
}

std::vector<Json> Table::bulk_put(const std::vector<Json>& records) {
  Transaction tx(db_);
  std::vector<Json> keys;
  keys.reserve(records.size());
  for (const Json& r : records) keys.push_back(write(r, Mode::kReplace));
  tx.commit();
  return keys;
}

void Table::bulk_remove(const std::vector<Json>& keys) {
  std::vector<SqlValue> values;
  values.reserve(keys.size());
  for (const Json& k : keys) values.push_back(key_value(k));  // refuse before deleting anything
  Transaction tx(db_);
  Lease s = statement(delete_sql_);
  for (const SqlValue& v : values) {
    bind_value(*s, 1, v);
    s->step();
    // The statement is reset between keys so the same one is bound again; the lease resets it
    // again at the end.
    s->reset();
  }
  tx.commit();
}

std::size_t Table::remove_where(const Query& q) {
  Transaction tx(db_);
  std::vector<Json> keys;
  // Keys are gathered from the finished query result; their count is the return value.
  for (Json& r : query(q)) keys.push_back(std::move(r["id"]));
  bulk_remove(keys);
  tx.commit();
  return keys.size();
}

void Table::clear() {
  Lease s = statement(clear_sql_);
  s->step();
}

// ---------------------------------------------------------------- reads

Json Table::read_row(Statement& s) const {
  Json record;
  try {
    // Unparsable stored text is reported as a database error, not an invalid record.
    record = Json::parse(s.column_text(1));
  } catch (const nlohmann::json::exception& e) {
    throw Error(codes::kDatabaseError, def_.name + ": a stored record is unreadable (" + e.what() + ")");
  }
  // The stored JSON lacks the auto-increment key, so it is restored here from column 0.
  if (def_.key == KeyKind::kAutoIncrement) record["id"] = s.column_int(0);
  return record;
}

std::optional<Json> Table::get(const Json& key) {
  SqlValue k = key_value(key);
  Lease s = statement(get_sql_);
  bind_value(*s, 1, k);
  // No row means the key is not stored.
  if (!s->step()) return std::nullopt;
  return read_row(*s);
}

struct Table::Plan {
  std::string sql;
  std::vector<SqlValue> binds;
  // Tells whether LIMIT and OFFSET are in the SQL or still to be applied by query().
  bool limit_in_sql = false;
};

namespace {

// Only the single-bound operators reach here; the " = " default is a fallback.
const char* comparison(Query::Op op) {
  switch (op) {
    case Query::Op::kAbove: return " > ";
    case Query::Op::kAboveOrEqual: return " >= ";
    case Query::Op::kBelow: return " < ";
    case Query::Op::kBelowOrEqual: return " <= ";
    default: return " = ";
  }
}

std::string column_list(const std::vector<const ColumnDef*>& columns) {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + quote_identifier(columns[i]->field);
  // Compound indexes are written as a row value, e.g. ("a", "b"); a single column stays bare.
  return columns.size() > 1 ? "(" + out + ")" : out;
}

}  // namespace

Table::Plan Table::plan(const Query& q, bool count_only) const {
  auto columns_of = [&](const std::string& index_name) {
    std::vector<const ColumnDef*> out;
    // "id" names the key column without an index definition.
    if (index_name == "id") {
      out.push_back(&key_column_);
      return out;
    }
    const IndexDef* index = def_.find_index(index_name);
    if (!index) throw Error(codes::kInvalidQuery, def_.name + " has no index named \"" + index_name + "\"");
    for (const std::string& f : index->fields) out.push_back(def_.find_column(f));
    return out;
  };
  // One value for the index: a scalar, or an array of the compound's arity.
  auto values_of = [&](const std::vector<const ColumnDef*>& cols, const Json& v) {
    std::vector<SqlValue> out;
    if (cols.size() == 1) {
      // A single-column index takes the value as it is; lookup_value converts it by column.
      out.push_back(lookup_value(def_, *cols[0], v));
      return out;
    }
    // A compound index needs an array of its exact arity: an index of two fields is looked up
    // with, for example, ["b1", 3].
    if (!v.is_array() || v.size() != cols.size())
      throw Error(codes::kInvalidQuery, def_.name + ": index [" + q.index + "] is looked up with an array of " +
                                            std::to_string(cols.size()) + " values, not " + v.dump());
    for (std::size_t i = 0; i < cols.size(); ++i) out.push_back(lookup_value(def_, *cols[i], v[i]));
    return out;
  };

  Plan p;
  std::vector<std::string> where;
  std::vector<const ColumnDef*> index_cols;
  if (q.index.empty()) {
    // Without an index, only a look-up of every record is allowed.
    if (q.op != Query::Op::kAll) throw Error(codes::kInvalidQuery, def_.name + ": a look-up needs an index");
  } else {
    index_cols = columns_of(q.index);
  }
  // With no order given, results are sorted by the index columns.
  std::vector<const ColumnDef*> order_cols = q.order_by.empty() ? index_cols : columns_of(q.order_by);

  // A record is in an index only when all of that index's fields are present.
  auto require_present = [&](const std::vector<const ColumnDef*>& cols) {
    for (const ColumnDef* c : cols)
      if (c != &key_column_) where.push_back(quote_identifier(c->field) + " IS NOT NULL");
  };
  require_present(index_cols);
  if (!q.order_by.empty()) require_present(order_cols);

  switch (q.op) {
    case Query::Op::kAll:
      break;
    case Query::Op::kEqual: {
      auto values = values_of(index_cols, q.value);
      for (std::size_t i = 0; i < index_cols.size(); ++i) {
        where.push_back(quote_identifier(index_cols[i]->field) + " = ?");
        p.binds.push_back(std::move(values[i]));
      }
      break;
    }
    case Query::Op::kAnyOf: {
      // The whole list is bound as one JSON text that json_each unpacks. The SQL text is the same
      // for any list length, so one cached statement serves every call.
      if (!q.value.is_array())
        throw Error(codes::kInvalidQuery, def_.name + ": any_of needs a list of values, not " + q.value.dump());
      Json list = Json::array();
      for (const Json& v : q.value) {
        auto values = values_of(index_cols, v);
        if (values.size() == 1) {
          list.push_back(to_json(values[0]));
        } else {
          Json tuple = Json::array();
          for (const SqlValue& x : values) tuple.push_back(to_json(x));
          list.push_back(std::move(tuple));
        }
      }
      std::string select = "SELECT value FROM json_each(?)";
      // For compound indexes, each list element is a tuple. json_extract takes out each position:
      // [["b1",1],["b2",2]] is compared as ("f1","f2") IN (SELECT json_extract(value,'$[0]'),
      // json_extract(value,'$[1]') FROM json_each(?)).
      if (index_cols.size() > 1) {
        select = "SELECT ";
        for (std::size_t i = 0; i < index_cols.size(); ++i)
          select += (i ? ", " : "") + std::string("json_extract(value, '$[") + std::to_string(i) + "]')";
        select += " FROM json_each(?)";
      }
      where.push_back(column_list(index_cols) + " IN (" + select + ")");
      p.binds.push_back(list.dump());
      break;
    }
    case Query::Op::kBetween:
    case Query::Op::kAbove:
    case Query::Op::kAboveOrEqual:
    case Query::Op::kBelow:
    case Query::Op::kBelowOrEqual: {
      auto bound = [&](const Json& v, const char* op) {
        auto values = values_of(index_cols, v);
        std::string params;
        for (std::size_t i = 0; i < values.size(); ++i) {
          params += i ? ", ?" : "?";
          p.binds.push_back(std::move(values[i]));
        }
        where.push_back(column_list(index_cols) + op + (values.size() > 1 ? "(" + params + ")" : params));
      };
      if (q.op == Query::Op::kBetween) {
        bound(q.value, " >= ");
        bound(q.upper, " < ");
      } else {
        bound(q.value, comparison(q.op));
      }
      break;
    }
  }

  p.sql = count_only ? "SELECT count(*) FROM " : "SELECT \"id\", \"record\" FROM ";
  p.sql += quote_identifier(def_.name);
  // The conditions are joined with AND.
  for (std::size_t i = 0; i < where.size(); ++i) p.sql += (i ? " AND " : " WHERE ") + where[i];
  if (!count_only) {
    const char* dir = q.reverse ? " DESC" : "";
    std::string order;
    // The order columns come first, then id as a tie-breaker, all in the same direction; the key
    // column is skipped so it is not listed twice.
    for (const ColumnDef* c : order_cols)
      if (c != &key_column_) order += quote_identifier(c->field) + dir + ", ";
    p.sql += " ORDER BY " + order + "\"id\"" + dir;
    // LIMIT and OFFSET go into the SQL only without a filter; with a filter, they must count kept
    // rows, so query() applies them. A limit of -1 means no limit, so skip(10) alone gives LIMIT
    // -1 OFFSET 10.
    if (!q.filter && (q.limit || q.offset)) {
      p.sql += " LIMIT ? OFFSET ?";
      p.binds.push_back(q.limit ? static_cast<std::int64_t>(q.limit) : std::int64_t{-1});
      p.binds.push_back(static_cast<std::int64_t>(q.offset));
      p.limit_in_sql = true;
    }
  }
  return p;
}

void Table::run(const Query& q, const std::function<bool(Statement&)>& on_row) {
  Plan p = plan(q, false);
  Lease s = statement(p.sql);
  for (std::size_t i = 0; i < p.binds.size(); ++i) bind_value(*s, static_cast<int>(i) + 1, p.binds[i]);
  // on_row returns false to stop early; ending the lease resets the statement either way.
  while (s->step())
    if (!on_row(*s)) break;
}

std::vector<Json> Table::query(const Query& q) {
  std::vector<Json> out;
  std::size_t skipped = 0;
  run(q, [&](Statement& s) {
    Json record = read_row(s);
    // With a filter, rows it rejects do not count toward the offset or the limit.
    if (q.filter) {
      if (!q.filter(record)) return true;
      if (skipped < q.offset) {
        ++skipped;
        return true;
      }
    }
    out.push_back(std::move(record));
    // Stops early only in filter mode; otherwise the SQL LIMIT already bounds the rows.
    return !(q.filter && q.limit && out.size() >= q.limit);
  });
  return out;
}

std::optional<Json> Table::first(const Query& q) {
  Query one = q;
  // The limit of 1 either goes into the SQL or stops the filter loop after the first kept row.
  one.limit = 1;
  auto found = query(one);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// Returns every record ordered by id, since no index or order is given.
std::vector<Json> Table::all() { return query(Query{}); }

// Every row is parsed and passed to keep, in id order.
std::vector<Json> Table::scan(const std::function<bool(const Json&)>& keep) {
  Query q;
  q.filter = keep;
  return query(q);
}

std::size_t Table::count() {
  Lease s = statement(count_sql_);
  s->step();
  return static_cast<std::size_t>(s->column_int(0));
}

std::vector<Json> Table::select(const std::string& clauses, const std::vector<SqlValue>& binds) {
  // The caller's clauses follow "AS r" and can refer to r. The full text is the cache key, so
  // values should be bound, not written into the clauses.
  Lease s = statement("SELECT r.\"id\", r.\"record\" FROM " + quote_identifier(def_.name) + " AS r " + clauses);
  for (std::size_t i = 0; i < binds.size(); ++i) bind_value(*s, static_cast<int>(i) + 1, binds[i]);
  std::vector<Json> out;
  while (s->step()) out.push_back(read_row(*s));
  return out;
}

std::int64_t Table::count_where(const std::string& clauses, const std::vector<SqlValue>& binds) {
  Lease s = statement("SELECT count(*) FROM " + quote_identifier(def_.name) + " AS r " + clauses);
  for (std::size_t i = 0; i < binds.size(); ++i) bind_value(*s, static_cast<int>(i) + 1, binds[i]);
  s->step();
  return s->column_int(0);
}

std::size_t Table::count(const Query& q) {
  // A filter, limit or offset changes the count, so the query is run and its results counted.
  // Otherwise count(*) is taken with the same WHERE and no ORDER BY.
  if (q.filter || q.limit || q.offset) return query(q).size();
  Plan p = plan(q, true);
  Lease s = statement(p.sql);
  for (std::size_t i = 0; i < p.binds.size(); ++i) bind_value(*s, static_cast<int>(i) + 1, p.binds[i]);
  s->step();
  return static_cast<std::size_t>(s->column_int(0));
}

}  // namespace brindle::store
