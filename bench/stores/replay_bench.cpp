// Replay of 1,000 queued task creates (syncTasks: upsert, read-back from the view, local copy,
// queue entry removed, one after another) against 1,000 plain upserts of the same records through
// the same HTTP client, one after another, in the same run, on one throwaway cluster with an
// in-process brindle-backend.
//
//   build/bench/stores/stores_replay_bench [entries, default 1000] [rounds, default 3]
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "bench_backend.h"
#include "store/store_context.h"
#include "planning/tasks_store.h"
#include "store/backend_client.h"
#include "store/database.h"
#include "store/http_client.h"
#include "store/settings.h"
#include "store/sync_queue.h"
#include "store/uuid.h"
#include "store/write_path.h"
#include "support/pg_cluster.h"
#include "sync/run_on.h"

using namespace brindle;
using Json = nlohmann::json;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Step by step to the coroutine's end (io.run() would not return: the session's refresh timer
// keeps the context busy).
using sync_testing::run;

using bench::seconds_since;

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

  auto& cluster = testing::PgCluster::shared();
  const gateway::Settings gs = bench::backend_settings();
  gateway::Server server(gs);
  server.start();
  cluster.create_user("bench@example.test", "correct horse battery", true);

  const fs::path dir = fs::temp_directory_path() / ("brindle-replay-bench-" + store::new_uuid_v4());
  fs::create_directories(dir);
  asio::io_context io;
  store::CurlTransport transport;
  auto settings = store::Settings::open(dir / "settings.db");
  auto db = store::BrindleDB::open(dir / "brindle.db");
  store::ClientOptions options;
  options.url = server.url();
  options.anon_key = gs.anon_key;
  store::BackendClient client(io, options, transport, *settings);
  auto signed_in = run(io, client.auth().sign_in_with_password("bench@example.test", "correct horse battery"));
  if (!signed_in.ok()) {
    std::fprintf(stderr, "sign-in failed\n");
    return 1;
  }
  const std::string uid = client.auth().user_id();
  store::SyncQueue queue(*db);
  store::OnlineState online;
  store::StoreContext ctx{io, *db, client, queue, online};
  ctx.user_id = [&] { return uid; };
  planning::TasksStore tasks(ctx);

  std::printf("%d entries, %d rounds\n", entries, rounds);
  std::vector<double> ours, base, ratios;
  for (int round = 0; round < rounds; ++round) {
    // Ours: queue the creates offline, then replay them.
    online.set_online(false);
    for (int i = 0; i < entries; ++i)
      run(io, tasks.add_task({{"title", "Tâche " + std::to_string(i)}, {"status", "todo"}, {"priority", "medium"}}));
    online.set_online(true);
    auto start = std::chrono::steady_clock::now();
    auto report = run(io, tasks.sync_tasks());
    ours.push_back(seconds_since(start));
    if (report.sent != entries) std::fprintf(stderr, "replay sent %d of %d\n", report.sent, entries);

    // Baseline: the same kind of records, upserted one by one through the same client.
    std::vector<Json> records;
    for (int i = 0; i < entries; ++i)
      records.push_back({{"id", store::new_uuid_v4()}, {"user_id", uid}, {"title", "Tâche " + std::to_string(i)},
                         {"status", "todo"}, {"priority", "medium"}, {"version", 1}, {"synced", false},
                         {"created_at", ctx.now_iso()}, {"updated_at", ctx.now_iso()}});
    start = std::chrono::steady_clock::now();
    int failed = 0;
    for (const auto& r : records) {
      auto up = run(io, client.from("tasks").upsert(store::prepare_for_supabase(r)).execute());
      failed += !up.ok();
    }
    base.push_back(seconds_since(start));
    if (failed) std::fprintf(stderr, "%d baseline upserts failed\n", failed);
    ratios.push_back(ours.back() / base.back());
    std::printf("round %d: replay %.3f s, plain upserts %.3f s, ratio %.2f\n", round + 1, ours.back(), base.back(),
                ours.back() / base.back());
  }
  std::sort(ours.begin(), ours.end());
  std::sort(base.begin(), base.end());
  std::sort(ratios.begin(), ratios.end());
  std::printf("median: replay %.3f s (%.2f ms/entry), plain upserts %.3f s (%.2f ms/upsert), median ratio %.2f\n",
              ours[rounds / 2], 1000 * ours[rounds / 2] / entries, base[rounds / 2], 1000 * base[rounds / 2] / entries,
              ratios[rounds / 2]);
  server.stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
