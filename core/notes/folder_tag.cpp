/*
 * Converts Folder, Tag and Link records between JSON objects and typed structs. For Folder and
 * Tag, from_json copies the record, takes each named field out of the copy through the store field
 * helpers and keeps whatever is left in `extra`; to_json starts from `extra` and puts the named
 * fields back, so members this code does not know survive a round trip. A Link is read with owner
 * and target field names chosen by the caller and has two outputs: the local form with its id, and
 * a backend form without it.
 */
#include "notes/folder_tag.h"

#include <regex>

#include "store/record_fields.h"

namespace brindle::notes {

namespace f = store::fields;

Folder Folder::from_json(const Json& record) {
  if (!record.is_object()) throw Error(f::kInvalidRecord, "Folder must be an object");
  Folder x;
  // Fields are taken from a copy, so the caller's record is untouched and only the unnamed members
  // are left over to become `extra`.
  Json rest = record;
  const char* k = "Folder";
  x.id = f::take_text(rest, k, "id");
  x.user_id = f::take_text(rest, k, "user_id");
  x.name = f::take_text(rest, k, "name");
  x.description = f::take_text(rest, k, "description");
  x.parent_folder_id = f::take_text(rest, k, "parent_folder_id");
  x.color = f::take_text(rest, k, "color");
  x.icon = f::take_text(rest, k, "icon");
  x.created_at = f::take_moment(rest, k, "created_at");
  x.updated_at = f::take_moment(rest, k, "updated_at");
  x.deleted_at = f::take_moment(rest, k, "deleted_at");
  x.version = f::take_integer(rest, k, "version");
  x.synced = f::take_bool(rest, k, "synced");
  x.extra = std::move(rest);
  return x;
}

Json Folder::to_json() const {
  // The leftover members come first and the typed fields are put onto them.
  Json out = extra;
  f::put(out, "id", id);
  f::put(out, "user_id", user_id);
  f::put(out, "name", name);
  f::put(out, "description", description);
  f::put(out, "parent_folder_id", parent_folder_id);
  f::put(out, "color", color);
  f::put(out, "icon", icon);
  f::put(out, "created_at", created_at);
  f::put(out, "updated_at", updated_at);
  f::put(out, "deleted_at", deleted_at);
  f::put(out, "version", version);
  f::put(out, "synced", synced);
  return out;
}

Tag Tag::from_json(const Json& record) {
  if (!record.is_object()) throw Error(f::kInvalidRecord, "Tag must be an object");
  Tag x;
  Json rest = record;
  const char* k = "Tag";
  x.id = f::take_text(rest, k, "id");
  x.user_id = f::take_text(rest, k, "user_id");
  x.name = f::take_text(rest, k, "name");
  x.description = f::take_text(rest, k, "description");
  x.color = f::take_text(rest, k, "color");
  x.icon = f::take_text(rest, k, "icon");
  x.is_favorite = f::take_bool(rest, k, "is_favorite");
  x.usage_count = f::take_integer(rest, k, "usage_count");
  x.created_at = f::take_moment(rest, k, "created_at");
  x.updated_at = f::take_moment(rest, k, "updated_at");
  x.deleted_at = f::take_moment(rest, k, "deleted_at");
  x.version = f::take_integer(rest, k, "version");
  x.synced = f::take_bool(rest, k, "synced");
  // Compiled once for every call. regex_match needs the whole string to match, so "3b82f6" (no
  // hash) or "#3b82f6ff" is rejected; a Tag without a colour is not checked.
  static const std::regex hex("#[0-9a-fA-F]{6}");
  if (x.color && !std::regex_match(*x.color, hex)) f::fail(k, "color", "must be a colour such as #3b82f6");
  x.extra = std::move(rest);
  return x;
}

Json Tag::to_json() const {
  Json out = extra;
  f::put(out, "id", id);
  f::put(out, "user_id", user_id);
  f::put(out, "name", name);
  f::put(out, "description", description);
  f::put(out, "color", color);
  f::put(out, "icon", icon);
  f::put(out, "is_favorite", is_favorite);
  f::put(out, "usage_count", usage_count);
  f::put(out, "created_at", created_at);
  f::put(out, "updated_at", updated_at);
  f::put(out, "deleted_at", deleted_at);
  f::put(out, "version", version);
  f::put(out, "synced", synced);
  return out;
}

// Unlike Folder and Tag there is no object check and no `extra`: members other than id, the two
// link fields and created_at are dropped.
Link Link::from_json(const Json& record, std::string owner_field, std::string target_field) {
  Link l;
  Json rest = record;
  const char* k = "Link";
  l.id = f::take_integer(rest, k, "id");
  auto owner = f::take_text(rest, k, owner_field.c_str());
  auto target = f::take_text(rest, k, target_field.c_str());
  // Both fields are taken before either is checked, and both must be present as text.
  if (!owner) f::fail(k, owner_field.c_str(), "is required");
  if (!target) f::fail(k, target_field.c_str(), "is required");
  l.owner_id = *owner;
  l.target_id = *target;
  l.created_at = f::take_moment(rest, k, "created_at");
  l.owner_field = std::move(owner_field);
  l.target_field = std::move(target_field);
  return l;
}

Json Link::to_json() const {
  Json out = {{owner_field, owner_id}, {target_field, target_id}};
  if (id) out["id"] = *id;
  f::put(out, "created_at", created_at);
  return out;
}

// The same as to_json minus the local auto-numbered id.
Json Link::to_backend_json() const {
  Json out = {{owner_field, owner_id}, {target_field, target_id}};
  f::put(out, "created_at", created_at);
  return out;
}

}  // namespace brindle::notes
