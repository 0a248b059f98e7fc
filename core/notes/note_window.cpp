/*
 * Turns a page's filter fields into a NoteFilter, and a NoteFilter into one windowed query over
 * the notes table; the two list helpers hand the notes table to the store's shared live-record
 * readers.
 */
#include "notes/note_window.h"

#include "bridge/args.h"
#include "store/live_records.h"
#include "store/store_context.h"

namespace brindle::notes {

using Json = nlohmann::json;
using store::SqlValue;

NoteFilter note_filter(const bridge::Args& q) {
  NoteFilter f;
  f.search = q.optional_string("search").value_or("");
  f.folder_id = q.optional_string("folderId");
  // Only "title" changes the order; "date" or no sort keeps the default date order, and any other
  // value goes to q.fail.
  if (auto sort = q.optional_string("sort")) {
    if (*sort == "title") f.sort = NoteFilter::Sort::kTitle;
    else if (*sort != "date") q.fail("sort", "must be one of date, title");
  }
  return f;
}

store::Window note_window(store::BrindleDB& db, const std::string& user_id, const NoteFilter& f,
                          store::WindowBounds bounds) {
  store::WindowQuery w(db.notes);
  // Only this user's notes that have not been soft-deleted enter the window.
  w.where("r.\"user_id\" = ?", {SqlValue{user_id}}).where("r.\"deleted_at\" IS NULL");
  if (f.folder_id)
    w.where("r.\"id\" IN (SELECT \"note_id\" FROM \"note_folders\" WHERE \"folder_id\" = ?)", {SqlValue{*f.folder_id}});
  w.matching(f.search);
  // Notes with equal title sort keys fall back to last edit, newest first.
  if (f.sort == NoteFilter::Sort::kTitle)
    w.order_by("brindle_sort_key(json_extract(r.\"record\", '$.title')), r.\"updated_at\" DESC");
  else
    w.order_by("r.\"updated_at\" DESC");
  return w.run(bounds.offset, bounds.limit);
}

std::vector<Json> live_notes(store::BrindleDB& db, const std::string& user_id, const std::vector<std::string>& ids) {
  return store::live_records(db.notes, user_id, ids);
}

std::vector<Json> all_live_notes(store::BrindleDB& db, const std::string& user_id) {
  return store::all_live_records(db.notes, user_id);
}

}  // namespace brindle::notes
