// StoreEvents: how a record store tells the pages what changed. A page starts from the store's
// full snapshot (`plugin:<store>|state`) and then applies, on the event "store:<store>", exactly
// one of these forms per change:
//
//   {"op": "upsert", "records": [...]}  each record replaces the one with the same `id` in place;
//                                       an unknown id is put at the front (records in order, so
//                                       several new ones end up in reverse order);
//   {"op": "remove", "ids": [...]}      those records leave the list;
//   {"op": "reset",  "state": {...}}    the full snapshot {list, loading, error, ...extras}
//                                       (after a fetch, a sign-out, a change of user);
//   {"op": "status", "loading": b, "error": text|null, ...extras}   flags and extras only.
//
// A change costs the size of the change, not of the list: a store with ten thousand records
// publishes one record when one is written. Whoever keeps a copy of the list (the page mirror, a
// test) applies these rules and ends equal to the store's state; a store must therefore keep its
// own list in the same order the rules give (new records at the front).
//
// Core thread only; emitting never throws (a failing sink is the sink's business).
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace brindle::store {

class StoreEvents {
 public:
  using Emit = std::function<void(const std::string& event, const nlohmann::json& payload)>;

  // `store` is the group name ("tasks"); events go out as "store:<store>".
  StoreEvents(std::string store, Emit emit);

  void upsert(const nlohmann::json& record) const;
  void upsert(const std::vector<nlohmann::json>& records) const;
  void remove(const std::string& id) const;
  void remove(const std::vector<std::string>& ids) const;
  // `state` is the store's whole snapshot, as `plugin:<store>|state` answers it.
  void reset(const nlohmann::json& state) const;
  // `extras`: members beside loading and error (the folder store's link maps, ...).
  void status(bool loading, const std::string& error, const nlohmann::json& extras = nlohmann::json::object()) const;

  // A store's own list and its events in one step, so the two never part: `list` is changed as
  // the rules above say and the matching event goes out.
  // Replaces the record listed with the same id; false (and no event) when none is listed.
  bool replace_in(std::vector<nlohmann::json>& list, const nlohmann::json& record) const;
  // Replaces the record listed with the same id, or puts it at the front.
  void put_in(std::vector<nlohmann::json>& list, const nlohmann::json& record) const;
  // Puts a record that cannot be listed yet (a new id) at the front, without looking for it.
  void add_front(std::vector<nlohmann::json>& list, const nlohmann::json& record) const;
  // Removes the record; false (and no event) when it was not listed.
  bool remove_from(std::vector<nlohmann::json>& list, const std::string& id) const;
  // The records a pull wrote: live ones put in the list, deleted ones (and the ids in `gone`) taken
  // out, an event each. Beyond `one_by_one` changes (a first pull) nothing is done and false comes
  // back: the caller rebuilds its list and publishes one reset, which then costs less.
  bool show_pulled(std::vector<nlohmann::json>& list, const std::vector<nlohmann::json>& written,
                   const std::vector<std::string>& gone = {}, std::size_t one_by_one = 200) const;

  const std::string& event_name() const { return event_; }

 private:
  void send(const nlohmann::json& payload) const;
  std::string event_;
  Emit emit_;
};

// Applies one event to a copy of a store's state with the rules above; the reference the page
// mirror follows. An event that is not one of the four forms leaves the state as it was.
void apply_store_event(nlohmann::json& state, const nlohmann::json& event);

}  // namespace brindle::store
