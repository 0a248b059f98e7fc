// Voice notes over a throwaway backend: a recording is checked, kept on the device with its queued
// record before any request, and reaches the private bucket, the backend table and the
// transcription either at once or at "Sync"; a failed request never loses it. Either way the
// transcript lands in the voice note's own note, once.
#include <sodium.h>

#include <filesystem>

#include "planning/stores_fixture.h"
#include "store/ai_client.h"
#include "voice/speech_to_text.h"
#include "voice/voice_notes_store.h"

namespace brindle::stores_testing {
namespace {

namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// The start of a WebM file, then filler: what the recorder hands over.
std::string recording(std::size_t size = 3000) {
  std::string r = "\x1A\x45\xDF\xA3";
  for (std::size_t i = r.size(); i < size; ++i) r += static_cast<char>('a' + i % 26);
  return r;
}

class VoiceNotesTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    ai_ = std::make_unique<store::AiClient>(store::AiOptions{backend_->url()}, faulty_,
                                            [this] { return client_->auth().access_token(); });
    speech_ = std::make_unique<voice::EndpointSpeechToText>(*ai_);
    restart();
  }
  // A store over the same database and kept recordings, as after the application restarted.
  void restart() {
    voice_.reset();
    voice_ = std::make_unique<voice::VoiceNotesStore>(*ctx_, *notes_, *ai_, *speech_, voice::VoiceOptions{.audio_dir = audio_dir()});
  }
  fs::path audio_dir() const { return dir_.path() / "voice-notes"; }

  // Hands `bytes` over in pieces of `piece` bytes, as the page does.
  std::string stage(const std::string& bytes, std::size_t piece = 1000) {
    const std::string staging = store::new_uuid_v4();
    for (std::size_t at = 0, i = 0; at < bytes.size(); at += piece, ++i)
      voice_->stage_chunk(staging, static_cast<std::int64_t>(i), base64(bytes.substr(at, piece)));
    return staging;
  }
  Json save(const std::string& staging, const std::string& mime = "audio/webm;codecs=opus") {
    return run(io_, voice_->save_recording(staging, {{"noteId", note_id_}, {"mimeType", mime}, {"duration", 2.5},
                                                     {"title", "Voice Note - 17/12/2026 10:00:00"}}));
  }
  void settle_voice() {
    ASSERT_TRUE(pump_until(io_, [this] { return voice_->background_running() == 0; }));
  }
  // The object as its owner reads it (status, bytes).
  std::pair<int, std::string> object(const std::string& path, const std::string& token) {
    brindle::testing::HttpClient http("127.0.0.1", backend_->server->port());
    auto r = http.request("GET", "/storage/v1/object/authenticated/voice-notes/" + path, "",
                          {{"apikey", backend_->anon_key}, {"Authorization", "Bearer " + token}});
    return {r.status, r.body};
  }

  std::unique_ptr<store::AiClient> ai_;
  std::unique_ptr<voice::SpeechToText> speech_;
  std::unique_ptr<voice::VoiceNotesStore> voice_;
  std::string note_id_ = store::new_uuid_v4();
};

TEST_F(VoiceNotesTest, OnlineTheRecordingIsUploadedTranscribedAndPlayedThroughASignedAddress) {
  const std::string bytes = recording();
  Json saved = save(stage(bytes));
  settle_voice();
  ASSERT_EQ(saved["status"], "completed") << saved.dump();
  EXPECT_FALSE(saved["transcript"].get<std::string>().empty());
  const std::string id = saved["id"];

  auto local = db_->voice_notes.get(id);
  ASSERT_TRUE(local);
  EXPECT_EQ((*local)["status"], "completed");
  EXPECT_EQ((*local)["note_id"], note_id_);
  EXPECT_EQ((*local)["audio_file_size"], bytes.size());
  EXPECT_EQ((*local)["version"], 2);
  EXPECT_EQ((*local)["synced"], true);
  EXPECT_EQ((*local)["transcription"], saved["transcript"]);
  EXPECT_TRUE(entries("voice_note").empty());
  const std::string path = user_id_ + "/" + id + ".webm";
  EXPECT_NE((*local)["audio_url"].get<std::string>().find("/object/authenticated/voice-notes/" + path), std::string::npos);

  Json row = backend_row("voice_notes", id);
  EXPECT_EQ(row["status"], "completed");
  EXPECT_EQ(row["title"], "Voice Note - 17/12/2026 10:00:00");
  EXPECT_EQ(object(path, client_->auth().access_token()), std::make_pair(200, bytes));
  EXPECT_TRUE(fs::is_empty(audio_dir() / user_id_)) << "a completed recording leaves the device";

  // Playback: a signed address that needs no session; the public address serves nothing.
  Json play = run(io_, voice_->playback_url(id));
  const std::string url = play["url"];
  ASSERT_EQ(url.rfind(backend_->url() + "/storage/v1/object/sign/voice-notes/", 0), 0u) << url;
  brindle::testing::HttpClient http("127.0.0.1", backend_->server->port());
  auto signed_get = http.request("GET", url.substr(backend_->url().size()));
  EXPECT_EQ(signed_get.status, 200);
  EXPECT_EQ(signed_get.body, bytes);
  EXPECT_NE(http.request("GET", "/storage/v1/object/public/voice-notes/" + path).status, 200);
}

TEST_F(VoiceNotesTest, OfflineOrUnreachableTheRecordingIsKeptAndSyncUploadsIt) {
  struct Case {
    const char* name;
    bool offline;  // the web view reports no network; otherwise every request fails on the way
  };
  for (const Case c : {Case{"offline", true}, Case{"unreachable", false}}) {
    SCOPED_TRACE(c.name);
    const std::string bytes = recording(2500);
    if (c.offline) online_.set_online(false);
    else faulty_.fail = [](const store::HttpRequest&) { return true; };
    Json saved = save(stage(bytes, 700), "audio/mp4");
    settle_voice();
    ASSERT_EQ(saved["status"], "kept") << saved.dump();
    const std::string id = saved["id"];
    // Kept on the device: the file, its type, the record and its queued create.
    EXPECT_EQ(store::testing::read_bytes(audio_dir() / user_id_ / (id + ".webm")), bytes);
    auto local = db_->voice_notes.get(id);
    ASSERT_TRUE(local);
    EXPECT_EQ((*local)["status"], "uploading");
    EXPECT_EQ((*local)["synced"], false);
    auto queued = entries("voice_note");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].operation, "create");
    EXPECT_EQ(queued[0].entity_id, id);
    EXPECT_THROW(run(io_, voice_->playback_url(id)), Error);

    // The network is back: "Sync" uploads the recording, transcribes it and sends the record.
    online_.set_online(true);
    faulty_.fail = nullptr;
    auto report = run(io_, voice_->sync_voice_notes());
    settle_voice();
    EXPECT_FALSE(report.stopped);
    EXPECT_TRUE(entries("voice_note").empty());
    EXPECT_EQ(object(user_id_ + "/" + id + ".webm", client_->auth().access_token()), std::make_pair(200, bytes));
    Json row = backend_row("voice_notes", id);
    EXPECT_EQ(row["status"], "completed");
    EXPECT_FALSE(row["transcription"].get<std::string>().empty());
    EXPECT_EQ(db_->voice_notes.get(id)->at("synced"), true);
    EXPECT_FALSE(fs::exists(audio_dir() / user_id_ / (id + ".webm")));
  }
}

TEST_F(VoiceNotesTest, RefusedRecordingsGiveAClearErrorAndKeepNothing) {
  voice_ = std::make_unique<voice::VoiceNotesStore>(*ctx_, *notes_, *ai_, *speech_,
                                                    voice::VoiceOptions{.audio_dir = audio_dir(), .max_bytes = 2 * 1024 * 1024});
  struct Case {
    const char* name;
    std::string bytes;
    const char* mime;
    const char* message;
  };
  const Case cases[] = {
      {"a page, not audio", "<html><script>alert(1)</script></html>", "audio/webm", "The recording is not an audio file"},
      {"audio bytes, another type", recording(), "text/html", "The recording is not an audio file"},
      {"a type with a line break", recording(), "audio/webm\r\nX-Evil: 1", "The recording is not an audio file"},
      {"too large", recording(2 * 1024 * 1024 + 1), "audio/webm", "Recording too large (at most 2 MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      save(stage(c.bytes, 512 * 1024), c.mime);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A piece out of order is refused too, and the staged pieces go.
  const std::string staging = store::new_uuid_v4();
  voice_->stage_chunk(staging, 0, base64(recording(10)));
  EXPECT_THROW(voice_->stage_chunk(staging, 2, base64("x")), Error);
  EXPECT_THROW(save(staging), Error);
  EXPECT_EQ(db_->voice_notes.count(), 0u);
  EXPECT_TRUE(entries("voice_note").empty());
  EXPECT_FALSE(fs::exists(audio_dir() / user_id_) && !fs::is_empty(audio_dir() / user_id_));
}

TEST_F(VoiceNotesTest, AddAndUpdateFollowTheWritePath) {
  Json added = run(io_, voice_->add_voice_note({{"note_id", note_id_}, {"title", "Voice Note - x"}, {"status", "uploading"}}));
  settle_voice();
  const std::string id = added["id"];
  EXPECT_EQ(added["version"], 1);
  EXPECT_EQ(added["tags"], Json::array());
  EXPECT_THROW(run(io_, voice_->add_voice_note({{"id", id}})), Error);
  run(io_, voice_->update_voice_note(id, {{"status", "completed"}, {"user_id", "someone-else"}}));
  settle_voice();
  auto local = db_->voice_notes.get(id);
  EXPECT_EQ((*local)["version"], 2);
  EXPECT_EQ((*local)["user_id"], user_id_);
  EXPECT_EQ(backend_row("voice_notes", id)["status"], "completed");
  try {
    run(io_, voice_->update_voice_note(store::new_uuid_v4(), {{"status", "x"}}));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Voice note not found");
  }
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

constexpr const char* kHeading = "## Transcription de la note vocale";

// A transcript that arrives at "Sync" reaches the note as one that arrives at the save does:
// appended through the notes store, once. A failed transcription retried, a second Sync and a
// restarted core append nothing more.
TEST_F(VoiceNotesTest, ATranscriptArrivingAtSyncIsAppendedToItsNoteOnce) {
  note_id_ = run(io_, notes_->add_note({{"title", "Réunion"}, {"content", "Ordre du jour"},
                                        {"content_blocks", Json::array({{{"type", "paragraph"}, {"content", "Ordre du jour"}}})}},
                                       std::nullopt, /*wait=*/true));
  online_.set_online(false);
  const std::string id = save(stage(recording()))["id"];
  online_.set_online(true);

  // The transcription fails at the first Sync: the recording waits, the note is untouched.
  faulty_.fail = [](const store::HttpRequest& r) { return r.url.find("/api/ai/transcribe") != std::string::npos; };
  run(io_, voice_->sync_voice_notes());
  EXPECT_EQ(db_->voice_notes.get(id)->at("status"), "uploading");
  EXPECT_EQ(db_->notes.get(note_id_)->at("content"), "Ordre du jour");
  faulty_.fail = nullptr;

  run(io_, voice_->sync_voice_notes());
  const Json done = *db_->voice_notes.get(id);
  ASSERT_EQ(done["status"], "completed");
  const std::string transcript = done["transcription"];
  ASSERT_FALSE(transcript.empty());
  const Json appended = *db_->notes.get(note_id_);
  EXPECT_EQ(appended["content"], "Ordre du jour\n\n" + std::string(kHeading) + "\n\n" + transcript);
  // The editor opens a note on its blocks: the transcript follows them there too.
  const Json& blocks = appended["content_blocks"]["blocks"];
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[1], Json({{"type", "heading"}, {"props", {{"level", 2}}}, {"content", "Transcription de la note vocale"}}));
  EXPECT_EQ(blocks[2]["type"], "paragraph");
  EXPECT_EQ(notes_->refresh_note(note_id_)["content"], appended["content"]);

  run(io_, voice_->sync_voice_notes());
  restart();
  run(io_, voice_->sync_voice_notes());
  settle();
  settle_voice();
  const Json after = *db_->notes.get(note_id_);
  EXPECT_EQ(after["content"], appended["content"]);
  EXPECT_EQ(after["version"], appended["version"]);
  // It went to the backend by the notes store's own write path.
  EXPECT_EQ(count_of(backend_row("notes_decrypted", note_id_).value("content", std::string()), kHeading), 1u);
  EXPECT_TRUE(entries("note").empty());
}

// At the save the core appends it the same way; a note deleted before the transcript arrives
// stays deleted, and the voice note completes all the same.
TEST_F(VoiceNotesTest, ASavedTranscriptIsAppendedAndADeletedNoteStaysDeleted) {
  note_id_ = run(io_, notes_->add_note({{"title", "En ligne"}, {"content", ""}}, std::nullopt, /*wait=*/true));
  const Json saved = save(stage(recording()));
  ASSERT_EQ(saved["status"], "completed");
  EXPECT_EQ(db_->notes.get(note_id_)->at("content"), std::string(kHeading) + "\n\n" + saved["transcript"].get<std::string>());
  run(io_, voice_->sync_voice_notes());
  EXPECT_EQ(count_of(db_->notes.get(note_id_)->at("content"), kHeading), 1u);

  note_id_ = run(io_, notes_->add_note({{"title", "Supprimée"}, {"content", "Brouillon"}}, std::nullopt, /*wait=*/true));
  online_.set_online(false);
  const std::string id = save(stage(recording()))["id"];
  run(io_, notes_->delete_note(note_id_));
  online_.set_online(true);
  run(io_, voice_->sync_voice_notes());
  settle();
  settle_voice();
  EXPECT_EQ(db_->voice_notes.get(id)->at("status"), "completed");
  const Json deleted = *db_->notes.get(note_id_);
  EXPECT_FALSE(deleted["deleted_at"].is_null());
  EXPECT_EQ(deleted["content"], "Brouillon");
  for (const auto& n : notes_->notes()) EXPECT_NE(n["id"], note_id_);
}

}  // namespace
}  // namespace brindle::stores_testing
