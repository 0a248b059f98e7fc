// Field codecs shared by the typed records of every store (Task, Note, Folder, Tag, the link
// records, time blocks...). A record struct names the fields the core reasons about; every other member of
// the JSON object, and every named field that arrived as null, stays in `extra`, so a record read
// and written again is the same JSON object. Moments are brindle::Moment in memory and ISO 8601
// text in JSON. Decoding failures throw brindle::Error(code "invalid_record") naming the record
// kind and the field. Pure functions, any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "bridge/error.h"
#include "store/moment.h"

namespace brindle::store::fields {

using Json = nlohmann::json;

inline constexpr const char* kInvalidRecord = "invalid_record";

[[noreturn]] inline void fail(const char* kind, const char* field, const std::string& what) {
  throw Error(kInvalidRecord, std::string(kind) + "." + field + " " + what);
}

// Takes `field` out of `rest` when present and not null; nullopt otherwise (a null stays in rest).
inline std::optional<std::string> take_text(Json& rest, const char* kind, const char* field) {
  auto it = rest.find(field);
  if (it == rest.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(kind, field, "must be text");
  std::string v = it->get<std::string>();
  rest.erase(it);
  return v;
}

inline std::optional<Moment> take_moment(Json& rest, const char* kind, const char* field) {
  auto it = rest.find(field);
  if (it == rest.end() || it->is_null()) return std::nullopt;
  std::optional<Moment> m;
  if (it->is_string()) m = parse_iso8601(it->get<std::string>());
  else if (it->is_number_integer()) m = from_epoch_ms(it->get<std::int64_t>());
  if (!m) fail(kind, field, "must be a date");
  rest.erase(it);
  return m;
}

inline std::optional<std::int64_t> take_integer(Json& rest, const char* kind, const char* field) {
  auto it = rest.find(field);
  if (it == rest.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) fail(kind, field, "must be an integer");
  auto v = it->get<std::int64_t>();
  rest.erase(it);
  return v;
}

inline std::optional<bool> take_bool(Json& rest, const char* kind, const char* field) {
  auto it = rest.find(field);
  if (it == rest.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) fail(kind, field, "must be true or false");
  bool v = it->get<bool>();
  rest.erase(it);
  return v;
}

inline void put(Json& out, const char* field, const std::optional<std::string>& v) {
  if (v) out[field] = *v;
}
inline void put(Json& out, const char* field, const std::optional<Moment>& v) {
  if (v) out[field] = format_iso8601(*v);
}
inline void put(Json& out, const char* field, const std::optional<std::int64_t>& v) {
  if (v) out[field] = *v;
}
inline void put(Json& out, const char* field, const std::optional<bool>& v) {
  if (v) out[field] = *v;
}

// An object's members with null values removed (a backend row's empty columns read as absent).
inline Json without_nulls(const Json& row) {
  Json out = Json::object();
  for (auto it = row.begin(); it != row.end(); ++it)
    if (!it->is_null()) out[it.key()] = *it;
  return out;
}

}  // namespace brindle::store::fields
