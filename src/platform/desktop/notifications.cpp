/*
 * Shows a desktop notification in three stages under one process-wide lock: obtain the table of
 * library functions, ask the session bus about a notification service, then initialise libnotify
 * and show the message. The helpers take that table as a parameter because their GLib calls go
 * through it. They clear bus errors and answer false, so show_notification reports a bus failure
 * as a missing service.
 */
#include "platform/desktop/notifications.hpp"

#include <mutex>

#include "platform/desktop/notify_library.hpp"

namespace gc::desktop {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr int kBusTimeoutMs = 2000;

// What G_VARIANT_TYPE does without its checking call into GLib: a valid type string is its own GVariantType.
const GVariantType* variant_type(const char* text) { return reinterpret_cast<const GVariantType*>(text); }

GVariant* call_bus(const NotifyApi& api, GDBusConnection* bus, const char* method, GVariant* parameters,
                   const char* reply_type, GError** error) {
  // GIO checks the reply against reply_type and turns a mismatch into an error, so callers can
  // unpack a non-null reply with the same format string.
  return api.g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         method, parameters, variant_type(reply_type), G_DBUS_CALL_FLAGS_NONE,
                                         kBusTimeoutMs, nullptr, error);
}

bool bus_answers_true(const NotifyApi& api, GDBusConnection* bus, const char* method, const char* name) {
  GError* error = nullptr;
  GVariant* reply = call_bus(api, bus, method, api.g_variant_new("(s)", name), "(b)", &error);
  if (!reply) {
    api.g_clear_error(&error);
    return false;
  }
  gboolean value = FALSE;
  api.g_variant_get(reply, "(b)", &value);
  api.g_variant_unref(reply);
  return value;
}

bool service_activatable(const NotifyApi& api, GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = call_bus(api, bus, "ListActivatableNames", nullptr, "(as)", &error);
  if (!reply) {
    api.g_clear_error(&error);
    return false;
  }
  bool found = false;
  GVariantIter* names = nullptr;
  api.g_variant_get(reply, "(as)", &names);
  const char* name = nullptr;
  // "&s" lends a pointer into the reply instead of copying, so `name` needs no free but is valid
  // only until the reply is released.
  while (api.g_variant_iter_next(names, "&s", &name))
    if (api.g_strcmp0(name, kService) == 0) found = true;
  api.g_variant_iter_free(names);
  api.g_variant_unref(reply);
  return found;
}

bool service_present(const NotifyApi& api) {
  GError* error = nullptr;
  GDBusConnection* bus = api.g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    api.g_clear_error(&error);
    return false;
  }
  // The activatable names are asked for only when nobody owns the service name. Each call waits at
  // most 2000 ms, so the two together take up to about 4 seconds.
  bool present = bus_answers_true(api, bus, "NameHasOwner", kService) || service_activatable(api, bus);
  api.g_object_unref(bus);
  return present;
}

}  // namespace

Result<void> show_notification(const std::string& app_name, const std::string& title, const std::string& body) {
  static std::mutex once;
  std::scoped_lock lock(once);
  const auto& loaded = notify_api();
  if (!loaded) return fail(loaded.error().message);
  const NotifyApi& api = **loaded;
  if (!service_present(api)) return fail(std::string(kNoNotificationServiceText));
  if (!api.notify_is_initted() && !api.notify_init(app_name.c_str()))
    return fail(std::string(kNoNotificationServiceText));
  NotifyNotification* n = api.notify_notification_new(title.c_str(), body.c_str(), nullptr);
  api.notify_notification_set_timeout(n, NOTIFY_EXPIRES_DEFAULT);
  GError* error = nullptr;
  const bool shown = api.notify_notification_show(n, &error);
  api.g_object_unref(n);
  if (!shown) {
    // The text is copied into a string first, because g_clear_error frees the message it came
    // from.
    std::string message = error ? error->message : "the notification could not be shown";
    api.g_clear_error(&error);
    return fail(message);
  }
  return {};
}

}  // namespace gc::desktop
