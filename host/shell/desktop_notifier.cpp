#include "shell/desktop_notifier.h"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace brindle::host {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

std::string text_of(const nlohmann::json& n, const char* field) {
  auto it = n.find(field);
  return it != n.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace

struct DesktopNotifier::Bus {
  explicit Bus(DesktopNotifierOptions o) : options(o) {}
  ~Bus() {
    if (connection) g_object_unref(connection);
  }

  DesktopNotifierOptions options;
  std::mutex mutex;
  GDBusConnection* connection = nullptr;
  std::optional<std::chrono::steady_clock::time_point> quiet_until;
  std::string last_failure;  // logged once until a notification goes through again

  // A connection of our own to the session bus (not GIO's shared one, which ends the process when
  // the bus goes away); opened again after the bus closed it. Only an existing session bus: GIO
  // would otherwise start one of its own through X11. Called under `mutex`.
  GDBusConnection* get() {
    if (connection && g_dbus_connection_is_closed(connection)) {
      g_object_unref(connection);
      connection = nullptr;
    }
    if (connection) return connection;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) {
      failed("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
      return nullptr;
    }
    GError* raw = nullptr;
    connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw);
    ErrorPtr error(raw);
    if (!connection) failed(std::string("no session bus: ") + (error ? error->message : "unknown error"));
    return connection;
  }

  void failed(const std::string& why) {
    if (why == last_failure) return;
    last_failure = why;
    spdlog::warn("[Notifications] the desktop cannot show notifications: {}", why);
  }
};

DesktopNotifier::DesktopNotifier(DesktopNotifierOptions options) : bus_(std::make_unique<Bus>(options)) {}
DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::show(const nlohmann::json& n) {
  std::lock_guard lock(bus_->mutex);
  if (bus_->quiet_until) {
    if (std::chrono::steady_clock::now() < *bus_->quiet_until) return false;
    bus_->quiet_until.reset();
  }
  GDBusConnection* connection = bus_->get();
  if (!connection) return false;

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const bool sticky = n.value("requireInteraction", false);
  if (sticky) g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
  const std::string title = text_of(n, "title"), body = text_of(n, "body");
  // No G_DBUS_CALL_FLAGS_NO_AUTO_START: the bus starts an installed service that is not running.
  GError* raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", "Brindle", 0u, "", title.c_str(), body.c_str(), &actions, &hints,
                    sticky ? 0 : -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(bus_->options.answer_timeout.count()), nullptr,
      &raw);
  ErrorPtr error(raw);
  if (!reply) {
    const bool timed_out = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    if (timed_out) bus_->quiet_until = std::chrono::steady_clock::now() + bus_->options.quiet_after_timeout;
    // The text names the bus's error, e.g. ServiceUnknown when no installed service provides the name.
    bus_->failed(error ? error->message : "no answer");
    return false;
  }
  g_variant_unref(reply);
  if (!bus_->last_failure.empty()) spdlog::info("[Notifications] the desktop's notification service answers again");
  bus_->last_failure.clear();
  return true;
}

}  // namespace brindle::host
