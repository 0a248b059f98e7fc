/*
 * Binds the notes, folders and tags commands to the bridge registry: each handler reads named
 * fields from the call's one argument object, calls the matching store method and shapes its
 * result as JSON, answering null where the store gives nothing back. Most handlers are coroutines
 * added with add; queryNotes and getNotes use add_sync and answer directly. The folder and tag
 * links of notes and of tasks share one set of handlers built in a loop over the two kinds.
 */
#include "notes/notes_commands.h"

namespace brindle::notes {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

namespace {

// An absent field counts as false, so, while online, a note write is sent in the background unless
// the page sets wait.
bool flag(const Args& a, const char* field) { return a.has(field) ? a.boolean(field) : false; }
// Copies the records into one JSON array for the reply; an empty result answers [].
Json list(const std::vector<Json>& v) { return Json(v); }

}  // namespace

// Each lambda captures an accessor rather than a store and calls it on every command, so a call
// reaches whatever store the accessor returns at that moment.
void register_notes_commands(bridge::CommandRegistry& r, std::function<NotesStore&()> notes,
                             std::function<FoldersStore&()> folders, std::function<TagsStore&()> tags) {
  // --- notes ---
  r.add("plugin:notes|state", [notes](const CallContext&, const Args&) -> asio::awaitable<Json> { co_return notes().state(); });
  // The rows a page draws: {query: {search, folderId, sort, offset, limit}} -> {total, offset, rows}.
  r.add_sync("plugin:notes|queryNotes", [notes](const CallContext&, const Args& a) -> Json {
    // The nested query object gets its own Args, labelled with the command and field, for the
    // filter fields; window_bounds reads the same raw object for offset and limit, with 100 and
    // 2000 as its other arguments.
    const Json& q = a.object("query");
    const Args query("plugin:notes|queryNotes query", q);
    return notes().window(note_filter(query), store::window_bounds(q, 100, 2000)).to_json();
  });
  r.add_sync("plugin:notes|getNotes", [notes](const CallContext&, const Args& a) -> Json {
    // The vector of notes becomes a JSON array; ids that are not the user's live notes are left
    // out, and with no one signed in the answer is [].
    return notes().live(a.strings("ids"));
  });
  r.add("plugin:notes|fetchNotes", [notes](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // Waits for the whole fetch, including a backend pull already running that it joins; a failed
    // pull is only logged there, so the page still gets null.
    co_await notes().fetch_notes();
    co_return nullptr;
  });
  r.add("plugin:notes|addNote", [notes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json note = a.object("note");
    auto folder = a.optional_string("folderId");
    // With wait set and the app online, the reply waits for the backend write, and a failure there
    // is thrown as remote_failed although the note is already stored and queued locally.
    bool wait = flag(a, "wait");
    // The reply is the note's id: the one the page sent, if any, else a new one; an id the user
    // already has turns the call into an update of that note.
    co_return co_await notes().add_note(std::move(note), std::move(folder), wait);
  });
  r.add("plugin:notes|updateNote", [notes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    bool wait = flag(a, "wait");
    co_await notes().update_note(std::move(id), std::move(changes), wait);
    co_return nullptr;
  });
  r.add("plugin:notes|deleteNote", [notes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // An id with no local note for this user ends quietly with null.
    std::string id = a.string("id");
    co_await notes().delete_note(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:notes|refreshNote", [notes](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // refresh_note is not a coroutine; it answers null with no one signed in, for a non-UUID id or
    // for an unknown note, and otherwise sends the note's change event again.
    co_return notes().refresh_note(a.string("id"));
  });
  r.add("plugin:notes|syncNotes", [notes](const CallContext&, const Args&) -> asio::awaitable<Json> {
    // The replay report sync_notes returns is dropped; the page gets null.
    co_await notes().sync_notes();
    co_return nullptr;
  });

  // --- folders ---
  r.add("plugin:folders|state", [folders](const CallContext&, const Args&) -> asio::awaitable<Json> { co_return folders().state(); });
  r.add("plugin:folders|fetchFolders", [folders](const CallContext&, const Args&) -> asio::awaitable<Json> {
    folders().fetch_folders();
    co_return nullptr;
  });
  r.add("plugin:folders|addFolder", [folders](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json folder = a.object("folder");
    co_return co_await folders().add_folder(std::move(folder));
  });
  r.add("plugin:folders|updateFolder", [folders](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_await folders().update_folder(std::move(id), std::move(changes));
    co_return nullptr;
  });
  r.add("plugin:folders|deleteFolder", [folders](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await folders().delete_folder(std::move(id));
    co_return nullptr;
  });
  // Each pass registers seven commands, three for folders and four for tags, named from the pair:
  // for {"note", "Note"} the owner field is noteId and the names are addNoteToFolder,
  // removeNoteFromFolder, getNoteFolders, addNoteTag, removeNoteTag, getNoteTags and setNoteTags.
  for (const auto& [kind, Kind] : {std::pair{"note", "Note"}, std::pair{"task", "Task"}}) {
    // kind and Kind point at the literals of the current pair, so the kind and the owner field are
    // copied into strings that each lambda captures by value.
    const std::string k = kind;
    const std::string owner = std::string(kind) + "Id";
    r.add(std::string("plugin:folders|add") + Kind + "ToFolder",
          [folders, k, owner](const CallContext&, const Args& a) -> asio::awaitable<Json> {
            std::string id = a.string(owner.c_str());
            std::string folder = a.string("folderId");
            co_await folders().add_link(k, std::move(id), std::move(folder));
            co_return nullptr;
          });
    r.add(std::string("plugin:folders|remove") + Kind + "FromFolder",
          [folders, k, owner](const CallContext&, const Args& a) -> asio::awaitable<Json> {
            std::string id = a.string(owner.c_str());
            std::string folder = a.string("folderId");
            co_await folders().remove_link(k, std::move(id), std::move(folder));
            co_return nullptr;
          });
    r.add(std::string("plugin:folders|get") + Kind + "Folders",
          [folders, k, owner](const CallContext&, const Args& a) -> asio::awaitable<Json> {
            co_return Json(folders().linked_folders(k, a.string(owner.c_str())));
          });
    r.add(std::string("plugin:tags|add") + Kind + "Tag", [tags, k, owner](const CallContext&, const Args& a) -> asio::awaitable<Json> {
      std::string id = a.string(owner.c_str());
      std::string tag = a.string("tagId");
      co_await tags().add_link(k, std::move(id), std::move(tag));
      co_return nullptr;
    });
    r.add(std::string("plugin:tags|remove") + Kind + "Tag", [tags, k, owner](const CallContext&, const Args& a) -> asio::awaitable<Json> {
      std::string id = a.string(owner.c_str());
      std::string tag = a.string("tagId");
      co_await tags().remove_link(k, std::move(id), std::move(tag));
      co_return nullptr;
    });
    r.add(std::string("plugin:tags|get") + Kind + "Tags", [tags, k, owner](const CallContext&, const Args& a) -> asio::awaitable<Json> {
      co_return Json(tags().linked_tags(k, a.string(owner.c_str())));
    });
    r.add(std::string("plugin:tags|set") + Kind + "Tags", [tags, k, owner](const CallContext&, const Args& a) -> asio::awaitable<Json> {
      std::string id = a.string(owner.c_str());
      auto ids = a.strings("tagIds");
      co_await tags().set_links(k, std::move(id), std::move(ids));
      co_return nullptr;
    });
  }
  r.add("plugin:folders|getRootFolders", [folders](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return list(folders().root_folders());
  });
  r.add("plugin:folders|getChildFolders", [folders](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return list(folders().child_folders(a.string("id")));
  });
  r.add("plugin:folders|getFolderById", [folders](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return folders().folder_by_id(a.string("id"));
  });
  r.add("plugin:folders|syncFolders", [folders](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_await folders().sync_folders();
    co_return nullptr;
  });

  // --- tags ---
  r.add("plugin:tags|state", [tags](const CallContext&, const Args&) -> asio::awaitable<Json> { co_return tags().state(); });
  r.add("plugin:tags|fetchTags", [tags](const CallContext&, const Args&) -> asio::awaitable<Json> {
    tags().fetch_tags();
    co_return nullptr;
  });
  r.add("plugin:tags|addTag", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json tag = a.object("tag");
    co_return co_await tags().add_tag(std::move(tag));
  });
  r.add("plugin:tags|updateTag", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    Json changes = a.object("changes");
    co_await tags().update_tag(std::move(id), std::move(changes));
    co_return nullptr;
  });
  r.add("plugin:tags|deleteTag", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await tags().delete_tag(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:tags|toggleFavorite", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string id = a.string("id");
    co_await tags().toggle_favorite(std::move(id));
    co_return nullptr;
  });
  r.add("plugin:tags|getTagById", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return tags().tag_by_id(a.string("id"));
  });
  r.add("plugin:tags|getTagByName", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return tags().tag_by_name(a.string("name"));
  });
  r.add("plugin:tags|getOrCreateTag", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::string name = a.string("name");
    // Without color the fixed default here is passed on; a given colour is passed as sent.
    std::string color = a.optional_string("color").value_or("#3b82f6");
    co_return co_await tags().get_or_create_tag(std::move(name), std::move(color));
  });
  r.add("plugin:tags|getFavoriteTags", [tags](const CallContext&, const Args&) -> asio::awaitable<Json> {
    co_return list(tags().favorite_tags());
  });
  r.add("plugin:tags|getPopularTags", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    std::int64_t count = a.has("count") ? a.integer("count") : 10;
    // The check comes before the cast because -1 cast to std::size_t would wrap to its largest
    // value; an absent count means 10.
    if (count < 0) a.fail("count", "must not be negative");
    co_return list(tags().popular_tags(static_cast<std::size_t>(count)));
  });
  r.add("plugin:tags|searchTags", [tags](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return list(tags().search_tags(a.string("text")));
  });
}

}  // namespace brindle::notes
