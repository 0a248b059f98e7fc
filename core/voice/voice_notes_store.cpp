/*
 * Turns a recording handed over in base64 pieces into a voice note: the bytes are staged in
 * memory, checked, kept on disk with a metadata file, recorded unsynced with a queue entry, then,
 * when online, uploaded, transcribed, analysed and appended to the linked note. Every record write
 * goes through write(), which stores the record with its queue entry, publishes it on "voiceNotes"
 * and, online, sends it in the background; accepted() marks it synced only if the version is
 * unchanged. sync_voice_notes first finishes the kept recordings, then replays the queue. list_
 * holds the live records of list_user_, newest first.
 */
#include "voice/voice_notes_store.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>

#include "store/replay_guard.h"
#include "store/backend_client.h"
#include "store/write_path.h"

namespace brindle::voice {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using store::text_of;

namespace {

// kType names the queue entries and kBucket the storage bucket, also used as the path marker in
// object_path.
constexpr const char* kType = "voice_note";
constexpr const char* kBucket = "voice-notes";
// Recordings being handed over at once; a page records one at a time.
constexpr std::size_t kMaxStaged = 4;

// Integer division rounds down: 15 MiB plus one byte prints "15".
std::string megabytes(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)); }

void write_file_atomically(const fs::path& file, const std::string& bytes) {
  const fs::path part = file.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw Error("storage_failed", "The recording could not be kept on this device");
  }
  fs::rename(part, file);
}

}  // namespace

// Accepts only the listed audio subtypes, optionally followed by parameters of at most 100
// characters: "audio/webm;codecs=opus" matches, "video/webm" does not. The length cap of 150 is
// tested before the regex runs.
bool is_audio_type(const std::string& mime_type) {
  static const std::regex re(
      R"(^audio/(webm|ogg|mp4|mpeg|wav|x-wav|wave|flac|x-m4a)(\s*;\s*[A-Za-z0-9_.+=,"\- ]{0,100})?$)", std::regex::icase);
  return mime_type.size() <= 150 && std::regex_match(mime_type, re);
}

bool looks_like_audio(const std::string& b) {
  // at() checks the length first, so a buffer shorter than a signature simply fails the test.
  auto at = [&](std::size_t pos, std::string_view sig) { return b.size() >= pos + sig.size() && b.compare(pos, sig.size(), sig) == 0; };
  if (at(0, "\x1A\x45\xDF\xA3")) return true;                // WebM / Matroska
  if (at(0, "OggS")) return true;                            // Ogg
  if (at(4, "ftyp")) return true;                            // MP4 / M4A
  if (at(0, "RIFF") && at(8, "WAVE")) return true;           // WAV
  if (at(0, "fLaC")) return true;                            // FLAC
  if (at(0, "ID3")) return true;                             // MP3 with a tag
  return b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && (static_cast<unsigned char>(b[1]) & 0xE0) == 0xE0;  // MP3 frame
}

VoiceNotesStore::VoiceNotesStore(store::StoreContext& ctx, notes::NotesStore& notes, store::AiClient& ai,
                                 SpeechToText& speech, VoiceOptions options)
    : ctx_(ctx), notes_(notes), ai_(ai), speech_(speech), options_(std::move(options)) {
  // On session end every per-user state is dropped, including half-received stagings, and an empty
  // list is published.
  ctx_.on_session_end([this] {
    list_.clear();
    list_user_.clear();
    staging_.clear();
    next_piece_.clear();
    status_ = {};
    ctx_.events("voiceNotes").reset(status_.with(Json::array()));
  });
  // "Sync": the recordings kept on this device are uploaded and their records replayed.
  ctx_.on_sync("voiceNotes", [this]() -> boost::asio::awaitable<void> {
    auto report = co_await sync_voice_notes();
    spdlog::info("[Sync] replayed: {} voice note entries sent", report.sent);
  });
}

// --- State ---

void VoiceNotesStore::load(const std::string& uid) {
  // The owner is set even for an empty uid, so state() with nobody signed in does not reload on
  // each call.
  list_.clear();
  list_user_ = uid;
  if (uid.empty()) return;
  auto rows = ctx_.db.voice_notes.query(store::Query::where("user_id").equals(uid));
  // Newest first, as the pages list them.
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
    // created_at values are compared as text, which orders same-format ISO timestamps by time;
    // stable_sort keeps the query order for equal ones.
    return text_of(a, "created_at") > text_of(b, "created_at");
  });
  // Soft-deleted rows stay in the table but are left out of the list.
  for (auto& r : rows)
    if (store::is_live(r)) list_.push_back(std::move(r));
}

Json VoiceNotesStore::state() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  // Reloads when the user changed, and on each call while a signed-in user's list is empty; a load
  // failure is shown as the state's error rather than thrown.
  if (uid != list_user_ || (list_.empty() && !uid.empty())) {
    try {
      load(uid);
    } catch (const std::exception& e) {
      status_.error = e.what();
    }
  }
  return status_.with(list_);
}

// --- Handing the recording over ---

Json VoiceNotesStore::stage_chunk(const std::string& staging_id, std::int64_t index, const std::string& base64) {
  ctx_.signed_in_user();
  store::require_uuid(staging_id, "stagingId");
  // Pieces must arrive as 0, 1, 2, …: after pieces 0 and 1 the next expected is 2, and resending 1
  // discards the whole staging and throws.
  auto expected = next_piece_.find(staging_id);
  const std::int64_t want = expected == next_piece_.end() ? 0 : expected->second;
  if (index != want) {
    discard_staging(staging_id);
    throw Error("invalid_input", "The recording arrived out of order; record it again");
  }
  // The cap of kMaxStaged is checked only on a first piece, so recordings already being received
  // are never cut off by it; a staging counts once its first piece is stored.
  if (want == 0 && staging_.size() >= kMaxStaged) throw Error("invalid_input", "Too many recordings are being saved at once");
  // Four base64 characters decode to at most three bytes, plus slack: 8 characters give a 9-byte
  // buffer, and `length` then gives the real count, for example 6.
  std::string bytes(base64.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // No characters are ignored, so whitespace or any non-base64 character fails the decode and
  // discards the staging.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), base64.data(), base64.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    discard_staging(staging_id);
    throw Error("invalid_input", "The recording could not be read (not base64)");
  }
  bytes.resize(length);
  // operator[] creates the staging on its first piece.
  std::string& staged = staging_[staging_id];
  // The limit applies to the total so far: with max_bytes of 10 MB, 9 MB staged plus a 2 MB piece
  // is refused and everything received is discarded.
  if (staged.size() + bytes.size() > options_.max_bytes) {
    discard_staging(staging_id);
    throw Error("too_large", "Recording too large (at most " + megabytes(options_.max_bytes) + " MB)");
  }
  staged += bytes;
  next_piece_[staging_id] = want + 1;
  // received is the running total in bytes, not the size of this piece.
  return {{"received", staged.size()}};
}

void VoiceNotesStore::discard_staging(const std::string& staging_id) {
  staging_.erase(staging_id);
  next_piece_.erase(staging_id);
}

// --- Kept recordings: "<audio_dir>/<user id>/<id>.webm" and its "<id>.json" {mime_type, uploaded} ---

fs::path VoiceNotesStore::folder(const std::string& uid) const { return options_.audio_dir / uid; }

// The audio is written before its metadata; waiting() lists only ids with both files, so a
// recording whose metadata was not written is not picked up by sync.
void VoiceNotesStore::keep_file(const std::string& uid, const std::string& id, const std::string& bytes,
                                const std::string& mime) {
  fs::create_directories(folder(uid));
  write_file_atomically(folder(uid) / (id + ".webm"), bytes);
  write_file_atomically(folder(uid) / (id + ".json"), Json{{"mime_type", mime}, {"uploaded", false}}.dump());
}

// A missing folder gives an empty list through the error code. Files with a non-uuid name, without
// their audio or with unreadable metadata are skipped; missing metadata fields default to
// "audio/webm" and not uploaded.
std::vector<VoiceNotesStore::Waiting> VoiceNotesStore::waiting(const std::string& uid) const {
  std::vector<Waiting> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder(uid), ec)) {
    const fs::path p = entry.path();
    if (p.extension() != ".json" || !store::is_uuid(p.stem().string())) continue;
    if (!fs::exists(folder(uid) / (p.stem().string() + ".webm"))) continue;
    std::ifstream in(p);
    Json meta = Json::parse(in, nullptr, false);
    if (!meta.is_object()) continue;
    out.push_back({p.stem().string(), meta.value("mime_type", std::string("audio/webm")), meta.value("uploaded", false)});
  }
  return out;
}

// Unreadable metadata is replaced by an object holding only uploaded=true, so waiting() then
// reports the default mime type; the input is closed before the file is replaced.
void VoiceNotesStore::mark_uploaded(const std::string& uid, const std::string& id) {
  const fs::path meta = folder(uid) / (id + ".json");
  std::ifstream in(meta);
  Json m = Json::parse(in, nullptr, false);
  if (!m.is_object()) m = Json::object();
  m["uploaded"] = true;
  in.close();
  write_file_atomically(meta, m.dump());
}

// Missing files are ignored through the error code.
void VoiceNotesStore::forget_file(const std::string& uid, const std::string& id) {
  std::error_code ec;
  fs::remove(folder(uid) / (id + ".webm"), ec);
  fs::remove(folder(uid) / (id + ".json"), ec);
}

// A file that cannot be opened reads as an empty string.
std::string VoiceNotesStore::read_file(const std::string& uid, const std::string& id) const {
  std::ifstream in(folder(uid) / (id + ".webm"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

asio::awaitable<bool> VoiceNotesStore::upload(const std::string& uid, const std::string& id, std::string bytes,
                                              const std::string& mime) {
  // A 409 answer counts as success and marks the file uploaded. A network failure returns false so
  // the file waits for sync; any other refusal throws upload_failed with the backend's message.
  auto r = co_await ctx_.client.upload(kBucket, uid + "/" + id + ".webm", std::move(bytes), mime);
  // A duplicate is this very recording, sent before by an attempt whose answer was lost.
  if (r.ok() || (r.error && r.error->status == 409)) {
    mark_uploaded(uid, id);
    co_return true;
  }
  if (r.error->network()) co_return false;
  throw Error("upload_failed", r.error->message.empty() ? "The recording was refused" : r.error->message);
}

// Uses the object named in audio_url only when it follows "/voice-notes/", starts with
// "<user_id>/" and has no ".." or '%'; the query and fragment are cut. For user u1,
// ".../voice-notes/u1/a.webm?x=1" gives "u1/a.webm"; anything else gives "<user_id>/<id>.webm".
std::string VoiceNotesStore::object_path(const Json& record) const {
  // Records made here point at "<uid>/<id>.webm"; one made elsewhere names its object in audio_url.
  const std::string url = text_of(record, "audio_url");
  const std::string marker = std::string("/") + kBucket + "/";
  if (auto at = url.find(marker); at != std::string::npos) {
    std::string path = url.substr(at + marker.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.rfind(text_of(record, "user_id") + "/", 0) == 0 && path.find("..") == std::string::npos &&
        path.find('%') == std::string::npos)
      return path;
  }
  return text_of(record, "user_id") + "/" + text_of(record, "id") + ".webm";
}

// --- Records ---

void VoiceNotesStore::write(const Json& record, const std::string& operation) {
  // The record and its queue entry are stored first, so a failed or skipped send leaves it queued
  // for sync.
  ctx_.queue.write_and_enqueue(ctx_.db.voice_notes, record, kType, operation, record);
  written(record, operation);
}

void VoiceNotesStore::written(const Json& record, const std::string& operation) {
  // Only records of the listed user go into list_; offline the record just waits in the queue.
  if (text_of(record, "user_id") == list_user_) ctx_.events("voiceNotes").put_in(list_, record);
  if (ctx_.online.is_online()) background_.spawn(ctx_.io, send(record, operation));
}

asio::awaitable<void> VoiceNotesStore::send(Json record, std::string operation) {
  const std::string id = text_of(record, "id");
  // The turn taken on lanes_ for this id is kept until the send ends.
  auto turn = co_await lanes_.enter(id);
  auto r = co_await ctx_.client.from("voice_notes").upsert(store::prepare_for_supabase(record)).execute();
  // A refused upsert is logged and left queued; nothing is marked.
  if (!r.ok()) {
    spdlog::warn("[Voice] {} of {} stays queued: {}", operation, id, r.error->message);
    co_return;
  }
  accepted(record, operation);
}

void VoiceNotesStore::accepted(const Json& record, const std::string& operation) {
  const std::string id = text_of(record, "id");
  std::optional<Json> synced;
  // The record is marked synced only if the local version still equals the one sent: with v2 sent
  // and v3 stored since, it stays unsynced. supersede is called with the sent record in the same
  // transaction whether or not the version matched.
  ctx_.db.transaction([&] {
    auto current = ctx_.db.voice_notes.get(id);
    if (current && (*current)["version"] == record["version"]) {
      ctx_.db.voice_notes.update(id, {{"synced", true}});
      synced = *current;
      (*synced)["synced"] = true;
    }
    ctx_.queue.supersede(kType, id, record, operation);
  });
  // Nothing is published when the version had moved on.
  if (synced && text_of(*synced, "user_id") == list_user_) ctx_.events("voiceNotes").put_in(list_, *synced);
}

asio::awaitable<Json> VoiceNotesStore::add_voice_note(Json fields) {
  const std::string uid = ctx_.signed_in_user();
  if (!fields.is_object()) throw Error("invalid_input", "Voice note fields must be an object");
  // A caller-given id must be a uuid; an id already in the table throws already_exists.
  const std::string id = fields.contains("id") && fields["id"].is_string() ? fields["id"].get<std::string>() : store::new_uuid_v4();
  store::require_uuid(id, "id");
  if (ctx_.db.voice_notes.get(id)) throw Error("already_exists", "Voice note already exists");
  const std::string now = ctx_.now_iso();
  // The caller's other fields are kept as given; id, owner, timestamps, version 1 and synced=false
  // overwrite any supplied values.
  Json record = fields;
  record["id"] = id;
  record["user_id"] = uid;
  if (!record.contains("tags") || !record["tags"].is_array()) record["tags"] = Json::array();
  record["created_at"] = now;
  record["updated_at"] = now;
  record["version"] = 1;
  record["synced"] = false;
  // Loading first makes list_ belong to this user, so written() adds the new record to it.
  if (list_user_ != uid) load(uid);
  write(record, "create");
  co_return record;
}

asio::awaitable<void> VoiceNotesStore::update_voice_note(std::string id, Json changes) {
  const std::string uid = ctx_.signed_in_user();
  if (!changes.is_object()) throw Error("invalid_input", "Voice note changes must be an object");
  // No record from owned_record throws not found.
  auto current = store::owned_record(ctx_.db.voice_notes, uid, id);
  if (!current) throw Error(codes::kNotFound, "Voice note not found");
  Json record = next_version(*current, std::move(changes));
  if (list_user_ != uid) load(uid);
  write(record, "update");
  co_return;
}

Json VoiceNotesStore::next_version(const Json& current, Json changes) const {
  // The fixed keys are removed from the changes so a caller cannot set them; the version always
  // rises by one (3 becomes 4, and a record without one becomes 2).
  for (const char* fixed : {"id", "user_id", "created_at", "synced", "version"}) changes.erase(std::string(fixed));
  Json record = current;
  record.update(changes);
  record["updated_at"] = ctx_.now_iso();
  record["version"] = current.value("version", 1) + 1;
  record["synced"] = false;
  return record;
}

namespace {

// The transcript as it is added to the note: a heading, then the text; as Markdown for the note's
// content and as editor blocks for a note whose document holds blocks (one paragraph a line).
constexpr const char* kTranscriptHeading = "Transcription de la note vocale";

// For "hello" this gives "## " plus the heading, a blank line, then "hello".
std::string transcript_markdown(const std::string& text) { return std::string("## ") + kTranscriptHeading + "\n\n" + text; }

Json transcript_blocks(const std::string& text) {
  Json blocks = Json::array({{{"type", "heading"}, {"props", {{"level", 2}}}, {"content", kTranscriptHeading}}});
  std::size_t at = 0;
  // Looping while at ≤ size handles a last line without a newline; a trailing newline yields one
  // empty line, which is skipped. "a\n\nb" gives the heading, then paragraphs "a" and "b".
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = text.substr(at, end - at);
    if (!store::is_blank(line)) blocks.push_back({{"type", "paragraph"}, {"content", line}});
    at = end + 1;
  }
  return blocks;
}

}  // namespace

bool VoiceNotesStore::complete(const std::string& uid, const std::string& id, const Json& changes) {
  auto current = store::owned_record(ctx_.db.voice_notes, uid, id);
  if (!current) throw Error(codes::kNotFound, "Voice note not found");
  // Completed by another path while this transcript travelled: its text is in the note already.
  if (text_of(*current, "status") == "completed") return false;
  if (list_user_ != uid) load(uid);
  const Json record = next_version(*current, changes);
  auto store_record = [&] { ctx_.queue.write_and_enqueue(ctx_.db.voice_notes, record, kType, "update", record); };
  const std::string text = text_of(record, "transcription");
  // A blank transcript stores the record in its own transaction; otherwise the store step is
  // handed to notes_.append_to_note with the Markdown and block forms of the text.
  if (store::is_blank(text))
    ctx_.db.transaction(store_record);
  else
    notes_.append_to_note(uid, text_of(record, "note_id"), transcript_markdown(text), transcript_blocks(text), store_record);
  written(record, "update");
  return true;
}

// --- Recording to voice note ---

asio::awaitable<Json> VoiceNotesStore::save_recording(std::string staging_id, Json fields) {
  const std::string uid = ctx_.signed_in_user();
  // Non-object fields are treated as empty, so a missing noteId then fails the uuid check.
  if (!fields.is_object()) fields = Json::object();
  const std::string note_id = text_of(fields, "noteId");
  store::require_uuid(note_id, "noteId");
  std::string mime = text_of(fields, "mimeType");
  if (mime.empty()) mime = "audio/webm";
  // A refused type discards the staging before throwing, so its bytes do not stay in memory.
  if (!is_audio_type(mime)) {
    discard_staging(staging_id);
    throw Error("invalid_audio", "The recording is not an audio file");
  }
  auto staged = staging_.find(staging_id);
  if (staged == staging_.end()) throw Error(codes::kNotFound, "No recording was received");
  // The bytes are moved out and the staging removed before the content checks, so any later
  // failure leaves nothing staged.
  std::string bytes = std::move(staged->second);
  discard_staging(staging_id);
  if (bytes.empty()) throw Error("invalid_audio", "The recording is empty");
  if (!looks_like_audio(bytes)) throw Error("invalid_audio", "The recording is not an audio file");

  // A missing, non-numeric, infinite, NaN or negative duration becomes 0.
  double duration = fields.contains("duration") && fields["duration"].is_number() ? fields["duration"].get<double>() : 0.0;
  if (!std::isfinite(duration) || duration < 0) duration = 0;
  std::string title = text_of(fields, "title");
  // An empty title or one over 200 bytes is replaced by "Voice Note - " and the current time.
  if (title.empty() || title.size() > 200) title = "Voice Note - " + ctx_.now_iso();

  const std::string id = store::new_uuid_v4();
  // The file is kept before the record is written, so sync can upload it even if this call stops
  // later.
  keep_file(uid, id, bytes, mime);
  const std::string path = uid + "/" + id + ".webm";
  Json record = {{"id", id},
                 {"note_id", note_id},
                 {"title", title},
                 {"audio_url", ctx_.client.options().url + "/storage/v1/object/authenticated/" + kBucket + "/" +
                                   store::encode_object_path(path)},
                 {"audio_file_size", bytes.size()},
                 {"duration", duration},
                 {"status", "uploading"},
                 {"tags", Json::array()}};
  // Offline, or when the upload fails over the network, the answer is "kept": the record exists
  // with status "uploading" and sync finishes it later.
  co_await add_voice_note(record);
  Json kept = {{"id", id}, {"status", "kept"}};
  if (!ctx_.online.is_online()) co_return kept;
  if (!co_await upload(uid, id, bytes, mime)) co_return kept;
  // Transcription errors reach the caller; the record and kept file stay, so sync retries them.
  co_return co_await transcribe_and_complete(uid, id, std::move(bytes), mime);
}

asio::awaitable<Json> VoiceNotesStore::transcribe_and_complete(std::string uid, std::string id, std::string bytes,
                                                               std::string mime) {
  TranscribeResult t = co_await speech_.transcribe(std::move(bytes), mime);
  // An empty engine error gives the generic "Transcription failed".
  if (!t.transcript) throw Error("transcription_failed", t.error.empty() ? "Transcription failed" : t.error);
  Json body = {{"transcription", t.transcript->text}, {"action", "both"}};
  store::AiResult analysis = co_await ai_.post("/api/ai/voice-analysis", body);
  // A failed or malformed analysis does not fail the save: summary and tasks stay null.
  Json summary = nullptr, tasks = nullptr;
  if (analysis.ok() && analysis.data.is_object()) {
    if (analysis.data.contains("summary") && analysis.data["summary"].is_string()) summary = analysis.data["summary"];
    if (analysis.data.contains("tasks") && analysis.data["tasks"].is_array()) tasks = analysis.data["tasks"];
  }
  Json changes = {{"transcription", t.transcript->text},
                  {"transcription_timestamps", t.transcript->segments},
                  {"language", t.transcript->language},
                  {"ai_summary", summary},
                  {"extracted_tasks", tasks},
                  {"status", "completed"}};
  // The kept file is forgotten even when complete() found the note already completed.
  complete(uid, id, changes);
  forget_file(uid, id);
  co_return Json{{"id", id},
                 {"status", "completed"},
                 {"transcript", t.transcript->text},
                 {"summary", summary},
                 {"language", t.transcript->language}};
}

asio::awaitable<Json> VoiceNotesStore::playback_url(std::string id) {
  const std::string uid = ctx_.signed_in_user();
  auto record = store::owned_record(ctx_.db.voice_notes, uid, id);
  if (!record || !store::is_live(*record)) throw Error(codes::kNotFound, "Voice note not found");
  // A recording still only on this device has no object to sign yet.
  for (const auto& w : waiting(uid))
    if (w.id == id && !w.uploaded) throw Error("not_uploaded", "Recording not uploaded yet");
  store::HttpRequest req;
  req.method = "POST";
  req.url = ctx_.client.options().url + "/storage/v1/object/sign/" + kBucket + "/" + store::encode_object_path(object_path(*record));
  // The link's lifetime is the count of options_.signed_for, sent as expiresIn and returned as is.
  req.body = Json{{"expiresIn", options_.signed_for.count()}}.dump();
  auto r = co_await ctx_.client.send(std::move(req));
  // A network failure gets its own message; other refusals carry the backend's.
  if (!r.ok()) throw Error("playback_failed", r.error->network() ? "The recording cannot be reached offline" : r.error->message);
  // Either spelling of the signed field is accepted; it must be a path starting with '/', which is
  // then put after the backend's "/storage/v1".
  std::string signed_path = r.data.is_object() ? r.data.value("signedURL", r.data.value("signedUrl", std::string())) : std::string();
  if (signed_path.empty() || signed_path.front() != '/') throw Error("playback_failed", "The backend gave no signed address");
  co_return Json{{"url", ctx_.client.options().url + "/storage/v1" + signed_path},
                 {"expiresIn", options_.signed_for.count()}};
}

// --- "Sync" ---

asio::awaitable<store::ReplayReport> VoiceNotesStore::sync_voice_notes() {
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  store::ReplayReport report;
  // With nobody signed in nothing is sent and the report is marked stopped.
  if (uid.empty()) {
    report.stopped = true;
    co_return report;
  }
  // The recordings first, so that no record reaches the backend long before its object.
  for (const auto& w : waiting(uid)) {
    try {
      auto record = store::owned_record(ctx_.db.voice_notes, uid, w.id);
      // An upload that fails over the network skips the recording until the next sync; other
      // failures are logged by the catch and the loop goes on.
      if (!w.uploaded && !co_await upload(uid, w.id, read_file(uid, w.id), w.mime_type)) continue;
      if (!record) continue;  // the record is gone: the object stays for its owner, nothing to transcribe
      // An already completed record only needs its kept file removed.
      if (text_of(*record, "status") == "completed") {
        forget_file(uid, w.id);
        continue;
      }
      co_await transcribe_and_complete(uid, w.id, read_file(uid, w.id), w.mime_type);
    } catch (const std::exception& e) {
      spdlog::warn("[Voice] recording {} still waits: {}", w.id, e.what());
    }
  }
  store::ReplayOptions options;
  options.user_id = uid;
  auto guard = co_await store::ReplayGuard::read(ctx_.client, "voice_notes", ctx_.queue.entries(kType));
  options.is_stale = guard.stale_rule(ctx_.db.voice_notes, uid);
  // Each entry sends the record as it stands now: an older queued copy sent after a newer write
  // was accepted would put the voice note back to its old state.
  auto sent_versions = std::make_shared<std::map<std::string, Json>>();
  // Entries with a non-uuid id or non-object data fail. The current local record is sent when it
  // exists, otherwise the queued copy, and the version sent is remembered for finish_batch.
  auto sender = [this, uid, sent_versions](const store::QueueEntry& e) -> asio::awaitable<bool> {
    if (!store::is_uuid(e.entity_id) || !e.data.is_object()) co_return false;
    auto current = store::owned_record(ctx_.db.voice_notes, uid, e.entity_id);
    Json data = current ? *current : e.data;
    (*sent_versions)[e.entity_id] = data.value("version", Json(nullptr));
    data["id"] = e.entity_id;
    data["user_id"] = uid;
    auto r = co_await ctx_.client.from("voice_notes").upsert(store::prepare_for_supabase(data)).execute();
    co_return r.ok();
  };
  // The local writes mark an entry's record synced only if its version still equals the one sent,
  // as accepted() does.
  options.finish_batch = [this, sent_versions](const std::vector<store::QueueEntry>& done)
      -> asio::awaitable<store::ReplayOptions::LocalWrites> {
    std::vector<std::pair<std::string, Json>> sent;
    for (const auto& e : done) sent.emplace_back(e.entity_id, (*sent_versions)[e.entity_id]);
    store::ReplayOptions::LocalWrites writes = [this, sent = std::move(sent)] {
      for (const auto& [id, version] : sent) {
        auto current = ctx_.db.voice_notes.get(id);
        if (current && current->value("version", Json(nullptr)) == version) ctx_.db.voice_notes.update(id, {{"synced", true}});
      }
    };
    co_return writes;
  };
  report = co_await ctx_.queue.replay(kType, sender, options);
  try {
    // The list is reloaded and republished after the replay; a failure here is logged and the
    // report is still returned.
    load(uid);
    ctx_.events("voiceNotes").reset(status_.with(list_));
  } catch (const std::exception& e) {
    spdlog::warn("[Voice] reload after the replay failed: {}", e.what());
  }
  co_return report;
}

}  // namespace brindle::voice
