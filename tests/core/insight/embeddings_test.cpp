// The background embedding processor on a hand-moved clock, and the embeddings page's and search
// dialog's calls against the throwaway backend's /api/ endpoints.
#include "insight/embedding_processor.h"
#include "insight/embeddings.h"
#include "sync/signed_in_fixture.h"

namespace brindle::insight {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using sync_testing::pump_until;
using sync_testing::run;

// The processor over a clock the test moves, with batches that finish when the test says so.
class ProcessorTest : public ::testing::Test {
 protected:
  ProcessorTest() {
    ProcessorOptions o;
    // Seconds since a fixed start; only elapsed_ moves, through at(). The value of base_ plays no
    // part in the checks.
    o.clock = [this] { return base_ + elapsed_; };
    // Far shorter than the 30 ms each at() runs the loop, so a clock move is seen within that run.
    o.recheck = 1ms;
    processor_ = std::make_unique<EmbeddingProcessor>(
        io_,
        [this]() -> asio::awaitable<void> {
          // Records when each batch was sent, as seconds after the start.
          sent_at_.push_back(elapsed_);
          if (!slow_) co_return;
          // The timer never expires by itself; the batch ends only when finish_slow_batch cancels
          // it. The coroutine frame keeps it alive.
          auto gate = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
          // A weak reference, so the fixture does not keep the timer alive; lock() returns nothing
          // once the batch has ended.
          gate_ = gate;
          boost::system::error_code ec;
          // The cancellation's error lands in ec instead of being thrown, so the batch returns
          // normally.
          co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        },
        o);
  }

  // Moves the clock to `seconds` after the start and lets the timers see it.
  void at(std::int64_t seconds) {
    // An absolute time since the start, not a step.
    elapsed_ = seconds;
    // restart() clears the stopped state left when an earlier run ran out of work; otherwise
    // run_for would return at once.
    io_.restart();
    io_.run_for(30ms);
  }
  void finish_slow_batch() {
    // Cancelling the gate ends the waiting batch, and the 10 ms run lets the processor see that it
    // finished.
    if (auto g = gate_.lock()) g->cancel();
    io_.restart();
    io_.run_for(10ms);
  }

  asio::io_context io_;
  std::int64_t base_ = 1'773'650'000, elapsed_ = 0;
  bool slow_ = false;
  std::weak_ptr<asio::steady_timer> gate_;
  std::vector<std::int64_t> sent_at_;
  std::unique_ptr<EmbeddingProcessor> processor_;
};

// Batches are due 5 s after start and then at each whole minute after start (60, 120, …), not at 5
// + 60k.
TEST_F(ProcessorTest, FirstBatchAtFiveSecondsThenEveryMinuteWithoutOverlap) {
  processor_->start();
  at(4);
  EXPECT_TRUE(sent_at_.empty());
  at(5);
  at(59);
  EXPECT_EQ(sent_at_, (std::vector<std::int64_t>{5}));
  at(60);
  at(119);
  EXPECT_EQ(sent_at_, (std::vector<std::int64_t>{5, 60}));

  // A batch still running at the next minute: that minute is skipped, the one after is not.
  slow_ = true;
  // With slow_ set, the batch sent at 120 stays open until the gate is cancelled.
  at(120);
  EXPECT_TRUE(processor_->busy());
  // The 180 tick finds a batch still running and skips it instead of sending a second one.
  at(180);
  EXPECT_EQ(sent_at_, (std::vector<std::int64_t>{5, 60, 120}));
  EXPECT_EQ(processor_->ticks_skipped(), 1);
  // Cleared before finishing, so the batch at 240 returns at once.
  slow_ = false;
  finish_slow_batch();
  EXPECT_FALSE(processor_->busy());
  at(240);
  EXPECT_EQ(sent_at_, (std::vector<std::int64_t>{5, 60, 120, 240}));

  // Stopped: nothing more, ever.
  processor_->stop();
  at(300);
  at(3600);
  EXPECT_EQ(sent_at_.size(), 4u);
  EXPECT_FALSE(processor_->running());
}

TEST_F(ProcessorTest, ARestartCountsFromItsOwnStartAndAnOldStopLeavesItRunning) {
  // start() returns a handle; stop() with an older handle is ignored once a newer start has
  // happened.
  const auto first = processor_->start();
  at(3);
  // The next page mounts the layout before the previous one reports that it went away.
  const auto second = processor_->start();
  processor_->stop(first);
  EXPECT_TRUE(processor_->running());
  at(5);
  // The second start, at 3 s, resets the schedule: first batch at 3 + 5, then 3 + 60.
  EXPECT_TRUE(sent_at_.empty()) << "the schedule restarted at 3 s: its first batch is at 8 s";
  at(8);
  EXPECT_EQ(sent_at_, (std::vector<std::int64_t>{8}));
  at(63);
  EXPECT_EQ(sent_at_, (std::vector<std::int64_t>{8, 63}));
  // Only the handle of the latest start stops it.
  processor_->stop(second);
  EXPECT_FALSE(processor_->running());
  at(200);
  EXPECT_EQ(sent_at_.size(), 2u);
}

// The page's calls against the backend's AI endpoints, as the signed-in user.
class EmbeddingsBackendTest : public sync_testing::SignedInTest {
 protected:
  void SetUp() override {
    SignedInTest::SetUp();
    // Requests go through faulty_, which records every request and can be made to fail chosen
    // ones. The token comes from the signed-in client at each call.
    ai_ = std::make_unique<store::AiClient>(store::AiOptions{backend_->url()}, faulty_,
                                            [this] { return client_->auth().access_token(); });
    EmbeddingsOptions o;
    // Short waits keep a whole "generate all" run inside pump_until's time.
    o.settle_delay = 10ms;
    o.batch_pause = 10ms;
    embeddings_ = std::make_unique<Embeddings>(io_, *ai_, [this](const std::string& e, const Json& p) {
      // Keeps every "generate all" report in order and only the latest page state.
      if (e == "embeddings:generateAll") runs_.push_back(p);
      if (e == "embeddings:state") last_state_ = p;
    }, o);
  }
  void TearDown() override {
    // The Embeddings object was built over *ai_, so it is destroyed first.
    embeddings_.reset();
    ai_.reset();
  }

  void add_tasks(const std::vector<std::string>& titles) {
    for (const auto& t : titles) {
      auto r = run(io_, client_->from("tasks").insert(store::prepare_for_supabase(task(t))).execute());
      ASSERT_TRUE(r.ok()) << r.error->message;
    }
  }
  // Runs "generate all" to its end; its last report.
  Json generate_all() {
    runs_.clear();
    embeddings_->generate_all();
    // On a timeout this fails, and the empty result makes the caller's checks fail instead of
    // reading past the end of runs_.
    EXPECT_TRUE(pump_until(io_, [&] { return !runs_.empty() && runs_.back()["status"] != "running"; }));
    return runs_.empty() ? Json() : runs_.back();
  }
  bool sent(const std::string& path) {
    for (const auto& r : faulty_.seen())
      if (r.url.find(path) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<store::AiClient> ai_;
  std::unique_ptr<Embeddings> embeddings_;
  std::vector<Json> runs_;
  Json last_state_;
};

TEST_F(EmbeddingsBackendTest, GenerateAllThenSearch) {
  add_tasks({"Acheter du pain et du fromage", "Préparer la réunion trimestrielle", "Réparer le vélo"});

  Json stats = run(io_, embeddings_->load_stats());
  EXPECT_EQ(stats["totalTasks"], 3);
  EXPECT_EQ(stats["tasksWithoutEmbeddings"], 3);
  // load_stats also pushes the page state through the callback.
  EXPECT_EQ(last_state_["stats"], stats);
  EXPECT_EQ(last_state_["loading"], false);

  Json done = generate_all();
  EXPECT_EQ(done["status"], "succeeded");
  EXPECT_EQ(done["processed"], 3);
  EXPECT_EQ(done["notice"], (Json{{"type", "success"}, {"message", "Tous les embeddings ont été générés !"}}));
  // The first report is the running state; the second carries the count of queued items.
  EXPECT_EQ(runs_.front()["status"], "running");
  EXPECT_EQ(runs_[1]["notice"]["message"], "3 éléments ajoutés à la file d'attente");
  EXPECT_EQ(last_state_["stats"]["tasksWithEmbeddings"], 3);
  EXPECT_EQ(last_state_["stats"]["pendingQueue"], 0);
  EXPECT_EQ(last_state_["processing"], false);
  EXPECT_EQ(last_state_["generating"], false);

  // One batch by hand with nothing queued.
  Json batch = run(io_, embeddings_->process());
  EXPECT_EQ(batch["notices"], (Json{{{"type", "info"}, {"message", "Aucun embedding en attente"}}}));

  // Query, resource type and similarity threshold, in that order.
  Json found = run(io_, embeddings_->search({"réunions", "both", 0.1}));
  ASSERT_FALSE(found["all"].empty()) << found.dump();
  EXPECT_EQ(found["all"][0]["title"], "Préparer la réunion trimestrielle");
  EXPECT_EQ(found["all"][0]["resourceType"], "task");
  EXPECT_TRUE(found["notes"].empty());
  // The request always asks for 20 matches.
  EXPECT_EQ(Json::parse(faulty_.seen().back().body)["matchCount"], 20);
  EXPECT_EQ(run(io_, embeddings_->pending())["pending"], 0);
}

TEST_F(EmbeddingsBackendTest, GenerateAllReportsFailureAndStopsWhenAsked) {
  add_tasks({"Arroser les plantes"});

  // A failed batch request ends the run as a failure, never as a success.
  faulty_.fail = [](const store::HttpRequest& r) { return r.url.find("/api/embeddings/process") != std::string::npos; };
  Json failed = generate_all();
  EXPECT_EQ(failed["status"], "failed");
  EXPECT_EQ(failed["notice"], (Json{{"type", "error"}, {"message", "Erreur lors du traitement de la file d'attente"}}));
  // No intermediate report may claim success.
  for (const auto& r : runs_) EXPECT_NE(r["status"], "succeeded");
  // A failed batch request reaches the caller of process() as an Error.
  EXPECT_THROW(run(io_, embeddings_->process()), Error);

  // Stopped by the page during its first wait: no batch is sent and the run says so.
  faulty_.fail = nullptr;
  EmbeddingsOptions slow;
  // The 30 s settle wait holds the run at its first wait, so the stop lands before any batch.
  slow.settle_delay = 30s;
  Embeddings e(io_, *ai_, [this](const std::string& ev, const Json& p) {
    if (ev == "embeddings:generateAll") runs_.push_back(p);
  }, slow);
  runs_.clear();
  const auto before = faulty_.seen().size();
  e.generate_all();
  // A second start while a run is on throws.
  EXPECT_THROW(e.generate_all(), Error) << "one run at a time";
  // Both requests seen means the run has reached its settle wait.
  ASSERT_TRUE(pump_until(io_, [&] { return faulty_.seen().size() >= before + 2; }));  // queue-all and statistics
  io_.restart();
  io_.run_for(50ms);
  e.stop_generate_all();
  EXPECT_FALSE(e.generating());
  EXPECT_EQ(runs_.back()["status"], "stopped");
  io_.restart();
  io_.run_for(100ms);
  // Running the loop further must not replace "stopped" with a later status.
  EXPECT_EQ(runs_.back()["status"], "stopped");
  for (std::size_t i = before; i < faulty_.seen().size(); ++i)
    EXPECT_EQ(faulty_.seen()[i].url.find("/api/embeddings/process"), std::string::npos);
}

// "Generate all" against a scripted queue: success only when it ends empty with nothing failed.
TEST(EmbeddingsGenerateAll, SucceedsOnlyWhenTheQueueEndsEmptyWithoutFailures) {
  enum Mode { kDrains, kItemsFail, kHeldElsewhere };
  // Shared by the server's handler and the test body.
  std::atomic<int> pending{0}, mode{kDrains};
  sync_testing::TinyServer server([&](const sync_testing::TinyServer::Seen& s) -> std::pair<int, std::string> {
    if (s.target == "/api/embeddings/queue-all") return {200, R"({"queued":5})"};
    if (s.target == "/api/embeddings/stats") return {200, Json{{"pendingQueue", pending.load()}}.dump()};
    // The post-decrement sees 5, then 4: first reply processed 1, failed 1; second processed 0,
    // failed 1. Two batches, two failures.
    if (mode == kItemsFail) return {200, pending-- > 4 ? R"({"processed":1,"failed":1})" : R"({"processed":0,"failed":1})"};
    // Nothing moves and the statistics keep reporting 5 pending; the run ends as a failure after 3
    // batches.
    if (mode == kHeldElsewhere) return {200, R"({"processed":0,"failed":0})"};
    // Five pending are taken 2, 2 and 1, and a fourth batch gets 0: four batches in all.
    const int n = std::min(2, pending.load());
    pending -= n;
    return {200, Json{{"processed", n}, {"failed", 0}}.dump()};
  });
  asio::io_context io;
  store::CurlTransport curl;
  store::AiClient ai({server.url()}, curl, [] { return std::string("token"); });
  std::vector<Json> runs;
  EmbeddingsOptions o;
  o.settle_delay = 1ms;
  o.batch_pause = 1ms;
  Embeddings e(io, ai, [&](const std::string& ev, const Json& p) {
    if (ev == "embeddings:generateAll") runs.push_back(p);
  }, o);

  struct Case {
    Mode mode;
    const char* status;
    const char* message;
    int batches;
  };
  for (const Case& c : {Case{kDrains, "succeeded", "Tous les embeddings ont été générés !", 4},
                        Case{kItemsFail, "failed", "2 embeddings ont échoué", 2},
                        Case{kHeldElsewhere, "failed", "Erreur lors du traitement de la file d'attente", 3}}) {
    SCOPED_TRACE(c.status);
    // The same Embeddings runs every case, so each must end with generating() false before the
    // next generate_all can start.
    pending = 5;
    mode = c.mode;
    runs.clear();
    e.generate_all();
    ASSERT_TRUE(pump_until(io, [&] { return !runs.empty() && runs.back()["status"] != "running"; }));
    EXPECT_EQ(runs.back()["status"], c.status);
    EXPECT_EQ(runs.back()["notice"]["message"], c.message);
    EXPECT_EQ(runs.back()["batches"], c.batches);
    EXPECT_FALSE(e.generating());
  }
}

TEST(EmbeddingsSearch, ShapesTheAnswerForTheDialogAndMapsFailures) {
  sync_testing::TinyServer server([](const sync_testing::TinyServer::Seen& s) -> std::pair<int, std::string> {
    // Parsed without exceptions; a body that is not JSON yields a non-object and an empty query.
    const auto body = Json::parse(s.body, nullptr, false);
    const std::string q = body.is_object() ? body.value("query", "") : "";
    if (q == "busy") return {429, R"({"error":"Trop de requêtes"})"};
    if (q == "broken") return {500, R"({"error":"internal detail"})"};
    return {200, R"({"notes":[{"id":"n1","title":"Note","similarity":0.5,"tags":["a"]},{"id":"n2","title":"Old","similarity":0.2}],
                     "tasks":[{"id":"t1","title":"Task","similarity":0.5},{"id":"t2","title":"Best","similarity":0.7},
                              {"id":"t3","title":"Fair","similarity":0.3}],
                     "totalResults":5,"cached":true,"tokensUsed":7})"};
  });
  asio::io_context io;
  store::CurlTransport curl;
  store::AiClient ai({server.url()}, curl, [] { return std::string("token"); });
  Embeddings e(io, ai, nullptr);

  Json r = run(io, e.search({"  pain ", "note", 0.4}));
  std::vector<std::string> order;
  for (const auto& m : r["all"]) order.push_back(m["id"]);
  // By similarity, equal ones with the note first.
  EXPECT_EQ(order, (std::vector<std::string>{"t2", "n1", "t1", "t3", "n2"}));
  struct Label {
    const char* id;
    int percent;
    const char* label;
    const char* tone;
  };
  // Percent is similarity × 100. Each band has its own label and tone.
  for (const Label& l : {Label{"t2", 70, "Excellente Correspondance", "green"}, Label{"n1", 50, "Bonne Correspondance", "blue"},
                         Label{"t3", 30, "Correspondance Correcte", "yellow"}, Label{"n2", 20, "Correspondance Faible", "grey"}}) {
    SCOPED_TRACE(l.id);
    auto it = std::find_if(r["all"].begin(), r["all"].end(), [&](const Json& m) { return m["id"] == l.id; });
    ASSERT_NE(it, r["all"].end());
    EXPECT_EQ((*it)["percent"], l.percent);
    EXPECT_EQ((*it)["label"], l.label);
    EXPECT_EQ((*it)["tone"], l.tone);
  }
  // 0.2 is "Faible" and 0.19 falls into the band below it.
  EXPECT_EQ(Embeddings::match_label(0.19).first, std::string("Correspondance Très Faible"));
  EXPECT_EQ(r["totalResults"], 5);
  EXPECT_EQ(r["cached"], true);
  EXPECT_EQ(Json::parse(server.seen()[0].body),
            (Json{{"query", "  pain "}, {"resourceType", "note"}, {"matchThreshold", 0.4}, {"matchCount", 20}}));

  struct Failure {
    const char* query;
    const char* code;
    const char* message;
  };
  // A 500 reply's detail is replaced by a generic message with code ai_failed; a 429 keeps the
  // server's text under rate_limited.
  for (const Failure& f : {Failure{"broken", "ai_failed", "Search failed"}, Failure{"busy", "rate_limited", "Trop de requêtes"}}) {
    SCOPED_TRACE(f.query);
    try {
      run(io, e.search({f.query, "both", 0.3}));
      // Reached only if the search did not throw.
      ADD_FAILURE() << "no failure";
    } catch (const Error& err) {
      EXPECT_EQ(err.code(), f.code);
      EXPECT_EQ(std::string(err.what()), f.message);
    }
  }
}

}  // namespace
}  // namespace brindle::insight
