// DesktopNotifier: shows the core's notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus, over GIO's D-Bus client). Any thread; the
// message is sent by GIO's own worker, nothing waits for the service's answer.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>

namespace brindle::host {

class DesktopNotifier {
 public:
  DesktopNotifier();
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Sends {title, body, requireInteraction} to the service. False when there is no session bus
  // or no notification service on it (the caller then lets a page show it).
  bool show(const nlohmann::json& notification);

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
};

}  // namespace brindle::host
