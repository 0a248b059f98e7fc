/*
 * Publishes one store's changes as "store:<name>" events and, on the receiving side, applies them
 * to a {list, loading, error} state. upsert, remove, reset and status build the four payload
 * shapes. replace_in, put_in, add_front and remove_from change the caller's in-memory list and
 * send the matching event, so the list and the pages stay in step. apply_store_event replays those
 * payloads onto JSON state and puts new records at the front, as add_front does.
 */
#include "store/store_events.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_map>

namespace brindle::store {

using Json = nlohmann::json;

// The event name is fixed when the object is built: store "tasks" gives "store:tasks".
StoreEvents::StoreEvents(std::string store, Emit emit) : event_("store:" + store), emit_(std::move(emit)) {}

void StoreEvents::send(const Json& payload) const {
  // Without an emit function, every event is dropped.
  if (!emit_) return;
  try {
    emit_(event_, payload);
  } catch (const std::exception& e) {
    // A std::exception from delivery is logged and not passed to the caller. Anything not derived
    // from std::exception still propagates.
    spdlog::warn("[Store] {} could not be delivered: {}", event_, e.what());
  }
}

void StoreEvents::upsert(const Json& record) const {
  // A single record still goes out as a one-element array, the same shape the list form sends.
  Json payload = {{"op", "upsert"}, {"records", Json::array()}};
  payload["records"].push_back(record);
  send(payload);
}

void StoreEvents::upsert(const std::vector<Json>& records) const {
  // An empty batch sends nothing. reset and status, by contrast, always send.
  if (records.empty()) return;
  send({{"op", "upsert"}, {"records", records}});
}

void StoreEvents::remove(const std::string& id) const { remove(std::vector<std::string>{id}); }

void StoreEvents::remove(const std::vector<std::string>& ids) const {
  if (ids.empty()) return;
  send({{"op", "remove"}, {"ids", ids}});
}

void StoreEvents::reset(const Json& state) const { send({{"op", "reset"}, {"state", state}}); }

void StoreEvents::status(bool loading, const std::string& error, const Json& extras) const {
  // The extras are the base, so op, loading and error replace any same-named extras. Extras that
  // are not an object are ignored.
  Json payload = extras.is_object() ? extras : Json::object();
  payload["op"] = "status";
  payload["loading"] = loading;
  payload["error"] = error.empty() ? Json(nullptr) : Json(error);
  send(payload);
}

namespace {

// The listed record with that id (compared as text, without copying), or end.
std::vector<Json>::iterator find_id(std::vector<Json>& list, const std::string& id) {
  return std::find_if(list.begin(), list.end(), [&](const Json& r) {
    auto it = r.find("id");
    // The id is compared in place through get_ref. A record whose id is missing or not text never
    // matches.
    return it != r.end() && it->is_string() && it->get_ref<const std::string&>() == id;
  });
}

std::string id_of(const Json& record) {
  auto it = record.find("id");
  // A record with no text id maps to "".
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool StoreEvents::replace_in(std::vector<Json>& list, const Json& record) const {
  auto it = find_id(list, id_of(record));
  // With no match, the list is untouched and no event is sent.
  if (it == list.end()) return false;
  *it = record;
  upsert(record);
  return true;
}

void StoreEvents::put_in(std::vector<Json>& list, const Json& record) const {
  // A record already listed is replaced where it stands. A new one goes to the front.
  if (!replace_in(list, record)) add_front(list, record);
}

void StoreEvents::add_front(std::vector<Json>& list, const Json& record) const {
  list.insert(list.begin(), record);
  upsert(record);
}

bool StoreEvents::remove_from(std::vector<Json>& list, const std::string& id) const {
  auto it = find_id(list, id);
  if (it == list.end()) return false;
  list.erase(it);
  remove(id);
  return true;
}

bool StoreEvents::show_pulled(std::vector<Json>& list, const std::vector<Json>& written,
                              const std::vector<std::string>& gone, std::size_t one_by_one) const {
  // More changes than one_by_one are not applied: the list is left unchanged and false is returned
  // for the caller to handle. With one_by_one 20, for example, 15 written plus 6 gone returns
  // false.
  if (written.size() + gone.size() > one_by_one) return false;
  for (const auto& record : written) {
    const auto deleted = record.find("deleted_at");
    // A written record with deleted_at set is a soft delete, so it is taken off the list instead
    // of upserted.
    if (deleted == record.end() || deleted->is_null()) put_in(list, record);
    else if (record.contains("id") && record["id"].is_string()) remove_from(list, record["id"].get<std::string>());
  }
  for (const auto& id : gone) remove_from(list, id);
  return true;
}

void apply_store_event(Json& state, const Json& event) {
  if (!event.is_object() || !event.contains("op") || !event["op"].is_string()) return;
  const std::string op = event["op"];
  // A state that is not an object is rebuilt empty, and a missing or non-array list becomes [], so
  // every op below can rely on a list.
  if (!state.is_object()) state = {{"list", Json::array()}, {"loading", false}, {"error", nullptr}};
  if (!state.contains("list") || !state["list"].is_array()) state["list"] = Json::array();
  Json& list = state["list"];
  if (op == "reset") {
    // A reset whose state lacks an array list is ignored, and the current state stays.
    if (event.contains("state") && event["state"].is_object() && event["state"].contains("list") &&
        event["state"]["list"].is_array())
      state = event["state"];
  } else if (op == "status") {
    // Every key but op and list is copied, so extras such as counts land in the state and a status
    // can never replace the list.
    for (const auto& [key, value] : event.items())
      if (key != "op" && key != "list") state[key] = value;
  } else if (op == "upsert" && event.contains("records") && event["records"].is_array()) {
    // This records the position of each listed id, so existing records are replaced in place.
    std::unordered_map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].contains("id") && list[i]["id"].is_string()) at[list[i]["id"].get<std::string>()] = i;
    // New records in arrival order; each goes to the front in turn, so they end up reversed.
    std::vector<Json> added;
    std::unordered_map<std::string, std::size_t> added_at;
    for (const auto& r : event["records"]) {
      if (!r.is_object() || !r.contains("id") || !r["id"].is_string()) continue;
      const std::string id = r["id"];
      if (auto it = at.find(id); it != at.end()) {
        list[it->second] = r;
      } else if (auto jt = added_at.find(id); jt != added_at.end()) {
        // A new id that repeats within one event keeps its first slot but takes the later value.
        added[jt->second] = r;
      } else {
        added_at[id] = added.size();
        added.push_back(r);
      }
    }
    if (!added.empty()) {
      Json next = Json::array();
      // Reversed so the last new record leads: records A, B and C on list [X] give [C, B, A, X],
      // the order add_front called on each would give.
      for (auto it = added.rbegin(); it != added.rend(); ++it) next.push_back(std::move(*it));
      for (auto& r : list) next.push_back(std::move(r));
      list = std::move(next);
    }
  } else if (op == "remove" && event.contains("ids") && event["ids"].is_array()) {
    std::unordered_map<std::string, bool> gone;
    for (const auto& id : event["ids"])
      if (id.is_string()) gone[id.get<std::string>()] = true;
    Json next = Json::array();
    for (auto& r : list)
      if (!(r.contains("id") && r["id"].is_string() && gone.count(r["id"].get<std::string>()))) next.push_back(std::move(r));
    list = std::move(next);
  }
}

}  // namespace brindle::store
