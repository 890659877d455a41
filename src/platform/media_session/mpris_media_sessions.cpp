// MPRIS players on the session bus: ListNames, then the Player interface's properties of each player, every call
// with a time-out. A private connection, so nothing here depends on another user of the shared one. The bus's own
// signals (a player's name appearing or leaving, its Player properties changing) are seen by a message filter,
// which runs on GDBus's worker thread, so no main loop is needed to hear them.
#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/crash_log.hpp"
#include "platform/media_session/media_session.hpp"

namespace gc::platform {

namespace {

// The trailing dot counts: "org.mpris.MediaPlayer2.demo" matches and the bare
// "org.mpris.MediaPlayer2" does not. reading_of() cuts exactly this much off a bus name, leaving
// "demo".
constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPlayerPath = "/org/mpris/MediaPlayer2";
// Two rules, each split over two literals. The bus forwards broadcast signals only to connections
// that asked for them, so whatever is_player_change() accepts must be covered here too.
constexpr const char* kMatches[] = {
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0namespace='org.mpris.MediaPlayer2'",
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path='/org/mpris/MediaPlayer2',arg0='org.mpris.MediaPlayer2.Player'",
};

// Who hears of a change. Shared with the filter, which may still run for a moment after it is removed.
struct ChangeNotices {
  std::mutex mu;
  std::function<void()> changed;
  void fire() {
    // Copied under the lock and called after it is let go, so the callback may itself call
    // on_change() without a deadlock. A function that was just replaced can therefore still run
    // once more.
    std::function<void()> f;
    {
      std::lock_guard lock(mu);
      f = changed;
    }
    if (f) f();
  }
};

// The message's first argument if it is a string, else empty, which then fails the comparisons in
// is_player_change().
std::string first_string(GDBusMessage* message) {
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(body) == 0) return {};
  GVariant* first = g_variant_get_child_value(body, 0);
  std::string text = g_variant_is_of_type(first, G_VARIANT_TYPE_STRING) ? g_variant_get_string(first, nullptr) : "";
  g_variant_unref(first);
  return text;
}

// The filter sees replies to our own calls as well, so the type is checked first. The first
// argument is a bus name in NameOwnerChanged but an interface name in PropertiesChanged.
bool is_player_change(GDBusMessage* message) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return false;
  const std::string_view member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
  const std::string_view path = g_dbus_message_get_path(message) ? g_dbus_message_get_path(message) : "";
  if (member == "NameOwnerChanged") return path == "/org/freedesktop/DBus" && first_string(message).starts_with(kPrefix);
  if (member == "PropertiesChanged") return path == kPlayerPath && first_string(message) == "org.mpris.MediaPlayer2.Player";
  return false;
}

// Returning the message passes it on; returning null would swallow it, even a reply that current()
// waits for. The callback run from here must be brief and must not call current(): the reply could
// only be delivered by this same thread.
GDBusMessage* notice_filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (incoming && is_player_change(message)) (*static_cast<std::shared_ptr<ChangeNotices>*>(data))->fire();
  return message;
}

std::int64_t unix_ms_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "D-Bus call failed";
  if (error) g_error_free(error);
  return text;
}

std::string string_of(GVariant* v) {
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return g_variant_get_string(v, nullptr);
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH)) return g_variant_get_string(v, nullptr);
  return {};
}

std::int64_t int_of(GVariant* v) {
  if (!v) return 0;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return g_variant_get_int64(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) return static_cast<std::int64_t>(g_variant_get_uint64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) {
    // A player's double may be anything (NaN, 1e300): only one that a 64-bit integer holds is a number here.
    const double d = g_variant_get_double(v);
    // The upper bound is exclusive because 2^63 is one more than the largest int64. NaN fails both
    // comparisons and 1e300 the second, so both give 0, where the bare cast would be undefined.
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? static_cast<std::int64_t>(d) : 0;
  }
  return 0;
}

// A plain string is taken as it is; an array is joined without its empty entries, so ["A", "",
// "B"] becomes "A, B".
std::string artists_of(GVariant* v) {
  if (!v) return {};
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) return g_variant_get_string(v, nullptr);
  if (!g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) return {};
  std::string out;
  gsize n = 0;
  const gchar** names = g_variant_get_strv(v, &n);
  for (gsize i = 0; i < n; ++i) {
    if (!names[i] || !*names[i]) continue;
    if (!out.empty()) out += ", ";
    out += names[i];
  }
  // g_variant_get_strv() allocates the array alone; the strings still belong to `v`, so
  // g_strfreev() would be wrong here.
  g_free(names);
  return out;
}

// Asked before GLib is, since GLib, finding neither, may go on to try launching a bus. With the
// error_code overload a path that cannot be examined counts as no bus instead of throwing.
bool session_bus_configured() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return true;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(r) / "bus", ec);
  }
  return false;
}

// What one player's Player properties (a{sv}) say.
MediaSessionReading reading_of(std::string_view player, GVariant* props, std::int64_t at) {
  MediaSessionReading r;
  r.player = player.starts_with(kPrefix) ? player.substr(std::string_view(kPrefix).size()) : player;
  if (GVariant* status = g_variant_lookup_value(props, "PlaybackStatus", G_VARIANT_TYPE_STRING)) {
    r.playing = string_of(status) == "Playing";
    g_variant_unref(status);
  }
  if (GVariant* position = g_variant_lookup_value(props, "Position", nullptr)) {
    // MPRIS counts in microseconds: 83456789 becomes 83456 ms. Without a Position, position_at_ms
    // stays 0, meaning unknown.
    r.position_ms = int_of(position) / 1000;
    r.position_at_ms = at;
    g_variant_unref(position);
  }
  if (GVariant* meta = g_variant_lookup_value(props, "Metadata", G_VARIANT_TYPE_VARDICT)) {
    // Each lookup returns a new reference, or null when the key is absent, which leaves that field
    // at its default. The value is released only after its text or number has been copied.
    const auto value = [&](const char* key) { return g_variant_lookup_value(meta, key, nullptr); };
    if (GVariant* v = value("xesam:title")) r.title = string_of(v), g_variant_unref(v);
    if (GVariant* v = value("xesam:artist")) r.artist = artists_of(v), g_variant_unref(v);
    if (GVariant* v = value("xesam:album")) r.album = string_of(v), g_variant_unref(v);
    if (GVariant* v = value("mpris:artUrl")) r.art_url = string_of(v), g_variant_unref(v);
    if (GVariant* v = value("mpris:length")) r.length_ms = int_of(v) / 1000, g_variant_unref(v);
    g_variant_unref(meta);
  }
  return r;
}

// `mu_` guards the connection and its flags and is held through the bus calls in current(), so
// reports_changes() can wait as long as those take. The callback has its own lock in notices_, so
// on_change() does not wait for the bus.
class MprisMediaSessions final : public MediaSessions {
 public:
  explicit MprisMediaSessions(int timeout_ms) : timeout_ms_(timeout_ms) {}
  ~MprisMediaSessions() override { drop(); }

  void on_change(std::function<void()> changed) override {
    std::lock_guard lock(notices_->mu);
    notices_->changed = std::move(changed);
  }

  bool reports_changes() override {
    std::lock_guard lock(mu_);
    return bus_ && watching_ && !g_dbus_connection_is_closed(bus_);
  }

  Result<std::optional<MediaSessionReading>> current() override {
    std::lock_guard lock(mu_);
    GC_TRY_VOID(connect());
    GError* error = nullptr;
    GVariant* names = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, timeout_ms_,
                                                  nullptr, &error);
    if (!names) {
      // A failed ListNames, time-out included, gives up the connection, so the next current()
      // connects afresh and sends its match rules again. `error` is a separate object and is still
      // valid after drop().
      drop();
      return fail("media session: " + take_error(error));
    }
    std::vector<std::string> players;
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name))
      if (g_str_has_prefix(name, kPrefix)) players.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(names);

    // With A paused and untitled, B paused with a title and C playing, the answer is C; without C
    // it is B. Each silent player may cost a full time-out: three of them at 1000 ms hold this
    // call, and `mu_`, for about three seconds.
    std::optional<MediaSessionReading> paused;
    for (const std::string& player : players) {
      auto reading = read_player(player);
      if (!reading) continue;  // a player that does not answer is left out
      if (reading->playing) return reading;
      if (reading->title.empty()) continue;
      if (!paused) paused = std::move(reading);
    }
    return paused;
  }

 private:
  // The card says what the streamer meets; the bus detail goes to the crash log, once per reader (it asks every round).
  Result<void> no_bus(std::string_view detail) {
    if (!logged_no_bus_) append_crash_log("media-session", detail);
    logged_no_bus_ = true;
    return fail(std::string(kNoSessionBusText));
  }

  Result<void> connect() {
    if (bus_) return {};
    if (!session_bus_configured()) return no_bus("DBUS_SESSION_BUS_ADDRESS is not set");
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) return no_bus(take_error(error));
    // The flags make GDBus authenticate as the client and then register with the bus by its Hello
    // call; a message bus serves no other calls before that.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus_) return no_bus(take_error(error));
    // With TRUE, GIO would end this process when the bus goes away.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    watch();
    return {};
  }

  // Hears the players' signals; without the bus's match rules they never arrive, and the caller keeps looking.
  void watch() {
    // Installed before the rules are sent, so a signal that follows the first AddMatch at once is
    // not missed. The destroy function frees the filter's own copy of the shared pointer.
    filter_ = g_dbus_connection_add_filter(bus_, notice_filter, new std::shared_ptr<ChangeNotices>(notices_),
                                           [](gpointer p) { delete static_cast<std::shared_ptr<ChangeNotices>*>(p); });
    watching_ = true;
    for (const char* rule : kMatches) {
      GError* error = nullptr;
      GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", rule),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms_, nullptr, &error);
      if (reply) g_variant_unref(reply);
      // One refused rule makes reports_changes() false, because a caller waiting on half the
      // signals could wait in vain. The connection itself stays in use for current().
      if (error) g_error_free(error), watching_ = false;
    }
  }

  // Callers hold `mu_`, except the destructor, which needs every other use to be over. Clearing
  // `bus_` is what lets connect() start again.
  void drop() {
    if (!bus_) return;
    if (filter_) g_dbus_connection_remove_filter(bus_, filter_);
    filter_ = 0;
    watching_ = false;
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    bus_ = nullptr;
  }

  std::optional<MediaSessionReading> read_player(const std::string& player) {
    GError* error = nullptr;
    GVariant* all = g_dbus_connection_call_sync(
        bus_, player.c_str(), "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.mpris.MediaPlayer2.Player"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        timeout_ms_, nullptr, &error);
    // Stamped as soon as the reply is in, before it is unpacked, so that position and time belong
    // together as closely as possible.
    const std::int64_t at = unix_ms_now();
    if (!all) {
      if (error) g_error_free(error);
      return std::nullopt;
    }
    GVariant* props = g_variant_get_child_value(all, 0);
    MediaSessionReading r = reading_of(player, props, at);
    g_variant_unref(props);
    g_variant_unref(all);
    return r;
  }

  std::mutex mu_;
  int timeout_ms_;
  GDBusConnection* bus_ = nullptr;
  std::shared_ptr<ChangeNotices> notices_ = std::make_shared<ChangeNotices>();
  guint filter_ = 0;
  bool watching_ = false;
  bool logged_no_bus_ = false;
};

}  // namespace

MediaSessionReading mpris_player_reading(std::string_view player, std::string_view properties, std::int64_t at_ms) {
  GBytes* bytes = g_bytes_new(properties.data(), properties.size());
  // A new variant is floating, and g_variant_ref_sink() makes the reference ours. FALSE tells GLib
  // not to assume well-formed bytes: it checks them and reads malformed parts as default values.
  // The variant holds its own reference to `bytes`.
  GVariant* props = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes, FALSE));
  g_bytes_unref(bytes);
  MediaSessionReading r = reading_of(player, props, at_ms);
  g_variant_unref(props);
  return r;
}

std::unique_ptr<MediaSessions> make_mpris_media_sessions(int call_timeout_ms) {
  return std::make_unique<MprisMediaSessions>(call_timeout_ms);
}

}  // namespace gc::platform
