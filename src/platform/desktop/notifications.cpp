#include "platform/desktop/notifications.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <mutex>

namespace gc::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr int kBusTimeoutMs = 2000;

bool bus_answers_true(GDBusConnection* bus, const char* method, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
                                                &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean value = FALSE;
  g_variant_get(reply, "(b)", &value);
  g_variant_unref(reply);
  return value;
}

bool service_activatable(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs,
                                                nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  bool found = false;
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  const char* name = nullptr;
  while (g_variant_iter_next(names, "&s", &name))
    if (g_strcmp0(name, kService) == 0) found = true;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  return found;
}

bool service_present() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  bool present = bus_answers_true(bus, "NameHasOwner", kService) || service_activatable(bus);
  g_object_unref(bus);
  return present;
}

}  // namespace

Result<void> show_notification(const std::string& app_name, const std::string& title, const std::string& body) {
  static std::mutex once;
  std::scoped_lock lock(once);
  if (!service_present()) return fail(std::string(kNoNotificationServiceText));
  if (!notify_is_initted() && !notify_init(app_name.c_str())) return fail(std::string(kNoNotificationServiceText));
  NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  notify_notification_set_timeout(n, NOTIFY_EXPIRES_DEFAULT);
  GError* error = nullptr;
  const bool shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (!shown) {
    std::string message = error ? error->message : "the notification could not be shown";
    g_clear_error(&error);
    return fail(message);
  }
  return {};
}

}  // namespace gc::desktop
