// VoiceNotesStore: recordings made from the note editor, their voice-note records (local table
// `voice_notes`, backend table `voice_notes`) and their objects in the private "voice-notes"
// bucket, under the owner's own folder: "<user id>/<voice note id>.webm".
//
// Nothing recorded is lost because a request failed. The page hands the recording over in pieces
// (stage_chunk); save_recording checks it (an audio type, audio bytes, not past max_bytes), then
// keeps it in a file under `audio_dir` and writes the record with its queue entry before any
// request. The upload, the record's insert, the transcription and the analysis follow; whatever
// of them fails, the file and the queued record stay, and sync_voice_notes ("Sync") uploads the
// waiting files, transcribes those not transcribed yet, and replays the queued records. A file
// goes only once its voice note is completed and the object is in the bucket.
//
// The transcript reaches the note the same way whenever it arrives (at the save, or at a later
// "Sync"): it is appended to the linked note through the notes store, in the local transaction
// that marks the voice note "completed". A voice note found completed is never transcribed again,
// so a second Sync, a retry or a restart appends nothing more; a note deleted meanwhile stays
// deleted (the voice note completes all the same).
//
// The bucket is private: the record's `audio_url` is the object's authenticated address (it
// serves nothing without the owner's session), and playback goes through a short-lived signed
// address (playback_url).
//
// Store state {list, loading, error} holds the signed-in user's live voice notes, newest first,
// published on "store:voiceNotes". Core thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "notes/notes_store.h"
#include "store/list_state.h"
#include "store/store_context.h"
#include "store/ai_client.h"
#include "store/background_work.h"
#include "store/record_lanes.h"
#include "voice/speech_to_text.h"

namespace brindle::voice {

using Json = nlohmann::json;

struct VoiceOptions {
  std::filesystem::path audio_dir;           // recordings waiting for the bucket (required)
  std::size_t max_bytes = 10 * 1024 * 1024;  // the backend's largest upload
  std::chrono::seconds signed_for{3600};     // life of a playback address
};

class VoiceNotesStore {
 public:
  // `notes` receives the transcripts (see above).
  VoiceNotesStore(store::StoreContext& ctx, notes::NotesStore& notes, store::AiClient& ai, SpeechToText& speech,
                  VoiceOptions options);

  Json state();

  // Appends one base64 piece to the staged recording `staging_id` (pieces in order from 0).
  // Throws "Recording too large (at most N MB)" past max_bytes (the staged pieces are dropped),
  // and on a piece out of order or not base64. Returns {received} (bytes so far).
  Json stage_chunk(const std::string& staging_id, std::int64_t index, const std::string& base64);
  void discard_staging(const std::string& staging_id);

  // The recorder's "Upload & Transcribe" (see the header comment). `fields`: noteId, mimeType,
  // duration, title. Returns {id, status: "completed"|"kept", transcript?, summary?, language?}:
  // "kept" when the recording waits for "Sync" (offline, or the upload got no answer). Throws
  // brindle::Error for a refused recording (nothing kept), and "Upload failed"-worthy errors
  // (the backend refused the object, the transcription failed) after keeping what was done.
  boost::asio::awaitable<Json> save_recording(std::string staging_id, Json fields);

  // addVoiceNote: the stored record. Throws "User not authenticated", "Voice note already exists".
  boost::asio::awaitable<Json> add_voice_note(Json fields);
  // updateVoiceNote. Throws "User not authenticated", "Voice note not found".
  boost::asio::awaitable<void> update_voice_note(std::string id, Json changes);

  // {url, expiresIn}: a signed address of the owner's recording. Throws "Voice note not found",
  // or "Recording not uploaded yet" while it waits for "Sync".
  boost::asio::awaitable<Json> playback_url(std::string id);

  // "Sync": waiting files uploaded (and transcribed when they were not), then queued records
  // replayed. Never throws.
  boost::asio::awaitable<store::ReplayReport> sync_voice_notes();

  // Work started without waiting (remote attempts after local writes).
  int background_running() const { return background_.running(); }

 private:
  struct Waiting {
    std::string id;
    std::string mime_type;
    bool uploaded = false;
  };
  std::filesystem::path folder(const std::string& uid) const;
  void keep_file(const std::string& uid, const std::string& id, const std::string& bytes, const std::string& mime);
  std::vector<Waiting> waiting(const std::string& uid) const;
  void mark_uploaded(const std::string& uid, const std::string& id);
  void forget_file(const std::string& uid, const std::string& id);
  std::string read_file(const std::string& uid, const std::string& id) const;
  // Upload of a kept file: true when the object is in the bucket (also when it already was).
  // Throws brindle::Error when the backend refused it; false when no answer came.
  boost::asio::awaitable<bool> upload(const std::string& uid, const std::string& id, std::string bytes,
                                      const std::string& mime);
  boost::asio::awaitable<Json> transcribe_and_complete(std::string uid, std::string id, std::string bytes,
                                                       std::string mime);
  std::string object_path(const Json& record) const;

  void write(const Json& record, const std::string& operation);
  // The list, its event and, online, the backend, after a local write of `record`.
  void written(const Json& record, const std::string& operation);
  // `current` with `changes` over it, as its next version (not written).
  Json next_version(const Json& current, Json changes) const;
  // The transcript's arrival (see the header comment): false, and nothing written, when the voice
  // note was already completed. Throws "Voice note not found".
  bool complete(const std::string& uid, const std::string& id, const Json& changes);
  boost::asio::awaitable<void> send(Json record, std::string operation);
  void accepted(const Json& record, const std::string& operation);
  void load(const std::string& uid);

  store::StoreContext& ctx_;
  notes::NotesStore& notes_;
  store::AiClient& ai_;
  SpeechToText& speech_;
  VoiceOptions options_;
  std::map<std::string, std::string> staging_;  // staging id -> bytes so far
  std::map<std::string, std::int64_t> next_piece_;
  std::vector<Json> list_;
  std::string list_user_;
  store::ListState status_;
  store::RecordLanes lanes_;
  store::BackgroundWork background_{"Voice"};
};

// True when `bytes` start like a recording in one of the formats the recorder produces or the
// backend accepts (WebM/Matroska, Ogg, MP4/M4A, WAV, MP3, FLAC).
bool looks_like_audio(const std::string& bytes);

// True for an audio media type the recorder may produce ("audio/webm;codecs=opus", ...).
bool is_audio_type(const std::string& mime_type);

}  // namespace brindle::voice
