/*
 * Exposes the profile and theme services as bridge commands and provides a way to drop one user's
 * rows from the local database. Each handler reads and checks its arguments, awaits one service
 * call and returns its JSON, or null for calls with no result. The services are reached through
 * getter functions called on each request, so the handlers hold no service of their own.
 */
#include "profile/profile_commands.h"

#include <algorithm>

#include "store/store_context.h"

namespace brindle::profile {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

// Deletes every row, across all local tables and inside one transaction, that names user_id as its
// owner, either directly or in its data object. An empty id returns at once and removes nothing.
void forget_local_user(store::BrindleDB& db, const std::string& user_id) {
  if (user_id.empty()) return;
  auto owned = [&user_id](const Json& r) {
    if (store::text_of(r, "user_id") == user_id) return true;
    // Queued writes name their owner inside the record they carry.
    auto data = r.find("data");
    return data != r.end() && data->is_object() && store::text_of(*data, "user_id") == user_id;
  };
  db.transaction([&] {
    for (const auto& table : db.all_tables()) table->remove_where(store::Query{}.where_filter(owned));
  });
}

void register_profile_commands(bridge::CommandRegistry& r, std::function<ProfileService&()> profile,
                               std::function<ThemesStore&()> themes) {
  r.add("plugin:profile|overview", [profile](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await profile().overview();
  });
  r.add("plugin:profile|loadPreferences", [profile](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await profile().load_preferences();
  });
  r.add("plugin:profile|savePreferences", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json preferences = a.object("preferences");
    co_return co_await profile().save_preferences(std::move(preferences));
  });
  r.add("plugin:profile|changePassword", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // Arguments are copied into locals before the first co_await, so nothing after the suspension
    // reads through the Args reference. The other handlers follow the same order.
    std::string current = a.string("currentPassword"), next = a.string("newPassword");
    co_await profile().change_password(std::move(current), std::move(next));
    co_return nullptr;
  });
  r.add("plugin:profile|securityOverview", [profile](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await profile().security_overview();
  });
  r.add("plugin:profile|activityHistory", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // When limit is absent the value is 20. A given limit is clamped to 1..1000, so 0 becomes 1
    // and 5000 becomes 1000.
    const int limit = a.has("limit") ? static_cast<int>(std::clamp<std::int64_t>(a.integer("limit"), 1, 1000)) : 20;
    co_return co_await profile().activity_history(limit);
  });
  r.add("plugin:profile|aiSettings", [profile](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await profile().ai_settings();
  });
  r.add("plugin:profile|setApiKey", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string provider = a.string("provider"), key = a.string("key");
    co_await profile().set_api_key(std::move(provider), std::move(key));
    co_return nullptr;
  });
  r.add("plugin:profile|removeApiKey", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string provider = a.string("provider");
    co_await profile().remove_api_key(std::move(provider));
    co_return nullptr;
  });
  r.add("plugin:profile|saveModelPreferences", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string model = a.string("model");
    const bool fallback = a.boolean("fallback");
    co_await profile().save_model_preferences(std::move(model), fallback);
    co_return nullptr;
  });
  r.add("plugin:profile|exportData", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    const std::string format = a.string("format");
    // The format is checked before read_export, so a bad value is caught before anything is read.
    if (format != "json" && format != "csv") a.fail("format", "must be json or csv");
    ExportData data = co_await profile().read_export();
    // The first ten characters of the ISO 8601 timestamp are its YYYY-MM-DD part, which goes into
    // every file name.
    const std::string date = data.exported_at.substr(0, 10);
    Json files = Json::array();
    // Either way the answer is an array of {name, mediaType, text} objects: one for JSON, or one
    // per table with CSV columns (four) for CSV.
    if (format == "json") {
      files.push_back(export_json(data, date).to_json());
    } else {
      for (const auto& f : export_csv(data, date)) files.push_back(f.to_json());
    }
    co_return files;
  });
  r.add("plugin:profile|deleteAccount", [profile](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // The confirmation argument must equal kDeletionPhrase exactly before delete_account is
    // called.
    if (a.string("confirmation") != kDeletionPhrase) a.fail("confirmation", "must be the confirmation phrase");
    co_return co_await profile().delete_account();
  });

  r.add("plugin:themes|state", [themes](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // State is read synchronously. The coroutine only wraps it to match the registry's handler
    // type.
    co_return themes().state();
  });
  r.add("plugin:themes|fetchThemes", [themes](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await themes().fetch_themes();
    co_return nullptr;
  });
  r.add("plugin:themes|createTheme", [themes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string name = a.string("name");
    Json config = a.object("config");
    co_return co_await themes().create_theme(std::move(name), std::move(config));
  });
  r.add("plugin:themes|updateTheme", [themes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id"), name = a.string("name");
    Json config = a.object("config");
    co_return co_await themes().update_theme(std::move(id), std::move(name), std::move(config));
  });
  r.add("plugin:themes|activateTheme", [themes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_return co_await themes().activate_theme(std::move(id));
  });
  // Returns null once the theme is deleted. Any exception from the store propagates to the caller
  // through the co_await.
  r.add("plugin:themes|deleteTheme", [themes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await themes().delete_theme(std::move(id));
    co_return nullptr;
  });
}

}  // namespace brindle::profile
