/*
 * Sends the notes page's AI commands to one endpoint and turns its answers into results. run
 * checks the command and the text before any request, maps the client's failure kinds to error
 * codes, and returns the result with the cache flag and token usage. extract_tasks reads a stored
 * note and hands its content to extract_tasks_from. That function runs extract-tasks, keeps the
 * usable tasks, and gives each one a priority, an hour estimate and a source tag.
 */
#include "notes/note_ai.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "bridge/error.h"

namespace brindle::notes {

namespace asio = boost::asio;

namespace {

constexpr const char* kEndpoint = "/api/ai/note-command";

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127; "HIGH" becomes
  // "high".
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

Json usage_of(const Json& answer) {
  // fromCache counts only when it is a real boolean true. A missing or non-numeric tokensUsed is
  // reported as 0.
  const bool cached = answer.contains("fromCache") && answer["fromCache"].is_boolean() && answer["fromCache"].get<bool>();
  return {{"fromCache", cached},
          {"tokensUsed", answer.contains("tokensUsed") && answer["tokensUsed"].is_number() ? answer["tokensUsed"] : Json(0)}};
}

}  // namespace

const std::vector<std::string>& note_command_ids() {
  static const std::vector<std::string> ids = {"summarize", "expand", "rephrase", "fix-grammar", "translate", "extract-tasks"};
  return ids;
}

Json usable_extracted_tasks(const Json& result) {
  Json out = Json::array();
  if (!result.is_object() || !result.contains("tasks") || !result["tasks"].is_array()) return out;
  for (const auto& item : result["tasks"]) {
    if (!item.is_object() || !item.contains("title") || !item["title"].is_string() || store::is_blank(item["title"].get<std::string>()))
      continue;
    Json task = {{"title", item["title"]}};
    if (item.contains("description") && item["description"].is_string()) task["description"] = item["description"];
    // The tasks store refuses other priorities, so such a task could never be saved; it is
    // treated as one without a priority instead.
    if (item.contains("priority") && item["priority"].is_string()) {
      const std::string p = lower(item["priority"].get<std::string>());
      // The priority is lowercased first, so "High" is kept as "high". "urgent", or a priority
      // that is not text, leaves the task without one.
      if (p == "low" || p == "medium" || p == "high") task["priority"] = p;
    }
    out.push_back(std::move(task));
  }
  return out;
}

NoteAi::NoteAi(store::AiClient& ai, NotesStore& notes) : ai_(ai), notes_(notes) {}

asio::awaitable<Json> NoteAi::run(NoteCommand c) {
  const auto& ids = note_command_ids();
  // The command is checked before the text, so an unknown command with an empty text reports
  // bad_arguments.
  if (std::find(ids.begin(), ids.end(), c.command) == ids.end())
    throw Error(codes::kBadArguments, "Unknown AI command: " + c.command);
  // Only a zero-length text is refused; a text of spaces alone is still sent.
  if (c.text.empty()) throw Error("empty_text", "Aucun texte à traiter");

  Json body = {{"command", c.command},
               {"text", c.text},
               {"context", c.context.value_or(c.text)},
               {"noteTitle", c.note_title.value_or("")}};
  store::AiResult r = co_await ai_.post(kEndpoint, body);
  switch (r.failure) {
    case store::AiFailure::kUnauthorized:
      throw Error("unauthorized", "Clé API invalide");
    case store::AiFailure::kRateLimited:
      throw Error("rate_limited", "Limite de requêtes atteinte");
    case store::AiFailure::kFailed:
      // An error status is the endpoint's refusal; no answer (or an unreadable success) is a
      // failure to reach it, which the page reports differently.
      if (r.status > 0 && (r.status < 200 || r.status >= 300))
        throw Error("ai_failed", r.json_body ? r.message_or("Impossible d'exécuter la commande.") : "Erreur inconnue");
      throw Error("ai_unreachable", "Impossible d'exécuter la commande IA");
    case store::AiFailure::kNone:
      break;
  }
  // Even with no failure reported, a body that is not an object counts as unreachable.
  if (!r.data.is_object()) throw Error("ai_unreachable", "Impossible d'exécuter la commande IA");
  Json out = usage_of(r.data);
  out["result"] = r.data.contains("result") ? r.data["result"] : Json(nullptr);
  co_return out;
}

Json extracted_task_to_generated_task(const Json& extracted, const std::optional<std::string>& source_title) {
  const std::string title = store::text_of(extracted, "title");
  const std::string description = store::text_of(extracted, "description");
  // A task without a priority is a "medium" one, for its hours as well.
  std::string priority = store::text_of(extracted, "priority");
  if (priority.empty()) priority = "medium";
  // Any priority other than high or medium, including low, gets base 2.
  const double base = priority == "high" ? 6 : priority == "medium" ? 4 : 2;
  const std::size_t length = title.size() + description.size();
  // Length counts the bytes of title and description together. Example: high priority with 120
  // bytes gives 6 x 1.2 = 7.2, rounded to 7; medium over 200 bytes gives 4 x 1.5 = 6.
  const double factor = length > 200 ? 1.5 : length > 100 ? 1.2 : 1.0;
  Json tags = Json::array();
  // extract_tasks_from always passes a value, so even an empty source title adds the tag
  // "extrait:".
  if (source_title) tags.push_back("extrait:" + *source_title);
  return {{"title", title},
          {"description", description},
          {"priority", priority},
          {"estimated_hours", static_cast<int>(std::lround(base * factor))},
          {"tags", tags}};
}

asio::awaitable<Json> NoteAi::extract_tasks(std::string note_id) {
  const Json note = notes_.refresh_note(note_id);
  // A note that is not an object, or that carries a non-null deleted_at, is reported as not found.
  if (!note.is_object() || (note.contains("deleted_at") && !note["deleted_at"].is_null()))
    throw Error(codes::kNotFound, "Note not found");
  const std::string content = note.contains("content") && note["content"].is_string() ? note["content"].get<std::string>() : "";
  const std::string title = note.contains("title") && note["title"].is_string() ? note["title"].get<std::string>() : "";

  // The stored title serves both as the note title sent to the endpoint and as the source title of
  // every task.
  co_return co_await extract_tasks_from(content, title, title);
}

asio::awaitable<Json> NoteAi::extract_tasks_from(std::string text, std::string note_title, std::string source_title) {
  NoteCommand command{"extract-tasks", text, text, std::move(note_title)};
  Json answer = co_await run(std::move(command));
  Json tasks = Json::array();
  // When result is null or has no tasks list, usable_extracted_tasks gives an empty list, so the
  // answer holds no tasks rather than an error.
  for (const auto& t : usable_extracted_tasks(answer["result"]))
    tasks.push_back(extracted_task_to_generated_task(t, source_title));
  Json out = {{"fromCache", answer["fromCache"]}, {"tokensUsed", answer["tokensUsed"]}};
  out["tasks"] = std::move(tasks);
  out["sourceTitle"] = source_title;
  co_return out;
}

}  // namespace brindle::notes
