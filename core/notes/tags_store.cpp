#include "notes/tags_store.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "bridge/error.h"
#include "store/uuid.h"

namespace brindle::notes {

namespace asio = boost::asio;
using store::prepare_for_supabase;
using store::Query;

namespace {

std::int64_t version_of(const Json& r) {
  return r.contains("version") && r["version"].is_number_integer() ? r["version"].get<std::int64_t>() : 1;
}
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

TagsStore::LinkKind TagsStore::link_kind(const std::string& kind) const {
  if (kind == "note") return {ctx_.db.note_tags, "note_tags", "note_id"};
  if (kind == "task") return {ctx_.db.task_tags, "task_tags", "task_id"};
  throw Error("invalid_input", "entity type must be note or task");
}

Json TagsStore::state() const {
  Json s = state_json(tags_, loading_, error_);
  s["noteTags"] = note_tags_;
  s["taskTags"] = task_tags_;
  return s;
}
void TagsStore::publish() { ctx_.publish("store:tags", state()); }
void TagsStore::fail(const std::exception& e) {
  error_ = *e.what() ? e.what() : "Unknown error";
  publish();
}
std::string TagsStore::require_user() const { return ctx_.signed_in_user(); }
std::optional<Json> TagsStore::local(const std::string& user_id, const std::string& id) {
  return owned_record(ctx_.db.tags, user_id, id);
}

void TagsStore::fetch_tags() {
  try {
    error_.clear();
    const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
    tags_ = uid.empty() ? std::vector<Json>{} : ctx_.db.tags.query(Query::where("user_id").equals(uid));
    std::set<std::string> mine;
    for (const auto& t : tags_) mine.insert(t["id"].get<std::string>());
    task_tags_ = links_by_owner(ctx_.db.task_tags, "task_id", "tag_id", mine);
    note_tags_ = links_by_owner(ctx_.db.note_tags, "note_id", "tag_id", mine);
  } catch (const std::exception& e) {
    error_ = e.what();
  }
  loading_ = false;
  publish();
}

asio::awaitable<void> TagsStore::write(Json record, const std::string& operation) {
  const std::string id = record["id"];
  bool sent = false;
  if (ctx_.online.is_online()) {
    store::BackendResult r;
    if (operation == "create") r = co_await ctx_.client.from("tags").insert(prepare_for_supabase(record)).execute();
    else if (operation == "update") r = co_await ctx_.client.from("tags").upsert(prepare_for_supabase(record)).execute();
    else r = co_await ctx_.client.from("tags").update(field("deleted_at", record["deleted_at"])).eq("id", id).execute();
    sent = r.ok();
  }
  record["synced"] = sent;
  ctx_.db.transaction([&] {
    ctx_.db.tags.put(record);
    if (sent) ctx_.queue.supersede("tag", id, record, operation);
    else ctx_.queue.enqueue("tag", id, operation, record);
  });
  bool found = false;
  for (auto& t : tags_)
    if (t["id"] == id) {
      t = record;
      found = true;
    }
  if (!found) tags_.push_back(record);
}

asio::awaitable<std::string> TagsStore::add_tag(Json fields) {
  if (!fields.is_object()) throw Error("invalid_input", "Tag fields must be an object");
  try {
    const std::string uid = require_user();
    if (!fields.contains("name") || !fields["name"].is_string() || is_blank(fields["name"].get<std::string>()))
      throw Error("invalid_input", "Tag name is required");
    Json accepted = Json::object();
    for (const char* f : {"name", "description", "color", "icon", "is_favorite"})
      if (fields.contains(f) && !fields[f].is_null()) accepted[f] = fields[f];
    Tag tag = Tag::from_json(accepted);
    const Moment now = ctx_.now();
    tag.id = store::new_uuid_v4();
    tag.user_id = uid;
    if (!tag.color) tag.color = "#3b82f6";
    if (!tag.is_favorite) tag.is_favorite = false;
    tag.usage_count = 0;
    tag.created_at = now;
    tag.updated_at = now;
    tag.version = 1;
    co_await write(tag.to_json(), "create");
    publish();
    co_return *tag.id;
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

asio::awaitable<void> TagsStore::update_tag(std::string id, Json changes) {
  if (!changes.is_object()) throw Error("invalid_input", "Tag changes must be an object");
  try {
    require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) throw Error("not_found", "Tag not found");
    for (const char* f : {"id", "user_id", "version", "synced", "created_at", "usage_count"}) changes.erase(f);
    if (changes.contains("name") && (!changes["name"].is_string() || is_blank(changes["name"].get<std::string>())))
      throw Error("invalid_input", "Tag name is required");
    Json merged = *old;
    for (auto it = changes.begin(); it != changes.end(); ++it) merged[it.key()] = *it;
    Tag tag = Tag::from_json(merged);
    tag.updated_at = ctx_.now();
    tag.version = version_of(*old) + 1;
    co_await write(tag.to_json(), "update");
    publish();
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

asio::awaitable<void> TagsStore::delete_tag(std::string id) {
  try {
    require_uuid(id, "id");
    const std::string uid = require_user();
    auto old = local(uid, id);
    if (!old) throw Error("not_found", "Tag not found");
    Json record = *old;
    const std::string now = ctx_.now_iso();
    record["deleted_at"] = now;
    record["updated_at"] = now;
    co_await write(record, "delete");
    ctx_.db.transaction([&] {
      ctx_.db.task_tags.remove_where(Query::where("tag_id").equals(id));
      ctx_.db.note_tags.remove_where(Query::where("tag_id").equals(id));
    });
    for (auto* map : {&note_tags_, &task_tags_})
      for (auto& [owner, ids] : *map) std::erase(ids, id);
    publish();
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

asio::awaitable<void> TagsStore::toggle_favorite(std::string id) {
  auto it = std::find_if(tags_.begin(), tags_.end(), [&](const Json& t) { return t["id"] == id; });
  if (it == tags_.end()) {
    error_ = "Tag not found";
    publish();
    throw Error("not_found", "Tag not found");
  }
  Json change = field("is_favorite", !it->value("is_favorite", false));
  co_await update_tag(id, std::move(change));
}

asio::awaitable<void> TagsStore::add_link(std::string kind, std::string owner_id, std::string tag_id) {
  try {
    auto k = link_kind(kind);
    require_uuid(owner_id, k.owner_field);
    require_uuid(tag_id, "tag_id");
    const std::string uid = require_user();
    auto tag = local(uid, tag_id);
    if (!tag || !is_live(*tag)) throw Error("not_found", "Tag not found");
    const std::string pair_index = std::string("[") + k.owner_field + "+tag_id]";
    if (k.local.count(Query::where(pair_index).equals(Json::array({owner_id, tag_id}))) == 0) {
      Link link{std::nullopt, k.owner_field, "tag_id", owner_id, tag_id, ctx_.now()};
      if (ctx_.online.is_online()) {
        Json row = link.to_backend_json();
        row["user_id"] = uid;
        co_await ctx_.client.from(k.backend).upsert(row, std::string("user_id,") + k.owner_field + ",tag_id").execute();
      }
      k.local.add(link.to_json());
    }
    auto& ids = (kind == "note" ? note_tags_ : task_tags_)[owner_id];
    if (std::find(ids.begin(), ids.end(), tag_id) == ids.end()) ids.push_back(tag_id);
    publish();
  } catch (const std::exception& e) {
    fail(e);
    throw;
  }
}

asio::awaitable<void> TagsStore::remove_link(std::string kind, std::string owner_id, std::string tag_id) {
  try {
    auto k = link_kind(kind);
    require_uuid(owner_id, k.owner_field);
    require_uuid(tag_id, "tag_id");
    require_user();
    const std::string pair_index = std::string("[") + k.owner_field + "+tag_id]";
    k.local.remove_where(Query::where(pair_index).equals(Json::array({owner_id, tag_id})));
    auto& map = kind == "note" ? note_tags_ : task_tags_;
    if (auto it = map.find(owner_id); it != map.end()) std::erase(it->second, tag_id);
    publish();
    if (ctx_.online.is_online()) {
      auto r = co_await ctx_.client.from(k.backend).remove().eq(k.owner_field, owner_id).eq("tag_id", tag_id).execute();
      if (!r.ok()) error_ = r.error ? r.error->message : "Unknown error";
    }
  } catch (const std::exception& e) {
    error_ = *e.what() ? e.what() : "Unknown error";
    publish();
  }
}

std::vector<std::string> TagsStore::linked_tags(const std::string& kind, const std::string& owner_id) const {
  // Read from the link table, not the published map: a page may ask before the first fetch
  // loaded it, and would then clear the note's tags at its next save.
  auto k = link_kind(kind);
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  std::vector<std::string> out;
  if (uid.empty() || !store::is_uuid(owner_id)) return out;
  for (const auto& l : k.local.query(Query::where(k.owner_field).equals(owner_id))) {
    const std::string tag = text_of(l, "tag_id");
    if (owned_record(ctx_.db.tags, uid, tag) && std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(tag);
  }
  return out;
}

asio::awaitable<void> TagsStore::set_links(std::string kind, std::string owner_id, std::vector<std::string> tag_ids) {
  link_kind(kind);
  require_uuid(owner_id, "id");
  for (const auto& t : tag_ids) require_uuid(t, "tag id");
  const auto current = linked_tags(kind, owner_id);
  for (const auto& t : tag_ids)
    if (std::find(current.begin(), current.end(), t) == current.end()) co_await add_link(kind, owner_id, t);
  for (const auto& t : current)
    if (std::find(tag_ids.begin(), tag_ids.end(), t) == tag_ids.end()) co_await remove_link(kind, owner_id, t);
}

Json TagsStore::tag_by_id(const std::string& id) const {
  for (const auto& t : tags_)
    if (t["id"] == id && is_live(t)) return t;
  return nullptr;
}

Json TagsStore::tag_by_name(const std::string& name) const {
  const std::string wanted = lower(name);
  for (const auto& t : tags_)
    if (is_live(t) && lower(text_of(t, "name")) == wanted) return t;
  return nullptr;
}

asio::awaitable<std::string> TagsStore::get_or_create_tag(std::string name, std::string color) {
  Json existing = tag_by_name(name);
  if (!existing.is_null()) co_return existing["id"].get<std::string>();
  Json fields = field("name", name);
  fields["color"] = color;
  fields["is_favorite"] = false;
  co_return co_await add_tag(std::move(fields));
}

std::vector<Json> TagsStore::favorite_tags() const {
  std::vector<Json> out;
  for (const auto& t : tags_)
    if (is_live(t) && t.value("is_favorite", false)) out.push_back(t);
  return out;
}

std::vector<Json> TagsStore::popular_tags(std::size_t count) const {
  std::vector<Json> out;
  for (const auto& t : tags_)
    if (is_live(t)) out.push_back(t);
  std::stable_sort(out.begin(), out.end(),
                   [](const Json& a, const Json& b) { return a.value("usage_count", 0) > b.value("usage_count", 0); });
  if (out.size() > count) out.resize(count);
  return out;
}

std::vector<Json> TagsStore::search_tags(const std::string& text) const {
  const std::string q = lower(text);
  std::vector<Json> out;
  for (const auto& t : tags_)
    if (is_live(t) && (lower(text_of(t, "name")).find(q) != std::string::npos ||
                       lower(text_of(t, "description")).find(q) != std::string::npos))
      out.push_back(t);
  return out;
}

}  // namespace brindle::notes
