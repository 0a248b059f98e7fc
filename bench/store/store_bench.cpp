// The local database (BrindleDB tables) against hand-written SQLite with prepared statements doing
// the same work on the same schema and settings (WAL, synchronous=FULL): both start from the same
// JSON records and hand back JSON records. Each benchmark reports `peak_rss_MB`, the process's
// peak resident memory (getrusage ru_maxrss) when it ends.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/moment.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "store/uuid.h"

namespace {

using nlohmann::json;
using namespace brindle;
using namespace brindle::store;
namespace fs = std::filesystem;

// Tasks are dealt to users round-robin by index, so with 100,000 tasks each user holds 1,000 of
// them.
constexpr int kUsers = 100;
const char* const kStatuses[] = {"todo", "in-progress", "done"};
const char* const kPriorities[] = {"low", "medium", "high"};

// Builds the same id for the same number every time, so the read benchmarks can find a known user:
// 42 gives "00000042-0000-4000-8000-000000000000".
std::string user_id(int u) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08d-0000-4000-8000-000000000000", u);
  return buf;
}

std::vector<json> make_tasks(int n) {
  std::vector<json> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    // Each due date is one minute after the previous one. The LL literal makes i * 60000 a 64-bit
    // product.
    json t = {{"id", new_uuid_v4()},
              {"user_id", user_id(i % kUsers)},
              {"title", "Préparer la revue du sprint " + std::to_string(i)},
              {"description", "Rassembler les chiffres, relire les notes de la semaine et préparer trois questions."},
              {"status", kStatuses[(i / kUsers) % 3]},
              {"priority", kPriorities[i % 3]},
              {"parent_task_id", nullptr},
              {"due_date", format_iso8601(from_epoch_ms(1773565200000 + i * 60000LL))},
              {"created_at", "2026-03-15T09:00:00.000Z"},
              {"updated_at", "2026-03-15T09:00:00.000Z"},
              {"synced", i % 2 == 0},
              {"version", 1},
              {"subtasks", json::array({{{"title", "a"}, {"done", false}}})}};
    out.push_back(std::move(t));
  }
  return out;
}

// Resident memory now (the input records alone are a large part of the peak).
double current_rss_mb() {
  // Reads the second field of /proc/self/statm, the resident page count, and multiplies it by the
  // page size. If the file can't be opened or parsed, the result is 0.
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void report_peak_memory(benchmark::State& state) {
  rusage usage{};
  // ru_maxrss is the peak of the whole process so far, in kilobytes on Linux. A benchmark
  // therefore reports at least the peak of any benchmark run before it.
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A private folder for the run's files, removed at exit (kept alive until then on purpose).
const fs::path& bench_dir() {
  // mkdtemp replaces the XXXXXX in the buffer in place. The path is heap-allocated and never
  // freed, so it is still valid when the exit handler calls bench_dir(). The handler is registered
  // once, inside the static initialiser.
  static const fs::path* dir = [] {
    std::string pattern = (fs::temp_directory_path() / "brindle-store-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    auto* path = new fs::path(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(bench_dir(), ec);
    });
    return path;
  }();
  return *dir;
}

void remove_db(const fs::path& file) {
  // Removes the database together with its WAL and shared-memory side files, so the next open
  // starts empty. A file that doesn't exist is not an error here.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
}

// --- raw SQLite: the same schema and pragmas, statements written by hand for tasks ---

std::unique_ptr<SqliteDb> raw_open(const fs::path& file, bool create) {
  // A negative cache_size is in KiB in SQLite, so -32768 gives a 32 MiB page cache.
  auto conn = std::make_unique<SqliteDb>(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, store::codes::kDatabaseError);
  conn->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA cache_size = -32768");
  // The schema is only created for a new file. The read benchmarks open files that BrindleDB has
  // already built.
  if (create)
    for (const std::string& sql : current_schema_sql()) conn->exec(sql);
  return conn;
}

// A missing, null or non-string value is bound as NULL.
void bind_text_or_null(Statement& s, int i, const json& v) {
  if (v.is_string()) s.bind_text(i, v.get_ref<const std::string&>(), true);
  else s.bind_null(i);
}

// Moments are stored as epoch milliseconds. A string that fails to parse is bound as NULL, just as
// a missing value is.
void bind_moment(Statement& s, int i, const json& v) {
  if (!v.is_string()) return s.bind_null(i);
  auto m = parse_iso8601(v.get_ref<const std::string&>());
  if (m) s.bind_int(i, to_epoch_ms(*m));
  else s.bind_null(i);
}

// Column 2 holds the whole record as JSON text, and the other columns copy the indexed fields out
// of it. INSERT OR REPLACE lets a repeated id overwrite its row.
void raw_bulk_put(SqliteDb& conn, const std::vector<json>& tasks) {
  Statement s = conn.prepare(
      "INSERT OR REPLACE INTO tasks (id, record, user_id, status, priority, parent_task_id, due_date, start_time, "
      "board_id, column_id, board_position, created_at, updated_at, synced) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      true);
  // All rows share one transaction, so with synchronous=FULL there is a single durable commit
  // rather than one per row.
  conn.exec("BEGIN IMMEDIATE");
  for (const json& t : tasks) {
    std::string text = t.dump();
    // An absent field returns a reference to a static null, so the binders below treat it as NULL
    // without copying anything.
    auto field = [&](const char* name) -> const json& {
      static const json null_value;
      auto it = t.find(name);
      return it == t.end() ? null_value : *it;
    };
    bind_text_or_null(s, 1, field("id"));
    s.bind_text(2, text, true);
    bind_text_or_null(s, 3, field("user_id"));
    bind_text_or_null(s, 4, field("status"));
    bind_text_or_null(s, 5, field("priority"));
    bind_text_or_null(s, 6, field("parent_task_id"));
    bind_moment(s, 7, field("due_date"));
    bind_moment(s, 8, field("start_time"));
    bind_text_or_null(s, 9, field("board_id"));
    bind_text_or_null(s, 10, field("column_id"));
    const json& pos = field("board_position");
    if (pos.is_number()) s.bind_double(11, pos.get<double>());
    else s.bind_null(11);
    bind_moment(s, 12, field("created_at"));
    bind_moment(s, 13, field("updated_at"));
    const json& synced = field("synced");
    if (synced.is_boolean()) s.bind_int(14, synced.get<bool>() ? 1 : 0);
    else s.bind_null(14);
    // Resetting after each step lets the one prepared statement be reused. Every parameter is
    // bound again for each record.
    s.step();
    s.reset();
  }
  conn.exec("COMMIT");
}

// Only column 1, the record text, is parsed back into JSON. The reset leaves the statement ready
// to be rebound by the next iteration.
std::vector<json> raw_read(Statement& s) {
  std::vector<json> out;
  while (s.step()) out.push_back(json::parse(s.column_text(1)));
  s.reset();
  return out;
}

// --- data sets shared by the read benchmarks ---

const fs::path& tasks_file(int n) {
  // Each size is built once, on first request, through BrindleDB's bulk_put, so both engines read
  // the same file. The temporary BrindleDB closes at the end of that statement, before anyone
  // opens the file again.
  static std::map<int, fs::path> files;
  auto it = files.find(n);
  if (it != files.end()) return it->second;
  fs::path file = bench_dir() / ("tasks-" + std::to_string(n) + ".db");
  BrindleDB::open(file)->tasks.bulk_put(make_tasks(n));
  // The reference returned points into the std::map, and it stays valid as other sizes are added.
  return files[n] = file;
}

// --- bulk put of 100,000 tasks into an empty table ---

void BM_BulkPut100k_Brindle(benchmark::State& state) {
  auto tasks = make_tasks(100000);
  fs::path file = bench_dir() / "bulk-brindle.db";
  // The 100,000 input records are built before this reading, so it shows how much of the later
  // peak is the input alone.
  state.counters["input_rss_MB"] = current_rss_mb();
  for (auto _ : state) {
    // Only bulk_put is timed. Deleting the old file, opening a new one and closing it afterwards
    // (which may checkpoint the WAL) all happen while timing is paused.
    state.PauseTiming();
    remove_db(file);
    auto db = BrindleDB::open(file);
    state.ResumeTiming();
    db->tasks.bulk_put(tasks);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  report_peak_memory(state);
}

void BM_BulkPut100k_RawSqlite(benchmark::State& state) {
  auto tasks = make_tasks(100000);
  fs::path file = bench_dir() / "bulk-raw.db";
  state.counters["input_rss_MB"] = current_rss_mb();
  for (auto _ : state) {
    state.PauseTiming();
    remove_db(file);
    // Passing true builds the schema on the fresh file each iteration, outside the timed part.
    auto conn = raw_open(file, true);
    state.ResumeTiming();
    raw_bulk_put(*conn, tasks);
    state.PauseTiming();
    conn.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 100000);
  report_peak_memory(state);
}

// --- one user's "todo" tasks by [user_id+status] among 100,000 ---

void BM_UserTodo_Brindle(benchmark::State& state) {
  auto db = BrindleDB::open(tasks_file(100000));
  std::size_t found = 0;
  for (auto _ : state) {
    auto todo = db->tasks.query(Query::where("[user_id+status]").equals({user_id(42), "todo"}));
    found = todo.size();
    benchmark::DoNotOptimize(todo);
  }
  state.counters["records"] = static_cast<double>(found);
  report_peak_memory(state);
}

void BM_UserTodo_RawSqlite(benchmark::State& state) {
  auto conn = raw_open(tasks_file(100000), false);
  // The ORDER BY follows the compound key, so the result comes back in the same order as the
  // BrindleDB query.
  Statement s = conn->prepare("SELECT id, record FROM tasks WHERE user_id = ? AND status = ? ORDER BY user_id, status, id", true);
  std::string user = user_id(42);
  std::size_t found = 0;
  for (auto _ : state) {
    s.bind_text(1, user, true);
    s.bind_text(2, "todo", true);
    auto todo = raw_read(s);
    found = todo.size();
    benchmark::DoNotOptimize(todo);
  }
  state.counters["records"] = static_cast<double>(found);
  report_peak_memory(state);
}

// --- count of 100,000 tasks ---

void BM_Count100k_Brindle(benchmark::State& state) {
  auto db = BrindleDB::open(tasks_file(100000));
  for (auto _ : state) benchmark::DoNotOptimize(db->tasks.count());
  report_peak_memory(state);
}

void BM_Count100k_RawSqlite(benchmark::State& state) {
  auto conn = raw_open(tasks_file(100000), false);
  Statement s = conn->prepare("SELECT count(*) FROM tasks", true);
  for (auto _ : state) {
    // A count query yields exactly one row, so one step is enough before reading column 0.
    s.step();
    benchmark::DoNotOptimize(s.column_int(0));
    s.reset();
  }
  report_peak_memory(state);
}

// --- every record of 10,000 tasks, in key order ---

void BM_ReadAll10k_Brindle(benchmark::State& state) {
  auto db = BrindleDB::open(tasks_file(10000));
  for (auto _ : state) {
    auto all = db->tasks.all();
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  report_peak_memory(state);
}

void BM_ReadAll10k_RawSqlite(benchmark::State& state) {
  auto conn = raw_open(tasks_file(10000), false);
  // Ordering by id matches all(), which returns records in key order.
  Statement s = conn->prepare("SELECT id, record FROM tasks ORDER BY id", true);
  for (auto _ : state) {
    auto all = raw_read(s);
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
  report_peak_memory(state);
}

// The bulk benchmarks run a fixed five iterations, because each one rebuilds a 100,000-row file.
BENCHMARK(BM_BulkPut100k_Brindle)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BulkPut100k_RawSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UserTodo_Brindle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UserTodo_RawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Count100k_Brindle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Count100k_RawSqlite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAll10k_Brindle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll10k_RawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
