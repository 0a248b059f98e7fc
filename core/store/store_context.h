// StoreContext: what every store of the core shares, borrowed from the composition root for the
// life of the stores: the device database, the backend client, the sync queue, the web view's
// online state, the signed-in user, the clock, the event channel to the pages and the two
// recording hooks (audit trail, embedding trigger). Core thread only.
//
// The recording hooks are fire-and-forget: they never throw and nobody waits for them; an empty
// hook records nothing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "store/backend_client.h"
#include "store/database.h"
#include "store/moment.h"
#include "store/store_events.h"
#include "store/sync_queue.h"
#include "bridge/error.h"
#include "store/uuid.h"
#include "store/write_path.h"

namespace brindle::store {

using Json = nlohmann::json;

struct AuditHooks {
  std::function<void(const std::string& entity_type, const std::string& id, Json new_values)> log_create;
  std::function<void(const std::string& entity_type, const std::string& id, Json old_values, Json new_values)>
      log_update;
  std::function<void(const std::string& entity_type, const std::string& id, Json old_values)> log_delete;
};

struct StoreContext {
  boost::asio::io_context& io;
  store::BrindleDB& db;
  store::BackendClient& client;
  store::SyncQueue& queue;
  store::OnlineState& online;
  // The signed-in user's id, "" when nobody is signed in. Every read, list and replay is limited to it.
  std::function<std::string()> user_id;
  // Delivers an event to the pages ("store:tasks", "toast", ...).
  std::function<void(const std::string& event, const Json& payload)> emit;
  AuditHooks audit;
  // POST /api/embeddings/generate {resourceType, resourceId}, never awaited.
  std::function<void(const std::string& resource_type, const std::string& resource_id)> embed;
  std::function<Moment()> now = [] {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
  };

  // What each store does when the signed-in user goes or changes: empty its in-memory state and
  // publish the empty reset at once, so no page shows one user's records to the next. A store
  // registers here when it is built (and must outlive the context's last end_session call).
  std::vector<std::function<void()>> session_end;
  void on_session_end(std::function<void()> clear) { session_end.push_back(std::move(clear)); }
  void end_session() const {
    for (const auto& clear : session_end) {
      try {
        clear();
      } catch (...) {
      }
    }
  }

  // Each store's own part of "Sync" (its queued writes replayed, the backend's copies merged), run
  // by the manual synchronisation in the order the stores registered, after the replays of the
  // folders, tags, notes and tasks and before their pulls. A store registers here when it is built;
  // a store built again under the same name (a restart) takes its predecessor's place. A part must
  // not throw: what it could not send stays queued for the next "Sync".
  struct SyncPart {
    std::string name;
    std::function<boost::asio::awaitable<void>()> run;
  };
  std::vector<SyncPart> sync_parts;
  void on_sync(std::string name, std::function<boost::asio::awaitable<void>()> run) {
    for (auto& part : sync_parts)
      if (part.name == name) {
        part.run = std::move(run);
        return;
      }
    sync_parts.push_back({std::move(name), std::move(run)});
  }

  std::string now_iso() const { return format_iso8601(now()); }
  // The signed-in user's id; throws "User not authenticated" when nobody is signed in.
  std::string signed_in_user() const {
    std::string uid = user_id ? user_id() : std::string();
    if (uid.empty()) throw Error("not_authenticated", "User not authenticated");
    return uid;
  }
  void publish(const std::string& event, const Json& payload) const {
    if (emit) emit(event, payload);
  }
  // The change events of one store ("tasks" -> "store:tasks"), sent through `emit`.
  store::StoreEvents events(const std::string& store) const {
    return store::StoreEvents(store, [this](const std::string& event, const Json& payload) { publish(event, payload); });
  }
  void audit_create(const std::string& type, const std::string& id, Json values) const {
    try {
      if (audit.log_create) audit.log_create(type, id, std::move(values));
    } catch (...) {
    }
  }
  void audit_update(const std::string& type, const std::string& id, Json old_v, Json new_v) const {
    try {
      if (audit.log_update) audit.log_update(type, id, std::move(old_v), std::move(new_v));
    } catch (...) {
    }
  }
  void audit_delete(const std::string& type, const std::string& id, Json old_v) const {
    try {
      if (audit.log_delete) audit.log_delete(type, id, std::move(old_v));
    } catch (...) {
    }
  }
  void trigger_embedding(const std::string& type, const std::string& id) const {
    try {
      if (embed) embed(type, id);
    } catch (...) {
    }
  }
};

// Empties every store of `ctx` at once whenever the signed-in user of `auth` signs out or changes,
// before any page can ask for their state. Returns the listener's id (auth.unsubscribe takes it).
inline int end_sessions_with(store::AuthClient& auth, StoreContext& ctx) {
  auto user = std::make_shared<std::string>(auth.user_id());
  return auth.on_state_change([&auth, &ctx, user](const std::string& event, const Json&) {
    const std::string now = auth.user_id();
    if (event == "SIGNED_OUT" || now != *user) ctx.end_session();
    *user = now;
  });
}

// Soft-deleted records stay in their tables with `deleted_at` set.
inline bool is_live(const Json& r) { return !r.contains("deleted_at") || r["deleted_at"].is_null(); }

inline bool is_blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

// Ids reach SQL and backend filters only as bound values, but a non-UUID is refused up front so
// the caller learns which argument was wrong.
inline void require_uuid(const std::string& id, const char* what) {
  if (!store::is_uuid(id)) throw Error("invalid_input", std::string(what) + " must be a UUID");
}

// A text field of a record, "" when absent, null or not text.
inline std::string text_of(const Json& r, const char* field) {
  auto it = r.find(field);
  return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A moment field of a record, nullopt when absent, null or not a moment.
inline std::optional<Moment> moment_of(const Json& r, const char* field) {
  auto it = r.find(field);
  return it != r.end() && it->is_string() ? parse_iso8601(it->get<std::string>()) : std::nullopt;
}

// True when a synced local copy holds a later write than `backend_copy`, a pull's row whose
// answer left the backend before that write was accepted. The edit times decide, as they decide
// every conflict (the last write wins): versions are numbered by each device on its own, so
// another device's later edit can carry a lower version than this device's copy.
inline bool newer_than_backend_copy(const Json& local, const Json& backend_copy) {
  auto mine = moment_of(local, "updated_at"), theirs = moment_of(backend_copy, "updated_at");
  if (mine && theirs) return *mine > *theirs;
  auto version = [](const Json& r) {
    return r.is_object() && r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 0;
  };
  return version(local) > version(backend_copy);
}

// The record with that key when it belongs to `user_id`; another user's record reads as absent.
inline std::optional<Json> owned_record(store::Table& table, const std::string& user_id, const std::string& id) {
  auto r = table.get(id);
  if (!r || text_of(*r, "user_id") != user_id) return std::nullopt;
  return r;
}

// The replay's rule for create and update entries: one older than a copy the backend already
// accepted (the local record is synced with a higher version) must not be sent over it.
inline std::function<bool(const store::QueueEntry&)> older_than_accepted(store::Table& table, std::string user_id) {
  return [&table, user_id](const store::QueueEntry& e) {
    if (e.operation == "delete") return false;
    auto version = [](const Json& r) {
      return r.is_object() && r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 0;
    };
    auto current = owned_record(table, user_id, e.entity_id);
    return current && current->value("synced", false) && version(*current) > version(e.data);
  };
}

// {owner id: [target ids]} of one link table (note_folders, task_tags, ...), limited to the targets
// in `mine` (the signed-in user's folders or tags: link rows carry no owner of their own).
inline std::map<std::string, std::vector<std::string>> links_by_owner(store::Table& links, const char* owner_field,
                                                                     const char* target_field,
                                                                     const std::set<std::string>& mine) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& l : links.all())
    if (mine.count(text_of(l, target_field))) out[text_of(l, owner_field)].push_back(text_of(l, target_field));
  return out;
}

// {name: value}, built outside a coroutine's suspending expression (g++ 12 cannot build brace
// lists of literals there).
inline Json field(const char* name, Json value) {
  Json out = Json::object();
  out[name] = std::move(value);
  return out;
}

// Store state as the pages see it: {list, loading, error}.
inline Json state_json(const Json& list, bool loading, const std::string& error) {
  return {{"list", list}, {"loading", loading}, {"error", error.empty() ? Json(nullptr) : Json(error)}};
}

}  // namespace brindle::store
