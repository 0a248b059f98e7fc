// The tasks page's AI helpers against the throwaway backend's /api/ AI endpoints: what they
// write through the tasks store, and what they refuse to write from a confused answer.
#include "bridge/error.h"
#include "planning/stores_fixture.h"
#include "notes/note_ai.h"
#include "planning/task_ai.h"

namespace brindle::stores_testing {
namespace {

// Fixture for the AI helpers: over the stores of StoresTest it adds an AI client that talks to the
// same throwaway backend, and a TaskAi that writes through the tasks and folders stores.
class TaskAiTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    // The token comes through a callback, so each request reads whatever access token the
    // signed-in session holds at that moment rather than one captured at setup.
    ai_client_ = std::make_unique<store::AiClient>(store::AiOptions{backend_->url()}, curl_,
                                                   [this] { return client_->auth().access_token(); });
    ai_ = std::make_unique<planning::TaskAi>(*ai_client_, *tasks_, *folders_);
  }
  std::string add(Json fields) { return run(io_, tasks_->add_task(std::move(fields))); }
  // Looks the task up in the store's in-memory list and returns JSON null when it is not there;
  // callers check is_null or compare fields directly.
  Json listed(const std::string& id) {
    for (const auto& t : tasks_->tasks())
      if (t["id"] == id) return t;
    return nullptr;
  }
  // Turns a call into its error code so refusals can be compared as plain strings; "none" means
  // the call finished without an Error, while any other exception type still propagates.
  std::string error_code(asio::awaitable<Json> work) {
    try {
      run(io_, std::move(work));
    } catch (const Error& e) {
      return e.code();
    }
    return "none";
  }

  std::unique_ptr<store::AiClient> ai_client_;
  std::unique_ptr<planning::TaskAi> ai_;
};

TEST_F(TaskAiTest, SavedPromptsAreMergedWithoutDuplicates) {
  const std::string id = add({{"title", "Write the importer"}, {"ai_prompts", Json::array({"Already there"})}});
  Json answer = run(io_, ai_->suggest_prompts(id));
  ASSERT_EQ(answer["prompts"].size(), 4u);
  EXPECT_TRUE(answer.contains("tokensUsed") && answer.contains("estimatedCost") && answer.contains("fromCache"));

  Json with_old = answer["prompts"];
  with_old.push_back({{"title", "again"}, {"prompt", "Already there"}, {"category", "testing"}});
  run(io_, ai_->save_prompts(id, with_old));
  run(io_, ai_->save_prompts(id, answer["prompts"]));  // saved twice
  const Json saved = listed(id)["ai_prompts"];
  // Five is the one prompt the task started with plus the four suggested ones: the extra entry
  // repeating "Already there" and the whole second save add nothing, and the existing prompt keeps
  // first place.
  ASSERT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved[0], "Already there");
  EXPECT_EQ(saved[1], answer["prompts"][0]["prompt"]);
  // Asking again for the same task is answered from the cache.
  EXPECT_EQ(run(io_, ai_->suggest_prompts(id))["fromCache"], true);
}

TEST_F(TaskAiTest, SubtasksTakeTheParentsPriorityTagsAndFirstFolder) {
  const std::string a = run(io_, folders_->add_folder({{"name", "A"}}));
  const std::string b = run(io_, folders_->add_folder({{"name", "B"}}));
  const std::string parent = add({{"title", "Launch the site"}, {"description", "Landing page and docs"}, {"priority", "high"}, {"tags", Json::array({"web"})}});
  run(io_, folders_->add_link("task", parent, a));
  run(io_, folders_->add_link("task", parent, b));
  // The parent is linked to two folders; the subtasks are expected to be linked to the first of
  // these only, as the parent's entry in taskFolders lists them.
  const std::string first = folders_->state()["taskFolders"][parent][0];

  Json out = run(io_, ai_->generate_subtasks(parent));
  ASSERT_GT(out["created"].get<int>(), 0);
  EXPECT_EQ(out["inFolder"], true);
  for (const auto& id : out["ids"]) {
    const Json sub = listed(id);
    ASSERT_FALSE(sub.is_null());
    EXPECT_EQ(sub["parent_task_id"], parent);
    EXPECT_EQ(sub["priority"], "high");
    EXPECT_EQ(sub["status"], "todo");
    EXPECT_EQ(sub["tags"], Json::array({"web"}));
    EXPECT_EQ(sub["ai_generated"], true);
    EXPECT_EQ(folders_->state()["taskFolders"][id.get<std::string>()], Json::array({first}));
  }

  const std::string done = add({{"title", "Finished"}, {"status", "done"}});
  const auto before = tasks_->tasks().size();
  // A task already done gets no subtasks: the request is refused as a bad request and the task
  // count stays the same.
  EXPECT_EQ(error_code(ai_->generate_subtasks(done)), codes::kBadRequest);
  EXPECT_EQ(tasks_->tasks().size(), before);
}

TEST_F(TaskAiTest, PrioritisationSendsOpenTasksAndAppliesOnlyKnownTasksAndPriorities) {
  // With no tasks at all the call is refused with its own code.
  EXPECT_EQ(error_code(ai_->prioritize()), "no_tasks");
  const std::string open1 = add({{"title", "Fix the login crash"}, {"priority", "low"}});
  const std::string open2 = add({{"title", "Tidy the readme"}, {"priority", "high"}});
  add({{"title", "Old work"}, {"status", "done"}});

  Json out = run(io_, ai_->prioritize());
  // Only the two open tasks are sent; the done task is not counted, and every returned suggestion
  // names one of the two.
  EXPECT_EQ(out["analyzed"], 2);
  for (const auto& s : out["prioritized_tasks"]) EXPECT_TRUE(s["id"] == open1 || s["id"] == open2);

  // A bad change refuses the whole request before any write.
  for (const Json& bad : {Json::array({{{"id", open1}, {"priority", "urgent"}}}),
                          Json::array({{{"id", open1}, {"priority", "high"}}, {{"id", "no-such-task"}, {"priority", "low"}}})}) {
    // The first array has a priority that is not allowed; the second pairs a valid change with an
    // unknown id. Both are refused, and open1 stays low in both cases, so the valid half of the
    // second array is not applied either.
    EXPECT_NE(error_code(ai_->apply_priorities(bad)), "none") << bad;
    EXPECT_EQ(listed(open1)["priority"], "low");
  }
  EXPECT_EQ(run(io_, ai_->apply_priorities(Json::array({{{"id", open1}, {"priority", "high"}}}))), 1);
  EXPECT_EQ(listed(open1)["priority"], "high");
}

TEST_F(TaskAiTest, AnswersWithoutAValidSessionAreRefused) {
  const std::string id = add({{"title", "Anything"}});
  // An empty token stands for having no session, and both helpers must refuse without creating any
  // task.
  store::AiClient anonymous({backend_->url()}, curl_, [] { return std::string(); });
  planning::TaskAi ai(anonymous, *tasks_, *folders_);
  EXPECT_EQ(error_code(ai.suggest_prompts(id)), "unauthorized");
  EXPECT_EQ(error_code(ai.generate_subtasks(id)), "unauthorized");
  EXPECT_EQ(tasks_->tasks().size(), 1u);
}

TEST(TaskAiRules, UsablePrioritiesDropUnknownIdsAndPriorities) {
  const Json answer = {{"prioritized_tasks",
                        {{{"id", "b"}, {"suggested_priority", "high"}, {"order", 2}, {"explanation", "x"}},
                         {{"id", "a"}, {"suggested_priority", "low"}, {"order", 1}},
                         {{"id", "zzz"}, {"suggested_priority", "high"}, {"order", 3}},
                         {{"id", "a"}, {"suggested_priority", "critical"}, {"order", 4}},
                         {{"id", "b"}, {"order", 5}},
                         "noise"}}};
  // Of the six entries only b/high and a/low survive: zzz is not a known id, "critical" is not a
  // known priority, the second b has no suggested priority, and "noise" is not an object. The test
  // expects a before b, although b comes first in the answer.
  const Json kept = planning::usable_priorities(answer, Json::array({"a", "b"}));
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0]["id"], "a");
  EXPECT_EQ(kept[1]["id"], "b");
  EXPECT_EQ(planning::usable_priorities(Json("not an object"), Json::array({"a"})), Json::array());
}

TEST(TaskAiRules, ExtractedTaskHoursFollowPriorityAndLength) {
  struct Case {
    const char* priority;
    std::size_t length;
    int hours;
  } cases[] = {{"high", 150, 7}, {nullptr, 50, 4}, {"medium", 101, 5}, {"low", 250, 3}, {"high", 201, 9}, {"low", 10, 2}};
  for (const auto& c : cases) {
    Json t = {{"title", std::string(c.length, 'x')}};
    if (c.priority) t["priority"] = c.priority;
    const Json g = notes::extracted_task_to_generated_task(t, std::nullopt);
    EXPECT_EQ(g["estimated_hours"], c.hours) << (c.priority ? c.priority : "none") << " " << c.length;
    EXPECT_EQ(g["priority"], c.priority ? c.priority : "medium");
    EXPECT_EQ(g["tags"], Json::array());
  }
  // A source name given as the second argument becomes a single tag prefixed with "extrait:".
  EXPECT_EQ(notes::extracted_task_to_generated_task({{"title", "t"}}, "Réunion")["tags"], Json::array({"extrait:Réunion"}));
}

}  // namespace
}  // namespace brindle::stores_testing
