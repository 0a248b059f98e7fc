// NoteAi: the writing commands of the notes page's AI menu (summarise, expand, rephrase, fix the
// grammar, translate, extract the tasks), sent to /api/ai/note-command. Core thread only.
//
// Failures throw brindle::Error; nothing is written by any operation here:
//   "empty_text"     "Aucun texte à traiter" (the text has no characters; no request is sent)
//   "bad_arguments"  an unknown command id (no request is sent)
//   "unauthorized"   the endpoint answered 401
//   "rate_limited"   the endpoint answered 429
//   "ai_failed"      any other error status: the answer's `error`, "Impossible d'exécuter la
//                    commande." when it has none, "Erreur inconnue" when the answer is not JSON
//   "ai_unreachable" no answer, or a success that cannot be read: "Impossible d'exécuter la
//                    commande IA"
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "notes/notes_store.h"
#include "store/ai_client.h"

namespace brindle::notes {

struct NoteCommand {
  std::string command;                    // one of the ids of note_command_ids()
  std::string text;                       // what to process
  std::optional<std::string> context;     // defaults to `text`
  std::optional<std::string> note_title;  // defaults to ""
};

// A task extracted from a note, as the review dialog shows it: the priority defaults to medium;
// the hours follow it (6 high, 4 medium, 2 otherwise) scaled by the length of title + description (x1.5 over 200
// characters, x1.2 over 100), rounded.
nlohmann::json extracted_task_to_generated_task(const nlohmann::json& extracted, const std::optional<std::string>& source_title);

// The command ids the endpoint knows, in menu order.
const std::vector<std::string>& note_command_ids();

// The usable tasks of an extract-tasks `result`: a list of {title, description?, priority?} with
// a non-blank title; a description that is not a text is dropped, and a priority other than low,
// medium or high (in any case) is dropped, so that the task can always be saved. A result without
// a `tasks` list gives an empty list.
Json usable_extracted_tasks(const Json& result);

class NoteAi {
 public:
  NoteAi(store::AiClient& ai, NotesStore& notes);

  // {result, fromCache, tokensUsed}: `result` as the endpoint gave it (a text for the writing
  // commands, an object for extract-tasks).
  boost::asio::awaitable<Json> run(NoteCommand command);

  // Runs extract-tasks on the signed-in user's note `note_id` (text and context: its Markdown
  // content; noteTitle: its title) and converts each usable task for the review dialog:
  // {tasks: [{title, description, priority, estimated_hours, tags}], sourceTitle, fromCache,
  // tokensUsed}. Throws "Note not found" (also for a deleted note, another user's, or when
  // nobody is signed in), or the failures above.
  boost::asio::awaitable<Json> extract_tasks(std::string note_id);

  // The same on a text the page holds (the editor's Markdown, which may be newer than the stored
  // note): text and context `text`, noteTitle `note_title`; each task is converted with
  // `source_title` (the title the note had when the editor opened it; "" for a note made since).
  // Same answer and failures as extract_tasks, but for "Note not found".
  boost::asio::awaitable<Json> extract_tasks_from(std::string text, std::string note_title, std::string source_title);

 private:
  store::AiClient& ai_;
  NotesStore& notes_;
};

}  // namespace brindle::notes
