#pragma once
// libsecret (and the GLib, GObject and GIO functions the key store calls), opened on the first Secret Service
// call instead of at start: with GIO, libgcrypt and what they bring it was a dozen libraries at every start.

#include <libsecret/secret.h>

#include "base/result.hpp"
#include "platform/ondemand/on_demand_library.hpp"

namespace gc::platform {

inline constexpr const char* kLibsecretName = "libsecret-1.so.0";

#define GC_SECRET_FUNCTIONS(X)                                                                                 \
  X(secret_password_lookup) X(secret_password_lookup_finish) X(secret_password_store)                         \
  X(secret_password_store_finish) X(secret_password_free) X(g_main_context_new)                               \
  X(g_main_context_push_thread_default) X(g_main_context_pop_thread_default) X(g_main_context_iteration)     \
  X(g_main_context_unref) X(g_timeout_source_new) X(g_source_set_callback) X(g_source_attach)               \
  X(g_source_destroy) X(g_source_unref) X(g_get_monotonic_time) X(g_usleep) X(g_clear_error)                \
  X(g_cancellable_new) X(g_cancellable_cancel) X(g_object_unref)

struct SecretApi {
  GC_SECRET_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

// Opened once; the same table, or the same "could not load libsecret-1.so.0: <reason>", for every caller.
[[nodiscard]] const Result<const SecretApi*>& secret_api();

// What secret_api() does, for any library name (tests use one that is not installed).
[[nodiscard]] Result<const SecretApi*> open_secret_api(const char* soname);

}  // namespace gc::platform
