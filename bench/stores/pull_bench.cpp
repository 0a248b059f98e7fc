// Pulls of a light and a heavy user side by side, in one run, on one throwaway cluster with an
// in-process brindle-backend: 500 tasks and 50 notes against 50,000 tasks and 5,000 notes, loaded
// at the backend as another device would have written them. For each user:
//   - the first pull of a fresh device (every row: the first sign-in);
//   - a pull after one task changed elsewhere (only the change, the work of every later pull);
//   - fetchTasks online on the synced device after that change (local read + the pull).
//
//   build/bench/stores/stores_pull_bench [rounds, default 3] [heavy tasks, default 50000]
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "bench_backend.h"
#include "notes/notes_store.h"
#include "planning/tasks_store.h"
#include "store/backend_client.h"
#include "store/change_pull.h"
#include "store/database.h"
#include "store/http_client.h"
#include "store/settings.h"
#include "store/store_context.h"
#include "store/sync_queue.h"
#include "store/uuid.h"
#include "support/pg_cluster.h"
#include "sync/run_on.h"

using namespace brindle;
using Json = nlohmann::json;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

using sync_testing::run;

using bench::seconds_since;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> first, one_change, bare_change, fetch;
};

// One user's data at the backend, then `rounds` fresh devices pulling it.
Figures measure(gateway::Server& server, const std::string& anon_key, const std::string& email, int tasks_count,
                int notes_count, int rounds) {
  auto& cluster = testing::PgCluster::shared();
  const std::string uid = cluster.create_user(email, "correct horse battery", true);
  // Written through SQL as the backend stores them (the write triggers seal the texts).
  cluster.exec("INSERT INTO public.tasks (id, user_id, title, description, status, priority, version, created_at, updated_at) "
               "SELECT gen_random_uuid(), $1::uuid, 'Tâche ' || g, 'Une description de quelques mots ' || g, "
               "(ARRAY['todo','in-progress','done'])[1 + g % 3], 'medium', 1, now() - g * interval '1 minute', "
               "now() - g * interval '1 minute' FROM generate_series(1, $2::int) g",
               {uid, std::to_string(tasks_count)});
  cluster.exec("INSERT INTO public.notes (id, user_id, title, content, version, created_at, updated_at) "
               "SELECT gen_random_uuid(), $1::uuid, 'Note ' || g, repeat('Un paragraphe de note. ', 40), 1, "
               "now() - g * interval '1 minute', now() - g * interval '1 minute' FROM generate_series(1, $2::int) g",
               {uid, std::to_string(notes_count)});
  // Stored long ago, as a few years of use would have stored them (the stamp is the backend's own,
  // so it is set with the stamping trigger off).
  cluster.exec("SET session_replication_role = replica");
  for (const char* table : {"tasks", "notes"})
    cluster.exec(std::string("UPDATE public.") + table + " SET changed_at = updated_at - interval '1 day' WHERE user_id = $1::uuid",
                 {uid});
  cluster.exec("RESET session_replication_role");
  const std::string changed =
      *cluster.exec("SELECT id::text AS id FROM public.tasks WHERE user_id = $1::uuid LIMIT 1", {uid}).at(0, "id");

  Figures f;
  for (int round = 0; round < rounds; ++round) {
    const fs::path dir = fs::temp_directory_path() / ("brindle-pull-bench-" + store::new_uuid_v4());
    fs::create_directories(dir);
    {
      asio::io_context io;
      store::CurlTransport transport;
      auto settings = store::Settings::open(dir / "settings.db");
      auto db = store::BrindleDB::open(dir / "brindle.db");
      store::ClientOptions options;
      options.url = server.url();
      options.anon_key = anon_key;
      store::BackendClient client(io, options, transport, *settings);
      if (!run(io, client.auth().sign_in_with_password(email, "correct horse battery")).ok()) {
        std::fprintf(stderr, "sign-in failed\n");
        std::exit(1);
      }
      store::SyncQueue queue(*db);
      store::OnlineState online;
      store::StoreContext ctx{io, *db, client, queue, online};
      ctx.user_id = [&] { return client.auth().user_id(); };
      planning::TasksStore tasks(ctx);
      notes::NotesStore notes(ctx);

      auto start = std::chrono::steady_clock::now();
      run(io, tasks.pull_all());
      run(io, notes.pull_all());
      f.first.push_back(seconds_since(start));

      cluster.exec("UPDATE public.tasks SET status = 'done', updated_at = now() WHERE id = $1::uuid", {changed});
      start = std::chrono::steady_clock::now();
      run(io, tasks.pull_all());
      run(io, notes.pull_all());
      f.one_change.push_back(seconds_since(start));

      // The same read of one change without a store: the backend's answer and the cursor only.
      cluster.exec("UPDATE public.tasks SET status = 'in-progress', updated_at = now() WHERE id = $1::uuid", {changed});
      start = std::chrono::steady_clock::now();
      run(io, store::pull_changes(ctx, {"tasks", "tasks_decrypted"}, client.auth().user_id(), store::PullOptions{},
                                  [](const Json&, bool) { return std::vector<std::string>{}; }));
      f.bare_change.push_back(seconds_since(start));

      cluster.exec("UPDATE public.tasks SET status = 'todo', updated_at = now() WHERE id = $1::uuid", {changed});
      start = std::chrono::steady_clock::now();
      run(io, tasks.fetch_tasks());
      f.fetch.push_back(seconds_since(start));
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int heavy = argc > 2 ? std::atoi(argv[2]) : 50000;

  const gateway::Settings gs = bench::backend_settings();
  gateway::Server server(gs);
  server.start();

  auto light = measure(server, gs.anon_key, "light@example.test", heavy / 100, heavy / 1000, rounds);
  auto loaded = measure(server, gs.anon_key, "heavy@example.test", heavy, heavy / 10, rounds);
  std::printf("%d rounds; medians, light (%d tasks, %d notes) | heavy (%d tasks, %d notes) | ratio\n", rounds,
              heavy / 100, heavy / 1000, heavy, heavy / 10);
  auto line = [](const char* what, const std::vector<double>& a, const std::vector<double>& b) {
    std::printf("%-44s %9.3f s | %9.3f s | %6.2fx\n", what, median(a), median(b), median(b) / median(a));
  };
  line("first pull of a fresh device (tasks + notes)", light.first, loaded.first);
  line("pull after one change elsewhere", light.one_change, loaded.one_change);
  line("  the same read without a store (tasks)", light.bare_change, loaded.bare_change);
  line("fetchTasks online after one change", light.fetch, loaded.fetch);
  server.stop();
  return 0;
}
