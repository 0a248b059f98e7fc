// Note: one note of one user (local `notes` table, backend `notes`), and the block envelope, the
// stored form of an editor document: {"blocks": [...], "version": 1}, or the bare list of blocks.
// Named fields are typed; every other member stays in `extra`, so a round trip loses nothing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "store/moment.h"

namespace brindle::notes {

using Json = nlohmann::json;

struct Note {
  std::optional<std::string> id, user_id, title, content, content_format, template_type;
  std::optional<Json> content_blocks;  // envelope or bare list, as stored
  std::optional<Moment> created_at, updated_at, deleted_at;
  std::optional<std::int64_t> version;
  std::optional<bool> synced;
  Json extra = Json::object();

  // Throws brindle::Error("invalid_record") for a field of the wrong type.
  static Note from_json(const Json& record);
  Json to_json() const;
};

// The envelope of a deep copy of `blocks` (a copy through JSON text); {"blocks": [], "version": 1}
// when the copy fails.
Json serialize_blocks(const Json& blocks);
// The bare list: nullopt for an absent/null value; the value itself when it is a list; the
// `blocks` member of an object whose `blocks` is a list; nullopt otherwise.
std::optional<Json> deserialize_blocks(const Json& value);
// True for an object carrying both `blocks` and `version`.
bool is_envelope(const Json& value);

// A backend row of `notes_decrypted` in its local form: empty columns absent, moments normalised,
// synced true. `content_blocks` stays as received.
Json transform_supabase_note(const Json& row);

}  // namespace brindle::notes
