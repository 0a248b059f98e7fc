// The windows pages ask the core for, at a light user's size and a heavy user's, side by side in
// one run: 500 tasks and 50 notes against 50,000 tasks and 5,000 notes in the local database, with
// titles and texts drawn from the same French words. For each size, medians of the rounds:
//   - the tasks grid's first window (not done, last edited first, 60 cards) with its total;
//   - a window half-way down the same list (a long scroll);
//   - one search keystroke (a three-letter prefix) under the same filters;
//   - the grid ordered by priority;
//   - the notes list's first window, and a search keystroke there.
//
//   build/bench/stores/stores_window_bench [rounds, default 5] [heavy tasks, default 50000]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bridge/args.h"
#include "notes/note_window.h"
#include "planning/task_window.h"
#include "store/database.h"
#include "store/uuid.h"

using namespace brindle;
using Json = nlohmann::json;

namespace {

const char* const kWords[] = {"rapport", "réunion", "été", "client", "facture", "écrire", "appeler", "projet",
                              "budget", "équipe", "révision", "courses", "garage", "médecin", "école", "vacances",
                              "présentation", "contrat", "livraison", "planning", "déménagement", "lecture"};
constexpr int kWordCount = sizeof kWords / sizeof *kWords;

std::string words(unsigned seed, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (i) out += ' ';
    out += kWords[(seed >> 16) % kWordCount];
  }
  return out;
}

std::string minute(int n) {
  char at[40];
  std::snprintf(at, sizeof at, "2025-%02d-%02dT%02d:%02d:00.000Z", 1 + (n / 40000) % 12, 1 + (n / 1440) % 28,
                (n / 60) % 24, n % 60);
  return at;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Row {
  const char* what;
  double light = 0, heavy = 0;
};

std::vector<double> measure(int tasks, int notes, int rounds) {
  const auto dir = std::filesystem::temp_directory_path() / ("brindle-window-bench-" + store::new_uuid_v4());
  std::filesystem::create_directories(dir);
  std::vector<double> out;
  {
    auto db = store::BrindleDB::open(dir / "brindle.db");
    const std::string user = store::new_uuid_v4();
    std::vector<Json> records;
    for (int i = 0; i < tasks; ++i)
      records.push_back({{"id", store::new_uuid_v4()}, {"user_id", user}, {"title", words(i, 4)},
                         {"description", words(i * 7 + 3, 12)},
                         {"status", i % 3 == 0 ? "done" : (i % 3 == 1 ? "todo" : "in-progress")},
                         {"priority", i % 5 == 0 ? "high" : (i % 5 == 1 ? "low" : "medium")},
                         {"created_at", minute(i)}, {"updated_at", minute(i)}, {"version", 1}, {"synced", true}});
    db->transaction([&] { db->tasks.bulk_put(records); });
    records.clear();
    for (int i = 0; i < notes; ++i)
      records.push_back({{"id", store::new_uuid_v4()}, {"user_id", user}, {"title", words(i + 11, 3)},
                         {"content", words(i * 13 + 5, 200)}, {"created_at", minute(i)}, {"updated_at", minute(i)},
                         {"version", 1}, {"synced", true}});
    db->transaction([&] { db->notes.bulk_put(records); });

    auto task_window = [&](Json q) {
      const bridge::Args args("bench", q);
      auto w = planning::task_window(*db, user, planning::task_filter(args), store::window_bounds(q, 100, 2000));
      if (w.rows.empty() && w.total > q.value("offset", 0)) std::abort();
      return w.total;
    };
    auto note_window = [&](Json q) {
      auto w = notes::note_window(*db, user, notes::note_filter(bridge::Args("bench", q)), store::window_bounds(q, 100, 2000));
      return w.total;
    };
    const std::int64_t not_done = task_window({{"status", "not-done"}, {"limit", 1}});
    const std::vector<std::function<void()>> works = {
        [&] { task_window({{"status", "not-done"}, {"limit", 60}}); },
        [&] { task_window({{"status", "not-done"}, {"limit", 60}, {"offset", not_done / 2}}); },
        [&] { task_window({{"status", "not-done"}, {"limit", 60}, {"search", "rap"}}); },
        [&] { task_window({{"status", "not-done"}, {"limit", 60}, {"sort", "priority"}}); },
        [&] { note_window({{"limit", 30}}); },
        [&] { note_window({{"limit", 30}, {"search", "réu"}}); },
    };
    for (const auto& work : works) {
      std::vector<double> times;
      work();  // warm the page cache, as a page's second query would find it
      for (int r = 0; r < rounds; ++r) times.push_back(ms(work));
      out.push_back(median(times));
    }
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int heavy = argc > 2 ? std::max(1000, std::atoi(argv[2])) : 50000;
  const char* names[] = {"tasks: first window (not done, 60 cards)", "tasks: window half-way down",
                         "tasks: one search keystroke (\"rap\")", "tasks: ordered by priority",
                         "notes: first window (30 cards)", "notes: one search keystroke (\"réu\")"};
  auto light = measure(heavy / 100, heavy / 1000, rounds);
  auto big = measure(heavy, heavy / 10, rounds);
  std::printf("| Query | %d / %d | %d / %d | Ratio |\n|---|---|---|---|\n", heavy / 100, heavy / 1000, heavy, heavy / 10);
  for (std::size_t i = 0; i < light.size(); ++i)
    std::printf("| %s | %.2f ms | %.2f ms | %.1fx |\n", names[i], light[i], big[i], big[i] / light[i]);
  return 0;
}
