// DesktopNotifier: shows the core's notifications through the desktop's notification service
// (org.freedesktop.Notifications on the session bus, over GIO's D-Bus client). Any thread.
//
// The service is called by its well-known name with auto-start, so a service the bus knows how to
// start but that is not running yet is started by the bus for this call; nothing asks first
// whether the name has an owner. The call waits for the service's answer (at most
// `answer_timeout`, which covers the service's start-up), because only that answer says whether
// the notification was shown.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace brindle::host {

struct DesktopNotifierOptions {
  std::chrono::milliseconds answer_timeout{10'000};
  // After a call that got no answer in time, how long the service is taken as unreachable
  // without calling it again (a stuck service must not hold up every notification).
  std::chrono::milliseconds quiet_after_timeout{60'000};
};

class DesktopNotifier {
 public:
  explicit DesktopNotifier(DesktopNotifierOptions options = {});
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Sends {title, body, requireInteraction} to the service. True once the service answered that
  // it took the notification; false when there is no session bus, no service the bus can reach
  // or start, or the service refused or did not answer (the caller then lets a page show it).
  bool show(const nlohmann::json& notification);

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
};

}  // namespace brindle::host
