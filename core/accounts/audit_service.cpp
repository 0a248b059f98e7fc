/*
 * Writes audit entries to the backend's audit_logs table as coroutines on the io_context. Each
 * log_* helper fills an AuditEntry with its action name and only the value slots that action uses,
 * then defers to create_audit_log. create_audit_log redacts, works out the changed fields, looks
 * up the signed-in user, inserts the entry and reads the row back. A shared alive_ flag, cleared
 * by the destructor, lets a coroutine that resumes after the service is gone stop before it
 * touches members. Every failure ends in a debug log and nullopt.
 */
#include "accounts/audit_service.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "accounts/audit_values.h"
#include "store/moment.h"

namespace brindle::accounts {

namespace asio = boost::asio;
using Json = nlohmann::json;

AuditService::AuditService(asio::io_context& io, store::BackendClient& client) : io_(io), client_(client) {}

// The flag is set to false rather than freed, so coroutines still suspended, which hold their own
// copy of the pointer, can see that the service died.
AuditService::~AuditService() { *alive_ = false; }

// The result is discarded; with detached, nothing awaits the coroutine or sees its row.
void AuditService::fire(asio::awaitable<Row> work) { asio::co_spawn(io_, std::move(work), asio::detached); }

asio::awaitable<AuditService::Row> AuditService::create_audit_log(AuditEntry entry) {
  // Copied onto the coroutine frame before the first await, because alive_ belongs to an object
  // that may be destroyed while the coroutine is suspended.
  auto alive = alive_;
  try {
    // Only the stored copies are redacted; the raw values are kept for the comparison below.
    const std::optional<Json> old_values = entry.old_values ? std::optional(redact(*entry.old_values)) : std::nullopt;
    const std::optional<Json> new_values = entry.new_values ? std::optional(redact(*entry.new_values)) : std::nullopt;
    // Worked out on the values as given, so a changed secret still shows as changed.
    const std::vector<std::string> fields = changed_fields(entry.old_values, entry.new_values, entry.changed_fields);

    auto user = co_await client_.auth().get_user();
    // Checked after each await, since client_ and user_agent_ are members that must not be read
    // once the service is gone.
    if (!*alive) co_return std::nullopt;
    // Stays JSON null when get_user fails or its answer lacks a string user.id, and the insert is
    // still attempted with that null.
    Json user_id = nullptr;
    if (user.ok() && user.data.is_object() && user.data["user"].is_object() && user.data["user"]["id"].is_string())
      user_id = user.data["user"]["id"];

    // ip_address is always null, user_agent is null until one was reported, and metadata that is
    // missing or not an object becomes {}.
    Json row = {{"user_id", user_id},
                {"action", entry.action},
                {"entity_type", entry.entity_type},
                {"entity_id", entry.entity_id},
                {"old_values", old_values ? *old_values : Json(nullptr)},
                {"new_values", new_values ? *new_values : Json(nullptr)},
                {"changed_fields", fields},
                {"ip_address", nullptr},
                {"user_agent", user_agent_.empty() ? Json(nullptr) : Json(user_agent_)},
                {"metadata", entry.metadata && entry.metadata->is_object() ? *entry.metadata : Json::object()}};
    // The row asked back as a single object, not the local `row`, is what the caller receives.
    auto stored = co_await client_.from("audit_logs").insert(row, true).single().execute();
    if (!*alive) co_return std::nullopt;
    // A refusal is logged at debug level with only the backend's code and message.
    if (!stored.ok()) {
      spdlog::debug("[Audit] entry not recorded: {} {}", stored.error->code, stored.error->message);
      co_return std::nullopt;
    }
    co_return stored.data;
  } catch (const std::exception& e) {
    spdlog::debug("[Audit] entry not recorded: {}", e.what());
    co_return std::nullopt;
  }
}

asio::awaitable<AuditService::Row> AuditService::log_create(std::string entity_type, std::string entity_id,
                                                            Json new_values, std::optional<Json> metadata) {
  // Slots in AuditEntry order are action, type, id, old, new, changed fields and metadata; a
  // create has no old values.
  co_return co_await create_audit_log(
      {"create", std::move(entity_type), std::move(entity_id), std::nullopt, std::move(new_values), std::nullopt, std::move(metadata)});
}

asio::awaitable<AuditService::Row> AuditService::log_update(std::string entity_type, std::string entity_id,
                                                            Json old_values, Json new_values,
                                                            std::optional<Json> metadata) {
  // An update fills both value slots, so the changed fields come from their difference.
  co_return co_await create_audit_log({"update", std::move(entity_type), std::move(entity_id), std::move(old_values),
                                       std::move(new_values), std::nullopt, std::move(metadata)});
}

asio::awaitable<AuditService::Row> AuditService::log_delete(std::string entity_type, std::string entity_id,
                                                            Json old_values, std::optional<Json> metadata) {
  // A delete carries only old values, so every old key is listed as changed.
  co_return co_await create_audit_log(
      {"delete", std::move(entity_type), std::move(entity_id), std::move(old_values), std::nullopt, std::nullopt, std::move(metadata)});
}

asio::awaitable<AuditService::Row> AuditService::log_restore(std::string entity_type, std::string entity_id,
                                                             Json new_values, std::optional<Json> metadata) {
  // A restore carries only new values, so with no old object the changed-field list is empty.
  co_return co_await create_audit_log(
      {"restore", std::move(entity_type), std::move(entity_id), std::nullopt, std::move(new_values), std::nullopt, std::move(metadata)});
}

asio::awaitable<AuditService::Row> AuditService::log_export(std::string entity_type, std::string entity_id,
                                                            std::optional<Json> metadata) {
  Json meta = metadata && metadata->is_object() ? *metadata : Json::object();
  // Millisecond precision, and it overwrites any export_timestamp the caller supplied; metadata
  // that is not an object is dropped first.
  meta["export_timestamp"] = format_iso8601(std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  co_return co_await create_audit_log(
      {"export", std::move(entity_type), std::move(entity_id), std::nullopt, std::nullopt, std::nullopt, std::move(meta)});
}

asio::awaitable<AuditService::Row> AuditService::log_share(std::string entity_type, std::string entity_id,
                                                           std::optional<Json> metadata) {
  // A share carries no values, so its changed-field list is empty.
  co_return co_await create_audit_log(
      {"share", std::move(entity_type), std::move(entity_id), std::nullopt, std::nullopt, std::nullopt, std::move(metadata)});
}

}  // namespace brindle::accounts
