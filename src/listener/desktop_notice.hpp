#pragma once
// Desktop notifications for the listener's "login expired" stop.

#include <string_view>

namespace gc::listener {

// Shows the notification through the desktop's notification service, on a thread of its own so a missing or slow
// service never holds the caller; failures are ignored.
void notify_desktop(std::string_view title, std::string_view body);

}  // namespace gc::listener
