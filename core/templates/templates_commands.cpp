/*
 * Binds each bridge command of the template group to one call of the store: the named arguments
 * are read from the call, the store is fetched through the getter at every call, and the store's
 * answer, or null, is returned. Checks of the values themselves happen in the store, not here. A
 * missing required argument or a failure in the store passes to the caller as the command's error.
 */
#include "templates/templates_commands.h"

namespace brindle::templates {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

// Registers all thirteen template commands on the registry; the getter is copied into each handler
// and called only when a command runs.
void register_templates_commands(bridge::CommandRegistry& r, std::function<TemplatesStore&()> store) {
  r.add("plugin:templates|state", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return store().state();
  });
  r.add("plugin:templates|fetchTemplates", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().fetch_templates();
    co_return nullptr;
  });
  r.add("plugin:templates|fetchFavorites", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().fetch_favorites();
    co_return nullptr;
  });
  r.add("plugin:templates|addTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // The template's fields are passed on unchecked; the store checks them and fills defaults
    // before anything is stored.
    Json fields = a.object("template");
    co_return co_await store().add_template(std::move(fields));
  });
  r.add("plugin:templates|updateTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_await store().update_template(std::move(id), std::move(changes));
    co_return nullptr;
  });
  r.add("plugin:templates|deleteTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_await store().delete_template(a.string("id"));
    co_return nullptr;
  });
  r.add("plugin:templates|toggleFavorite", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_await store().toggle_favorite(a.string("templateId"));
    co_return nullptr;
  });
  r.add("plugin:templates|applyTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("templateId");
    std::optional<std::string> folder = a.optional_string("folderId");
    // Only the ids of the folders made from the template come back; the tasks and notes it creates
    // are not returned.
    auto ids = co_await store().apply_template(std::move(id), std::move(folder));
    co_return Json(ids);
  });
  r.add("plugin:templates|duplicateTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await store().duplicate_template(a.string("id"));
  });
  r.add("plugin:templates|exportTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // Export needs no backend call, so it runs synchronously and returns the file's JSON text.
    co_return store().export_template(a.string("id"));
  });
  r.add("plugin:templates|importTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await store().import_template(a.string("text"));
  });
  r.add("plugin:templates|generateTemplate", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string description = a.string("projectDescription");
    // Absent arguments fall back to category "custom", complexity "medium" and 30 for duration;
    // the integer is narrowed to int without a range check.
    std::string category = a.has("category") ? a.string("category") : std::string("custom");
    std::string complexity = a.has("complexity") ? a.string("complexity") : std::string("medium");
    const int duration = a.has("duration") ? static_cast<int>(a.integer("duration")) : 30;
    co_return co_await store().generate_template(std::move(description), std::move(category), std::move(complexity),
                                                 duration);
  });
  r.add("plugin:templates|syncTemplates", [store](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await store().sync_templates();
    co_return nullptr;
  });
}

}  // namespace brindle::templates
