// SystemNotifier: hands a notification to the system (the desktop's notification service, or the
// browser's Notification API through one open page in serve mode). The core decides what and
// when; the host only shows. Core thread only.
//
// A notification is {title, body, tag, icon, data}: `tag` names what it is about
// ("task-reminder-<task id>", "pomodoro-phase"), so the same thing shown twice replaces itself.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>

namespace brindle::planning {

// True when the notification was handed to something that shows it; false when nothing could
// take it (no page open in serve mode, no notification service), so the caller may try again
// later. Never throws.
using SystemNotifier = std::function<bool(const nlohmann::json& notification)>;

}  // namespace brindle::planning
