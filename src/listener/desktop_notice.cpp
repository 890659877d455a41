#include "listener/desktop_notice.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <string>

#include "app/supervised_thread.hpp"

namespace gc::listener {

void notify_desktop(std::string_view title, std::string_view body) {
  auto shown = app::spawn_supervised("gc-notify", [t = std::string(title), b = std::string(body)] {
    static std::once_flag init;
    static bool ready = false;
    std::call_once(init, [] { ready = notify_init("glowcast"); });
    if (!ready) return;
    NotifyNotification* n = notify_notification_new(t.c_str(), b.c_str(), nullptr);
    if (!n) return;
    (void)notify_notification_show(n, nullptr);
    g_object_unref(G_OBJECT(n));
  });
  if (shown) shown->detach();
}

}  // namespace gc::listener
