// Requests per second through brindle-backend against the same statements sent with libpq,
// measured in one run on one throwaway cluster, under a bounded load of 8 concurrent clients.
//
//   build/bench/backend/backend_gateway_bench [seconds per phase, default 5]
//
// Phases: one-row select by primary key, and insert of one row, each (a) through the gateway's
// REST interface as a signed-in user (keep-alive HTTP, row-level security, JSON), (b) through
// libpq as that user the way the gateway runs it (transaction, role, claims), and (c) through
// libpq as one plain statement. The ratio reported is (a) / (c).
#include <atomic>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "jwt.h"
#include "server.h"
#include "support/http_client.h"
#include "support/pg_cluster.h"

using namespace brindle;
using nlohmann::json;

namespace {

// Every phase uses this many threads, and main sizes the gateway's workers and database
// connections to match.
constexpr int clients = 8;

// Each thread builds its own state before the start flag, then calls op until stop, counting
// successes and failures apart. The result is successes per second of measured time.
template <class Setup, class Op>
double run_phase(double seconds, Setup setup, Op op) {
  std::atomic<bool> go{false}, stop{false};
  std::atomic<long> done{0}, failed{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      auto state = setup(c);
      // Seeded with the client index, so each thread picks the same id sequence in every phase and
      // run.
      std::mt19937 rng(c);
      while (!go) std::this_thread::yield();
      long n = 0, bad = 0;
      while (!stop) {
        if (op(*state, rng)) ++n;
        else ++bad;
      }
      done += n;
      failed += bad;
    });
  }
  // The sleep gives threads time to open their connections before timing starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // connections made before timing
  auto start = std::chrono::steady_clock::now();
  go = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  // The measured time includes joining the threads.
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) std::fprintf(stderr, "  (%ld failed requests)\n", failed.load());
  // Failed requests are reported above but not counted in the rate.
  return done / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  auto& cluster = testing::PgCluster::shared();
  std::string user = cluster.create_user("bench@example.test", "", true);

  gateway::Settings s;
  // Port 0 lets the server pick a free port, read back through server.port().
  s.port = 0;
  s.pg_conninfo = cluster.conninfo();
  // Forty-odd bytes, which satisfies the 32-byte minimum Settings asks of the secret.
  s.jwt_secret = "bench-secret-0123456789abcdefghijklmnopqrstuvwxyz";
  s.anon_key = gateway::make_anon_key(s.jwt_secret);
  s.workers = clients;
  s.db_connections = clients;
  gateway::Server server(s);
  server.start();
  long long now = gateway::jwt::now_seconds();
  std::string token = gateway::jwt::sign(
      {{"sub", user}, {"role", "authenticated"}, {"aud", "authenticated"}, {"iat", now}, {"exp", now + 3600}},
      s.jwt_secret);
  // The same sub and role as the token, as the claims the gateway would set for this user.
  std::string claims = json{{"sub", user}, {"role", "authenticated"}}.dump();
  testing::Headers headers = {{"apikey", s.anon_key}, {"Authorization", "Bearer " + token},
                              {"Content-Type", "application/json"}};

  // 1000 rows to select from.
  std::vector<std::string> ids;
  {
    testing::PgSession db(cluster.conninfo());
    auto r = db.exec("INSERT INTO public.tasks (user_id, title, status) SELECT $1::uuid, 'Task ' || g, 'todo' "
                     "FROM generate_series(1, 1000) g RETURNING id",
                     {user});
    for (const auto& row : r.rows) ids.push_back(*row[0]);
  }
  auto pick = [&](std::mt19937& rng) { return ids[rng() % ids.size()]; };
  const std::string select_sql = "SELECT id, status, due_date FROM public.tasks WHERE id = $1";
  const std::string insert_sql = "INSERT INTO public.tasks (user_id, title) VALUES ($1, $2)";

  auto http_setup = [&](int) { return std::make_unique<testing::HttpClient>("127.0.0.1", server.port()); };
  auto pg_setup = [&](int) { return std::make_unique<testing::PgSession>(cluster.conninfo()); };
  // Repeats the gateway's per-request transaction: SET LOCAL and set_config with is_local true
  // both end at COMMIT, so the next statement on the session runs as before.
  auto as_user = [&](testing::PgSession& db, const std::string& sql, const testing::SqlParams& p) {
    db.exec("BEGIN; SET LOCAL ROLE authenticated");
    db.exec("SELECT set_config('request.jwt.claims', $1, true)", {claims});
    db.exec(sql, p);
    db.exec("COMMIT");
  };

  std::printf("brindle-backend vs libpq, %d concurrent clients, %.1f s per phase\n\n", clients, seconds);
  std::printf("%-22s %14s %18s %14s %10s\n", "statement", "gateway req/s", "libpq as user/s", "libpq plain/s", "ratio");

  double g_sel = run_phase(seconds, http_setup, [&](testing::HttpClient& c, std::mt19937& rng) {
    return c.request("GET", "/rest/v1/tasks?select=id,status,due_date&id=eq." + pick(rng), "", headers).status == 200;
  });
  double u_sel = run_phase(seconds, pg_setup, [&](testing::PgSession& db, std::mt19937& rng) {
    as_user(db, select_sql, {pick(rng)});
    return true;
  });
  double p_sel = run_phase(seconds, pg_setup, [&](testing::PgSession& db, std::mt19937& rng) {
    // A plain select counts as successful only when it returns exactly one row.
    return db.exec(select_sql, {pick(rng)}).size() == 1;
  });
  std::printf("%-22s %14.0f %18.0f %14.0f %9.2fx\n", "one-row select", g_sel, u_sel, p_sel, g_sel / p_sel);

  double g_ins = run_phase(seconds, http_setup, [&](testing::HttpClient& c, std::mt19937&) {
    // An insert through the REST interface counts only on status 201. Rows inserted during the
    // insert phases are never removed.
    return c.request("POST", "/rest/v1/tasks", json{{"title", "bench"}, {"user_id", user}}.dump(), headers).status == 201;
  });
  double u_ins = run_phase(seconds, pg_setup, [&](testing::PgSession& db, std::mt19937&) {
    as_user(db, insert_sql, {user, std::string("bench")});
    return true;
  });
  double p_ins = run_phase(seconds, pg_setup, [&](testing::PgSession& db, std::mt19937&) {
    db.exec(insert_sql, {user, std::string("bench")});
    return true;
  });
  std::printf("%-22s %14.0f %18.0f %14.0f %9.2fx\n", "one-row insert", g_ins, u_ins, p_ins, g_ins / p_ins);
  server.stop();
  return 0;
}
