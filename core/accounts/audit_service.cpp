#include "accounts/audit_service.h"

#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "accounts/audit_values.h"
#include "store/moment.h"

namespace brindle::accounts {

namespace asio = boost::asio;
using Json = nlohmann::json;

namespace {

// g++ 12 mishandles braced temporaries (JSON from literals, aggregates) inside coroutine bodies,
// so the entries and rows are made by plain functions.

AuditEntry entry_of(const char* action, std::string entity_type, std::string entity_id, std::optional<Json> old_values,
                    std::optional<Json> new_values, std::optional<Json> metadata) {
  AuditEntry e;
  e.action = action;
  e.entity_type = std::move(entity_type);
  e.entity_id = std::move(entity_id);
  e.old_values = std::move(old_values);
  e.new_values = std::move(new_values);
  e.metadata = std::move(metadata);
  return e;
}

Json user_id_of(const store::AuthResult& user) {
  if (!user.ok() || !user.data.is_object()) return nullptr;
  const auto it = user.data.find("user");
  if (it == user.data.end() || !it->is_object()) return nullptr;
  const auto id = it->find("id");
  return id != it->end() && id->is_string() ? *id : Json(nullptr);
}

Json build_entry(const AuditEntry& entry, const Json& user_id, const std::string& user_agent) {
  // Worked out on the values as given, so a changed secret still shows as changed.
  const std::vector<std::string> fields = changed_fields(entry.old_values, entry.new_values, entry.changed_fields);
  Json row = Json::object();
  row["user_id"] = user_id;
  row["action"] = entry.action;
  row["entity_type"] = entry.entity_type;
  row["entity_id"] = entry.entity_id;
  row["old_values"] = entry.old_values ? redact(*entry.old_values) : Json(nullptr);
  row["new_values"] = entry.new_values ? redact(*entry.new_values) : Json(nullptr);
  row["changed_fields"] = fields;
  row["ip_address"] = nullptr;
  row["user_agent"] = user_agent.empty() ? Json(nullptr) : Json(user_agent);
  row["metadata"] = entry.metadata && entry.metadata->is_object() ? *entry.metadata : Json::object();
  return row;
}

Json export_metadata(std::optional<Json> metadata) {
  Json meta = metadata && metadata->is_object() ? *metadata : Json::object();
  meta["export_timestamp"] =
      format_iso8601(std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
  return meta;
}

}  // namespace

AuditService::AuditService(asio::io_context& io, store::BackendClient& client) : io_(io), client_(client) {}

AuditService::~AuditService() { *alive_ = false; }

void AuditService::fire(asio::awaitable<Row> work) { asio::co_spawn(io_, std::move(work), asio::detached); }

asio::awaitable<AuditService::Row> AuditService::create_audit_log(AuditEntry entry) {
  auto alive = alive_;
  try {
    auto user = co_await client_.auth().get_user();
    if (!*alive) co_return std::nullopt;
    const Json row = build_entry(entry, user_id_of(user), user_agent_);
    const std::string table = "audit_logs";
    auto stored = co_await client_.from(table).insert(row, true).single().execute();
    if (!*alive) co_return std::nullopt;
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
  AuditEntry e = entry_of("create", std::move(entity_type), std::move(entity_id), std::nullopt, std::move(new_values),
                          std::move(metadata));
  co_return co_await create_audit_log(std::move(e));
}

asio::awaitable<AuditService::Row> AuditService::log_update(std::string entity_type, std::string entity_id,
                                                            Json old_values, Json new_values,
                                                            std::optional<Json> metadata) {
  AuditEntry e = entry_of("update", std::move(entity_type), std::move(entity_id), std::move(old_values),
                          std::move(new_values), std::move(metadata));
  co_return co_await create_audit_log(std::move(e));
}

asio::awaitable<AuditService::Row> AuditService::log_delete(std::string entity_type, std::string entity_id,
                                                            Json old_values, std::optional<Json> metadata) {
  AuditEntry e = entry_of("delete", std::move(entity_type), std::move(entity_id), std::move(old_values), std::nullopt,
                          std::move(metadata));
  co_return co_await create_audit_log(std::move(e));
}

asio::awaitable<AuditService::Row> AuditService::log_restore(std::string entity_type, std::string entity_id,
                                                             Json new_values, std::optional<Json> metadata) {
  AuditEntry e = entry_of("restore", std::move(entity_type), std::move(entity_id), std::nullopt, std::move(new_values),
                          std::move(metadata));
  co_return co_await create_audit_log(std::move(e));
}

asio::awaitable<AuditService::Row> AuditService::log_export(std::string entity_type, std::string entity_id,
                                                            std::optional<Json> metadata) {
  AuditEntry e = entry_of("export", std::move(entity_type), std::move(entity_id), std::nullopt, std::nullopt,
                          export_metadata(std::move(metadata)));
  co_return co_await create_audit_log(std::move(e));
}

asio::awaitable<AuditService::Row> AuditService::log_share(std::string entity_type, std::string entity_id,
                                                           std::optional<Json> metadata) {
  AuditEntry e = entry_of("share", std::move(entity_type), std::move(entity_id), std::nullopt, std::nullopt,
                          std::move(metadata));
  co_return co_await create_audit_log(std::move(e));
}

}  // namespace brindle::accounts
