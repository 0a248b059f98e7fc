/*
 * Converts notes between stored JSON records and the typed Note, and between editor block lists
 * and their versioned envelope. from_json takes each known field out of a copy of the record and
 * keeps whatever is left in `extra`. to_json starts from `extra` and writes the typed fields over
 * it, so unknown members survive a round trip. transform_supabase_note chains the two for rows
 * coming from the backend.
 */
#include "notes/note.h"

#include "store/record_fields.h"

namespace brindle::notes {

namespace f = store::fields;

Note Note::from_json(const Json& record) {
  if (!record.is_object()) throw Error(f::kInvalidRecord, "Note must be an object");
  Note n;
  Json rest = record;
  const char* k = "Note";
  n.id = f::take_text(rest, k, "id");
  n.user_id = f::take_text(rest, k, "user_id");
  n.title = f::take_text(rest, k, "title");
  n.content = f::take_text(rest, k, "content");
  n.content_format = f::take_text(rest, k, "content_format");
  n.template_type = f::take_text(rest, k, "template_type");
  // A null content_blocks is not taken here, so it stays in `extra` and comes back as null from
  // to_json.
  if (auto it = rest.find("content_blocks"); it != rest.end() && !it->is_null()) {
    n.content_blocks = *it;
    rest.erase(it);
  }
  n.created_at = f::take_moment(rest, k, "created_at");
  n.updated_at = f::take_moment(rest, k, "updated_at");
  n.deleted_at = f::take_moment(rest, k, "deleted_at");
  n.version = f::take_integer(rest, k, "version");
  n.synced = f::take_bool(rest, k, "synced");
  // tags is only checked here and is not removed from `rest`, so a list (or a null) travels on in
  // `extra`.
  if (auto it = rest.find("tags"); it != rest.end() && !it->is_null() && !it->is_array())
    f::fail(k, "tags", "must be a list of texts");
  n.extra = std::move(rest);
  return n;
}

Json Note::to_json() const {
  Json out = extra;
  f::put(out, "id", id);
  f::put(out, "user_id", user_id);
  f::put(out, "title", title);
  f::put(out, "content", content);
  f::put(out, "content_format", content_format);
  f::put(out, "template_type", template_type);
  if (content_blocks) out["content_blocks"] = *content_blocks;
  f::put(out, "created_at", created_at);
  f::put(out, "updated_at", updated_at);
  f::put(out, "deleted_at", deleted_at);
  f::put(out, "version", version);
  f::put(out, "synced", synced);
  return out;
}

Json serialize_blocks(const Json& blocks) {
  try {
    // The dump/parse round trip gives an independent copy. Any exception falls back to an empty
    // envelope, for instance dump refusing text that is not valid UTF-8.
    return {{"blocks", Json::parse(blocks.dump())}, {"version", 1}};
  } catch (...) {
    return {{"blocks", Json::array()}, {"version", 1}};
  }
}

std::optional<Json> deserialize_blocks(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_array()) return value;
  if (value.is_object() && value.contains("blocks") && value["blocks"].is_array()) return value["blocks"];
  return std::nullopt;
}

bool is_envelope(const Json& value) { return value.is_object() && value.contains("blocks") && value.contains("version"); }

Json transform_supabase_note(const Json& row) {
  Json fields = f::without_nulls(row);
  // When the backend stored the row is its own bookkeeping (the pulls' cursor), not the note's.
  fields.erase("changed_at");
  Note n = Note::from_json(fields);
  n.synced = true;
  return n.to_json();
}

}  // namespace brindle::notes
