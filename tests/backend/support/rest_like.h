// Writes shaped like the REST layer's, for tests that talk to the schema directly: a JSON
// record becomes an INSERT of exactly its keys (absent keys take the column defaults,
// JSON null stays null), and an upsert updates exactly its keys on a primary-key clash.
// Table and column names come from the test's own constants, never from outside input.
#pragma once

#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "support/pg_cluster.h"

namespace brindle::testing {

// A random UUID v4 in its text form, as the client makes ids.
inline std::string new_uuid() {
  static std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<uint64_t> dist;
  uint64_t hi = dist(rng), lo = dist(rng);
  hi = (hi & 0xffffffffffff0fffull) | 0x0000000000004000ull;
  lo = (lo & 0x3fffffffffffffffull) | 0x8000000000000000ull;
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx", (unsigned long long)(hi >> 32),
                (unsigned long long)((hi >> 16) & 0xffff), (unsigned long long)(hi & 0xffff),
                (unsigned long long)(lo >> 48), (unsigned long long)(lo & 0xffffffffffffull));
  return buf;
}

inline std::string quote_ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

inline std::string column_list(const nlohmann::json& record, const std::string& prefix = "") {
  std::string cols;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (!cols.empty()) cols += ", ";
    cols += prefix + quote_ident(it.key());
  }
  return cols;
}

// INSERT INTO public.<table> (<keys>) SELECT <keys> FROM jsonb_populate_record(...);
// returns the stored row as JSON (RETURNING to_jsonb).
inline nlohmann::json insert_record(PgSession& s, const std::string& table, const nlohmann::json& record) {
  const std::string t = "public." + quote_ident(table);
  const std::string cols = column_list(record);
  auto r = s.exec("INSERT INTO " + t + " (" + cols + ") SELECT " + cols + " FROM jsonb_populate_record(NULL::" + t +
                      ", $1::jsonb) RETURNING to_jsonb(" + quote_ident(table) + ".*)::text",
                  {record.dump()});
  return nlohmann::json::parse(*r.rows.at(0).at(0));
}

// The same INSERT without reading the row back (a sender may not be allowed to see what it
// sends); returns the number of rows inserted.
inline long insert_only(PgSession& s, const std::string& table, const nlohmann::json& record) {
  const std::string t = "public." + quote_ident(table);
  const std::string cols = column_list(record);
  return s.exec("INSERT INTO " + t + " (" + cols + ") SELECT " + cols + " FROM jsonb_populate_record(NULL::" + t +
                    ", $1::jsonb)",
                {record.dump()})
      .affected;
}

// INSERT ... ON CONFLICT (id) DO UPDATE SET <each key> = EXCLUDED.<key>, as an upsert by
// primary key does. Returns nothing (the row may not be readable by the caller).
inline long upsert_record(PgSession& s, const std::string& table, const nlohmann::json& record) {
  const std::string t = "public." + quote_ident(table);
  const std::string cols = column_list(record);
  std::string sets;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it.key() == "id") continue;
    if (!sets.empty()) sets += ", ";
    sets += quote_ident(it.key()) + " = EXCLUDED." + quote_ident(it.key());
  }
  auto r = s.exec("INSERT INTO " + t + " (" + cols + ") SELECT " + cols + " FROM jsonb_populate_record(NULL::" + t +
                      ", $1::jsonb) ON CONFLICT (id) DO UPDATE SET " + sets,
                  {record.dump()});
  return r.affected;
}

// The row of public.<table> (or view) with this id as JSON, or null when the caller sees none.
inline nlohmann::json select_row(PgSession& s, const std::string& table, const std::string& id,
                                 const std::string& key_column = "id") {
  auto r = s.exec("SELECT to_jsonb(x)::text FROM public." + quote_ident(table) + " x WHERE x." +
                      quote_ident(key_column) + "::text = $1",
                  {id});
  if (r.empty()) return nullptr;
  return nlohmann::json::parse(*r.rows[0][0]);
}

}  // namespace brindle::testing
