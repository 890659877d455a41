/*
 * Shows a desktop notification from a detached thread.
 */
#include "listener/desktop_notice.hpp"

#include <string>

#include "app/supervised_thread.hpp"
#include "platform/desktop/notifications.hpp"

namespace gc::listener {

void notify_desktop(std::string_view title, std::string_view body) {
  // The texts are copied because the caller's views may be gone before the thread reads them.
  auto shown = app::spawn_supervised("gc-notify", [t = std::string(title), b = std::string(body)] {
    (void)desktop::show_notification("glowcast", t, b);
  });
  if (shown) shown->detach();
}

}  // namespace gc::listener
