/*
 * Runs the tasks page's AI helpers. Each helper reads tasks from the tasks store, posts a request
 * to an AI endpoint through call, and filters the answer; where it changes anything, it writes
 * through the tasks store so the usual write path applies. call maps the AI client's failures to
 * Errors, so a failed or malformed answer never reaches the filters. Each helper's result carries
 * the usage figures (cache hit, tokens, cost), copied with defaults by usage_of.
 */
#include "planning/task_ai.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "bridge/error.h"

namespace brindle::planning {

namespace asio = boost::asio;

namespace {

bool is_priority(const Json& v) { return v.is_string() && (v == "low" || v == "medium" || v == "high"); }

std::string text_of(const Json& o, const char* field) {
  return o.is_object() && o.contains(field) && o[field].is_string() ? o[field].get<std::string>() : std::string();
}

// Missing or non-numeric figures become 0 and a missing fromCache becomes false, so the result
// always has all three keys.
Json usage_of(const Json& answer) {
  return {{"fromCache", answer.value("fromCache", false)},
          {"tokensUsed", answer.contains("tokensUsed") && answer["tokensUsed"].is_number() ? answer["tokensUsed"] : Json(0)},
          {"estimatedCost", answer.contains("estimatedCost") && answer["estimatedCost"].is_number() ? answer["estimatedCost"] : Json(0)}};
}

Json task_body(const Json& t) {
  return {{"taskTitle", text_of(t, "title")}, {"taskDescription", text_of(t, "description")}};
}

}  // namespace

// Keeps the current prompts first, then the suggestions, dropping empty and repeated texts; items
// may be strings or objects with a `prompt`. For example, current ["a"] with suggestions
// [{prompt:"a"},{prompt:"b"}] gives ["a","b"].
Json merge_prompts(const Json& current, const Json& suggestions) {
  Json out = Json::array();
  std::set<std::string> seen;
  auto keep = [&](const Json& item) {
    std::string text = item.is_string() ? item.get<std::string>() : text_of(item, "prompt");
    if (!text.empty() && seen.insert(text).second) out.push_back(text);
  };
  if (current.is_array())
    for (const auto& p : current) keep(p);
  if (suggestions.is_array())
    for (const auto& s : suggestions) keep(s);
  return out;
}

// Keeps only suggestions for ids that were sent and with a known priority, defaults order to 0,
// and sorts by order; the stable sort keeps the answer's order among equal orders. For example,
// orders 2, absent and 1 come out as absent (0), 1, 2.
Json usable_priorities(const Json& answer, const Json& known_ids) {
  std::set<std::string> known;
  for (const auto& id : known_ids)
    if (id.is_string()) known.insert(id.get<std::string>());
  Json out = Json::array();
  if (!answer.is_object() || !answer.contains("prioritized_tasks") || !answer["prioritized_tasks"].is_array()) return out;
  for (const auto& s : answer["prioritized_tasks"]) {
    if (!s.is_object() || !known.count(text_of(s, "id")) || !s.contains("suggested_priority") ||
        !is_priority(s["suggested_priority"]))
      continue;
    Json kept = {{"id", s["id"]},
                 {"suggested_priority", s["suggested_priority"]},
                 {"order", s.contains("order") && s["order"].is_number() ? s["order"] : Json(0)},
                 {"explanation", text_of(s, "explanation")}};
    out.push_back(std::move(kept));
  }
  std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) { return a["order"].get<double>() < b["order"].get<double>(); });
  return out;
}

TaskAi::TaskAi(store::AiClient& ai, TasksStore& tasks, notes::FoldersStore& folders)
    : ai_(ai), tasks_(tasks), folders_(folders) {}

// Only what tasks_.live returns for the id counts; an empty result is reported as "Task not
// found".
Json TaskAi::task(const std::string& id) const {
  auto found = tasks_.live({id});
  if (found.empty()) throw Error(codes::kNotFound, "Task not found");
  return std::move(found.front());
}

// A success whose data is not an object is treated as a failure with the given message; for the
// other failures, the client's own message is used when it has one.
asio::awaitable<Json> TaskAi::call(const std::string& path, const Json& body, const std::string& failure) {
  store::AiResult r = co_await ai_.post(path, body);
  switch (r.failure) {
    case store::AiFailure::kNone:
      if (!r.data.is_object()) throw Error("ai_failed", failure);
      co_return r.data;
    case store::AiFailure::kUnauthorized:
      throw Error("unauthorized", "Not authenticated");
    case store::AiFailure::kRateLimited:
      throw Error("rate_limited", r.message_or("Rate limit exceeded"));
    case store::AiFailure::kFailed:
      break;
  }
  throw Error("ai_failed", r.message_or(failure));
}

asio::awaitable<Json> TaskAi::suggest_prompts(std::string task_id) {
  const Json t = task(task_id);
  // Bodies are named before the co_await: g++ 12 mishandles brace-built temporaries across one.
  Json body = task_body(t);
  Json answer = co_await call("/api/ai/suggest-prompts", body, "Failed to suggest prompts");
  Json prompts = Json::array();
  if (answer.contains("prompts") && answer["prompts"].is_array())
    for (const auto& p : answer["prompts"])
      if (p.is_object() && !text_of(p, "prompt").empty())
        prompts.push_back({{"title", text_of(p, "title")}, {"prompt", text_of(p, "prompt")}, {"category", text_of(p, "category")}});
  Json out = usage_of(answer);
  out["prompts"] = std::move(prompts);
  co_return out;
}

asio::awaitable<Json> TaskAi::save_prompts(std::string task_id, Json suggestions) {
  const Json t = task(task_id);
  // The stored prompts come first in the merge, so saving the same suggestions twice leaves the
  // list unchanged.
  Json merged = merge_prompts(t.contains("ai_prompts") ? t["ai_prompts"] : Json::array(), suggestions);
  Json changes = Json::object();
  changes["ai_prompts"] = merged;
  co_await tasks_.update_task(task_id, std::move(changes));
  co_return merged;
}

asio::awaitable<Json> TaskAi::generate_subtasks(std::string task_id) {
  const Json parent = task(task_id);
  if (parent.value("status", "todo") == "done") throw Error(codes::kBadRequest, "A done task cannot be split");
  Json body = task_body(parent);
  Json answer = co_await call("/api/ai/generate-subtasks", body, "Failed to generate subtasks");
  std::optional<std::string> folder;
  // The subtasks go into the parent's first linked folder, if there is one; otherwise they are
  // added without a folder and inFolder is false.
  const Json links = folders_.state().value("taskFolders", Json::object());
  if (links.contains(task_id) && links[task_id].is_array() && !links[task_id].empty() && links[task_id][0].is_string())
    folder = links[task_id][0].get<std::string>();
  Json ids = Json::array();
  if (answer.contains("subtasks") && answer["subtasks"].is_array()) {
    for (const auto& s : answer["subtasks"]) {
      const std::string title = text_of(s, "title");
      if (title.empty()) continue;
      // Each subtask inherits the parent's priority when it is valid (else medium) and its tags
      // when they are a list, and points back to the parent.
      Json fields = {{"title", title},
                     {"status", "todo"},
                     {"priority", is_priority(parent.value("priority", Json())) ? parent["priority"] : Json("medium")},
                     {"tags", parent.contains("tags") && parent["tags"].is_array() ? parent["tags"] : Json::array()},
                     {"ai_generated", true},
                     {"ai_prompts", Json::array()},
                     {"parent_task_id", task_id}};
      if (const std::string d = text_of(s, "description"); !d.empty()) fields["description"] = d;
      // Subtasks are added one at a time, so if one add throws, those already added remain.
      ids.push_back(co_await tasks_.add_task(std::move(fields), folder));
    }
  }
  Json out = usage_of(answer);
  out["created"] = ids.size();
  out["ids"] = ids;
  out["inFolder"] = folder.has_value();
  co_return out;
}

asio::awaitable<Json> TaskAi::prioritize() {
  Json sent = Json::array(), ids = Json::array();
  for (const auto& t : tasks_.tasks()) {
    if (t.value("status", "todo") == "done") continue;
    sent.push_back({{"id", t["id"]},
                    {"title", text_of(t, "title")},
                    {"description", text_of(t, "description")},
                    {"status", t.value("status", "todo")},
                    {"priority", t.value("priority", "medium")}});
    ids.push_back(t["id"]);
  }
  // Refused before the AI call when there are no tasks or every task is done.
  if (sent.empty()) throw Error("no_tasks", "No tasks to prioritize");
  Json body = Json::object();
  body["tasks"] = sent;
  Json answer = co_await call("/api/ai/prioritize-tasks", body, "Failed to prioritize tasks");
  Json out = usage_of(answer);
  out["prioritized_tasks"] = usable_priorities(answer, ids);
  out["overall_strategy"] = text_of(answer, "overall_strategy");
  out["analyzed"] = sent.size();
  co_return out;
}

asio::awaitable<Json> TaskAi::apply_priorities(Json changes) {
  if (!changes.is_array()) throw Error(codes::kBadArguments, "changes must be a list");
  // Every change is checked, including that its task exists, before any update starts, so a bad
  // entry found here leaves all priorities untouched.
  for (const auto& c : changes) {
    if (!c.is_object() || !c.contains("priority") || !is_priority(c["priority"]))
      throw Error(codes::kBadArguments, "changes[].priority must be one of low, medium, high");
    task(text_of(c, "id"));
  }
  std::size_t updated = 0;
  for (const auto& c : changes) {
    Json change = Json::object();
    change["priority"] = c["priority"];
    co_await tasks_.update_task(c["id"].get<std::string>(), std::move(change));
    ++updated;
  }
  co_return Json(updated);
}

}  // namespace brindle::planning
