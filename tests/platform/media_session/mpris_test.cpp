// The MPRIS layer against a real D-Bus daemon (a private session bus per test) and small MPRIS players that this
// test puts on it: which player counts as the session, what is read of it, and a bus that is not there.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>
#include <thread>

#include "platform/media_session/media_session.hpp"

namespace gc::platform {
namespace {

// GDBus serves the standard Properties calls from this description, so only these three properties
// can be read, with exactly these types.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2.Player">
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
  </interface>
</node>)";

// A private session bus (the project's own configuration), ended with the object.
struct SessionBus {
  SessionBus() {
    // The daemon prints its address and then its process id on standard output, and the reads
    // below rely on that order. With --fork it goes on in the background, so pclose does not wait
    // for the bus to end.
    const std::string command = std::string("dbus-daemon --config-file=") + GC_SOURCE_DIR +
                                "/scripts/session-bus.conf --fork --print-address=1 --print-pid=1 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    char line[512] = {};
    // The newline is cut off, as it would become part of the address. If the daemon does not
    // start, the address stays empty and the pid 0.
    if (out && std::fgets(line, sizeof line, out)) address = std::string(line, std::strcspn(line, "\n"));
    if (out && std::fgets(line, sizeof line, out)) pid = std::atoi(line);
    if (out) ::pclose(out);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SessionBus() {
    // A pid of 0 must not reach kill, where it means the whole process group of the test.
    if (pid > 0) ::kill(pid, SIGTERM);
  }
  std::string address;
  int pid = 0;
};

// What a player reports. An empty title or art and a zero length leave their key out of the
// metadata; artists and album are sent even when empty.
struct Track {
  std::string status;
  std::string title;
  std::vector<std::string> artists;
  std::string album;
  std::string art;
  // Both times are in microseconds, the MPRIS unit, while the session read back gives
  // milliseconds.
  std::int64_t length_us = 0;
  std::int64_t position_us = 0;
};

// One MPRIS player on its own connection and main loop thread.
class TestPlayer {
 public:
  // The object is registered before the name is requested, so whoever sees the name finds the
  // object there. The name request is answered before the constructor returns.
  TestPlayer(const std::string& name, Track track) : track_(std::move(track)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // GDBus delivers calls to the context that is the thread's default at registration. It is
    // pushed here for that and popped before the loop thread takes it over.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A connection of its own, not the one GLib shares within a process: each player needs its own
    // owner on the bus, and each test has a new bus.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    EXPECT_TRUE(bus_) << (error ? error->message : "");
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {nullptr, &TestPlayer::get_property, nullptr, {}};
    // The raw this stays valid because a TestPlayer can be neither copied nor moved.
    g_dbus_connection_register_object(bus_, "/org/mpris/MediaPlayer2", info->interfaces[0], &vtable, this, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(info);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", ("org.mpris.MediaPlayer2." + name).c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    EXPECT_TRUE(reply);
    if (reply) g_variant_unref(reply);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  // What a player does when its state changes.
  void announce(const char* interface = "org.mpris.MediaPlayer2.Player") {
    // The changed and invalidated lists are both empty: the signal only says that something
    // changed, so a listener must read the properties again.
    g_dbus_connection_emit_signal(bus_, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(s@a{sv}@as)", interface,
                                                g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0),
                                                g_variant_new_array(G_VARIANT_TYPE_STRING, nullptr, 0)),
                                  nullptr);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  ~TestPlayer() {
    // Quit from inside the loop: a quit before the thread reaches g_main_loop_run would be lost.
    g_main_context_invoke(
        context_, [](gpointer loop) { return g_main_loop_quit(static_cast<GMainLoop*>(loop)), G_SOURCE_REMOVE; },
        loop_);
    // Only after the join is the loop thread done with the context and the connection, so they are
    // released below.
    thread_.join();
    // Closing the connection makes the bus drop the player's name, which is how others learn that
    // it left.
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  // Runs on the loop thread and reads the track without a lock, which holds as long as nothing
  // changes the track after construction.
  static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                GError**, gpointer self) {
    const Track& t = static_cast<TestPlayer*>(self)->track_;
    if (g_str_equal(property, "PlaybackStatus")) return g_variant_new_string(t.status.c_str());
    if (g_str_equal(property, "Position")) return g_variant_new_int64(t.position_us);
    GVariantBuilder meta;
    g_variant_builder_init(&meta, G_VARIANT_TYPE_VARDICT);
    if (!t.title.empty()) g_variant_builder_add(&meta, "{sv}", "xesam:title", g_variant_new_string(t.title.c_str()));
    std::vector<const char*> artists;
    for (const auto& a : t.artists) artists.push_back(a.c_str());
    // The count is passed because the vector has no closing null pointer; a count of 0 gives an
    // empty array.
    g_variant_builder_add(&meta, "{sv}", "xesam:artist",
                          g_variant_new_strv(artists.data(), static_cast<gssize>(artists.size())));
    g_variant_builder_add(&meta, "{sv}", "xesam:album", g_variant_new_string(t.album.c_str()));
    if (!t.art.empty()) g_variant_builder_add(&meta, "{sv}", "mpris:artUrl", g_variant_new_string(t.art.c_str()));
    if (t.length_us) g_variant_builder_add(&meta, "{sv}", "mpris:length", g_variant_new_int64(t.length_us));
    g_variant_builder_add(&meta, "{sv}", "mpris:trackid",
                          g_variant_new_object_path("/org/mpris/MediaPlayer2/Track/1"));
    return g_variant_builder_end(&meta);
  }

  Track track_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
};

TEST(MprisSessions, the_playing_player_wins_and_its_metadata_is_read) {
  SessionBus bus;
  ASSERT_FALSE(bus.address.empty());
  auto sessions = make_mpris_media_sessions();
  // Two layers: the outer result says whether the bus could be asked, the inner one whether a
  // player was found.
  auto none = sessions->current();
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none) << "no player on the bus";

  // The paused player comes first and has a title, so neither order nor title can explain why the
  // other one wins.
  TestPlayer paused("vlc", {"Paused", "Paused Song", {"Someone"}, "", "", 0, 0});
  TestPlayer playing("spotify", {"Playing", "Night Drive", {"Neon Harbor", "Kai"}, "Night Lines",
                                 "https://i.example/cover.jpg", 183'000'000, 61'000'000});
  auto r = sessions->current();
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->player, "spotify");
  EXPECT_EQ((*r)->title, "Night Drive");
  EXPECT_EQ((*r)->artist, "Neon Harbor, Kai");
  EXPECT_EQ((*r)->album, "Night Lines");
  EXPECT_EQ((*r)->art_url, "https://i.example/cover.jpg");
  EXPECT_TRUE((*r)->playing);
  // 61'000'000 microseconds become 61'000 milliseconds.
  EXPECT_EQ((*r)->position_ms, 61'000);
  EXPECT_GT((*r)->position_at_ms, 0);
  EXPECT_EQ((*r)->length_ms, 183'000);
}

TEST(MprisSessions, without_a_playing_player_the_first_with_a_title_counts) {
  SessionBus bus;
  // First on the bus but without a title, so it is passed over.
  TestPlayer untitled("a", {"Stopped", "", {}, "", "", 0, 0});
  TestPlayer paused("firefox.instance_1_2", {"Paused", "Tab Song", {}, "", "", 0, 5'000'000});
  auto r = make_mpris_media_sessions()->current();
  ASSERT_TRUE(r && *r);
  // The player is everything after the common name prefix, further dots included.
  EXPECT_EQ((*r)->player, "firefox.instance_1_2");
  EXPECT_FALSE((*r)->playing);
  EXPECT_EQ((*r)->artist, "");
}

// The watcher at rest sleeps until one of these, so each must be heard.
TEST(MprisSessions, a_player_coming_changing_and_leaving_is_reported) {
  SessionBus bus;
  auto sessions = make_mpris_media_sessions();
  std::atomic<int> changes{0};
  // Setting the callback does not start listening; the first call to current does.
  sessions->on_change([&] { ++changes; });
  EXPECT_FALSE(sessions->reports_changes()) << "nothing is heard before the first look";
  ASSERT_TRUE(sessions->current());
  EXPECT_TRUE(sessions->reports_changes());
  // Waits at most 2000 times 5 ms, about 10 seconds, and returns as soon as the count has grown.
  const auto heard_more_than = [&](int n) {
    for (int i = 0; i < 2000 && changes.load() <= n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return changes.load() > n;
  };
  // Taken before the player exists, so a change heard while it is being constructed still counts.
  int seen = changes.load();
  {
    TestPlayer player("vlc", {"Playing", "Song", {}, "", "", 0, 0});
    EXPECT_TRUE(heard_more_than(seen)) << "a player came";
    seen = changes.load();
    player.announce("org.mpris.MediaPlayer2");  // not the Player's state: the bus does not pass it on
    player.announce();
    EXPECT_TRUE(heard_more_than(seen)) << "its state changed";
    // The foreign announcement went out first on the same connection, so had it been passed on,
    // the count could reach seen + 2.
    EXPECT_EQ(changes.load(), seen + 1) << "only the Player's change was heard";
    seen = changes.load();
  }
  EXPECT_TRUE(heard_more_than(seen)) << "the player left";
  // The callback refers to the counter, which is destroyed before sessions, so it is removed
  // first.
  sessions->on_change(nullptr);
}

TEST(MprisSessions, a_missing_or_gone_bus_is_an_error_not_a_hang) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied at once, because the pointer from getenv may not outlive the changes to the environment
  // below.
  const std::string keep = saved ? saved : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep_runtime = runtime ? runtime : "";
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("XDG_RUNTIME_DIR");
  // Both variables are unset because GLib can also find a bus socket through the runtime
  // directory.
  auto r = make_mpris_media_sessions()->current();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kNoSessionBusText);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/gc-bus", 1);
  auto gone = make_mpris_media_sessions()->current();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, kNoSessionBusText) << "the bus's own text goes to the crash log";
  if (!keep.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
  if (!keep_runtime.empty()) ::setenv("XDG_RUNTIME_DIR", keep_runtime.c_str(), 1);
}

}  // namespace
}  // namespace gc::platform

namespace gc::platform {
namespace {

// The Player properties as the bus delivers them, with the position and the length of the given types.
std::string properties_with(GVariant* position, GVariant* length) {
  GVariantBuilder meta;
  g_variant_builder_init(&meta, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&meta, "{sv}", "xesam:title", g_variant_new_string("Song"));
  g_variant_builder_add(&meta, "{sv}", "mpris:length", length);
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&all, "{sv}", "PlaybackStatus", g_variant_new_string("Playing"));
  g_variant_builder_add(&all, "{sv}", "Position", position);
  g_variant_builder_add(&all, "{sv}", "Metadata", g_variant_builder_end(&meta));
  // The finished variant is floating; sinking it takes ownership, so the unref below frees it once
  // the bytes are copied.
  GVariant* v = g_variant_ref_sink(g_variant_builder_end(&all));
  std::string bytes(static_cast<const char*>(g_variant_get_data(v)), g_variant_get_size(v));
  g_variant_unref(v);
  return bytes;
}

// A player may put any double in Position and mpris:length: one outside what a 64-bit integer holds reads as none.
TEST(MprisReading, a_position_or_length_no_integer_holds_reads_as_zero) {
  struct Case {
    const char* what;
    double value;
    std::int64_t ms;
  };
  // 2^63 is one more than the largest 64-bit integer, yet exact as a double. That integer itself
  // rounds up to 2^63 when converted, so a "greater than" check against it would let this case
  // through.
  const Case cases[] = {
      {"a usual double", 61'000'000.0, 61'000},
      {"far too large", 1e300, 0},
      {"far too small", -1e300, 0},
      {"2^63 exactly", 9223372036854775808.0, 0},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 0},
      {"infinity", std::numeric_limits<double>::infinity(), 0},
  };
  for (const Case& c : cases) {
    // Two variants are made from one value because each builder takes over the one it is given.
    // The 7 is the time of the reading and comes back unchanged, even where the position reads as
    // 0.
    const auto r = mpris_player_reading("org.mpris.MediaPlayer2.vlc",
                                        properties_with(g_variant_new_double(c.value), g_variant_new_double(c.value)), 7);
    EXPECT_EQ(r.player, "vlc") << c.what;
    EXPECT_TRUE(r.playing) << c.what;
    EXPECT_EQ(r.title, "Song") << c.what;
    EXPECT_EQ(r.position_ms, c.ms) << c.what;
    EXPECT_EQ(r.position_at_ms, 7) << c.what;
    EXPECT_EQ(r.length_ms, c.ms) << c.what;
  }
}

}  // namespace
}  // namespace gc::platform
