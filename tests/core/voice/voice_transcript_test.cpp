// A voice note's transcript reaches its note the same way whether it arrives at the save or at a
// later "Sync": appended once through the notes store, never twice (a second Sync, a failed
// transcription retried, a restarted core), and never into a note deleted meanwhile.
#include <gtest/gtest.h>

#include "planning/stores_fixture.h"
#include "store/ai_client.h"
#include "voice/speech_to_text.h"
#include "voice/voice_notes_store.h"

namespace brindle::voice {
namespace {

using namespace brindle::stores_testing;

// A few bytes that open like a WebM recording, in base64 as the page hands them over.
constexpr const char* kRecording =
    "GkXfo0KGgQFicmluZGxlIHZvaWNlIG5vdGUgdGVzdCByZWNvcmRpbmdicmluZGxlIHZvaWNlIG5vdGUgdGVzdCByZWNvcmRpbmdicmluZGxlIHZv"
    "aWNlIG5vdGUgdGVzdCByZWNvcmRpbmdicmluZGxlIHZvaWNlIG5vdGUgdGVzdCByZWNvcmRpbmc=";
constexpr const char* kHeading = "## Transcription de la note vocale";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class VoiceTranscriptTest : public StoresTest {
 protected:
  void SetUp() override {
    StoresTest::SetUp();
    ai_ = std::make_unique<store::AiClient>(store::ai_options_from_config(backend_->options(), ""), faulty_,
                                            [this] { return client_->auth().access_token(); });
    speech_ = std::make_unique<EndpointSpeechToText>(*ai_);
    restart();
  }
  // A new store over the same database and kept recordings, as after the application restarted.
  void restart() {
    voice_.reset();
    voice_ = std::make_unique<VoiceNotesStore>(*ctx_, *notes_, *ai_, *speech_, VoiceOptions{.audio_dir = dir_ / "voice"});
  }
  void settle_all() {
    settle();
    ASSERT_TRUE(pump_until(io_, [this] { return voice_->background_running() == 0; }));
  }
  std::string note(const Json& fields) { return run(io_, notes_->add_note(fields, std::nullopt, /*wait=*/true)); }
  Json save(const std::string& note_id) {
    const std::string staging = store::new_uuid_v4();
    voice_->stage_chunk(staging, 0, kRecording);
    return run(io_, voice_->save_recording(staging, {{"noteId", note_id}, {"mimeType", "audio/webm"}, {"duration", 2}}));
  }
  Json voice_record(const std::string& id) { return *db_->voice_notes.get(id); }
  Json note_record(const std::string& id) { return *db_->notes.get(id); }
  void sync() { run(io_, voice_->sync_voice_notes()); }

  std::unique_ptr<store::AiClient> ai_;
  std::unique_ptr<SpeechToText> speech_;
  std::unique_ptr<VoiceNotesStore> voice_;
};

TEST_F(VoiceTranscriptTest, OfflineRecordingIsAppendedAtSyncOnceThroughRetriesSyncsAndARestart) {
  const std::string note_id = note({{"title", "Réunion"}, {"content", "Ordre du jour"},
                                    {"content_blocks", Json::array({{{"type", "paragraph"}, {"content", "Ordre du jour"}}})}});
  online_.set_online(false);
  const Json kept = save(note_id);
  ASSERT_EQ(kept["status"], "kept");
  const std::string id = kept["id"];
  online_.set_online(true);

  // The transcription fails at the first Sync: the recording waits, the note is untouched.
  faulty_.fail = [](const store::HttpRequest& r) { return r.url.find("/api/ai/transcribe") != std::string::npos; };
  sync();
  EXPECT_EQ(voice_record(id)["status"], "uploading");
  EXPECT_EQ(note_record(note_id)["content"], "Ordre du jour");
  backend_up();

  sync();
  const Json done = voice_record(id);
  ASSERT_EQ(done["status"], "completed");
  const std::string transcript = done["transcription"];
  ASSERT_FALSE(transcript.empty());
  const Json appended = note_record(note_id);
  EXPECT_EQ(appended["content"], "Ordre du jour\n\n" + std::string(kHeading) + "\n\n" + transcript);
  // The editor opens the note on its blocks: the transcript follows them there too.
  const Json& blocks = appended["content_blocks"]["blocks"];
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(blocks[1], Json({{"type", "heading"}, {"props", {{"level", 2}}}, {"content", "Transcription de la note vocale"}}));
  EXPECT_EQ(blocks[2]["type"], "paragraph");
  EXPECT_EQ(notes_->refresh_note(note_id)["content"], appended["content"]);

  // Neither another Sync nor a restarted core appends it again.
  sync();
  restart();
  sync();
  settle_all();
  const Json after = note_record(note_id);
  EXPECT_EQ(after["content"], appended["content"]);
  EXPECT_EQ(after["version"], appended["version"]);
  // The appended note went to the backend by the notes store's own write path.
  EXPECT_EQ(count_of(backend_row("notes_decrypted", note_id).value("content", std::string()), kHeading), 1u);
  EXPECT_TRUE(entries("note").empty());
}

TEST_F(VoiceTranscriptTest, OnlineSaveAppendsTheSameWayAndADeletedNoteStaysDeleted) {
  // Online: the transcript is in the note when the save answers.
  const std::string online_note = note({{"title", "En ligne"}, {"content", ""}});
  const Json saved = save(online_note);
  ASSERT_EQ(saved["status"], "completed");
  EXPECT_EQ(note_record(online_note)["content"], std::string(kHeading) + "\n\n" + saved["transcript"].get<std::string>());
  sync();
  EXPECT_EQ(count_of(note_record(online_note)["content"], kHeading), 1u);

  // Offline, then the note is deleted before Sync: the voice note completes, the note stays gone.
  const std::string gone = note({{"title", "Supprimée"}, {"content", "Brouillon"}});
  online_.set_online(false);
  const std::string id = save(gone)["id"];
  run(io_, notes_->delete_note(gone));
  online_.set_online(true);
  sync();
  settle_all();
  EXPECT_EQ(voice_record(id)["status"], "completed");
  const Json deleted = note_record(gone);
  EXPECT_FALSE(deleted["deleted_at"].is_null());
  EXPECT_EQ(deleted["content"], "Brouillon");
  for (const auto& n : notes_->notes()) EXPECT_NE(n["id"], gone);
}

}  // namespace
}  // namespace brindle::voice
