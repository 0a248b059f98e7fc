// Embeddings: the client side of semantic search. The server of the web deployment computes and
// keeps every vector; this unit asks it, through the AI client, for the queue's statistics, to
// queue every note and task that has no embedding, to process a batch, for the number of items
// still pending, and to search by meaning. It also owns the background processor and the
// "generate all" loop of the embeddings page.
//
// State for the pages, {stats, loading, processing, generating, error}, is sent as the event
// "embeddings:state" whenever it changes. The "generate all" loop reports on "embeddings:generateAll"
// with {status: "running" | "succeeded" | "failed" | "stopped", batches, processed, failed, notice?}
// where a notice {type: "success" | "error" | "info", message} is what the page shows as a toast.
//
// Failures throw brindle::Error with the page's text ("Erreur lors du chargement des
// statistiques", ...) and a code: "unauthorized" (401), "rate_limited" (429) or "ai_failed".
// Core thread only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bridge/error.h"
#include "insight/embedding_processor.h"
#include "store/ai_client.h"

namespace brindle::insight {

using Json = nlohmann::json;

struct EmbeddingsOptions {
  ProcessorOptions processor;
  // "Generate all": the pause after queueing everything, and between two batches.
  std::chrono::milliseconds settle_delay{1000};
  std::chrono::milliseconds batch_pause{2000};
  // "Generate all": batches in a row that process nothing while items are still pending (another
  // processor holds them) before the loop gives up.
  int idle_batches = 3;
};

struct SearchQuery {
  std::string query;                   // sent as typed; must not be blank
  std::string resource_type = "both";  // "both", "note" or "task"
  double threshold = 0.3;              // 0.1 to 0.7
};

inline constexpr int kSearchMatchCount = 20;

class Embeddings {
 public:
  using Emit = std::function<void(const std::string& event, const Json& payload)>;

  Embeddings(boost::asio::io_context& io, store::AiClient& ai, Emit emit, EmbeddingsOptions options = {});
  ~Embeddings();
  Embeddings(const Embeddings&) = delete;
  Embeddings& operator=(const Embeddings&) = delete;

  EmbeddingProcessor& processor() { return processor_; }

  // {stats (null before the first load), loading, processing, generating, error}.
  Json state() const;

  // GET /api/embeddings/stats: the statistics, all counts whole numbers (an absent or unreadable
  // count reads 0). Throws "Erreur lors du chargement des statistiques"; the last statistics stay.
  boost::asio::awaitable<Json> load_stats();
  // POST /api/embeddings/queue-all, then the statistics again:
  // {queued, notices: ["{queued} éléments ajoutés à la file d'attente", ...]}.
  // Throws "Erreur lors de l'ajout à la file d'attente".
  boost::asio::awaitable<Json> queue_all();
  // One POST /api/embeddings/process, then the statistics again: {processed, failed, notices}.
  // Throws "Erreur lors du traitement de la file d'attente".
  boost::asio::awaitable<Json> process();

  // Starts the "generate all" loop: queue everything, wait, then process batch after batch until
  // one processes nothing. It succeeds only when the queue is then empty and no item failed; a
  // failed request ends it as a failure. Throws code "busy" while a loop runs.
  void generate_all();
  // Ends the loop at its next step (an answer still awaited is dropped). Nothing when none runs.
  void stop_generate_all();
  bool generating() const { return generation_ != nullptr; }

  // GET /api/embeddings/generate: {pending}. A failure keeps the last count (0 at first).
  boost::asio::awaitable<Json> pending();

  // POST /api/search/semantic with a match count of 20. The server's answer
  // {notes, tasks, totalResults, cached, tokensUsed} plus `all`: the notes then the tasks, sorted
  // by similarity, highest first, equal ones keeping that order. Every item gains `resourceType`,
  // `percent` (similarity as a rounded percentage), `label` and `tone` ("green", "blue", "yellow",
  // "grey"). Throws "Search failed" (or the server's own error text when it gives one).
  boost::asio::awaitable<Json> search(SearchQuery query);

  // The label and tone for a similarity (0.7 and above: "Excellente Correspondance", green; ...).
  static std::pair<const char*, const char*> match_label(double similarity);

 private:
  struct Generation;
  boost::asio::awaitable<store::AiResult> request_stats();
  boost::asio::awaitable<void> generate_loop(std::shared_ptr<Generation> g);
  boost::asio::awaitable<bool> pause(std::shared_ptr<Generation> g, std::chrono::milliseconds d);
  void finish(const std::shared_ptr<Generation>& g, const char* status, Json notice);
  void report(const Generation& g, const char* status, Json notice = nullptr);
  void publish();

  boost::asio::io_context& io_;
  store::AiClient& ai_;
  Emit emit_;
  EmbeddingsOptions options_;
  EmbeddingProcessor processor_;
  Json stats_ = nullptr;
  int loading_ = 0;
  int processing_ = 0;
  std::string error_;
  std::shared_ptr<Generation> generation_;
  std::int64_t pending_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brindle::insight
