// The four forms in which a store tells the pages what changed on "store:<name>": records
// upserted, ids removed, a full reset, or flags and extras only. Pages apply them to the state
// they got from plugin:<name>|state and never receive the whole list on every write.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace brindle::planning::events {

using Json = nlohmann::json;

inline Json upsert(std::vector<Json> records) {
  Json out = Json::object();
  out["op"] = "upsert";
  out["records"] = std::move(records);
  return out;
}

inline Json remove(std::vector<std::string> ids) {
  Json out = Json::object();
  out["op"] = "remove";
  out["ids"] = std::move(ids);
  return out;
}

inline Json reset(Json state) {
  Json out = Json::object();
  out["op"] = "reset";
  out["state"] = std::move(state);
  return out;
}

// `extras`: the store's own members besides list, loading and error (an object, may be empty).
inline Json status(bool loading, const std::string& error, Json extras = Json::object()) {
  Json out = std::move(extras);
  out["op"] = "status";
  out["loading"] = loading;
  out["error"] = error.empty() ? Json(nullptr) : Json(error);
  return out;
}

}  // namespace brindle::planning::events
