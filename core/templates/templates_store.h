// TemplatesStore (useTemplateStore): project templates (the user's own, public, official and
// community ones), the user's favourites and usage records, and applying a template. Every write
// (template, favourite, usage) is stored first, unsynced, with its queue entry in one transaction
// ("project_template", "template_favorite", "template_usage"), online or not; online it is then
// sent, and the transaction that marks the record synced removes the entry. sync_templates (run
// by "Sync") replays the three queues. Core thread only.
//
// State: {list (templates the user may see, soft-deleted ones included), favorites (the user's),
// usageHistory (the user's, newest first), loading, error}; changes go out on "store:templates".
//
// Only a template's author changes or deletes it: another user's (or an official) template reads
// as "Only the author can change this template" (code "forbidden"), and the backend answer that
// wrote no row is a failure, so such a write stays unsynced and queued rather than counted as done.
// A fetch never overwrites a local template, favourite or usage that is still unsynced.
//
// Errors: "User not authenticated", "Template not found", "Invalid template format: ..." (see
// templates/template_record.h), and the folder, task and note stores' own errors while applying.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "store/list_state.h"
#include "store/store_context.h"
#include "planning/tasks_store.h"
#include "store/ai_client.h"

namespace brindle::templates {

using Json = nlohmann::json;

struct TemplatesOptions {
  // Called before each record applyTemplate creates ("folder", "task", "note", index in its
  // list); a test makes it throw to fail an application part-way. Empty: nothing.
  std::function<void(const std::string& kind, std::size_t index)> before_create;
};

class TemplatesStore {
 public:
  TemplatesStore(store::StoreContext& ctx, notes::FoldersStore& folders, planning::TasksStore& tasks,
                 notes::NotesStore& notes, store::AiClient* ai = nullptr, TemplatesOptions options = {});

  Json state() const;
  // Empties the in-memory state (the signed-in user went or changed) and publishes the empty reset.
  void clear();

  // Publishes the local templates the user may see, then online reads the backend's (own, public,
  // official, community; newest first) into the local table, unsynced local copies excepted.
  // Backend failures only clear `loading`.
  boost::asio::awaitable<void> fetch_templates();
  // The user's local favourites, then online the backend's (unsynced local ones kept). Never throws.
  boost::asio::awaitable<void> fetch_favorites();
  // Checks the fields (templates/template_record.h) and creates the template; returns its id.
  boost::asio::awaitable<std::string> add_template(Json fields);
  // Changes the author's own template: checked changes, version + 1, unsynced until accepted.
  boost::asio::awaitable<void> update_template(std::string id, Json changes);
  // Soft-deletes the author's own template.
  boost::asio::awaitable<void> delete_template(std::string id);
  // Adds or removes the user's favourite of a template the user may see.
  boost::asio::awaitable<void> toggle_favorite(std::string template_id);
  // Records one use and raises the local usage count. Never throws.
  boost::asio::awaitable<void> record_usage(std::string template_id, std::optional<std::string> folder_id,
                                            bool ai_generated = false, std::optional<std::string> prompt = {},
                                            Json metadata = Json::object());
  // Creates the structure's folders (under `folder_id`), then its tasks and notes (in `folder_id`),
  // through their stores, and records the use; returns the new folders' ids. All or nothing: when
  // one creation fails, what this call created is removed and the error goes on to the caller.
  boost::asio::awaitable<std::vector<std::string>> apply_template(std::string template_id,
                                                                 std::optional<std::string> folder_id);
  // A private copy named "<name> (Copy)"; returns its id.
  boost::asio::awaitable<std::string> duplicate_template(std::string id);
  // The template's file text (templates/template_record.h).
  std::string export_template(const std::string& id);
  // A template file's text, checked, created as a private template of the user; returns its id.
  boost::asio::awaitable<std::string> import_template(std::string text);
  // Asks /api/ai/generate-template and returns the answer's fields for the form, checked as a
  // template's are (name, description, structure, tags, complexity_estimate, duration_estimate;
  // absent ones left out). Nothing is stored. Throws "AI generation failed" (or the endpoint's own
  // text) when the request fails, "Invalid template format: ..." when the answer is not a template.
  boost::asio::awaitable<Json> generate_template(std::string description, std::string category,
                                                 std::string complexity, int duration);
  // Replays the user's queued template, favourite and usage writes. Never throws.
  boost::asio::awaitable<void> sync_templates();

  const std::vector<Json>& templates() const { return templates_; }

 private:
  std::optional<Json> visible(const std::string& user_id, const std::string& id);
  Json owned(const std::string& user_id, const std::string& id);
  std::vector<Json> local_templates(const std::string& user_id);
  // Stores `record` unsynced with its entry, then online sends it; returns the record as stored.
  boost::asio::awaitable<Json> write(store::Table& table, const char* entity, Json record, const std::string& operation);
  boost::asio::awaitable<bool> send(const char* entity, const Json& record, const std::string& operation, bool replay);
  Json mark_sent(store::Table& table, const char* entity, const Json& sent, const std::string& operation);
  void publish_reset();
  Json status_extras() const;
  void publish_lists();
  void fail(const std::exception& e);

  store::StoreContext& ctx_;
  notes::FoldersStore& folders_;
  planning::TasksStore& tasks_;
  notes::NotesStore& notes_;
  store::AiClient* ai_;
  TemplatesOptions options_;
  store::StoreEvents events_;
  std::vector<Json> templates_;
  std::vector<Json> favorites_;
  std::vector<Json> usage_;
  store::ListState status_;
};

}  // namespace brindle::templates
