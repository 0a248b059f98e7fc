// The notes list a page draws: a window of the signed-in user's live notes (search, folder, order),
// read from the local `notes` table with its indexes and search index. Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/record_window.h"

namespace brindle::bridge {
class Args;
}

namespace brindle::notes {

struct NoteFilter {
  enum class Sort { kDate, kTitle };
  std::string search;                    // title and content, word prefixes, accents and case aside
  std::optional<std::string> folder_id;  // notes filed directly in this folder
  Sort sort = Sort::kDate;               // kDate: last edited first; kTitle: by title, case aside
};

// The filter a page sent as `{search, folderId, sort}` (each optional); throws
// brindle::Error("bad_arguments") naming the field.
NoteFilter note_filter(const bridge::Args& query);

store::Window note_window(store::BrindleDB& db, const std::string& user_id, const NoteFilter& filter,
                          store::WindowBounds bounds);

// The user's live notes with these ids, in the order asked; the others left out.
std::vector<nlohmann::json> live_notes(store::BrindleDB& db, const std::string& user_id,
                                       const std::vector<std::string>& ids);

// Every live note of the user, most recently created first.
std::vector<nlohmann::json> all_live_notes(store::BrindleDB& db, const std::string& user_id);

}  // namespace brindle::notes
