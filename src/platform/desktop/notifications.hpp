#pragma once
// Desktop notifications through libnotify (the freedesktop notification service on the session bus).

#include <string>

#include "base/result.hpp"

namespace gc::desktop {

inline constexpr std::string_view kNoNotificationServiceText = "no notification service is running";

// Shows one notification with a title and a body (no icon, sound or actions). Asks the bus first, with a short
// time-out, whether a notification service is there or can be started, so a session without one answers
// kNoNotificationServiceText at once instead of waiting on D-Bus's own time-out.
[[nodiscard]] Result<void> show_notification(const std::string& app_name, const std::string& title,
                                             const std::string& body);

}  // namespace gc::desktop
