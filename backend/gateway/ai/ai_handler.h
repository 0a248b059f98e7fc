// The /api/ routes of the web deployment: AI writing and task help, transcription, usage
// statistics, embeddings and semantic search, answered by the local engine.
//
// Every route needs a signed-in caller: `Authorization: Bearer <access token>` or the
// `sb-access-token` cookie (also the JSON session cookie `sb-<ref>-auth-token`); otherwise 401.
// Data is read as the caller under row-level security; bookkeeping the caller may not write
// (credits, embeddings, queue, cost records) is written as service_role for the caller's id only.
// AI calls are limited per minute (429) and cost one credit each unless answered from the cache
// (402 once none is left); a stored provider key changes nothing, since the local engine calls
// no provider. Error bodies
// carry `error` and `message`. Runs on worker threads.
#pragma once

#include <string>

#include "context.h"

namespace brindle::gateway::ai {

// `path` is the full request path, starting with "/api/".
Response handle(Context& ctx, const Request& req);

// The access token of an /api/ request (bearer token or session cookie); empty when none.
std::string request_token(const Request& req);

// True when the bytes start like an audio container: WebM/Matroska, Ogg, RIFF/WAVE, MP3
// (ID3 tag or frame sync), MP4/M4A (ftyp), FLAC.
bool looks_like_audio(const std::string& bytes);

}  // namespace brindle::gateway::ai
