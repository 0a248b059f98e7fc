/*
 * Registers the taskAi bridge commands. Each handler checks only the argument shapes the helpers
 * cannot check, then forwards to the TaskAi the getter returns when the call arrives, not when the
 * command is registered. toGeneratedTask is the one synchronous command and never touches TaskAi.
 */
#include "planning/task_ai_commands.h"
#include "notes/note_ai.h"

namespace brindle::planning {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

void register_task_ai_commands(bridge::CommandRegistry& r, std::function<TaskAi&()> ai) {
  r.add("plugin:taskAi|suggestPrompts", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await ai().suggest_prompts(a.string("taskId"));
  });
  r.add("plugin:taskAi|savePrompts", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("taskId");
    // taskId is read first, so a missing id is reported before a bad list. A prompts value that is
    // not a list fails naming "prompts" before save_prompts can merge or write anything.
    if (!a.has("prompts") || !a.raw().at("prompts").is_array()) a.fail("prompts", "must be a list");
    co_return co_await ai().save_prompts(std::move(id), a.raw().at("prompts"));
  });
  r.add("plugin:taskAi|generateSubtasks", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await ai().generate_subtasks(a.string("taskId"));
  });
  r.add("plugin:taskAi|prioritize", [ai](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return co_await ai().prioritize();
  });
  r.add("plugin:taskAi|applyPriorities", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    if (!a.has("changes") || !a.raw().at("changes").is_array()) a.fail("changes", "must be a list");
    co_return co_await ai().apply_priorities(a.raw().at("changes"));
  });
  r.add_sync("plugin:taskAi|toGeneratedTask", [](const CallContext&, const Args& a) -> Json {
    return notes::extracted_task_to_generated_task(a.object("task"), a.optional_string("sourceTitle"));
  });
}

}  // namespace brindle::planning
