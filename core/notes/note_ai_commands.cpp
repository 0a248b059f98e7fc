#include "notes/note_ai_commands.h"

namespace brindle::notes {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

void register_note_ai_commands(bridge::CommandRegistry& r, std::function<NoteAi&()> ai) {
  r.add("plugin:noteAi|run", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    NoteCommand c{a.string("command"), a.string("text"), a.optional_string("context"), a.optional_string("noteTitle")};
    co_return co_await ai().run(std::move(c));
  });
  r.add("plugin:noteAi|extractTasks", [ai](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await ai().extract_tasks(a.string("noteId"));
  });
}

}  // namespace brindle::notes
