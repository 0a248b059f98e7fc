// Bridge bindings of the notes page's AI menu (group "noteAi"):
//   plugin:noteAi|run           {command, text, context?, noteTitle?} -> {result, fromCache, tokensUsed}
//   plugin:noteAi|extractTasks  {noteId}                              -> {tasks, sourceTitle, fromCache, tokensUsed}
//   plugin:noteAi|extractTasksFromText {text, noteTitle?, sourceTitle?}   -> the same, on the editor's text
// `tasks` are ready for the review dialog ({title, description, priority, estimated_hours, tags}).
// Failures reject with the codes of note_ai.h ("empty_text", "unauthorized", "rate_limited",
// "ai_failed", "ai_unreachable", "not_found").
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "notes/note_ai.h"

namespace brindle::notes {

void register_note_ai_commands(bridge::CommandRegistry& registry, std::function<NoteAi&()> ai);

}  // namespace brindle::notes
