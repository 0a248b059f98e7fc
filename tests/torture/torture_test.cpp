// Sync torture run: two devices (two cores, each with its own local database, signed in as the
// same user) and one brindle-backend behind a proxy that refuses, delays, stalls and cuts
// connections. A seeded random sequence of creates, edits, deletes and links across the record
// stores, with online/offline flips, backend restarts, cores torn down without any flush and
// "Sync" presses; then a final Sync on each device and the verdicts:
//
//   - for the stores that Sync pulls (tasks, notes, folders and the folder links) both devices and
//     the backend hold the same live records with the same fields;
//   - for the others (tags and their links, which no pull reads) the backend holds exactly what
//     the devices hold;
//   - no acknowledged write is lost: every write carries a unique token in its fields and
//     remembers the token it was made on top of (its parent, read from the device's copy), so a
//     write that no later write was made on top of is a leaf; the surviving value of a record is
//     one of its leaves, a record is live if no leaf deleted it and deleted if every leaf did.
//
// A failing run prints the seed and the shortest step sequence found that still fails (steps are
// deleted while the run keeps failing). Environment:
//   BRINDLE_TORTURE_SEED    first seed (default 20261217)
//   BRINDLE_TORTURE_STEPS   steps per run (default 300)
//   BRINDLE_TORTURE_RUNS    runs, seeds counting up from the first (default 1)
//   BRINDLE_TORTURE_LONG=1  long mode: 5000 steps, 5 runs (explicit values win)
//   BRINDLE_TORTURE_SHRINK  seconds the shrinking may take (default 300)
//
// Adding a store: one entry in `kinds()` (how to create, edit and delete one record with a token,
// read the device's and the backend's copies, and whether Sync pulls it).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boards/boards_store.h"
#include "calendar/time_blocks_store.h"
#include "notes/folders_store.h"
#include "notes/notes_store.h"
#include "store/store_context.h"
#include "notes/tags_store.h"
#include "app/manual_sync.h"
#include "planning/tasks_store.h"
#include "store/backend_client.h"
#include "store/database.h"
#include "store/http_client.h"
#include "store/moment.h"
#include "store/settings.h"
#include "store/store_test_util.h"
#include "store/sync_queue.h"
#include "support/pg_cluster.h"
#include "sync/run_on.h"
#include "torture_net.h"

namespace brindle::torture {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Runs `work` on `io` to its end (the proxy and the backend run on threads of their own).
using sync_testing::run;

const char* kPassword = "torture horse battery staple";

// One device: its own folder, local database, settings (the session), transport, core thread and
// stores, wired as the host wires them.
struct Device {
  std::string name;
  std::filesystem::path dir;
  store::ClientOptions options;
  bool online = true;

  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<store::CurlTransport> curl;
  std::unique_ptr<store::Settings> settings;
  std::unique_ptr<store::BrindleDB> db;
  std::unique_ptr<store::BackendClient> client;
  store::OnlineState online_state;
  std::unique_ptr<store::SyncQueue> queue;
  std::unique_ptr<store::StoreContext> ctx;
  std::unique_ptr<notes::FoldersStore> folders;
  std::unique_ptr<notes::TagsStore> tags;
  std::unique_ptr<notes::NotesStore> notes;
  std::unique_ptr<planning::TasksStore> tasks;
  std::unique_ptr<calendar::TimeBlocksStore> time_blocks;
  std::unique_ptr<boards::BoardsStore> boards;
  std::unique_ptr<app::ManualSync> sync;

  bool up() const { return static_cast<bool>(sync); }

  // Starts the core as the application does: opens the files, restores the session, and loads
  // the record stores as the signed-in layout does when it appears.
  void open(const std::string& email) {
    io = std::make_unique<asio::io_context>();
    curl = std::make_unique<store::CurlTransport>();
    settings = store::Settings::open(dir / "settings.db");
    db = store::BrindleDB::open(dir / "brindle.db");
    client = std::make_unique<store::BackendClient>(*io, options, *curl, *settings);
    client->auth().start();  // the stored session, as the host restores it at start
    online_state.set_online(online);
    queue = std::make_unique<store::SyncQueue>(*db);
    queue->count_unanswered_by([c = client.get()] { return c->unanswered(); });
    ctx = std::make_unique<store::StoreContext>(store::StoreContext{*io, *db, *client, *queue, online_state});
    ctx->user_id = [c = client.get()] { return c->auth().user_id(); };
    folders = std::make_unique<notes::FoldersStore>(*ctx);
    tags = std::make_unique<notes::TagsStore>(*ctx);
    notes = std::make_unique<notes::NotesStore>(*ctx, [f = folders.get()](std::string n, std::string id) -> asio::awaitable<void> {
      co_await f->add_link("note", n, id);
    });
    tasks = std::make_unique<planning::TasksStore>(*ctx, [f = folders.get()](std::string t, std::string id) -> asio::awaitable<void> {
      co_await f->add_link("task", t, id);
    });
    time_blocks = std::make_unique<calendar::TimeBlocksStore>(*ctx);
    boards = std::make_unique<boards::BoardsStore>(*ctx, *tasks);
    sync = std::make_unique<app::ManualSync>(*ctx, *folders, *notes, *tasks, *tags);
    // The blocks and boards join "Sync" themselves, as in the application.
    if (client->auth().user_id().empty()) {
      // The first start (or a session the proxy kept from being restored): sign in until it works.
      for (int i = 0; i < 50 && client->auth().user_id().empty(); ++i) {
        auto r = run(*io, client->auth().sign_in_with_password(email, kPassword));
        if (!r.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (client->auth().user_id().empty()) throw std::runtime_error(name + " could not sign in");
    }
    folders->fetch_folders();
    tags->fetch_tags();
    run(*io, tasks->fetch_tasks());
    run(*io, notes->fetch_notes());
    run(*io, time_blocks->fetch_time_blocks());
    run(*io, boards->fetch_boards());
  }

  // The process goes away: nothing is flushed, nothing in flight is finished. Requests still in
  // the transport are cancelled first, then the core thread's pending work is dropped, then the
  // stores and files are closed.
  void teardown() {
    curl.reset();
    io.reset();
    sync.reset();
    boards.reset();
    time_blocks.reset();
    tasks.reset();
    notes.reset();
    tags.reset();
    folders.reset();
    ctx.reset();
    queue.reset();
    client.reset();
    db.reset();
    settings.reset();
  }

  void set_online(bool on) {
    online = on;
    online_state.set_online(on);
  }
  // Lets the work started in the background run for a moment (interleaving with the next step).
  void pump() {
    io->restart();
    io->poll();
  }
  void settle() {
    const auto end = Clock::now() + std::chrono::seconds(20);
    io->restart();
    while (Clock::now() < end &&
           (tasks->pending_background() > 0 || notes->pending_background() > 0 ||
            time_blocks->pending_background() > 0 || boards->pending_background() > 0))
      io->run_one_for(std::chrono::milliseconds(20));
  }
};

// A record as the verdicts compare it: its token and the fields derived from it.
struct Seen {
  std::string token;
  std::string fields;  // the compared fields, as text
};

struct Kind {
  std::string name;
  bool pulled;  // Sync brings other devices' records here
  std::function<asio::awaitable<std::string>(Device&, const std::string& token)> create;
  std::function<asio::awaitable<void>(Device&, const std::string& id, const std::string& token)> edit;
  std::function<asio::awaitable<void>(Device&, const std::string& id)> remove;
  std::function<std::vector<Json>(Device&)> page_list;  // what the page shows (choices)
  std::function<std::vector<Json>(Device&)> local_rows;  // every local row of the user
  std::string backend_table;
  std::string token_field;
  std::vector<std::string> compared;  // fields that must agree everywhere
  std::function<Json(const std::string& token)> fields;  // what a write with this token sets
};

std::uint64_t hash_of(const std::string& s) { return std::hash<std::string>{}(s); }

Json task_fields(const std::string& token) {
  static const char* prio[] = {"low", "medium", "high"};
  static const char* status[] = {"todo", "in-progress"};
  const auto h = hash_of(token);
  return {{"title", token}, {"description", "d-" + token}, {"priority", prio[h % 3]}, {"status", status[(h / 3) % 2]}};
}
Json note_fields(const std::string& token) { return {{"title", token}, {"content", "<p>c-" + token + "</p>"}}; }
Json folder_fields(const std::string& token) {
  static const char* colors[] = {"#3b82f6", "#ef4444", "#10b981"};
  return {{"name", token}, {"description", "d-" + token}, {"color", colors[hash_of(token) % 3]}};
}
Json tag_fields(const std::string& token) {
  static const char* colors[] = {"#3b82f6", "#ef4444", "#10b981", "#f59e0b"};
  return {{"name", token}, {"color", colors[hash_of(token) % 4]}};
}
Json board_fields(const std::string& token) {
  static const char* colors[] = {"#6366f1", "#ef4444", "#10b981"};
  return {{"title", token}, {"description", "d-" + token}, {"color", colors[hash_of(token) % 3]}};
}
// Half an hour in one of 50,000 hourly slots from 2027 on (the store takes overlapping blocks; the
// page is the one that warns of them).
Json block_fields(const std::string& token) {
  static const char* colors[] = {"#3b82f6", "#ef4444", "#10b981"};
  const auto h = hash_of(token);
  const Moment start = *parse_iso8601("2027-01-01T00:00:00.000Z") + std::chrono::hours(h % 50000);
  return {{"title", token}, {"description", "d-" + token}, {"color", colors[(h / 50000) % 3]},
          {"start_time", format_iso8601(start)}, {"end_time", format_iso8601(start + std::chrono::minutes(30))}};
}

std::vector<Json> rows_of(store::Table& table, const std::string& uid) {
  std::vector<Json> out;
  for (auto& r : table.all())
    if (r.value("user_id", "") == uid) out.push_back(std::move(r));
  return out;
}
std::string uid_of(Device& d) { return d.client->auth().user_id(); }

// For stores whose writes answer the stored record: the id a create answers, and a write's end.
asio::awaitable<std::string> id_of(asio::awaitable<Json> created) {
  const Json record = co_await std::move(created);
  co_return record.value("id", std::string());
}
asio::awaitable<void> done(asio::awaitable<Json> write) { co_await std::move(write); }

std::vector<Kind> kinds() {
  std::vector<Kind> k;
  k.push_back({"task", true,
               [](Device& d, const std::string& t) { return d.tasks->add_task(task_fields(t)); },
               [](Device& d, const std::string& id, const std::string& t) { return d.tasks->update_task(id, task_fields(t)); },
               [](Device& d, const std::string& id) { return d.tasks->delete_task(id); },
               [](Device& d) { return d.tasks->tasks(); },
               [](Device& d) { return rows_of(d.db->tasks, uid_of(d)); },
               "tasks_decrypted", "title", {"title", "description", "priority", "status"}, task_fields});
  k.push_back({"note", true,
               [](Device& d, const std::string& t) { return d.notes->add_note(note_fields(t)); },
               [](Device& d, const std::string& id, const std::string& t) { return d.notes->update_note(id, note_fields(t)); },
               [](Device& d, const std::string& id) { return d.notes->delete_note(id); },
               [](Device& d) { return d.notes->notes(); },
               [](Device& d) { return rows_of(d.db->notes, uid_of(d)); },
               "notes_decrypted", "title", {"title", "content"}, note_fields});
  k.push_back({"folder", true,
               [](Device& d, const std::string& t) { return d.folders->add_folder(folder_fields(t)); },
               [](Device& d, const std::string& id, const std::string& t) { return d.folders->update_folder(id, folder_fields(t)); },
               [](Device& d, const std::string& id) { return d.folders->delete_folder(id); },
               [](Device& d) { return d.folders->folders(); },
               [](Device& d) { return rows_of(d.db->folders, uid_of(d)); },
               "folders", "name", {"name", "description", "color"}, folder_fields});
  k.push_back({"tag", false,
               [](Device& d, const std::string& t) { return d.tags->add_tag(tag_fields(t)); },
               [](Device& d, const std::string& id, const std::string& t) { return d.tags->update_tag(id, tag_fields(t)); },
               [](Device& d, const std::string& id) { return d.tags->delete_tag(id); },
               [](Device& d) {
                 const Json state = d.tags->state();
                 return std::vector<Json>(state["list"].begin(), state["list"].end());
               },
               [](Device& d) { return rows_of(d.db->tags, uid_of(d)); },
               "tags", "name", {"name", "color"}, tag_fields});
  // Times are left out of the comparison (the backend writes them in its own form); they follow
  // from the title, which is.
  k.push_back({"timeblock", true,
               [](Device& d, const std::string& t) { return id_of(d.time_blocks->add_time_block(block_fields(t))); },
               [](Device& d, const std::string& id, const std::string& t) {
                 return done(d.time_blocks->update_time_block(id, block_fields(t)));
               },
               [](Device& d, const std::string& id) { return d.time_blocks->delete_time_block(id); },
               [](Device& d) { return d.time_blocks->blocks(); },
               [](Device& d) { return rows_of(d.db->time_blocks, uid_of(d)); },
               "timeblocks", "title", {"title", "description", "color"}, block_fields});
  k.push_back({"board", true,
               [](Device& d, const std::string& t) { return id_of(d.boards->create_board(board_fields(t))); },
               [](Device& d, const std::string& id, const std::string& t) { return done(d.boards->update_board(id, board_fields(t))); },
               [](Device& d, const std::string& id) { return d.boards->delete_board(id); },
               [](Device& d) { return d.boards->boards(); },
               [](Device& d) { return rows_of(d.db->boards, uid_of(d)); },
               "boards", "title", {"title", "description", "color"}, board_fields});
  return k;
}

// Links between an owner (task, note) and a target (folder, tag).
struct LinkKind {
  std::string owner;   // "task" / "note"
  std::string target;  // "folder" / "tag"
  bool pulled;
  std::string backend_table;
  std::string owner_field, target_field;
};
std::vector<LinkKind> link_kinds() {
  return {{"task", "folder", true, "task_folders", "task_id", "folder_id"},
          {"note", "folder", true, "note_folders", "note_id", "folder_id"},
          {"task", "tag", false, "task_tags", "task_id", "tag_id"},
          {"note", "tag", false, "note_tags", "note_id", "tag_id"}};
}

enum class Op { create, edit, remove, link, unlink, flip, net, restart, teardown, sync, settle };
const char* to_string(Op o) {
  static const char* names[] = {"create", "edit", "delete", "link", "unlink", "flip-online", "net", "backend-restart",
                                "teardown", "sync", "settle"};
  return names[static_cast<int>(o)];
}

struct Step {
  Op op;
  int device;
  std::uint32_t a, b, c;  // choices, resolved against what the device shows at the time
  std::string origin;     // "<index>:<device>" in the generated plan: the step's name in tokens and verdicts
  // Once pinned (after a failing run): the records the step acted on, named by the step that
  // created them, so that the step still acts on them when steps before it are removed; a pinned
  // step whose record is not on the device's page does nothing.
  bool pinned = false;
  std::vector<std::string> picks;
};

std::string describe(const Step& s) {
  std::ostringstream o;
  o << s.origin << " dev" << "ab"[s.device] << ' ' << to_string(s.op) << " a=" << s.a << " b=" << s.b << " c=" << s.c;
  if (s.pinned && !s.picks.empty()) {
    o << " on";
    for (const auto& p : s.picks) o << ' ' << p;
  }
  return o.str();
}

// A pinned record-choosing step that acted on nothing: removing it changes nothing.
bool idle(const Step& s) {
  const bool chooses = s.op == Op::edit || s.op == Op::remove || s.op == Op::link || s.op == Op::unlink;
  return chooses && s.pinned && s.picks.empty();
}

std::vector<Step> generate(std::uint64_t seed, int count) {
  std::mt19937_64 rng(seed);
  // Weights: mostly record writes, some links, a few disturbances.
  const std::vector<std::pair<Op, int>> weights = {{Op::create, 22}, {Op::edit, 30}, {Op::remove, 7}, {Op::link, 10},
                                                   {Op::unlink, 5},  {Op::flip, 5},  {Op::net, 6},     {Op::restart, 1},
                                                   {Op::teardown, 2}, {Op::sync, 5}, {Op::settle, 3}};
  int total = 0;
  for (auto& w : weights) total += w.second;
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    int pick = static_cast<int>(rng() % total);
    Op op = Op::create;
    for (auto& w : weights) {
      if (pick < w.second) {
        op = w.first;
        break;
      }
      pick -= w.second;
    }
    Step s{op, static_cast<int>(rng() % 2), static_cast<std::uint32_t>(rng()), static_cast<std::uint32_t>(rng()),
           static_cast<std::uint32_t>(rng())};
    s.origin = std::to_string(i) + ":" + "ab"[s.device];
    steps.push_back(std::move(s));
  }
  return steps;
}

// One write to one record, as the verdicts see it.
struct Write {
  std::string token;   // "" for a delete
  std::string parent;  // the token of the device's copy it was made on ("" for a create)
  bool acked;
  std::string step;
};

struct LinkWrite {
  int device;
  bool present;
};

class Scenario {
 public:
  Scenario(std::string email, std::vector<Step> steps) : email_(std::move(email)), steps_(std::move(steps)) {}

  // Runs the steps and the final synchronisation; "" when every verdict holds, else what failed.
  std::string run_all() {
    brindle::testing::PgCluster::shared().reset();
    brindle::testing::PgCluster::shared().create_user(email_, kPassword, true);
    backend_ = std::make_unique<RestartableBackend>();
    proxy_ = std::make_unique<Proxy>();
    proxy_->set_target(backend_->port());
    for (int i = 0; i < 2; ++i) {
      auto& d = devices_[i];
      d.name = i == 0 ? "a" : "b";
      d.dir = dir_ / d.name;
      std::filesystem::create_directories(d.dir);
      d.options.url = "http://127.0.0.1:" + std::to_string(proxy_->port());
      d.options.anon_key = backend_->anon_key();
      d.options.platform = "desktop";
      // Short, so that a stalled request ends as a failure rather than holding the run.
      d.options.timeout = std::chrono::milliseconds(1500);
      d.open(email_);
    }
    std::size_t index = 0;
    for (const auto& s : steps_) {
      try {
        apply(s, index);
      } catch (const std::exception& e) {
        return "step " + std::to_string(index) + " (" + describe(s) + ") threw outside the stores: " + e.what();
      }
      ++index;
      ++ops_;
    }
    return verdicts();
  }
  std::size_t ops() const { return ops_; }
  // The steps as run, each pinned to the records it acted on.
  std::vector<Step> pinned() const {
    std::vector<Step> out = steps_;
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i].pinned = true;
      out[i].picks = i < picked_.size() ? picked_[i] : std::vector<std::string>{};
    }
    return out;
  }

  ~Scenario() {
    for (auto& d : devices_)
      if (d.up()) d.teardown();
    proxy_.reset();
    backend_.reset();
  }

 private:
  Device& dev(int i) { return devices_[i]; }

  static std::string token_of(const Kind& k, const Json& r) { return r.value(k.token_field, std::string()); }
  std::string current_token(Device& d, const Kind& k, const std::string& id) {
    for (const auto& r : k.local_rows(d))
      if (r.value("id", "") == id) return store::is_live(r) ? token_of(k, r) : std::string();
    return {};
  }

  std::string creator_of(const std::string& id) const {
    auto it = created_by_.find(id);
    return it == created_by_.end() ? "id:" + id : it->second;
  }
  // The record (slot `slot` of step `step`) a step acts on among `ids`: the one its pin names, else
  // the `choice`-th; "" when there is none. Remembers the pick by creator for pinning.
  std::string pick(const std::vector<std::string>& ids, std::uint32_t choice, const Step& s, std::size_t step,
                   std::size_t slot) {
    std::string id;
    if (s.pinned) {
      if (slot < s.picks.size())
        for (const auto& candidate : ids)
          if (creator_of(candidate) == s.picks[slot]) id = candidate;
    } else if (!ids.empty()) {
      id = ids[choice % ids.size()];
    }
    if (id.empty()) return id;
    if (picked_.size() <= step) picked_.resize(step + 1);
    if (picked_[step].size() <= slot) picked_[step].resize(slot + 1);
    picked_[step][slot] = creator_of(id);
    return id;
  }
  static std::vector<std::string> ids_of(const std::vector<Json>& rows) {
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.value("id", ""));
    return ids;
  }

  template <class F>
  bool attempt(Device& d, F&& work) {
    try {
      run(*d.io, work());
      return true;
    } catch (const std::exception& e) {
      return false;
    }
  }

  void apply(const Step& s, std::size_t index) {
    Device& d = dev(s.device);
    static const std::vector<Kind> all = kinds();
    static const std::vector<LinkKind> links = link_kinds();
    const std::string label = s.origin.empty() ? std::to_string(index) + ":" + d.name : s.origin;
    switch (s.op) {
      case Op::create: {
        const Kind& k = all[s.a % all.size()];
        const std::string token = k.name.substr(0, 2) + "-" + label;
        std::string id;
        bool ok = false;
        try {
          id = run(*d.io, k.create(d, token));
          ok = true;
        } catch (const std::exception&) {
        }
        if (ok) {
          writes_[k.name][id].push_back({token, "", true, label});
          created_by_[id] = label;
        }
        break;
      }
      case Op::edit:
      case Op::remove: {
        const Kind& k = all[s.a % all.size()];
        const std::string id = pick(ids_of(k.page_list(d)), s.b, s, index, 0);
        if (id.empty()) break;
        const std::string parent = current_token(d, k, id);
        const std::string token = s.op == Op::edit ? k.name.substr(0, 2) + "-" + label : std::string();
        bool ok = s.op == Op::edit ? attempt(d, [&] { return k.edit(d, id, token); })
                                   : attempt(d, [&] { return k.remove(d, id); });
        if (ok) writes_[k.name][id].push_back({token, parent, true, label});
        break;
      }
      case Op::link:
      case Op::unlink: {
        const LinkKind& lk = links[s.a % links.size()];
        const Kind& owner = all[lk.owner == "task" ? 0 : 1];
        const Kind& target = all[lk.target == "folder" ? 2 : 3];
        const std::string o = pick(ids_of(owner.page_list(d)), s.b, s, index, 0);
        if (o.empty()) break;
        const bool add = s.op == Op::link;
        // A link to one of the targets shown; an unlink of one of the owner's links, if it has any.
        const std::string t =
            pick(add ? ids_of(target.page_list(d))
                     : (lk.target == "folder" ? d.folders->linked_folders(lk.owner, o) : d.tags->linked_tags(lk.owner, o)),
                 s.c, s, index, 1);
        if (t.empty()) break;
        bool ok = attempt(d, [&]() -> asio::awaitable<void> {
          if (lk.target == "folder")
            return add ? d.folders->add_link(lk.owner, o, t) : d.folders->remove_link(lk.owner, o, t);
          return add ? d.tags->add_link(lk.owner, o, t) : d.tags->remove_link(lk.owner, o, t);
        });
        if (ok) link_writes_[lk.backend_table][o + "|" + t].push_back({s.device, add});
        break;
      }
      case Op::flip:
        d.set_online(!d.online);
        break;
      case Op::net: {
        static const NetMode modes[] = {NetMode::pass, NetMode::pass, NetMode::refuse, NetMode::delay,
                                        NetMode::cut_answer, NetMode::stall};
        proxy_->set_mode(modes[s.a % 6]);
        if (s.b % 4 == 0) proxy_->cut();
        break;
      }
      case Op::restart:
        backend_->restart();
        proxy_->set_target(backend_->port());
        break;
      case Op::teardown:
        d.teardown();
        d.open(email_);
        break;
      case Op::sync:
        attempt(d, [&] { return d.sync->synchronize(); });
        break;
      case Op::settle:
        d.settle();
        break;
    }
    for (auto& x : devices_) x.pump();
  }

  // The final synchronisation: a sound network, both devices online, each one's background work
  // finished, then Sync on a, b, a, b (b's writes reach a on the second round).
  void final_sync() {
    proxy_->set_mode(NetMode::pass);
    for (auto& d : devices_) {
      d.set_online(true);
      d.settle();
    }
    for (int round = 0; round < 2; ++round)
      for (auto& d : devices_) {
        d.settle();
        run(*d.io, d.sync->synchronize());
        d.settle();
      }
  }

  Json backend_rows(const std::string& table) {
    // Read straight from the backend (not through the proxy), as the same user.
    asio::io_context io;
    store::CurlTransport curl;
    store::testing::TempDir tmp;
    auto settings = store::Settings::open(tmp / "settings.db");
    store::ClientOptions o;
    o.url = backend_->url();
    o.anon_key = backend_->anon_key();
    o.platform = "desktop";
    store::BackendClient client(io, o, curl, *settings);
    auto in = run(io, client.auth().sign_in_with_password(email_, kPassword));
    if (!in.ok()) throw std::runtime_error("the observer could not sign in");
    auto r = run(io, client.from(table).select("*").execute());
    if (!r.ok() || !r.data.is_array()) throw std::runtime_error("the observer could not read " + table);
    return r.data;
  }

  static std::string compared_text(const Kind& k, const Json& r) {
    std::string out;
    for (const auto& f : k.compared) out += f + "=" + (r.contains(f) ? r[f].dump() : "null") + ";";
    return out;
  }

  std::string verdicts() {
    std::ostringstream fail;
    try {
      final_sync();
    } catch (const std::exception& e) {
      return std::string("the final Sync failed: ") + e.what();
    }
    static const std::vector<Kind> all = kinds();
    std::map<std::string, std::set<std::string>> live_backend;  // kind -> live ids on the backend
    for (const auto& k : all) {
      std::map<std::string, std::string> backend;  // id -> compared fields
      std::map<std::string, Json> backend_all;     // id -> the whole row, deleted ones too
      for (const auto& r : backend_rows(k.backend_table)) {
        backend_all[r.value("id", "")] = r;
        if (store::is_live(r)) backend[r.value("id", "")] = compared_text(k, r);
      }
      // What a divergence report needs to be read: the record's writes, and its copies' states.
      auto why = [&](const std::string& id) {
        std::ostringstream o;
        for (const auto& w : writes_[k.name][id])
          o << " [" << w.step << ' ' << (w.token.empty() ? "delete" : w.token) << " on " << (w.parent.empty() ? "-" : w.parent) << ']';
        auto state = [](const Json& r) {
          return " v" + r.value("version", Json(0)).dump() + " updated " + r.value("updated_at", Json()).dump() +
                 (store::is_live(r) ? "" : " deleted") + (r.contains("synced") ? (r.value("synced", false) ? " synced" : " unsynced") : "");
        };
        if (auto b = backend_all.find(id); b != backend_all.end()) o << "; backend" << state(b->second);
        else o << "; backend: none";
        for (auto& d : devices_) {
          for (const auto& r : k.local_rows(d))
            if (r.value("id", "") == id) o << "; device " << d.name << state(r);
          for (const auto& e : d.queue->entries(k.name))
            if (e.entity_id == id) o << " queued " << e.operation << " v" << e.data.value("version", Json(0)).dump();
        }
        return o.str();
      };
      for (const auto& [id, _] : backend) live_backend[k.name].insert(id);
      std::map<std::string, std::string> device_union;
      for (auto& d : devices_) {
        std::map<std::string, std::string> local;
        for (const auto& r : k.local_rows(d))
          if (store::is_live(r)) local[r.value("id", "")] = compared_text(k, r);
        for (auto& [id, f] : local) device_union[id] = f;
        if (!k.pulled) continue;
        for (const auto& [id, f] : backend) {
          auto it = local.find(id);
          if (it == local.end()) fail << k.name << ' ' << id << " is live on the backend (" << f << ") but not on device " << d.name << ';' << why(id) << '\n';
          else if (it->second != f) fail << k.name << ' ' << id << " differs: backend " << f << " device " << d.name << ' ' << it->second << ';' << why(id) << '\n';
        }
        for (const auto& [id, f] : local)
          if (!backend.count(id)) fail << k.name << ' ' << id << " is live on device " << d.name << " (" << f << ") but not on the backend;" << why(id) << '\n';
      }
      if (!k.pulled) {
        for (const auto& [id, f] : backend)
          if (!device_union.count(id)) fail << k.name << ' ' << id << " is live on the backend but on no device\n";
        for (const auto& [id, f] : device_union) {
          auto it = backend.find(id);
          if (it == backend.end()) fail << k.name << ' ' << id << " is live on a device (" << f << ") but not on the backend\n";
          else if (it->second != f) fail << k.name << ' ' << id << " differs: backend " << it->second << " devices " << f << '\n';
        }
      }
      // No acknowledged write lost.
      std::map<std::string, Json> backend_full;
      for (const auto& r : backend_rows(k.backend_table)) backend_full[r.value("id", "")] = r;
      for (const auto& [id, ws] : writes_[k.name]) {
        std::set<std::string> parents;
        for (const auto& w : ws) parents.insert(w.parent);
        std::set<std::string> leaf_tokens;
        bool leaf_delete = false, leaf_edit = false;
        for (const auto& w : ws) {
          if (w.token.empty()) leaf_delete = true;
          else if (!parents.count(w.token)) {
            leaf_tokens.insert(w.token);
            leaf_edit = true;
          }
        }
        auto it = backend_full.find(id);
        const bool live = it != backend_full.end() && store::is_live(it->second);
        std::ostringstream history;
        for (const auto& w : ws) history << " [" << w.step << ' ' << (w.token.empty() ? "delete" : w.token) << " on " << (w.parent.empty() ? "-" : w.parent) << ']';
        if (live) {
          const std::string token = token_of(k, it->second);
          if (!leaf_edit) fail << k.name << ' ' << id << " is live (" << token << ") though every last write deleted it;" << history.str() << '\n';
          else if (!leaf_tokens.count(token)) fail << k.name << ' ' << id << " holds " << token << ", which a later write replaced;" << history.str() << '\n';
          else {
            // Every compared field agrees with the token (no mix of two writes).
            const Json expect = k.fields(token);
            for (const auto& f : k.compared)
              if (expect.contains(f) && it->second.value(f, Json()) != expect[f])
                fail << k.name << ' ' << id << " field " << f << " is " << it->second.value(f, Json()).dump() << ", not " << expect[f].dump() << " of " << token << '\n';
          }
        } else if (!leaf_delete) {
          fail << k.name << ' ' << id << " was lost (no write deleted it);" << history.str() << '\n';
        }
      }
    }
    // Links: where both ends are live on the backend.
    for (const auto& lk : link_kinds()) {
      auto live_pair = [&](const std::string& o, const std::string& t) {
        return live_backend[lk.owner].count(o) && live_backend[lk.target].count(t);
      };
      std::set<std::string> backend;
      for (const auto& r : backend_rows(lk.backend_table)) {
        const std::string o = r.value(lk.owner_field, ""), t = r.value(lk.target_field, "");
        if (live_pair(o, t)) backend.insert(o + "|" + t);
      }
      std::set<std::string> device_union;
      for (auto& d : devices_) {
        store::Table& table = d.db->table(lk.backend_table);
        std::set<std::string> local;
        for (const auto& r : table.all()) {
          const std::string o = r.value(lk.owner_field, ""), t = r.value(lk.target_field, "");
          if (live_pair(o, t)) local.insert(o + "|" + t);
        }
        device_union.insert(local.begin(), local.end());
        if (lk.pulled && local != backend)
          fail << lk.backend_table << ": device " << d.name << " holds " << local.size() << " live links, the backend " << backend.size() << '\n';
      }
      if (!lk.pulled && device_union != backend)
        fail << lk.backend_table << ": the devices hold " << device_union.size() << " live links, the backend " << backend.size() << '\n';
      // A link only one device ever wrote ends as that device's last acknowledged write left it.
      for (const auto& [pair, ws] : link_writes_[lk.backend_table]) {
        const auto bar = pair.find('|');
        if (!live_pair(pair.substr(0, bar), pair.substr(bar + 1))) continue;
        bool one_device = true;
        for (const auto& w : ws) one_device = one_device && w.device == ws.front().device;
        if (one_device && ws.back().present != backend.count(pair) > 0)
          fail << lk.backend_table << ' ' << pair << (ws.back().present ? " was linked" : " was unlinked") << " last by device "
               << "ab"[ws.back().device] << " but the backend says otherwise\n";
      }
    }
    return fail.str();
  }

  std::string email_;
  std::vector<Step> steps_;
  store::testing::TempDir dir_;
  std::unique_ptr<RestartableBackend> backend_;
  std::unique_ptr<Proxy> proxy_;
  Device devices_[2];
  std::map<std::string, std::map<std::string, std::vector<Write>>> writes_;
  std::map<std::string, std::map<std::string, std::vector<LinkWrite>>> link_writes_;
  std::size_t ops_ = 0;
  std::map<std::string, std::string> created_by_;        // record id -> origin of the step that created it
  std::vector<std::vector<std::string>> picked_;         // per step: the creators of the records it acted on
};

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string run_steps(const std::vector<Step>& steps, std::size_t* ops = nullptr, std::vector<Step>* pinned = nullptr) {
  static int counter = 0;
  Scenario s("torture" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "@example.test", steps);
  std::string verdict = s.run_all();
  if (ops) *ops = s.ops();
  if (pinned) *pinned = s.pinned();
  return verdict;
}

// Deletes chunks of steps, then single steps, while the run still fails. `steps` come pinned from
// the failing run, so a step keeps acting on the same records when steps before it go; the steps
// that acted on nothing go first.
std::vector<Step> shrink(std::vector<Step> steps, std::chrono::seconds budget) {
  const auto end = Clock::now() + budget;
  std::erase_if(steps, idle);
  std::size_t chunk = steps.size() / 2;
  while (chunk >= 1 && Clock::now() < end) {
    bool removed = false;
    for (std::size_t start = 0; start < steps.size() && Clock::now() < end;) {
      std::vector<Step> candidate(steps.begin(), steps.begin() + start);
      candidate.insert(candidate.end(), steps.begin() + std::min(steps.size(), start + chunk), steps.end());
      if (!run_steps(candidate).empty()) {
        steps = std::move(candidate);
        removed = true;
        std::fprintf(stderr, "  shrunk to %zu steps\n", steps.size());
      } else {
        start += chunk;
      }
    }
    if (!removed) chunk /= 2;
  }
  return steps;
}

}  // namespace
}  // namespace brindle::torture

// ctest runs the binary twice: `--unless-long` (the default run, skipped in long mode) and
// `--only-long` (the long mode under a limit that fits it, skipped otherwise). Exit code 77: skipped.
int main(int argc, char** argv) {
  using namespace brindle::torture;
  spdlog::set_level(spdlog::level::err);
  const bool long_mode = env_or("BRINDLE_TORTURE_LONG", "") == "1";
  const std::string gate = argc > 1 ? argv[1] : "";
  if ((gate == "--unless-long" && long_mode) || (gate == "--only-long" && !long_mode)) return 77;
  const std::uint64_t seed = std::stoull(env_or("BRINDLE_TORTURE_SEED", "20261217"));
  const int steps = std::stoi(env_or("BRINDLE_TORTURE_STEPS", long_mode ? "5000" : "300"));
  const int runs = std::stoi(env_or("BRINDLE_TORTURE_RUNS", long_mode ? "5" : "1"));
  const int shrink_seconds = std::stoi(env_or("BRINDLE_TORTURE_SHRINK", "300"));
  int failed = 0;
  for (int i = 0; i < runs; ++i) {
    const std::uint64_t s = seed + static_cast<std::uint64_t>(i);
    auto plan = generate(s, steps);
    const auto start = Clock::now();
    std::size_t ops = 0;
    std::vector<Step> pinned;
    std::string verdict = run_steps(plan, &ops, &pinned);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("seed %llu: %zu steps in %.1f s (%.1f steps/s): %s\n", static_cast<unsigned long long>(s), ops, seconds,
                ops / seconds, verdict.empty() ? "ok" : "FAILED");
    std::fflush(stdout);
    if (verdict.empty()) continue;
    ++failed;
    std::printf("%s", verdict.c_str());
    std::printf("shrinking (up to %d s)...\n", shrink_seconds);
    std::fflush(stdout);
    auto small = shrink(pinned, std::chrono::seconds(shrink_seconds));
    std::printf("seed %llu fails with these %zu steps:\n", static_cast<unsigned long long>(s), small.size());
    for (const auto& st : small) std::printf("  %s\n", describe(st).c_str());
    std::printf("%s", run_steps(small).c_str());
  }
  std::printf("%d passed, %d failed\n", runs - failed, failed);
  return failed == 0 ? 0 : 1;
}
