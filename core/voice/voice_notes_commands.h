// Bridge bindings of voice notes (group "voiceNotes"):
//   plugin:voiceNotes|state           {}                         -> {list, loading, error}
//   plugin:voiceNotes|stageChunk      {stagingId, index, data}   -> {received}; data is base64, pieces
//                                                                   in order from 0 (each well under the
//                                                                   bridge's body limit)
//   plugin:voiceNotes|discardStaging  {stagingId}                -> null
//   plugin:voiceNotes|saveRecording   {stagingId, noteId, mimeType, duration, title?}
//        -> {id, status: "completed"|"kept", transcript?, summary?, language?}
//   plugin:voiceNotes|addVoiceNote    {voiceNote}                -> the stored record
//   plugin:voiceNotes|updateVoiceNote {id, changes}              -> null
//   plugin:voiceNotes|playbackUrl     {id}                       -> {url, expiresIn}
// Events: "store:voiceNotes". Failures reject with the store's codes and texts.
#pragma once

#include <functional>

#include "bridge/command_registry.h"
#include "voice/voice_notes_store.h"

namespace brindle::voice {

void register_voice_notes_commands(bridge::CommandRegistry& registry, std::function<VoiceNotesStore&()> store);

}  // namespace brindle::voice
