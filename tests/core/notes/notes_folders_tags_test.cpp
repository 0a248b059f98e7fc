// The notes, folders and tags stores against a throwaway brindle-backend.
#include "notes/note.h"
#include "planning/stores_fixture.h"

namespace brindle::stores_testing {
namespace {

// Fixture over the shared stores fixture with two helpers: local reads a note row straight from
// the local database, and add creates one through the notes store.
class NotesStoreTest : public StoresTest {
 protected:
  // Returns a JSON null instead of an empty optional when the row is absent, so tests can index
  // into the result or call is_null without checking first.
  Json local(const std::string& id) { return db_->notes.get(id).value_or(Json(nullptr)); }
  // Drives the asynchronous add_note on the fixture's io context until it finishes and returns the
  // new id. With wait set, the call also waits for the backend write, so a remote failure comes
  // back as a thrown Error (see the wait-flag test).
  std::string add(Json fields, bool wait = false) { return run(io_, notes_->add_note(std::move(fields), {}, wait)); }
};

TEST_F(NotesStoreTest, OfflineCreateIsListedWithOneCreateEntryAndAnEnvelope) {
  online_.set_online(false);
  std::string id = add({{"title", "Idées"}, {"content", "# Idées"}, {"content_blocks", Json::array({{{"type", "paragraph"}}})},
                        {"content_format", "markdown"}});
  ASSERT_EQ(notes_->notes().size(), 1u);
  Json n = local(id);
  // The caller asked for markdown, yet the stored note is expected in the blocks format, with the
  // bare list wrapped in a version-1 envelope.
  EXPECT_EQ(n["content_format"], "blocks");
  EXPECT_EQ(n["content_blocks"]["version"], 1);
  EXPECT_EQ(n["content_blocks"]["blocks"][0]["type"], "paragraph");
  // Offline, the only trace meant for the backend is a single queued create entry.
  auto e = entries("note");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].operation, "create");
}

TEST_F(NotesStoreTest, OnlineCreateWithWaitIsReadBackSynced) {
  std::string id = add({{"title", "Compte rendu"}, {"content", "texte"}}, true);
  EXPECT_EQ(local(id)["synced"], true);
  // backend_row reads the row from notes_decrypted, where the title is expected back as it was
  // written.
  EXPECT_EQ(backend_row("notes_decrypted", id)["title"], "Compte rendu");
  EXPECT_TRUE(entries("note").empty());
}

TEST_F(NotesStoreTest, WaitFlagRaisesARemoteFailureAfterQueueing) {
  // The write is queued before the remote call is tried, so the Error raised because of wait still
  // leaves one queue entry and the note listed locally.
  backend_down();
  EXPECT_THROW(add({{"title", "x"}}, true), Error);
  EXPECT_EQ(entries("note").size(), 1u);
  EXPECT_EQ(notes_->notes().size(), 1u);
}

// The backend still holds the undeleted copy when fetch_notes runs; the queued delete must keep
// that pull from reviving the note, and the later sync must carry the deletion to the backend.
TEST_F(NotesStoreTest, QueuedDeleteProtectsTheNoteFromTheNextPull) {
  std::string id = add({{"title", "Supprimée hors ligne"}}, true);
  online_.set_online(false);
  run(io_, notes_->delete_note(id));
  online_.set_online(true);
  run(io_, notes_->fetch_notes());
  EXPECT_TRUE(notes_->notes().empty());
  EXPECT_FALSE(local(id)["deleted_at"].is_null());
  // The replay deletes the backend row as the immediate path does (marked, so other devices learn of it).
  run(io_, notes_->sync_notes());
  EXPECT_FALSE(backend_row("notes_decrypted", id)["deleted_at"].is_null());
  EXPECT_EQ(local(id)["synced"], true);
}

TEST_F(NotesStoreTest, ADeleteRightAfterTheCreateStaysDeletedHereAndAtTheBackend) {
  // The create's write is still travelling when the delete is made: neither its read-back nor its
  // late insert at the backend may bring the note back.
  std::vector<std::string> ids;
  // Each round deletes immediately after an add made without wait, so every delete races the
  // create's write still in flight. Five rounds give the race several chances to show.
  for (int i = 0; i < 5; ++i) {
    ids.push_back(add({{"title", "Brouillon " + std::to_string(i)}}));
    run(io_, notes_->delete_note(ids.back()));
  }
  // Lets the background create and delete writes finish before anything is checked.
  settle();
  EXPECT_TRUE(notes_->notes().empty());
  for (const auto& id : ids) {
    EXPECT_FALSE(local(id)["deleted_at"].is_null()) << id;
    // Reads the backend directly through client_, past the store, so the check sees what another
    // device would pull.
    auto row = run(io_, client_->from("notes").select("id,deleted_at").eq("id", id).execute());
    ASSERT_TRUE(row.ok() && row.data.size() == 1) << id;
    EXPECT_FALSE(row.data[0]["deleted_at"].is_null()) << id;
  }
  EXPECT_TRUE(entries("note").empty());
}

// The backend holds no note, so an empty pull must not be read as "delete everything local". A
// pulled copy with a higher version must also not replace a local edit that has not synced yet.
TEST_F(NotesStoreTest, EmptyPullDeletesNothingAndPullNeverOverwritesUnsynced) {
  online_.set_online(false);
  std::string unsynced = add({{"title", "Locale"}});
  online_.set_online(true);
  run(io_, notes_->fetch_notes());  // the backend holds no note at all
  EXPECT_FALSE(local(unsynced).is_null());
  ASSERT_EQ(notes_->notes().size(), 1u);

  std::string id = add({{"title", "Serveur"}}, true);
  // Edits the backend row directly and raises its version to 9, so the pulled copy is newer than
  // anything held locally.
  run(io_, client_->from("notes").update({{"title", "Serveur v9"}, {"version", 9}}).eq("id", id).execute());
  online_.set_online(false);
  run(io_, notes_->update_note(id, {{"title", "Locale v2"}}));
  online_.set_online(true);
  run(io_, notes_->fetch_notes());
  // The offline edit is still unsynced, so the pull keeps it despite the higher backend version.
  EXPECT_EQ(local(id)["title"], "Locale v2");
}

TEST_F(NotesStoreTest, PulledNotesCarryBareBlocks) {
  std::string id = add({{"title", "Blocs"}, {"content_blocks", Json::array({{{"type", "heading"}}})}}, true);
  run(io_, notes_->fetch_notes());
  // After a pull, the stored blocks are expected as a bare array rather than the envelope an
  // offline create writes, so readers must accept both forms through deserialize_blocks.
  EXPECT_TRUE(local(id)["content_blocks"].is_array());
  EXPECT_EQ(notes::deserialize_blocks(local(id)["content_blocks"]).value()[0]["type"], "heading");
}

// After the second user signs in, every path to the first user's note is refused: listing,
// updating, re-adding under its id, and refreshing. The first user's queued create must stay
// queued and keep its owner.
TEST_F(NotesStoreTest, UpdateNeverMovesANoteToAnotherOwnerAndTheSecondUserSeesNothing) {
  std::string id = add({{"title", "Privée"}}, true);
  online_.set_online(false);
  std::string queued = add({{"title", "En file"}});
  online_.set_online(true);
  std::string other = sign_in_other_user();
  run(io_, notes_->fetch_notes());
  EXPECT_TRUE(notes_->notes().empty());
  EXPECT_THROW(run(io_, notes_->update_note(id, {{"title", "volée"}})), Error);
  EXPECT_THROW(add({{"id", id}, {"title", "volée"}}), Error);
  EXPECT_TRUE(notes_->refresh_note(id).is_null());
  run(io_, notes_->sync_notes());
  settle();
  EXPECT_EQ(local(id)["user_id"], user_id_);
  EXPECT_EQ(local(id)["title"], "Privée");
  // The first user's queued create is neither replayed under the second session nor dropped: it
  // stays the single queue entry.
  EXPECT_EQ(entries("note").size(), 1u);
  EXPECT_EQ(local(queued)["user_id"], user_id_);
}

// The backend row is removed behind the store's back, so each replay of the offline update fails.
// After the fourth failure the entry is dropped, and one toast names the note by its latest local
// title.
TEST_F(NotesStoreTest, FourFailedReplaysThenTheDropToast) {
  std::string id = add({{"title", "Sans ligne"}}, true);
  run(io_, client_->from("notes").remove().eq("id", id).execute());
  online_.set_online(false);
  run(io_, notes_->update_note(id, {{"title", "Perdue"}}));
  online_.set_online(true);
  // Each sync_notes call replays the queued update once; exactly four calls are expected to
  // exhaust it.
  for (int i = 0; i < 4; ++i) run(io_, notes_->sync_notes());
  EXPECT_TRUE(entries("note").empty());
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0]["message"], "Synchronisation échouée — Les modifications de \"Perdue\" n'ont pas pu être sauvegardées.");
}

// serialize_blocks wraps a list as {blocks, version 1}; deserialize_blocks accepts that envelope
// or a bare list and returns the same list either way.
TEST(NoteBlocks, EnvelopeAndBareListBothRead) {
  const Json blocks = Json::array({{{"id", "1"}, {"type", "paragraph"}}});
  Json env = notes::serialize_blocks(blocks);
  EXPECT_EQ(env, (Json{{"blocks", blocks}, {"version", 1}}));
  EXPECT_EQ(notes::deserialize_blocks(env), blocks);
  EXPECT_EQ(notes::deserialize_blocks(blocks), blocks);
  // A null input, and an envelope whose blocks is not an array, both give an empty result rather
  // than a throw.
  EXPECT_FALSE(notes::deserialize_blocks(nullptr));
  EXPECT_FALSE(notes::deserialize_blocks(Json{{"blocks", "x"}}));
}

// Same helper pattern as the notes fixture, over the folders store and the local folders table.
class FoldersStoreTest : public StoresTest {
 protected:
  std::string add(Json fields) { return run(io_, folders_->add_folder(std::move(fields))); }
  Json local(const std::string& id) { return db_->folders.get(id).value_or(Json(nullptr)); }
};

// Deleting the top folder soft-deletes its whole branch but not the unrelated sibling. It also
// removes the local task links into the branch while leaving the task itself undeleted.
// folder_by_id still finds the deleted leaf, whereas root_folders lists only the sibling.
TEST_F(FoldersStoreTest, SubtreeDeletionDeletesTheBranchAndItsLocalLinks) {
  std::string top = add({{"name", "Travail"}});
  std::string mid = add({{"name", "Projets"}, {"parent_folder_id", top}});
  std::string leaf = add({{"name", "Brindle"}, {"parent_folder_id", mid}});
  std::string other = add({{"name", "Perso"}});
  // The second argument files the new task under leaf, creating a task_folders link.
  std::string task = run(io_, tasks_->add_task({{"title", "Classée"}}, leaf));
  ASSERT_EQ(folders_->linked_folders("task", task), std::vector<std::string>{leaf});
  run(io_, folders_->delete_folder(top));
  for (const auto& id : {top, mid, leaf}) EXPECT_FALSE(local(id)["deleted_at"].is_null()) << id;
  EXPECT_FALSE(local(other).contains("deleted_at"));
  EXPECT_EQ(db_->task_folders.count(), 0u);
  EXPECT_TRUE(folders_->linked_folders("task", task).empty());
  EXPECT_FALSE(db_->tasks.get(task)->contains("deleted_at"));
  ASSERT_EQ(folders_->root_folders().size(), 1u);
  EXPECT_FALSE(folders_->folder_by_id(leaf).is_null());
}

TEST_F(FoldersStoreTest, BadInputIsRefusedAndNothingIsWritten) {
  std::string top = add({{"name", "A"}});
  std::string child = add({{"name", "B"}, {"parent_folder_id", top}});
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // Each case makes one call the store must refuse. Together they cover cycles, self-parenting, an
  // unknown parent, a blank name, a malformed id and an unknown folder.
  const std::vector<Case> cases = {
      {"own ancestor", [&] { run(io_, folders_->update_folder(top, {{"parent_folder_id", child}})); }},
      {"own parent", [&] { run(io_, folders_->update_folder(top, {{"parent_folder_id", top}})); }},
      {"unknown parent", [&] { add({{"name", "C"}, {"parent_folder_id", store::new_uuid_v4()}}); }},
      {"blank name", [&] { add({{"name", " "}}); }},
      {"non-UUID id", [&] { run(io_, folders_->delete_folder("abc")); }},
      {"unknown folder", [&] { run(io_, folders_->update_folder(store::new_uuid_v4(), {{"name", "x"}})); }},
  };
  // Snapshot of every local folder row, compared after all the cases to show that no refused call
  // wrote even part of a change.
  const auto before = db_->folders.all();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(c.call(), Error);
  }
  EXPECT_EQ(db_->folders.all(), before);
  // Moving to the top level is allowed.
  run(io_, folders_->update_folder(child, {{"parent_folder_id", nullptr}}));
  // Once child is moved to the top level, both folders count as roots.
  EXPECT_EQ(folders_->root_folders().size(), 2u);
}

TEST_F(FoldersStoreTest, OfflineFolderAndLinksReachTheBackendAtTheNextSync) {
  std::string synced_folder = add({{"name", "En ligne"}});
  online_.set_online(false);
  std::string folder = add({{"name", "Hors ligne"}});
  // Made offline, the folder stays unsynced until the next sync.
  EXPECT_EQ(local(folder)["synced"], false);
  std::string note = run(io_, notes_->add_note({{"title", "n"}}, folder));
  std::string task = run(io_, tasks_->add_task({{"title", "t"}}, synced_folder));
  online_.set_online(true);
  // One sync_folders call is expected to push the offline folder and also drain the queued
  // note_folder and task_folder link entries.
  run(io_, folders_->sync_folders());
  EXPECT_EQ(local(folder)["synced"], true);
  EXPECT_FALSE(backend_row("folders", folder).is_null());
  auto nf = run(io_, client_->from("note_folders").select("*").eq("note_id", note).execute());
  EXPECT_EQ(nf.data.size(), 1u);
  // The link to an already synced folder, written offline, is not lost either.
  auto tf = run(io_, client_->from("task_folders").select("*").eq("task_id", task).execute());
  EXPECT_EQ(tf.data.size(), 1u);
  EXPECT_TRUE(entries("task_folder").empty());
  EXPECT_TRUE(entries("note_folder").empty());
}

// The copy a deletion was made on, landing at the backend again afterwards (a late request, or
// another device replaying the edit whose answer it never got), must not bring the folder back.
TEST_F(FoldersStoreTest, TheCopyADeletionWasMadeOnCannotBringTheFolderBack) {
  // The folder is created, then edited, so the copy the deletion is made on has passed through an
  // update.
  const std::string id = add({{"name", "Archive"}});
  run(io_, folders_->update_folder(id, {{"name", "Archive 2026"}}));
  const Json edited = local(id);
  ASSERT_EQ(edited["synced"], true);
  run(io_, folders_->delete_folder(id));
  ASSERT_FALSE(backend_row("folders", id)["deleted_at"].is_null());

  // As a device that pulled the copy holds it: every column written, deleted_at null included.
  Json late = store::prepare_for_supabase(edited);
  late["parent_folder_id"] = nullptr;
  late["deleted_at"] = nullptr;
  ASSERT_TRUE(run(io_, client_->from("folders").upsert(late).execute()).ok());
  // The backend keeps the deletion even though the upsert sent deleted_at as null.
  EXPECT_FALSE(backend_row("folders", id)["deleted_at"].is_null());
  EXPECT_EQ(backend_row("folders", id)["name"], "Archive 2026");
}

TEST_F(FoldersStoreTest, ASecondUserSeesNoneOfTheFirstUsersFolders) {
  std::string f = add({{"name", "Secret"}});
  sign_in_other_user();
  folders_->fetch_folders();
  EXPECT_TRUE(folders_->folders().empty());
  // The second user's delete is refused, and the first user's local row is not marked.
  EXPECT_THROW(run(io_, folders_->delete_folder(f)), Error);
  EXPECT_FALSE(local(f).contains("deleted_at"));
}

// No helpers: tests call tags_ and db_ directly.
class TagsStoreTest : public StoresTest {};

TEST_F(TagsStoreTest, OfflineTagIsQueuedAndGetOrCreateMatchesWithoutCase) {
  online_.set_online(false);
  std::string id = run(io_, tags_->add_tag({{"name", "Urgent"}}));
  auto e = entries("tag");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].operation, "create");
  // With no color given, the tag receives the default hex color.
  EXPECT_EQ(db_->tags.get(id)->at("color"), "#3b82f6");
  // The lookup ignores case, returns the existing id and queues nothing new.
  EXPECT_EQ(run(io_, tags_->get_or_create_tag("uRGENT")), id);
  EXPECT_EQ(entries("tag").size(), 1u);
  // A color name such as red is refused, even offline.
  EXPECT_THROW(run(io_, tags_->add_tag({{"name", "x"}, {"color", "red"}})), Error);
}

TEST_F(TagsStoreTest, SetLinksFavoritesPopularityAndDeletion) {
  std::string a = run(io_, tags_->add_tag({{"name", "a"}}));
  std::string b = run(io_, tags_->add_tag({{"name", "b"}, {"description", "Bureau"}}));
  std::string note = store::new_uuid_v4();
  // The note id is a fresh uuid with no note row behind it; set_links is still expected to accept
  // it.
  run(io_, tags_->set_links("note", note, {a, b}));
  EXPECT_EQ(tags_->linked_tags("note", note), (std::vector<std::string>{a, b}));
  // set_links replaces the whole set rather than adding to it, so only b remains.
  run(io_, tags_->set_links("note", note, {b}));
  EXPECT_EQ(tags_->linked_tags("note", note), std::vector<std::string>{b});
  run(io_, tags_->toggle_favorite(a));
  ASSERT_EQ(tags_->favorite_tags().size(), 1u);
  // The term matches b only through its description, not its name.
  EXPECT_EQ(tags_->search_tags("bur").size(), 1u);
  // The argument limits the number of tags returned.
  EXPECT_EQ(tags_->popular_tags(1).size(), 1u);
  run(io_, tags_->delete_tag(b));
  EXPECT_TRUE(tags_->linked_tags("note", note).empty());
  EXPECT_EQ(db_->note_tags.count(), 0u);
  EXPECT_TRUE(tags_->tag_by_id(b).is_null());
  // The deleted tag keeps its local row, already synced, while tag_by_id no longer returns it.
  EXPECT_EQ(db_->tags.get(b)->at("synced"), true);
}

}  // namespace
}  // namespace brindle::stores_testing
