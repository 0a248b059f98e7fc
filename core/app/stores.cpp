/*
 * Turns the shared store services into one StoreContext of callbacks, then builds every store over
 * it and wires them together. The stores are built in the member order of the class, each over the
 * same context. Notes and tasks get a callback that links a new record to a folder through the
 * folder store. An auth listener empties the stores when the user changes, and the destructor
 * removes it.
 */
#include "app/stores.h"

#include "accounts/audit_service.h"
#include "store/data_dir.h"

#include <spdlog/spdlog.h>

namespace brindle::app {

namespace {

// Every callback here captures `s`, `io` or `audit` by reference or pointer, so those must outlive
// the context and every store that copies its callbacks.
store::StoreContext make_context(boost::asio::io_context& io, store::StoreServices& s, accounts::AuditService* audit) {
  store::StoreContext ctx{io, store::db(), s.client(), s.queue(), s.online()};
  // The user id is read each time the callback runs, so a sign-in after construction is seen
  // without rebuilding the context.
  ctx.user_id = [&s] { return s.auth().user_id(); };
  ctx.emit = [&s](const std::string& event, const Json& payload) { s.emit(event, payload); };
  ctx.embed = [&s, &io](const std::string& type, const std::string& id) {
    s.ai().fire_and_forget(io, "/api/embeddings/generate", {{"resourceType", type}, {"resourceId", id}});
  };
  // With no audit service the three audit callbacks stay unset, and stores get no audit trail.
  if (audit) {
    ctx.audit.log_create = [audit](const std::string& type, const std::string& id, Json values) {
      audit->fire(audit->log_create(type, id, std::move(values)));
    };
    ctx.audit.log_update = [audit](const std::string& type, const std::string& id, Json old_v, Json new_v) {
      audit->fire(audit->log_update(type, id, std::move(old_v), std::move(new_v)));
    };
    ctx.audit.log_delete = [audit](const std::string& type, const std::string& id, Json old_v) {
      audit->fire(audit->log_delete(type, id, std::move(old_v)));
    };
  }
  return ctx;
}

}  // namespace

// Members are initialised in their declaration order, not the order of this list. That order puts
// ctx_ first, folders_ before the notes_ and tasks_ callbacks that use it, and speech_ before
// voice_notes_, which dereferences it. Reordering the members changes what exists when each store
// is built, and the order in which stores join "Sync".
Stores::Stores(boost::asio::io_context& io, store::StoreServices& services, accounts::AuditService* audit,
               HostReach host)
    : ctx_(make_context(io, services, audit)),
      folders_(ctx_),
      tags_(ctx_),
      notes_(ctx_,
             [this](std::string note_id, std::string folder_id) -> boost::asio::awaitable<void> {
               // Any failure to link is swallowed here, so a note still counts as created when its
               // folder link cannot be made.
               try {
                 co_await folders_.add_link("note", std::move(note_id), std::move(folder_id));
               } catch (...) {
               }
             }),
      tasks_(ctx_, [this](std::string task_id, std::string folder_id) -> boost::asio::awaitable<void> {
        try {
          co_await folders_.add_link("task", std::move(task_id), std::move(folder_id));
        } catch (...) {
        }
      }),
      reminders_(ctx_),
      delivery_(ctx_, reminders_, host.notify, planning::DeliveryOptions{.can_notify = host.can_notify}),
      pomodoro_(ctx_, services.settings(), host.notify, planning::PomodoroOptions{.emit_one = host.emit_one}),
      sharing_(ctx_),
      notifications_(ctx_, services.auth()),
      sync_(ctx_, folders_, notes_, tasks_, tags_),
      templates_(ctx_, folders_, tasks_, notes_, &services.ai()),
      time_blocks_(ctx_),
      boards_(ctx_, tasks_),
      services_(services),
      auth_listener_(store::end_sessions_with(services.auth(), ctx_)),
      speech_(voice::speech_to_text_from_env(services.ai(), services.transport())),
      voice_notes_(ctx_, notes_, services.ai(), *speech_, voice::VoiceOptions{.audio_dir = store::data_dir() / "voice-notes"}) {}

// Removing the listener keeps the auth service from calling into stores that no longer exist.
Stores::~Stores() { services_.auth().unsubscribe(auth_listener_); }

}  // namespace brindle::app
