// The key in the desktop's Secret Service. libsecret's calls go over D-Bus and can wait on activation, a hung bus or
// an unlock prompt, so each call runs asynchronously on a private main context that is iterated only until a
// deadline; then the call is cancelled and the service counts as unreachable.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/protect/key_store.hpp"
#include "platform/protect/secret_library.hpp"

namespace gc::platform {

namespace {

const SecretSchema kKeySchema = {
    "glowcast.DataProtectionKey",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr const char* kApplication = "glowcast";

// Only once reachable() said yes: the library is open.
const SecretApi& lib() { return **secret_api(); }

// Without a session bus address GLib would try to autolaunch one through X11; never do that.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
  }
  return false;
}

// State of one bounded call; shared with the callback, which may never run when the call is abandoned.
struct Call {
  bool done = false;
  bool timed_out = false;
  gchar* password = nullptr;  // lookup result
  gboolean stored = FALSE;    // store result
  GError* error = nullptr;
  GCancellable* cancellable = nullptr;
};

gboolean on_deadline(gpointer data) {
  auto* call = static_cast<Call*>(data);
  call->timed_out = true;
  lib().g_cancellable_cancel(call->cancellable);
  return G_SOURCE_REMOVE;
}

// Runs `start` on a private context until its callback sets `done` or the deadline passes. Returns false on time-out.
// An abandoned call's state is leaked on purpose: its callback can no longer run (nobody iterates the context) and
// freeing it would race with GLib's worker threads.
template <class Start>
bool run_bounded(Call* call, std::chrono::milliseconds timeout, Start start) {
  GMainContext* context = lib().g_main_context_new();
  lib().g_main_context_push_thread_default(context);
  call->cancellable = lib().g_cancellable_new();
  GSource* deadline = lib().g_timeout_source_new(static_cast<guint>(timeout.count()));
  lib().g_source_set_callback(deadline, on_deadline, call, nullptr);
  lib().g_source_attach(deadline, context);
  start(call);
  while (!call->done && !call->timed_out) lib().g_main_context_iteration(context, TRUE);
  // A cancelled call usually completes at once; give it a short grace to hand back its error.
  if (!call->done) {
    const gint64 grace_end = lib().g_get_monotonic_time() + 200 * 1000;
    while (!call->done && lib().g_get_monotonic_time() < grace_end) {
      if (!lib().g_main_context_iteration(context, FALSE)) lib().g_usleep(5 * 1000);
    }
  }
  lib().g_source_destroy(deadline);
  lib().g_source_unref(deadline);
  lib().g_main_context_pop_thread_default(context);
  const bool finished = call->done && !call->timed_out;
  if (call->done) {
    lib().g_object_unref(call->cancellable);
    lib().g_main_context_unref(context);
  }
  return finished;
}

std::string to_hex(const DataKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : key) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::optional<DataKey> from_hex(std::string_view text) {
  DataKey key{};
  if (text.size() != key.size() * 2) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < key.size(); ++i) {
    int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return key;
}

// Frees a call that GLib no longer holds: its callback has run, or it never started.
void free_call(Call* call) {
  lib().g_clear_error(&call->error);
  lib().secret_password_free(call->password);
  delete call;
}

struct CallDeleter {
  void operator()(Call* call) const { free_call(call); }
};
using FinishedCall = std::unique_ptr<Call, CallDeleter>;

// A call that finished in time, or nullptr when it did not (see run_bounded for what becomes of its state).
template <class Start>
FinishedCall call_bounded(std::chrono::milliseconds timeout, Start start) {
  auto* call = new Call;
  if (run_bounded(call, timeout, start)) return FinishedCall(call);
  if (call->done) free_call(call);
  return nullptr;
}

}  // namespace

// The bus is checked first: without one, libsecret is not even opened.
bool SecretServiceKeyStore::reachable() {
  if (unreachable_ || !session_bus_configured() || !secret_api()) unreachable_ = true;
  return !unreachable_;
}

Result<std::optional<DataKey>> SecretServiceKeyStore::load() {
  if (!reachable()) return std::optional<DataKey>{};
  const FinishedCall call = call_bounded(timeout_, [](Call* c) {
    lib().secret_password_lookup(
        &kKeySchema, c->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Call*>(data);
          self->password = lib().secret_password_lookup_finish(result, &self->error);
          self->done = true;
        },
        c, "application", kApplication, nullptr);
  });
  // No answer, or an error answer (no service on the bus, or it refused): the store counts as absent.
  if (!call || call->error) {
    unreachable_ = true;
    return std::optional<DataKey>{};
  }
  if (!call->password) return std::optional<DataKey>{};
  std::optional<DataKey> key = from_hex(call->password);
  if (!key) return fail("the data protection key in the Secret Service is damaged");
  return key;
}

Result<DataKey> SecretServiceKeyStore::keep(const DataKey& key) {
  if (!reachable()) {
    if (session_bus_configured() && !secret_api()) return fail(secret_api().error().message);
    return fail("no Secret Service is reachable");
  }
  const std::string hex = to_hex(key);
  const FinishedCall call = call_bounded(timeout_, [&hex](Call* c) {
    lib().secret_password_store(
        &kKeySchema, SECRET_COLLECTION_DEFAULT, "glowcast data protection key", hex.c_str(), c->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<Call*>(data);
          self->stored = lib().secret_password_store_finish(result, &self->error);
          self->done = true;
        },
        c, "application", kApplication, nullptr);
  });
  if (!call) {
    unreachable_ = true;
    return fail("the Secret Service did not answer");
  }
  if (!call->stored) {
    unreachable_ = true;
    const std::string message = call->error ? call->error->message : "";
    return fail("the Secret Service refused the key" + (message.empty() ? "" : ": " + message));
  }
  return key;
}

}  // namespace gc::platform
