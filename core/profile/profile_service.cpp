/*
 * Implements the profile page's account operations against the backend client for the signed-in
 * user. Each public method first resolves the user (through require_user, or through get_user for
 * the overview and the export), then awaits table queries, auth calls or an RPC in turn and shapes
 * the answer as JSON. The preference and key writes check that a row came back and then log an
 * activity row through record_activity, whose failure is only warned about. Local helpers check
 * preferences against fixed defaults, test password strength, map model and provider ids to their
 * provider and key column, and add parsed device descriptions to rows that carry a user agent.
 */
#include "profile/profile_service.h"

#include <spdlog/spdlog.h>

#include <array>

#include "accounts/device_description.h"
#include "bridge/error.h"

namespace brindle::profile {

namespace asio = boost::asio;

namespace {

// One AI provider: its public id, the display name used in activity descriptions, and the profiles
// column that holds its key.
struct Provider {
  const char* id;
  const char* name;
  const char* column;
};
// The only providers write_key accepts and ai_settings reports on.
constexpr std::array<Provider, 3> kProviders = {{{"openai", "OpenAI", "custom_api_key"},
                                                 {"google", "Google Gemini", "google_api_key"},
                                                 {"anthropic", "Anthropic Claude", "anthropic_api_key"}}};

// Linear lookup by exact id. Anything else, including an empty or differently cased id, gives
// nullptr, which write_key turns into invalid_input.
const Provider* provider_of(const std::string& id) {
  for (const auto& p : kProviders)
    if (id == p.id) return &p;
  return nullptr;
}

// Model key to provider id. A model is accepted only if it appears here, and its provider is what
// model_provider returns.
constexpr std::array<std::pair<const char*, const char*>, 8> kModels = {{{"gpt-4-turbo", "openai"},
                                                                          {"gpt-3.5-turbo", "openai"},
                                                                          {"gpt-4o", "openai"},
                                                                          {"claude-3-opus", "anthropic"},
                                                                          {"claude-3-sonnet", "anthropic"},
                                                                          {"claude-3-haiku", "anthropic"},
                                                                          {"gemini-pro", "google"},
                                                                          {"gemini-flash", "google"}}};
// Answered by ai_settings whenever the stored preference is missing or names a model not listed in
// kModels.
constexpr const char* kDefaultModel = "gpt-4-turbo";

// Built once on first use as a function-local static and copied by merge_preferences. Its keys and
// value types decide which stored keys get checked and which type each one must have.
const Json& default_preferences() {
  static const Json d = {{"theme", "system"},
                         {"language", "fr"},
                         {"ai_suggestions", true},
                         {"notifications", {{"email", true}, {"push", false}, {"task_reminders", true}, {"weekly_summary", true}}},
                         {"display", {{"compact_mode", false}, {"show_completed", true}, {"default_view", "dashboard"}}}};
  return d;
}

// Only strings, booleans and objects can match. A stored number, array or null never has the kind
// of any default, so it is replaced by that default.
bool same_kind(const Json& a, const Json& b) {
  return (a.is_string() && b.is_string()) || (a.is_boolean() && b.is_boolean()) || (a.is_object() && b.is_object());
}

// A value of the documented type and, for the closed choices, one of them.
Json checked(const std::string& key, const Json& value, const Json& fallback) {
  // Example: a stored language of true fails same_kind against "fr" and gives "fr". A stored "de"
  // passes the type check but fails the closed choice, so it also gives "fr".
  if (!same_kind(value, fallback)) return fallback;
  if (key == "language" && value != "fr" && value != "en") return fallback;
  if (key == "default_view" && value != "dashboard" && value != "tasks" && value != "notes") return fallback;
  return value;
}

// Precondition: the result failed, so r.error is set. An empty backend code becomes
// "backend_error", while the backend's message is kept.
[[noreturn]] void throw_backend(const store::BackendResult& r) {
  throw Error(r.error->code.empty() ? "backend_error" : r.error->code, r.error->message);
}

// Anything that is not an array becomes an empty array. Non-object rows, and rows without a
// non-empty string user_agent, pass through unchanged.
Json with_devices(Json rows) {
  if (!rows.is_array()) return Json::array();
  for (auto& row : rows) {
    if (!row.is_object()) continue;
    auto ua = row.find("user_agent");
    if (ua != row.end() && ua->is_string() && !ua->get<std::string>().empty()) {
      const auto d = accounts::describe_device(ua->get<std::string>());
      // Overwrites any device field the row already had.
      row["device"] = {{"device_name", d.device_name}, {"device_type", d.device_type}, {"browser", d.browser}, {"os", d.os}};
    }
  }
  return rows;
}

// A failed read and a non-array answer both give an empty list, so callers can iterate without
// further checks.
Json rows_or_empty(const store::BackendResult& r) { return r.ok() && r.data.is_array() ? r.data : Json::array(); }

// A key counts as set only when the column holds a non-empty string. Null, missing or non-string
// values read as unset.
bool key_set(const Json& row, const char* column) {
  auto it = row.find(column);
  return it != row.end() && it->is_string() && !it->get<std::string>().empty();
}

}  // namespace

// Unknown sub-keys inside notifications or display are dropped, and a non-object notifications or
// display keeps its default. Example: {"display": {"compact_mode": "yes", "extra": 1}} gives
// display.compact_mode false and no extra key.
Json merge_preferences(const Json& stored) {
  Json out = default_preferences();
  if (!stored.is_object()) return out;
  for (auto it = stored.begin(); it != stored.end(); ++it) {
    const std::string& key = it.key();
    if (key == "notifications" || key == "display") {
      if (!it->is_object()) continue;
      for (auto sub = it->begin(); sub != it->end(); ++sub) {
        if (out[key].contains(sub.key())) out[key][sub.key()] = checked(sub.key(), *sub, out[key][sub.key()]);
      }
    } else if (out.contains(key)) {
      out[key] = checked(key, *it, out[key]);
    } else {
      out[key] = *it;  // a key another version wrote is kept as it is
    }
  }
  return out;
}

// Only the ASCII ranges set the three class flags, so bytes of multibyte characters never count as
// letters or digits.
bool password_meets_criteria(const std::string& p) {
  bool upper = false, lower = false, digit = false;
  for (char c : p) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
    digit = digit || (c >= '0' && c <= '9');
  }
  // Eight characters, not bytes: count the UTF-8 sequences' first bytes.
  std::size_t chars = 0;
  // A byte whose top two bits are 10 continues a character; every other byte starts one. Example:
  // "Éabcdef1" is 9 bytes but counts as 8 characters.
  for (unsigned char c : p) chars += (c & 0xC0) != 0x80;
  return chars >= 8 && upper && lower && digit;
}

// Exact, case-sensitive match against kModels.
std::string model_provider(const std::string& model) {
  for (const auto& [key, provider] : kModels)
    if (model == key) return provider;
  return {};
}

// Turns the column pointer into a std::string, or gives an empty string for an unknown provider.
std::string provider_key_column(const std::string& provider) {
  const Provider* p = provider_of(provider);
  return p ? p->column : "";
}

ProfileService::ProfileService(store::BackendClient& client, ProfileOptions options)
    : client_(client), options_(std::move(options)) {}

// Reads the id from the client's auth state without a request; an empty id means there is no
// session.
std::string ProfileService::require_user() const {
  std::string uid = client_.auth().user_id();
  if (uid.empty()) throw Error("not_authenticated", "User not authenticated");
  return uid;
}

// Takes its arguments by value so they survive the suspension at the insert. A failed insert is
// only logged, so the write it follows still counts as done.
asio::awaitable<void> ProfileService::record_activity(std::string user_id, std::string type, std::string description,
                                                      Json metadata) {
  Json row = {{"user_id", user_id}, {"activity_type", type}, {"description", description}, {"metadata", metadata}};
  auto r = co_await client_.from("user_activities").insert(row).execute();
  if (!r.ok()) spdlog::warn("[Profile] the {} activity was not recorded: {}", type, r.error->message);
}

// Fetches the user from the auth service instead of reading the local id. A failure, or an answer
// without a user object, is reported as not_authenticated.
asio::awaitable<Json> ProfileService::overview() {
  auto u = co_await client_.auth().get_user();
  const Json user = u.data.is_object() ? u.data.value("user", Json()) : Json();
  if (!u.ok() || !user.is_object()) throw Error("not_authenticated", "User not authenticated");
  const std::string uid = user.value("id", "");
  Json out = {{"user",
               {{"id", uid},
                {"email", user.value("email", Json())},
                {"email_confirmed_at", user.value("email_confirmed_at", Json())},
                {"created_at", user.value("created_at", Json())}}},
              {"taskCount", 0},
              {"noteCount", 0}};
  // Count-only queries that leave out soft-deleted rows, those with deleted_at set. A failed
  // count, or one without a value, keeps the preset 0.
  auto tasks = co_await client_.from("tasks").select("id").eq("user_id", uid).is("deleted_at", nullptr).count_only().execute();
  auto notes = co_await client_.from("notes").select("id").eq("user_id", uid).is("deleted_at", nullptr).count_only().execute();
  if (tasks.ok() && tasks.count) out["taskCount"] = *tasks.count;
  if (notes.ok() && notes.count) out["noteCount"] = *notes.count;
  co_return out;
}

asio::awaitable<Json> ProfileService::load_preferences() {
  const std::string uid = require_user();
  auto r = co_await client_.from("profiles").select("preferences").eq("id", uid).single().execute();
  // A successful single-row read has its preferences merged over the defaults, even when they are
  // null or malformed.
  if (r.ok()) co_return Json{{"preferences", merge_preferences(r.data.value("preferences", Json()))}, {"failed", false}};
  // No profile row yet: the defaults, silently.
  const bool absent = r.error->code == "PGRST116";
  if (!absent) spdlog::warn("[Profile] preferences could not be read: {}", r.error->message);
  // Either way the page gets the full defaults; failed only tells it whether to warn.
  co_return Json{{"preferences", merge_preferences(Json())}, {"failed", !absent}};
}

asio::awaitable<Json> ProfileService::save_preferences(Json preferences) {
  const std::string uid = require_user();
  if (!preferences.is_object()) throw Error("invalid_input", "preferences must be an object");
  // The caller's object is merged before storage, so wrong values are corrected and the returned
  // object is exactly what was written.
  Json merged = merge_preferences(preferences);
  Json changes = Json::object();
  changes["preferences"] = merged;
  // Selecting id returns the updated rows' ids, so an empty array means that no profile row
  // matched the user.
  auto r = co_await client_.from("profiles").update(std::move(changes), true).select("id").eq("id", uid).execute();
  if (!r.ok()) throw_backend(r);
  if (!r.data.is_array() || r.data.empty()) throw Error("not_found", "Profile not found");
  Json fields = Json::array();
  // The activity lists every top-level key of the merged object, not only the keys the caller
  // changed.
  for (auto it = merged.begin(); it != merged.end(); ++it) fields.push_back(it.key());
  Json metadata = Json::object();
  metadata["updated_fields"] = std::move(fields);
  std::string type = "preferences_updated", description = "User updated their preferences";
  co_await record_activity(uid, std::move(type), std::move(description), std::move(metadata));
  co_return merged;
}

asio::awaitable<void> ProfileService::change_password(std::string current_password, std::string new_password) {
  // Only checks that a session exists; the id itself is not used.
  require_user();
  if (current_password.empty()) throw Error("invalid_input", "The current password is required");
  // Checked locally before any request, so a weak password never reaches the backend.
  if (!password_meets_criteria(new_password))
    throw Error("weak_password", "The new password does not meet the security criteria");
  // Both passwords go in one update_user call, and the backend verifies the current one.
  Json attributes = {{"password", std::move(new_password)}, {"current_password", std::move(current_password)}};
  auto r = co_await client_.auth().update_user(std::move(attributes));
  if (!r.ok()) throw_backend(r);
}

asio::awaitable<Json> ProfileService::security_overview() {
  const std::string uid = require_user();
  // The six reads below run one after another. None of them throws on failure: each failed read
  // becomes an empty list through rows_or_empty.
  auto suspicious = co_await client_.from("user_activities")
                        .select("*").eq("user_id", uid).is("is_suspicious", true)
                        .order("created_at", false).limit(10).execute();
  auto logins = co_await client_.from("user_activities")
                    .select("id,created_at,ip_address,user_agent,is_suspicious,description")
                    .eq("user_id", uid).eq("activity_type", "login").order("created_at", false).execute();
  // The figures count the same sign-ins as the list below them: every recorded sign-in, not only
  // those made through the sign-in page.
  auto attempts = co_await client_.from("login_history")
                      .select("id,status,is_suspicious").eq("user_id", uid).execute();
  auto sign_ins = co_await client_.from("login_history")
                      .select("id,status,failure_reason,ip_address,device_name,device_type,browser,os,is_suspicious,created_at")
                      .eq("user_id", uid).order("created_at", false).limit(10).execute();
  auto events = co_await client_.from("security_events")
                    .select("id,event_type,description,severity,ip_address,user_agent,created_at")
                    .eq("user_id", uid).order("created_at", false).limit(10).execute();
  auto audit = co_await client_.from("audit_logs")
                   .select("id,action,entity_type,entity_id,changed_fields,user_agent,created_at")
                   .eq("user_id", uid).order("created_at", false).limit(10).execute();
  // lastLogin comes from the newest user_activities row of type login, while the two counts come
  // from login_history.
  const Json login_rows = with_devices(rows_or_empty(logins));
  long long successful_logins = 0, suspicious_logins = 0;
  // Counts over all of the user's login_history rows with no limit, unlike signIns, which keeps
  // ten. Only a status of exactly "success" counts as successful, and a suspicious success adds to
  // both counts.
  for (const auto& a : rows_or_empty(attempts)) {
    if (!a.is_object()) continue;
    const auto status = a.find("status");
    if (status != a.end() && status->is_string() && *status == "success") ++successful_logins;
    const auto flagged = a.find("is_suspicious");
    if (flagged != a.end() && flagged->is_boolean() && flagged->get<bool>()) ++suspicious_logins;
  }
  co_return Json{{"suspicious", with_devices(rows_or_empty(suspicious))},
                 {"loginCount", successful_logins},
                 {"suspiciousLoginCount", suspicious_logins},
                 {"lastLogin", login_rows.empty() ? Json(nullptr) : login_rows[0]},
                 {"signIns", rows_or_empty(sign_ins)},
                 {"securityEvents", with_devices(rows_or_empty(events))},
                 {"auditTrail", with_devices(rows_or_empty(audit))}};
}

asio::awaitable<Json> ProfileService::activity_history(int limit) {
  const std::string uid = require_user();
  // Zero or negative limits become 20.
  if (limit < 1) limit = 20;
  auto r = co_await client_.from("user_activities").select("*").eq("user_id", uid).order("created_at", false).limit(limit).execute();
  co_return with_devices(rows_or_empty(r));
}

asio::awaitable<Json> ProfileService::ai_settings() {
  const std::string uid = require_user();
  // These defaults stand for every field that the row lacks or holds with the wrong type.
  Json out = {{"credits", 0},
              {"keys", {{"openai", false}, {"google", false}, {"anthropic", false}}},
              {"model", kDefaultModel},
              {"fallback", true}};
  // The key columns hold only a marker once the backend has moved a key away; even so, only
  // whether one is set leaves this function.
  auto r = co_await client_.from("profiles")
               .select("ai_credits,custom_api_key,google_api_key,anthropic_api_key,ai_model_preference,ai_fallback_enabled")
               .eq("id", uid).single().execute();
  // A missing row or a failed read returns the defaults instead of throwing.
  if (!r.ok() || !r.data.is_object()) co_return out;
  const Json& row = r.data;
  if (row.value("ai_credits", Json()).is_number_integer()) out["credits"] = row["ai_credits"];
  // Every provider is set from the row, so a column that is absent reads false.
  for (const auto& p : kProviders) out["keys"][p.id] = key_set(row, p.column);
  const Json model = row.value("ai_model_preference", Json());
  if (model.is_string() && !model_provider(model.get<std::string>()).empty()) out["model"] = model;
  if (row.value("ai_fallback_enabled", Json()).is_boolean()) out["fallback"] = row["ai_fallback_enabled"];
  co_return out;
}

// Shared by set and remove: value is either the key string or null. The provider is checked before
// require_user, so an unknown provider gives invalid_input even without a session.
asio::awaitable<void> ProfileService::write_key(std::string provider, Json value, const char* action) {
  const Provider* p = provider_of(provider);
  if (!p) throw Error("invalid_input", "provider must be openai, google or anthropic");
  const std::string uid = require_user();
  Json changes = Json::object();
  changes[p->column] = std::move(value);
  // Only the OpenAI key has an update timestamp: it is set to now on update and cleared to null on
  // removal.
  if (provider == "openai")
    changes["api_key_updated_at"] = std::string(action) == "updated" ? Json(format_iso8601(options_.now())) : Json(nullptr);
  // Only the id comes back: the written row's key columns are not asked for.
  auto r = co_await client_.from("profiles").update(std::move(changes), true).select("id").eq("id", uid).execute();
  if (!r.ok()) throw_backend(r);
  if (!r.data.is_array() || r.data.empty()) throw Error("not_found", "Profile not found");
  // Any action other than "updated" is reported as "removed".
  const std::string verb = std::string(action) == "updated" ? "updated" : "removed";
  Json metadata = Json::object();
  metadata["provider"] = p->id;
  metadata["action"] = verb;
  // Example: provider google with action removed gives "Custom Google Gemini API key removed". The
  // metadata carries the provider id, never the key.
  std::string description = std::string("Custom ") + p->name + " API key " + verb;
  std::string type = "api_key_updated";
  co_await record_activity(uid, std::move(type), std::move(description), std::move(metadata));
}

asio::awaitable<void> ProfileService::set_api_key(std::string provider, std::string key) {
  // An empty key, or one made only of spaces, tabs, CR or LF, is refused. Other keys are stored
  // untrimmed.
  if (key.find_first_not_of(" \t\r\n") == std::string::npos) throw Error("invalid_input", "API key is required");
  co_await write_key(std::move(provider), Json(std::move(key)), "updated");
}

asio::awaitable<void> ProfileService::remove_api_key(std::string provider) {
  co_await write_key(std::move(provider), Json(nullptr), "removed");
}

asio::awaitable<void> ProfileService::save_model_preferences(std::string model, bool fallback) {
  // The model is checked before the session, so an unlisted model fails with invalid_input even
  // when signed out. The fallback flag is stored as given, and no activity is recorded.
  if (model_provider(model).empty()) throw Error("invalid_input", "Unknown AI model");
  const std::string uid = require_user();
  Json changes = {{"ai_model_preference", model}, {"ai_fallback_enabled", fallback}};
  auto r = co_await client_.from("profiles").update(std::move(changes), true).select("id").eq("id", uid).execute();
  if (!r.ok()) throw_backend(r);
  if (!r.data.is_array() || r.data.empty()) throw Error("not_found", "Profile not found");
}

// Awaits each table of export_tables in turn, and the first failed read throws and ends the
// export. Only the email and created_at of the user are included.
asio::awaitable<ExportData> ProfileService::read_export() {
  auto u = co_await client_.auth().get_user();
  const Json user = u.data.is_object() ? u.data.value("user", Json()) : Json();
  if (!u.ok() || !user.is_object()) throw Error("not_authenticated", "User not authenticated");
  const std::string uid = user.value("id", "");
  ExportData data;
  data.user = {{"email", user.value("email", Json())}, {"created_at", user.value("created_at", Json())}};
  for (const auto& t : export_tables()) {
    auto q = client_.from(t.source).select("*").eq("user_id", uid);
    // Tables marked soft_delete leave out rows with deleted_at set. Every table is ordered by
    // created_at ascending.
    if (t.soft_delete) q.is("deleted_at", nullptr);
    q.order("created_at", true);
    auto r = co_await q.execute();
    if (!r.ok()) throw_backend(r);
    // A non-array answer is stored as an empty list under the table's key.
    data.tables[t.key] = r.data.is_array() ? r.data : Json::array();
  }
  // The timestamp is taken after every read, from the injectable clock.
  data.exported_at = format_iso8601(options_.now());
  co_return data;
}

asio::awaitable<Json> ProfileService::delete_account() {
  const std::string uid = require_user();
  // The RPC gets no user argument; the id from require_user is used only for the device cleanup.
  auto r = co_await client_.rpc("delete_user_account");
  if (!r.ok()) {
    spdlog::warn("[Profile] the account deletion was refused: {}", r.error->message);
    throw Error("account_not_deleted", r.error->message);
  }
  // The device cleanup runs only after the backend has accepted the deletion. Its failure is
  // logged but does not fail the call, since the backend account is already gone.
  if (options_.forget_local_user) {
    try {
      options_.forget_local_user(uid);
    } catch (const std::exception& e) {
      spdlog::warn("[Profile] the device's copy of the deleted account could not be removed: {}", e.what());
    }
  }
  // Returns the RPC's data unchanged; the bindings list it as {tasks, notes, objects}.
  co_return r.data;
}

}  // namespace brindle::profile
