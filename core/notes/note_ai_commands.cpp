/*
 * Registers the three noteAi bridge commands. Each one reads its arguments and forwards them to
 * the NoteAi that `ai` returns at the time of the call.
 */
#include "notes/note_ai_commands.h"

namespace brindle::notes {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

void register_note_ai_commands(bridge::CommandRegistry& r, std::function<NoteAi&()> ai) {
  r.add("plugin:noteAi|run", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // context and noteTitle stay unset when absent, so run falls back to the text and to an empty
    // title.
    NoteCommand c{a.string("command"), a.string("text"), a.optional_string("context"), a.optional_string("noteTitle")};
    co_return co_await ai().run(std::move(c));
  });
  r.add("plugin:noteAi|extractTasks", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await ai().extract_tasks(a.string("noteId"));
  });
  r.add("plugin:noteAi|extractTasksFromText", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string text = a.string("text");
    // A missing sourceTitle becomes an empty text, so each task gets the bare tag "extrait:".
    std::string title = a.optional_string("noteTitle").value_or("");
    std::string source = a.optional_string("sourceTitle").value_or("");
    co_return co_await ai().extract_tasks_from(std::move(text), std::move(title), std::move(source));
  });
}

}  // namespace brindle::notes
