#pragma once
// libnotify (and the GLib, GObject and GIO functions the notifications call), opened on the first notification
// instead of at start: with gdk-pixbuf, GIO and what they bring it was a dozen libraries at every start.

#include <libnotify/notify.h>

#include "base/result.hpp"
#include "platform/ondemand/on_demand_library.hpp"

namespace gc::desktop {

inline constexpr const char* kLibnotifyName = "libnotify.so.4";

#define GC_NOTIFY_FUNCTIONS(X)                                                                                 \
  X(notify_is_initted) X(notify_init) X(notify_notification_new) X(notify_notification_set_timeout)          \
  X(notify_notification_show) X(g_bus_get_sync) X(g_dbus_connection_call_sync) X(g_variant_new)              \
  X(g_variant_get) X(g_variant_unref) X(g_variant_iter_next) X(g_variant_iter_free) X(g_strcmp0)             \
  X(g_clear_error) X(g_object_unref)

struct NotifyApi {
  GC_NOTIFY_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

// Opened once; the same table, or the same "could not load libnotify.so.4: <reason>", for every caller.
[[nodiscard]] const Result<const NotifyApi*>& notify_api();

// What notify_api() does, for any library name (tests use one that is not installed).
[[nodiscard]] Result<const NotifyApi*> open_notify_api(const char* soname);

}  // namespace gc::desktop
