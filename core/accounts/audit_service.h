// AuditService (auditService): the audit trail of data changes. Each operation writes one entry
// to the backend's `audit_logs` (action, entity, redacted old and new values, changed fields, the
// web view's user agent, metadata) on behalf of the signed-in user and returns the stored row.
//
// Entries are records of what happened, not part of it: no operation ever throws, a failure
// (signed out, backend refused or unreachable) gives nullopt, and nothing is queued for later.
// Stores that must not wait use fire(), which runs the work detached on the core thread.
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/backend_client.h"

namespace brindle::accounts {

struct AuditEntry {
  std::string action;       // "create", "update", "delete", "restore", "export" or "share"
  std::string entity_type;  // "note", "task", ...
  std::string entity_id;
  std::optional<nlohmann::json> old_values;
  std::optional<nlohmann::json> new_values;
  std::optional<std::vector<std::string>> changed_fields;  // computed when not given
  std::optional<nlohmann::json> metadata;                  // {} when not given
};

class AuditService {
 public:
  using Row = std::optional<nlohmann::json>;

  AuditService(boost::asio::io_context& io, store::BackendClient& client);
  ~AuditService();
  AuditService(const AuditService&) = delete;
  AuditService& operator=(const AuditService&) = delete;

  // The web view's user agent, written into every entry (the page reports it once it loads).
  void set_user_agent(std::string user_agent) { user_agent_ = std::move(user_agent); }
  const std::string& user_agent() const { return user_agent_; }

  // Redacts, works out the changed fields, asks for the current user, inserts the entry and
  // reads it back. nullopt on any failure.
  boost::asio::awaitable<Row> create_audit_log(AuditEntry entry);

  boost::asio::awaitable<Row> log_create(std::string entity_type, std::string entity_id, nlohmann::json new_values,
                                         std::optional<nlohmann::json> metadata = std::nullopt);
  boost::asio::awaitable<Row> log_update(std::string entity_type, std::string entity_id, nlohmann::json old_values,
                                         nlohmann::json new_values,
                                         std::optional<nlohmann::json> metadata = std::nullopt);
  boost::asio::awaitable<Row> log_delete(std::string entity_type, std::string entity_id, nlohmann::json old_values,
                                         std::optional<nlohmann::json> metadata = std::nullopt);
  boost::asio::awaitable<Row> log_restore(std::string entity_type, std::string entity_id, nlohmann::json new_values,
                                          std::optional<nlohmann::json> metadata = std::nullopt);
  // Adds `export_timestamp` (now, ISO 8601) to the metadata.
  boost::asio::awaitable<Row> log_export(std::string entity_type, std::string entity_id,
                                         std::optional<nlohmann::json> metadata = std::nullopt);
  boost::asio::awaitable<Row> log_share(std::string entity_type, std::string entity_id,
                                        std::optional<nlohmann::json> metadata = std::nullopt);

  // Runs one of the operations above without waiting for it: `audit.fire(audit.log_create(...))`.
  void fire(boost::asio::awaitable<Row> work);

 private:
  boost::asio::io_context& io_;
  store::BackendClient& client_;
  std::string user_agent_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::accounts
