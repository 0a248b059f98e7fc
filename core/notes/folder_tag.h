// Folder and Tag records and the link records that attach notes and tasks to them. Named fields
// are typed; every other member stays in `extra` so a round trip loses nothing.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "store/moment.h"

namespace brindle::notes {

using Json = nlohmann::json;

struct Folder {
  std::optional<std::string> id, user_id, name, description, parent_folder_id, color, icon;
  std::optional<Moment> created_at, updated_at, deleted_at;
  std::optional<std::int64_t> version;
  std::optional<bool> synced;
  Json extra = Json::object();

  static Folder from_json(const Json& record);  // throws brindle::Error("invalid_record")
  Json to_json() const;
};

struct Tag {
  std::optional<std::string> id, user_id, name, description, color, icon;
  std::optional<bool> is_favorite;
  std::optional<std::int64_t> usage_count, version;
  std::optional<Moment> created_at, updated_at, deleted_at;
  std::optional<bool> synced;
  Json extra = Json::object();

  static Tag from_json(const Json& record);  // throws brindle::Error("invalid_record"); colour must be #rrggbb
  Json to_json() const;
};

// One row of note_folders / task_folders / note_tags / task_tags: `owner_field` is "note_id" or
// "task_id", `target_field` "folder_id" or "tag_id". `id` is the local auto-numbered key.
struct Link {
  std::optional<std::int64_t> id;
  std::string owner_field, target_field;
  std::string owner_id, target_id;
  std::optional<Moment> created_at;

  static Link from_json(const Json& record, std::string owner_field, std::string target_field);
  Json to_json() const;          // the local form
  Json to_backend_json() const;  // owner id, target id and created_at (ISO 8601) only
};

}  // namespace brindle::notes
