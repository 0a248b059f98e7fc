// Bridge bindings of embeddings and semantic search (group "embeddings"):
//   plugin:embeddings|state           {}                     -> {stats, loading, processing, generating, error}
//   plugin:embeddings|startProcessor  {}                     -> {id}: the background processor's run
//   plugin:embeddings|stopProcessor   {id?}                  -> null; ends that run (any run without id)
//   plugin:embeddings|stats           {}                     -> the queue statistics
//   plugin:embeddings|queueAll        {}                     -> {queued, notices}
//   plugin:embeddings|process         {}                     -> {processed, failed, notices}
//   plugin:embeddings|generateAll     {}                     -> null; the loop reports on "embeddings:generateAll"
//   plugin:embeddings|stopGenerateAll {}                     -> null
//   plugin:embeddings|pending         {}                     -> {pending}
//   plugin:embeddings|search          {query, resourceType?, threshold?}
//        -> {notes, tasks, all, totalResults, cached, tokensUsed}; resourceType "both" (default),
//           "note" or "task"; threshold 0.1 to 0.7 (default 0.3)
// Events: "embeddings:state" (the state above, on every change) and "embeddings:generateAll".
// A notice is {type: "success" | "error" | "info", message}: a toast for the page to show.
#pragma once

#include "bridge/core_runtime.h"
#include "insight/embeddings.h"
#include "store/store_services.h"

namespace brindle::insight {

// Registers the group over one Embeddings built on the services' AI client, with the session
// refresh's clock; signing out stops the processor and the "generate all" loop. `services` must
// outlive the runtime's use of them.
void register_embeddings_commands(bridge::CoreRuntime& core, store::StoreServices& services,
                                  EmbeddingsOptions options = {});

// The same over an Embeddings the caller owns (tests).
void register_embeddings_commands(bridge::CommandRegistry& registry, std::shared_ptr<Embeddings> embeddings);

}  // namespace brindle::insight
