// The tasks store (offline: the local half of its write path) against the local database doing
// the bare reads and writes of the same operation, in the same run:
//   fetchTasks with 10,000 local tasks until the first "store:tasks" event, against a query of the
//   user's tasks with the soft-deleted ones left out;
//   addTask offline (checks, record, local write + queue entry in one transaction, the change
//   event), with an empty store and with 10,000 tasks loaded, against a put and a queue entry in
//   one transaction.
// Every event is turned into its JSON text, as the host does before a page gets it.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "store/store_context.h"
#include "planning/tasks_store.h"
#include "store/backend_client.h"
#include "store/database.h"
#include "store/http_client.h"
#include "store/settings.h"
#include "store/sync_queue.h"
#include "store/uuid.h"

namespace {

using namespace brindle;
using Json = nlohmann::json;
namespace fs = std::filesystem;
namespace asio = boost::asio;

const std::string kUser = "0b7e4f2a-3c1d-4e8f-9a6b-2d5c7e1f0a93";

struct World {
  fs::path dir;
  asio::io_context io;
  store::CurlTransport transport;
  std::unique_ptr<store::Settings> settings;
  std::unique_ptr<store::BrindleDB> db;
  std::unique_ptr<store::BackendClient> client;
  std::unique_ptr<store::SyncQueue> queue;
  store::OnlineState online;
  std::unique_ptr<store::StoreContext> ctx;
  std::unique_ptr<planning::TasksStore> tasks;
  int events = 0;
  std::size_t event_bytes = 0;

  explicit World(int local_tasks) {
    dir = fs::temp_directory_path() / ("brindle-stores-bench-" + store::new_uuid_v4());
    fs::create_directories(dir);
    settings = store::Settings::open(dir / "settings.db");
    db = store::BrindleDB::open(dir / "brindle.db");
    client = std::make_unique<store::BackendClient>(io, store::ClientOptions{"http://127.0.0.1:9", "anon"}, transport, *settings);
    queue = std::make_unique<store::SyncQueue>(*db);
    online.set_online(false);
    ctx = std::make_unique<store::StoreContext>(store::StoreContext{io, *db, *client, *queue, online});
    ctx->user_id = [] { return kUser; };
    ctx->emit = [this](const std::string&, const Json& payload) {
      ++events;
      event_bytes += payload.dump().size();
    };
    tasks = std::make_unique<planning::TasksStore>(*ctx);
    std::vector<Json> rows;
    for (int i = 0; i < local_tasks; ++i)
      rows.push_back({{"id", store::new_uuid_v4()}, {"user_id", kUser}, {"title", "Tâche " + std::to_string(i)},
                      {"status", "todo"}, {"priority", "medium"}, {"version", 1}, {"synced", true},
                      {"created_at", "2026-03-15T09:00:00.000Z"}, {"updated_at", "2026-03-15T09:00:00.000Z"}});
    db->tasks.bulk_put(rows);
  }
  ~World() {
    tasks.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  template <class T>
  void run(asio::awaitable<T> work) {
    asio::co_spawn(io, std::move(work), asio::detached);
    io.restart();
    io.run();
  }
};

void BM_FetchTasks_Store(benchmark::State& state) {
  World w(10000);
  for (auto _ : state) {
    w.run(w.tasks->fetch_tasks());
    benchmark::DoNotOptimize(w.tasks->tasks().size());
  }
}
BENCHMARK(BM_FetchTasks_Store)->Unit(benchmark::kMillisecond);

void BM_FetchTasks_BareDatabase(benchmark::State& state) {
  World w(10000);
  for (auto _ : state) {
    auto all = w.db->tasks.query(store::Query::where("user_id").equals(kUser));
    std::vector<Json> live;
    for (auto& t : all)
      if (!t.contains("deleted_at")) live.push_back(std::move(t));
    Json event = {{"list", live}, {"loading", false}, {"error", nullptr}};
    benchmark::DoNotOptimize(event);
  }
}
BENCHMARK(BM_FetchTasks_BareDatabase)->Unit(benchmark::kMillisecond);

void BM_AddTaskOffline_Store(benchmark::State& state) {
  World w(0);
  for (auto _ : state) w.run(w.tasks->add_task({{"title", "Acheter du pain"}, {"status", "todo"}, {"priority", "high"}}));
}
BENCHMARK(BM_AddTaskOffline_Store)->Unit(benchmark::kMicrosecond);

void BM_AddTaskOffline_Store_10000Loaded(benchmark::State& state) {
  World w(10000);
  w.run(w.tasks->fetch_tasks());
  w.event_bytes = 0;
  for (auto _ : state) w.run(w.tasks->add_task({{"title", "Acheter du pain"}, {"status", "todo"}, {"priority", "high"}}));
  state.counters["event_bytes_per_op"] =
      benchmark::Counter(static_cast<double>(w.event_bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AddTaskOffline_Store_10000Loaded)->Unit(benchmark::kMicrosecond);

void BM_AddTaskOffline_BareDatabase(benchmark::State& state) {
  World w(0);
  for (auto _ : state) {
    Json t = {{"id", store::new_uuid_v4()}, {"user_id", kUser}, {"title", "Acheter du pain"}, {"status", "todo"},
              {"priority", "high"}, {"version", 1}, {"synced", false}, {"created_at", w.ctx->now_iso()},
              {"updated_at", w.ctx->now_iso()}};
    w.queue->write_and_enqueue(w.db->tasks, t, "task", "create", t);
  }
}
BENCHMARK(BM_AddTaskOffline_BareDatabase)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
