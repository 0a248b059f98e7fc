// Turns a parsed query plus a catalogue relation into one SQL statement. Every identifier is
// first found in the catalogue and then quoted; every value is a bound parameter. Unknown names
// raise ApiError (42703 / PGRST204 with 400) before any SQL exists.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "pg.h"
#include "rest/catalog.h"
#include "rest/query.h"

namespace brindle::gateway::rest {

struct Statement {
  std::string sql;
  pg::Params params;
};

std::string quote_ident(const std::string& name);

// Result columns: (body text, row count). `single`: the body is the lone row's object text
// (empty when no row), else a JSON array.
Statement build_select(const Relation& rel, const Query& q, bool single);
// One column: count(*) of the rows the filters match (limit and offset ignored).
Statement build_count(const Relation& rel, const Query& q);

enum class Conflict { none, merge, ignore };

// `rows` is an array of objects. With `returning`, the result is (body, count) as in
// build_select; without, the statement returns nothing and its affected count is the answer.
Statement build_insert(const Relation& rel, const Query& q, const nlohmann::json& rows, Conflict conflict,
                       bool returning, bool single);
Statement build_update(const Relation& rel, const Query& q, const nlohmann::json& changes, bool returning, bool single);
Statement build_delete(const Relation& rel, const Query& q, bool returning, bool single);

// One column: the function's result as JSON text.
Statement build_rpc(const Function& fn, const nlohmann::json& args);
// Picks the overload that takes exactly these named arguments (defaults may be left out).
const Function* resolve_function(const Snapshot& snap, const std::string& name, const nlohmann::json& args);

}  // namespace brindle::gateway::rest
