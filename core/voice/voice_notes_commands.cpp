/*
 * Registers the voice-note bridge commands, each forwarding its arguments to the VoiceNotesStore
 * returned by `store`. The store is looked up on every call rather than captured, so each command
 * reaches whichever store the getter gives at that moment.
 */
#include "voice/voice_notes_commands.h"

namespace brindle::voice {

namespace asio = boost::asio;
using bridge::Args;
using bridge::CallContext;

void register_voice_notes_commands(bridge::CommandRegistry& r, std::function<VoiceNotesStore&()> store) {
  // state, stageChunk and discardStaging run synchronously; the others are coroutines awaiting the
  // store.
  r.add_sync("plugin:voiceNotes|state", [store](const CallContext&, const Args&) -> Json { return store().state(); });
  r.add_sync("plugin:voiceNotes|stageChunk", [store](const CallContext&, const Args& a) -> Json {
    return store().stage_chunk(a.string("stagingId"), a.integer("index"), a.string("data"));
  });
  r.add_sync("plugin:voiceNotes|discardStaging", [store](const CallContext&, const Args& a) -> Json {
    store().discard_staging(a.string("stagingId"));
    return nullptr;
  });
  r.add("plugin:voiceNotes|saveRecording", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    // Missing optional arguments are passed as empty or zero: the store then uses "audio/webm" for
    // an empty mimeType and "Voice Note - <now>" for an empty title.
    Json fields = {{"noteId", a.string("noteId")},
                   {"mimeType", a.optional_string("mimeType").value_or("")},
                   {"duration", a.has("duration") ? a.number("duration") : 0.0},
                   {"title", a.optional_string("title").value_or("")}};
    co_return co_await store().save_recording(a.string("stagingId"), std::move(fields));
  });
  r.add("plugin:voiceNotes|addVoiceNote", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json fields = a.object("voiceNote");
    co_return co_await store().add_voice_note(std::move(fields));
  });
  r.add("plugin:voiceNotes|updateVoiceNote", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    Json changes = a.object("changes");
    // The update returns nothing, so the command answers null.
    co_await store().update_voice_note(a.string("id"), std::move(changes));
    co_return nullptr;
  });
  r.add("plugin:voiceNotes|playbackUrl", [store](const CallContext&, const Args& a) -> asio::awaitable<Json> {
    co_return co_await store().playback_url(a.string("id"));
  });
}

}  // namespace brindle::voice
