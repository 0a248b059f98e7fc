// The dashboard's figures (plugin:insight|getDashboard) and the analytics page's, kept by the core
// from the local database, for a user with 10,000 tasks and 2,000 notes against one with 100 and 20, in the
// same run; the device also holds another user's records, which are read past. Runs only when
// BRINDLE_BENCH is set (a long mode, out of the default run).
#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "insight/insight_service.h"
#include "store/store_context.h"
#include "store/ai_client.h"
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

const std::string kUser = "0b7e4f2a-3c1d-4e8f-9a6b-2d5c7e1f0a93";
const std::string kOther = "5d0c9b1e-7a2f-4c3d-8e6b-1f9a2c4d7e05";

std::string day(int back, int hour) {
  char buf[40];
  const int d = 28 - back % 28;
  std::snprintf(buf, sizeof buf, "2026-%02d-%02dT%02d:15:00.000Z", 3 - (back / 28) % 2, d, hour % 24);
  return buf;
}

struct World {
  fs::path dir;
  boost::asio::io_context io;
  store::CurlTransport transport;
  std::unique_ptr<store::Settings> settings;
  std::unique_ptr<store::BrindleDB> db;
  std::unique_ptr<store::BackendClient> client;
  std::unique_ptr<store::AiClient> ai;
  std::unique_ptr<store::SyncQueue> queue;
  store::OnlineState online;
  std::unique_ptr<store::StoreContext> ctx;
  std::unique_ptr<insight::InsightService> service;

  World(int tasks, int notes) {
    dir = fs::temp_directory_path() / ("brindle-insight-bench-" + store::new_uuid_v4());
    fs::create_directories(dir);
    settings = store::Settings::open(dir / "settings.db");
    db = store::BrindleDB::open(dir / "brindle.db");
    client = std::make_unique<store::BackendClient>(io, store::ClientOptions{"http://127.0.0.1:9", "anon"}, transport, *settings);
    ai = std::make_unique<store::AiClient>(store::AiOptions{"http://127.0.0.1:9"}, transport, [] { return std::string(); });
    queue = std::make_unique<store::SyncQueue>(*db);
    ctx = std::make_unique<store::StoreContext>(store::StoreContext{io, *db, *client, *queue, online});
    ctx->user_id = [] { return kUser; };
    ctx->now = [] { return *parse_iso8601("2026-03-28T18:00:00.000Z"); };
    service = std::make_unique<insight::InsightService>(*ctx, *ai);
    db->transaction([&] {
      for (const auto& [user, count, note_count] : {std::tuple{kUser, tasks, notes}, std::tuple{kOther, 1000, 200}}) {
        for (int i = 0; i < count; ++i) {
          const char* status = i % 3 == 0 ? "done" : i % 3 == 1 ? "in-progress" : "todo";
          Json t = {{"id", store::new_uuid_v4()}, {"user_id", user}, {"title", "Tâche " + std::to_string(i)},
                    {"description", "Une description de taille ordinaire pour la tâche."}, {"status", status},
                    {"priority", i % 2 ? "high" : "low"}, {"created_at", day(i % 50 + 1, i)},
                    {"updated_at", day(i % 50, i)}, {"version", 1}, {"synced", true}, {"tags", Json::array()}};
          if (i % 3 == 0) t["completed_at"] = day(i % 40, i + 3);
          if (i % 5 == 0) t["due_date"] = day(i % 20, i + 7);
          db->tasks.put(t);
        }
        for (int i = 0; i < note_count; ++i)
          db->notes.put({{"id", store::new_uuid_v4()}, {"user_id", user}, {"title", "Note " + std::to_string(i)},
                         {"content", "## Titre\n\nUn paragraphe de contenu en **Markdown** avec une liste :\n- un\n- deux\n"},
                         {"created_at", day(i % 30, i)}, {"updated_at", day(i % 30, i + 1)}, {"version", 1},
                         {"synced", true}});
      }
    });
  }
  ~World() {
    service.reset();
    ctx.reset();
    queue.reset();
    db.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The figures are counted once, when the user first opens a page in a zone (the warm-up call),
// then kept as records are written; each request reads them.
void Dashboard(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto zone = *planning::TimeZone::named("Europe/Paris");
  benchmark::DoNotOptimize(w.service->dashboard(zone).dump());
  for (auto _ : state) benchmark::DoNotOptimize(w.service->dashboard(zone).dump());
}
BENCHMARK(Dashboard)->Args({100, 20})->Args({10000, 2000})->Unit(benchmark::kMillisecond);

void Analytics(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto zone = *planning::TimeZone::named("Europe/Paris");
  benchmark::DoNotOptimize(w.service->analytics(zone).dump());
  for (auto _ : state) benchmark::DoNotOptimize(w.service->analytics(zone).dump());
}
BENCHMARK(Analytics)->Args({100, 20})->Args({10000, 2000})->Unit(benchmark::kMillisecond);

// A write between two requests: one task edited (the next request reads that row back, takes its
// old share away and adds the new one), then the dashboard read.
void DashboardAfterWrite(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto zone = *planning::TimeZone::named("Europe/Paris");
  benchmark::DoNotOptimize(w.service->dashboard(zone).dump());
  Json task = w.service->live_tasks(kUser).front();
  int i = 0;
  for (auto _ : state) {
    task["status"] = ++i % 2 ? "done" : "todo";
    task["completed_at"] = day(i % 40, i);
    w.db->tasks.put(task);
    benchmark::DoNotOptimize(w.service->dashboard(zone).dump());
  }
}
BENCHMARK(DashboardAfterWrite)->Args({100, 20})->Args({10000, 2000})->Unit(benchmark::kMillisecond);

// The one full count: a request in another zone than the last (Paris and New York in turn), as
// after a change of user or zone.
void DashboardRecount(benchmark::State& state) {
  World w(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const planning::TimeZone zones[] = {*planning::TimeZone::named("Europe/Paris"),
                                      *planning::TimeZone::named("America/New_York")};
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(w.service->dashboard(zones[++i % 2]).dump());
}
BENCHMARK(DashboardRecount)->Args({100, 20})->Args({10000, 2000})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("BRINDLE_BENCH")) {
    std::cout << "insight_bench: set BRINDLE_BENCH=1 to run (a long mode, kept out of the default run)\n";
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
