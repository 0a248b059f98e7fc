#include "shell/desktop_notifier.h"

#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace brindle::host {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";

std::string text_of(const nlohmann::json& n, const char* field) {
  auto it = n.find(field);
  return it != n.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

struct DesktopNotifier::Bus {
  std::once_flag opened;
  GDBusConnection* connection = nullptr;
  ~Bus() {
    if (connection) g_object_unref(connection);
  }
  GDBusConnection* get() {
    std::call_once(opened, [this] {
      // Only an existing session bus: GIO would otherwise start one of its own through X11.
      if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
      GError* error = nullptr;
      connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!connection) {
        spdlog::warn("[Notifications] no session bus: {}", error ? error->message : "unknown error");
        if (error) g_error_free(error);
      }
    });
    return connection;
  }
};

DesktopNotifier::DesktopNotifier() : bus_(std::make_unique<Bus>()) {}
DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::show(const nlohmann::json& n) {
  GDBusConnection* connection = bus_->get();
  if (!connection) return false;
  GError* error = nullptr;
  GVariant* owner = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!owner) {
    if (error) g_error_free(error);
    return false;
  }
  gboolean has_owner = FALSE;
  g_variant_get(owner, "(b)", &has_owner);
  g_variant_unref(owner);
  if (!has_owner) return false;

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const bool sticky = n.value("requireInteraction", false);
  if (sticky) g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(2));
  const std::string title = text_of(n, "title"), body = text_of(n, "body");
  g_dbus_connection_call(connection, kService, "/org/freedesktop/Notifications", kService, "Notify",
                         g_variant_new("(susssasa{sv}i)", "Brindle", 0u, "", title.c_str(), body.c_str(), &actions,
                                       &hints, sticky ? 0 : -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace brindle::host
