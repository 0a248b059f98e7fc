/*
 * Holds the embeddings page's state and actions over the AI client: statistics, queueing
 * everything, processing one batch, a looping generate-all run, the pending count and semantic
 * search. The loading_ and processing_ counters, the error text and the current Generation feed
 * state(), which is re-emitted as "embeddings:state" after each change; the generate-all run emits
 * its own progress as "embeddings:generateAll". Coroutines copy alive_ before waiting and leave
 * members alone once the object is destroyed. The embedded EmbeddingProcessor posts the same
 * process endpoint on its own schedule.
 */
#include "insight/embeddings.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>

#include "bridge/error.h"

namespace brindle::insight {

namespace asio = boost::asio;
using store::AiFailure;
using store::AiResult;

namespace {

constexpr const char* kStatsError = "Erreur lors du chargement des statistiques";
constexpr const char* kQueueError = "Erreur lors de l'ajout à la file d'attente";
constexpr const char* kProcessError = "Erreur lors du traitement de la file d'attente";
constexpr const char* kSearchError = "Search failed";

constexpr const char* kStatsFields[] = {"totalNotes",          "notesWithEmbeddings", "notesWithoutEmbeddings",
                                        "totalTasks",          "tasksWithEmbeddings", "tasksWithoutEmbeddings",
                                        "pendingQueue"};

const char* code_of(const AiResult& r) {
  switch (r.failure) {
    case AiFailure::kUnauthorized: return "unauthorized";
    case AiFailure::kRateLimited: return "rate_limited";
    // Every failure other than an expired session or a rate limit maps to the generic code
    // "ai_failed".
    default: return "ai_failed";
  }
}

// A count from the server: a whole number, 0 when it is absent or not a number.
std::int64_t count_of(const Json& object, const char* field) {
  if (!object.is_object()) return 0;
  auto it = object.find(field);
  if (it == object.end() || !it->is_number()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // A fractional count is truncated toward zero, so 3.9 gives 3; NaN or infinity gives 0.
  const double v = it->get<double>();
  return std::isfinite(v) ? static_cast<std::int64_t>(v) : 0;
}

Json notice(const char* type, std::string message) { return {{"type", type}, {"message", std::move(message)}}; }

// The notices that follow one processed batch.
Json batch_notices(std::int64_t processed, std::int64_t failed) {
  Json out = Json::array();
  if (processed > 0) out.push_back(notice("success", std::to_string(processed) + " embeddings générés avec succès"));
  if (failed > 0) out.push_back(notice("error", std::to_string(failed) + " embeddings ont échoué"));
  // processed 4 and failed 1 give a success and an error notice; the info notice appears only when
  // both counts are zero.
  if (processed == 0 && failed == 0) out.push_back(notice("info", "Aucun embedding en attente"));
  return out;
}

// A list of matches from the server with what the page shows for each.
Json shaped_matches(const Json& list, const char* type) {
  Json out = Json::array();
  if (!list.is_array()) return out;
  for (const auto& item : list) {
    if (!item.is_object()) continue;
    Json m = item;
    // A missing or non-numeric similarity counts as 0 and so gets the lowest label.
    const double similarity = m.contains("similarity") && m["similarity"].is_number() ? m["similarity"].get<double>() : 0.0;
    const auto label = Embeddings::match_label(similarity);
    m["similarity"] = similarity;
    m["resourceType"] = type;
    // Rounded to the nearest whole percent: 0.876 gives 88.
    m["percent"] = static_cast<std::int64_t>(std::llround(similarity * 100));
    m["label"] = label.first;
    m["tone"] = label.second;
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

// One generate-all run, shared by generation_ and its loop; its counters add up over every batch
// of the run and feed each report.
struct Embeddings::Generation {
  explicit Generation(asio::io_context& io) : timer(io) {}
  asio::steady_timer timer;
  bool stopped = false;
  std::int64_t batches = 0, processed = 0, failed = 0;
};

Embeddings::Embeddings(asio::io_context& io, store::AiClient& ai, Emit emit, EmbeddingsOptions options)
    : io_(io),
      ai_(ai),
      emit_(std::move(emit)),
      options_(std::move(options)),
      processor_(io, [this]() -> asio::awaitable<void> {
        // The answer is not needed: the queue's state is read by the pages that show it.
        co_await ai_.post("/api/embeddings/process", nullptr);
      }, options_.processor) {}

// Ending the generation here lets its loop return at its next resumption without reporting
// anything.
Embeddings::~Embeddings() {
  *alive_ = false;
  if (generation_) {
    generation_->stopped = true;
    generation_->timer.cancel();
  }
}

// loading and processing are counts, so overlapping requests keep the flag on until the last one
// ends.
Json Embeddings::state() const {
  return {{"stats", stats_},
          {"loading", loading_ > 0},
          {"processing", processing_ > 0},
          {"generating", generation_ != nullptr},
          {"error", error_.empty() ? Json(nullptr) : Json(error_)}};
}

void Embeddings::publish() {
  if (emit_) emit_("embeddings:state", state());
}

std::pair<const char*, const char*> Embeddings::match_label(double s) {
  if (s >= 0.7) return {"Excellente Correspondance", "green"};
  if (s >= 0.5) return {"Bonne Correspondance", "blue"};
  if (s >= 0.3) return {"Correspondance Correcte", "yellow"};
  if (s >= 0.2) return {"Correspondance Faible", "grey"};
  return {"Correspondance Très Faible", "grey"};
}

// Returns the result instead of throwing, so callers can turn a failure into a notice; on success
// the data is replaced by the seven counts.
asio::awaitable<AiResult> Embeddings::request_stats() {
  auto alive = alive_;
  ++loading_;
  publish();
  AiResult r = co_await ai_.get("/api/embeddings/stats");
  // If the object is gone, the counter and state are left alone.
  if (!*alive) co_return r;
  --loading_;
  if (r.ok() && r.data.is_object()) {
    Json stats = Json::object();
    for (const char* f : kStatsFields) stats[f] = count_of(r.data, f);
    stats_ = stats;
    r.data = std::move(stats);
    error_.clear();
  } else {
    if (r.ok()) r.failure = AiFailure::kFailed;  // a success that is not an object cannot be read
    // On failure the previous stats_ stay shown next to the error.
    error_ = kStatsError;
  }
  publish();
  co_return r;
}

asio::awaitable<Json> Embeddings::load_stats() {
  AiResult r = co_await request_stats();
  if (!r.ok()) throw Error(code_of(r), kStatsError);
  co_return r.data;
}

// A failed queue call throws, but a failed stats refresh afterwards only adds an error notice.
asio::awaitable<Json> Embeddings::queue_all() {
  auto alive = alive_;
  AiResult r = co_await ai_.post("/api/embeddings/queue-all", nullptr);
  if (!r.ok()) throw Error(code_of(r), kQueueError);
  const std::int64_t queued = count_of(r.data, "queued");
  Json notices = Json::array();
  notices.push_back(notice("success", std::to_string(queued) + " éléments ajoutés à la file d'attente"));
  if (!*alive) co_return nullptr;
  AiResult stats = co_await request_stats();
  if (!stats.ok()) notices.push_back(notice("error", kStatsError));
  Json out = {{"queued", queued}, {"notices", notices}};
  co_return out;
}

asio::awaitable<Json> Embeddings::process() {
  auto alive = alive_;
  ++processing_;
  publish();
  AiResult r = co_await ai_.post("/api/embeddings/process", nullptr);
  if (!*alive) co_return nullptr;
  // The counter is lowered and published before any throw, so the page stops showing processing
  // either way.
  --processing_;
  publish();
  if (!r.ok()) throw Error(code_of(r), kProcessError);
  const std::int64_t processed = count_of(r.data, "processed"), failed = count_of(r.data, "failed");
  Json notices = batch_notices(processed, failed);
  AiResult stats = co_await request_stats();
  if (!stats.ok()) notices.push_back(notice("error", kStatsError));
  Json out = {{"processed", processed}, {"failed", failed}, {"notices", notices}};
  co_return out;
}

void Embeddings::generate_all() {
  // Only one generation runs at a time; its processing_ increment is undone by finish().
  if (generation_) throw Error("busy", "Embedding generation is already running");
  generation_ = std::make_shared<Generation>(io_);
  ++processing_;
  publish();
  report(*generation_, "running");
  asio::co_spawn(io_, generate_loop(generation_), asio::detached);
}

void Embeddings::stop_generate_all() {
  if (!generation_) return;
  auto g = generation_;
  // Cancelling wakes a pending pause; the loop then sees the generation stopped and returns
  // without a further report.
  g->timer.cancel();
  finish(g, "stopped", nullptr);
}

void Embeddings::report(const Generation& g, const char* status, Json n) {
  if (!emit_) return;
  Json payload = {{"status", status}, {"batches", g.batches}, {"processed", g.processed}, {"failed", g.failed}};
  if (!n.is_null()) payload["notice"] = std::move(n);
  emit_("embeddings:generateAll", payload);
}

void Embeddings::finish(const std::shared_ptr<Generation>& g, const char* status, Json n) {
  // This guard keeps a stop and the loop's own end from lowering processing_ twice.
  if (g->stopped) return;  // already ended (stopped by the page)
  g->stopped = true;
  // generation_ is cleared only if it still points to this run.
  if (generation_ == g) generation_.reset();
  --processing_;
  publish();
  report(*g, status, std::move(n));
}

// Returns false when the run was stopped before or during the wait; a cancelled wait's error is
// ignored.
asio::awaitable<bool> Embeddings::pause(std::shared_ptr<Generation> g, std::chrono::milliseconds d) {
  if (g->stopped) co_return false;
  g->timer.expires_after(d);
  boost::system::error_code ec;
  co_await g->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return !g->stopped;
}

asio::awaitable<void> Embeddings::generate_loop(std::shared_ptr<Generation> g) {
  // After each wait, a stopped generation means the page went away (or the core is closing):
  // nothing of `this` is touched then.
  AiResult queued = co_await ai_.post("/api/embeddings/queue-all", nullptr);
  if (g->stopped) co_return;
  if (!queued.ok()) {
    finish(g, "failed", notice("error", kQueueError));
    co_return;
  }
  report(*g, "running",
         notice("success", std::to_string(count_of(queued.data, "queued")) + " éléments ajoutés à la file d'attente"));
  AiResult first_stats = co_await request_stats();
  (void)first_stats;  // its failure shows in the state; the batches still run
  if (g->stopped) co_return;
  bool go_on = co_await pause(g, options_.settle_delay);
  if (!go_on) co_return;

  // Counts consecutive batches that took nothing while items stay pending; with idle_batches 3,
  // the third such batch ends the run as failed, and any batch that processes something resets it.
  int idle = 0;
  for (;;) {
    AiResult batch = co_await ai_.post("/api/embeddings/process", nullptr);
    if (g->stopped) co_return;
    if (!batch.ok()) {
      finish(g, "failed", notice("error", kProcessError));
      co_return;
    }
    const std::int64_t processed = count_of(batch.data, "processed"), failed = count_of(batch.data, "failed");
    ++g->batches;
    g->processed += processed;
    g->failed += failed;
    AiResult stats = co_await request_stats();
    if (g->stopped) co_return;
    report(*g, "running");
    if (processed == 0) {
      // Nothing more was taken from the queue: finished, unless items are left or some failed.
      if (!stats.ok()) {
        finish(g, "failed", notice("error", kStatsError));
        co_return;
      }
      // g->failed covers the whole run, so a failure in any earlier batch ends it as failed once
      // the queue yields nothing more.
      if (g->failed > 0) {
        finish(g, "failed", notice("error", std::to_string(g->failed) + " embeddings ont échoué"));
        co_return;
      }
      if (count_of(stats.data, "pendingQueue") == 0) {
        finish(g, "succeeded", notice("success", "Tous les embeddings ont été générés !"));
        co_return;
      }
      // Items are pending but another processor holds them: give it a little time.
      if (++idle >= options_.idle_batches) {
        finish(g, "failed", notice("error", kProcessError));
        co_return;
      }
    } else {
      idle = 0;
    }
    go_on = co_await pause(g, options_.batch_pause);
    if (!go_on) co_return;
  }
}

asio::awaitable<Json> Embeddings::pending() {
  auto alive = alive_;
  AiResult r = co_await ai_.get("/api/embeddings/generate");
  if (!*alive) co_return nullptr;
  // A malformed answer or a failure keeps the last known count rather than throwing.
  if (r.ok() && r.data.is_object() && r.data.contains("pending") && r.data["pending"].is_number())
    pending_ = count_of(r.data, "pending");
  Json out = {{"pending", pending_}};
  co_return out;
}

asio::awaitable<Json> Embeddings::search(SearchQuery q) {
  Json body = {{"query", q.query},
               {"resourceType", q.resource_type},
               {"matchThreshold", q.threshold},
               {"matchCount", kSearchMatchCount}};
  AiResult r = co_await ai_.post("/api/search/semantic", body);
  if (!r.ok() || !r.data.is_object()) {
    // An answer that is not a success reads "Search failed", whatever its body says, except for
    // the session and rate-limit refusals, whose own text tells the user what to do.
    const bool own_text = r.failure == AiFailure::kUnauthorized || r.failure == AiFailure::kRateLimited;
    throw Error(code_of(r), own_text ? r.message_or(kSearchError) : kSearchError);
  }
  Json out = r.data;
  out["notes"] = shaped_matches(r.data.value("notes", Json::array()), "note");
  out["tasks"] = shaped_matches(r.data.value("tasks", Json::array()), "task");
  Json all = Json::array();
  for (const auto& m : out["notes"]) all.push_back(m);
  for (const auto& m : out["tasks"]) all.push_back(m);
  std::vector<Json> sorted(all.begin(), all.end());
  // Descending similarity; stable, so ties keep notes before tasks and each list's server order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Json& a, const Json& b) {
    return a["similarity"].get<double>() > b["similarity"].get<double>();
  });
  out["all"] = sorted;
  if (!out.contains("totalResults") || !out["totalResults"].is_number())
    out["totalResults"] = out["notes"].size() + out["tasks"].size();
  // cached is always a boolean, and tokensUsed always a number, 0 when absent.
  out["cached"] = out.contains("cached") && out["cached"].is_boolean() && out["cached"].get<bool>();
  if (!out.contains("tokensUsed") || !out["tokensUsed"].is_number()) out["tokensUsed"] = 0;
  co_return out;
}

}  // namespace brindle::insight
