#include "app/manual_sync.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>


namespace brindle::app {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Json = nlohmann::json;

Json ManualSync::state() const {
  return {{"running", running_}, {"lastSync", last_sync_ ? Json(format_iso8601(*last_sync_)) : Json(nullptr)}};
}

void ManualSync::publish() { ctx_.publish("sync:state", state()); }

asio::awaitable<bool> ManualSync::synchronize() {
  if (running_) co_return false;
  const std::string uid = ctx_.user_id ? ctx_.user_id() : std::string();
  if (uid.empty()) co_return false;
  running_ = true;
  publish();
  struct Finish {
    ManualSync& self;
    ~Finish() {
      self.running_ = false;
      self.publish();
    }
  } finish{*this};

  auto replay_tasks = tasks_.sync_tasks();
  auto replay_notes = notes_.sync_notes();
  auto send_folders = [](notes::FoldersStore& folders) -> asio::awaitable<store::ReplayReport> {
    co_await folders.sync_folders();
    co_return store::ReplayReport{};
  }(folders_);
  auto replay_tags = tags_.sync_tags();
  auto replays = std::move(replay_tasks) && std::move(replay_notes) && std::move(send_folders) && std::move(replay_tags);
  auto reports = co_await std::move(replays);
  spdlog::info("[Sync] replayed: {} task, {} note and {} tag entries sent", std::get<0>(reports).sent,
               std::get<1>(reports).sent, std::get<3>(reports).sent);

  // A copy: a store built while the parts run joins the next "Sync", not this one.
  const auto parts = ctx_.sync_parts;
  for (const auto& part : parts) co_await part.run();

  co_await folders_.pull_all();
  co_await tasks_.pull_all();
  co_await notes_.pull_all();
  co_await folders_.pull_links();

  // The pulls told the task and note pages what changed; the folder tree is read again whole.
  folders_.fetch_folders();

  last_sync_ = ctx_.now();
  co_return true;
}

}  // namespace brindle::app
