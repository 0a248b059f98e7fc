// DatabaseAdmin: the database administration page's calls to the backend's administration
// functions (get_slow_queries, get_slow_queries_available, get_table_sizes, get_missing_indexes,
// refresh_all_materialized_views, cleanup_old_soft_deleted). Who may call them is decided by the
// backend (administrators only); the client adds no check of its own, but it tells a refusal
// apart from a failure so that the page can say so instead of drawing empty reports.
//
// Errors (brindle::Error): a refusal by the backend is code "forbidden" with kRefusal as its text,
// whatever the operation; other failures carry the operation's own text (below) and code
// "backend_error", or "network_error" when the backend could not be reached.
// Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include "store/backend_client.h"

namespace brindle::insight {

class DatabaseAdmin {
 public:
  static constexpr const char* kRefusal =
      "Accès refusé : les fonctions d'administration de la base de données sont réservées aux administrateurs.";
  static constexpr const char* kLoadFailed = "Erreur lors du chargement des données de performance";
  static constexpr const char* kRefreshFailed = "Erreur lors du rafraîchissement des vues";
  static constexpr const char* kCleanupFailed = "Erreur lors du nettoyage des données";
  // The slow-query threshold the page asks for, in milliseconds.
  static constexpr int kSlowQueryThresholdMs = 50;

  explicit DatabaseAdmin(store::BackendClient& client) : client_(client) {}

  // Asks the three reports at the same time and whether slow queries are measured:
  //   {slowQueries: [row], tableSizes: [row], missingIndexes: [row], slowQueriesAvailable: bool,
  //    errors: {slowQueries, tableSizes, missingIndexes}: null, or the failure's text}
  // A report that failed has an empty list and its text in errors. Throws "forbidden" when the
  // backend refused any of them.
  boost::asio::awaitable<nlohmann::json> load();

  // refresh_all_materialized_views. Throws on refusal or failure.
  boost::asio::awaitable<void> refresh_views();

  // cleanup_old_soft_deleted: {rows: [{table_name, deleted_count}], total}. Throws on refusal, on
  // failure and on an answer that is not a list of such rows.
  boost::asio::awaitable<nlohmann::json> cleanup();

 private:
  store::BackendClient& client_;
};

}  // namespace brindle::insight
