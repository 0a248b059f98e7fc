/*
 * Binds the embeddings bridge commands to one shared Embeddings object: each handler checks its
 * arguments, then forwards to the matching method, either synchronously or as a coroutine that
 * awaits it. Search arguments are checked here before any request is sent, so a blank query, an
 * unknown resource type or an out-of-range threshold is rejected through a.fail. The services
 * overload builds the Embeddings with the services' emitter and, unless a clock was given, the
 * auth clock. It also ties sign-out to stopping both the processor and the generate-all loop.
 */
#include "insight/embeddings_commands.h"

#include <algorithm>
#include <cctype>

namespace brindle::insight {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

namespace {

// Absent resourceType and threshold keep SearchQuery's defaults, "both" and 0.3.
SearchQuery search_query_of(const Args& a) {
  SearchQuery q;
  q.query = a.string("query");
  // std::all_of is true on an empty range, so an empty query is rejected as blank along with one
  // made only of spaces, tabs or newlines.
  if (std::all_of(q.query.begin(), q.query.end(), [](unsigned char c) { return std::isspace(c); }))
    a.fail("query", "must not be blank");
  if (a.has("resourceType")) {
    q.resource_type = a.string("resourceType");
    if (q.resource_type != "both" && q.resource_type != "note" && q.resource_type != "task")
      a.fail("resourceType", "must be one of both, note, task");
  }
  if (a.has("threshold")) {
    // The range test below is negated, so a NaN threshold fails as well as 0.05 or 0.75.
    q.threshold = a.number("threshold");
    // A little slack, so 0.1 and 0.7 as the page computes them are in range.
    if (!(q.threshold >= 0.1 - 1e-9 && q.threshold <= 0.7 + 1e-9)) a.fail("threshold", "must be from 0.1 to 0.7");
  }
  return q;
}

}  // namespace

void register_embeddings_commands(bridge::CommandRegistry& r, std::shared_ptr<Embeddings> e) {
  r.add_sync("plugin:embeddings|state", [e](const CallContext&, const Args&) -> Json { return e->state(); });
  r.add_sync("plugin:embeddings|startProcessor", [e](const CallContext&, const Args&) -> Json {
    return {{"id", e->processor().start()}};
  });
  r.add_sync("plugin:embeddings|stopProcessor", [e](const CallContext&, const Args& a) -> Json {
    // Without an id, 0 goes to stop(), meaning any run; an explicit id must be at least 1, so 0
    // cannot be sent to mean any.
    std::uint64_t id = 0;
    if (a.has("id")) {
      const int64_t v = a.integer("id");
      if (v < 1) a.fail("id", "must be the id startProcessor gave");
      id = static_cast<std::uint64_t>(v);
    }
    e->processor().stop(id);
    return nullptr;
  });
  // Errors thrown by the awaited Embeddings coroutine, such as the statistics failure, propagate
  // to the command's caller.
  r.add("plugin:embeddings|stats", [e](const CallContext&, const Args&) -> asio::awaitable<Json> {
    Json stats = co_await e->load_stats();
    co_return stats;
  });
  r.add("plugin:embeddings|queueAll", [e](const CallContext&, const Args&) -> asio::awaitable<Json> {
    Json out = co_await e->queue_all();
    co_return out;
  });
  r.add("plugin:embeddings|process", [e](const CallContext&, const Args&) -> asio::awaitable<Json> {
    Json out = co_await e->process();
    co_return out;
  });
  // This only starts the loop and returns; progress arrives later on the "embeddings:generateAll"
  // event, and a call while a loop runs throws "busy".
  r.add_sync("plugin:embeddings|generateAll", [e](const CallContext&, const Args&) -> Json {
    e->generate_all();
    return nullptr;
  });
  r.add_sync("plugin:embeddings|stopGenerateAll", [e](const CallContext&, const Args&) -> Json {
    e->stop_generate_all();
    return nullptr;
  });
  r.add("plugin:embeddings|pending", [e](const CallContext&, const Args&) -> asio::awaitable<Json> {
    Json out = co_await e->pending();
    co_return out;
  });
  r.add("plugin:embeddings|search", [e](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // Arguments are checked before any await, so a malformed search sends no request.
    SearchQuery q = search_query_of(a);
    Json out = co_await e->search(std::move(q));
    co_return out;
  });
}

void register_embeddings_commands(bridge::CoreRuntime& core, store::StoreServices& services, EmbeddingsOptions options) {
  // An empty processor clock is filled with the auth options' clock, so the processor and the
  // session refresh share one time source.
  if (!options.processor.clock) options.processor.clock = services.options().auth.clock;
  // The emitter keeps a raw pointer to the services, so they must outlive every event the
  // Embeddings sends.
  store::StoreServices* s = &services;
  auto e = std::make_shared<Embeddings>(
      core.context(), services.ai(), [s](const std::string& event, const Json& payload) { s->emit(event, payload); },
      std::move(options));
  // Nothing is shown to a signed-out user, whether or not the page said it went away.
  services.auth().on_state_change([weak = std::weak_ptr<Embeddings>(e)](const std::string& event, const Json&) {
    // The weak pointer does not keep the Embeddings alive; once it is gone, lock fails and
    // sign-out does nothing here.
    if (event != "SIGNED_OUT") return;
    if (auto live = weak.lock()) {
      live->processor().stop();
      live->stop_generate_all();
    }
  });
  // Each handler captures its own copy of the shared pointer, keeping the Embeddings alive while
  // the handlers are registered.
  register_embeddings_commands(core.registry(), std::move(e));
}

}  // namespace brindle::insight
