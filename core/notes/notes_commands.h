// Bridge bindings of the notes, folders and tags stores. Arguments are one object; records keep
// their snake_case fields. Every group also offers `state` (the full
// snapshot) and emits its changes on "store:<group>" (store/store_events.h).
//
//   plugin:notes|fetchNotes   {}                                   -> null
//   plugin:notes|addNote      {note, folderId?, wait?}             -> the id
//   plugin:notes|updateNote   {id, changes, wait?}                 -> null
//   plugin:notes|deleteNote   {id}                                 -> null
//   plugin:notes|refreshNote  {id}                                 -> the note or null
//   plugin:notes|syncNotes    {}                                   -> null
//
//   plugin:folders|fetchFolders {}            plugin:folders|addFolder {folder} -> id
//   plugin:folders|updateFolder {id, changes} plugin:folders|deleteFolder {id}
//   plugin:folders|addNoteToFolder / removeNoteFromFolder {noteId, folderId}
//   plugin:folders|addTaskToFolder / removeTaskFromFolder {taskId, folderId}
//   plugin:folders|getNoteFolders {noteId} / getTaskFolders {taskId}  -> [folder ids]
//   plugin:folders|getRootFolders {} / getChildFolders {id}           -> [folders]
//   plugin:folders|getFolderById {id}                                 -> folder or null
//   plugin:folders|syncFolders {}
//
//   plugin:tags|fetchTags {}   plugin:tags|addTag {tag} -> id   plugin:tags|updateTag {id, changes}
//   plugin:tags|deleteTag {id} plugin:tags|toggleFavorite {id}
//   plugin:tags|addNoteTag / removeNoteTag {noteId, tagId}; addTaskTag / removeTaskTag {taskId, tagId}
//   plugin:tags|getNoteTags {noteId} / getTaskTags {taskId}            -> [tag ids]
//   plugin:tags|setNoteTags {noteId, tagIds} / setTaskTags {taskId, tagIds}
//   plugin:tags|getTagById {id} / getTagByName {name}                  -> tag or null
//   plugin:tags|getOrCreateTag {name, color?}                          -> id
//   plugin:tags|getFavoriteTags {} / getPopularTags {count?} / searchTags {text} -> [tags]
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "notes/tags_store.h"

namespace brindle::notes {

void register_notes_commands(bridge::CommandRegistry& registry, std::function<NotesStore&()> notes,
                             std::function<FoldersStore&()> folders, std::function<TagsStore&()> tags);

}  // namespace brindle::notes
