// Endpoint overrides of a running program: which files are taken, which are refused and with what words.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.hpp"
#include "platform/http/endpoints_file.hpp"

namespace gc::http {
namespace {

// Feeds JSON texts to apply_endpoint_overrides and files to read_endpoint_overrides, then checks
// the resulting addresses or the exact refusal. The first tests work on texts alone, starting from
// a default Endpoints that holds the production values. The last one goes through real files in a
// temporary folder, where the error also has to name the variable and the path. The key list from
// endpoint_keys ties the tests to the struct, so a new address has to appear in both.
TEST(EndpointsFile, every_address_has_a_key) {
  // A field added to Endpoints without a key here could never be pointed at a stand-in.
  EXPECT_EQ(endpoint_keys().size() * sizeof(std::string), sizeof(Endpoints));
}

TEST(EndpointsFile, keys_given_replace_their_address_and_the_rest_keep_production_values) {
  auto r = apply_endpoint_overrides(Endpoints{}, R"({
    "twitch_helix": "http://127.0.0.1:4100",
    "twitch_eventsub": "ws://127.0.0.1:4101",
    "update_feed": "https://localhost:4102",
    "kick_pusher": "wss://[::1]:4103",
    "media_stand_in": "http://[::1]:4104"
  })");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->twitch_helix, "http://127.0.0.1:4100");
  EXPECT_EQ(r->twitch_eventsub, "ws://127.0.0.1:4101");
  EXPECT_EQ(r->update_feed, "https://localhost:4102");
  EXPECT_EQ(r->kick_pusher, "wss://[::1]:4103");
  EXPECT_EQ(r->media_stand_in, "http://[::1]:4104");
  EXPECT_EQ(Endpoints{}.media_stand_in, "") << "no stand-in unless a file names one";
  // Untouched fields are compared with a fresh Endpoints, not with a written-out address, so a
  // changed production address does not break this test.
  EXPECT_EQ(r->twitch_oauth, Endpoints{}.twitch_oauth);
  EXPECT_EQ(r->spotify_api, Endpoints{}.spotify_api);
}

TEST(EndpointsFile, every_key_of_the_list_is_taken) {
  std::string text = "{";
  for (auto key : endpoint_keys()) {
    // Picks the scheme each key accepts: "streamlabs_socket" matches by its ending and gets ws,
    // three more sockets are known only by name, and "botrix_api" gets http. A new socket key
    // without the ending must be added here, or its http address is refused.
    bool socket = key.ends_with("_socket") || key == "twitch_eventsub" || key == "twitch_chat" || key == "kick_pusher";
    // The text starts as "{" with size 1, so the first key gets no comma. This comes before the
    // kick_pusher_key case, which leaves the loop early but still needs its comma.
    if (text.size() > 1) text += ",";
    if (key == "kick_pusher_key") {
      text += "\"kick_pusher_key\":\"abc123\"";
      continue;
    }
    text += "\"" + std::string(key) + "\":\"" + (socket ? "ws" : "http") + "://127.0.0.1:1\"";
  }
  text += "}";
  auto r = apply_endpoint_overrides(Endpoints{}, text);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->botrix_api, "http://127.0.0.1:1");
  EXPECT_EQ(r->twitch_chat, "ws://127.0.0.1:1");
  EXPECT_EQ(r->kick_pusher_key, "abc123");
}

// Differs from the refusal for other web addresses by demanding a loopback IP, so "localhost" is
// refused here although update_feed accepts it.
constexpr const char* kStandInRefusal =
    "the value of \"media_stand_in\" must be an http:// or https:// address of a loopback IP without a path, like "
    "\"http://127.0.0.1:8080\"";

struct Refusal {
  const char* label;
  const char* text;
  const char* error;
};

TEST(EndpointsFile, a_file_that_cannot_be_used_is_refused_with_its_reason) {
  // Messages are compared whole, so the unknown-key case spells out the full key list in order,
  // and adding or moving a key means changing that text too.
  const std::vector<Refusal> cases = {
      {"unknown key", R"({"twitch_helx": "http://127.0.0.1:1"})",
       "unknown key \"twitch_helx\" (known keys: twitch_oauth, twitch_helix, twitch_eventsub, twitch_chat, "
       "twitch_web, twitch_clips, kick_web, kick_pusher, kick_pusher_key, google_accounts, google_oauth, google_apis, "
       "streamlabs_socket, streamelements_socket, streamelements_api, botrix_api, spotify_accounts, spotify_api, "
       "riot_player_data, minigame_leaderboard, tournament_service, update_feed, media_stand_in)"},
      {"not text", R"({"twitch_helix": 4100})", "the value of \"twitch_helix\" must be a text"},
      {"a key that is not letters and digits", R"({"kick_pusher_key": "abc/../x"})",
       "the value of \"kick_pusher_key\" must be letters and digits only"},
      {"an empty key", R"({"kick_pusher_key": ""})", "the value of \"kick_pusher_key\" must be letters and digits only"},
      {"a web address with a path", R"({"twitch_helix": "http://127.0.0.1:1/helix"})",
       "the value of \"twitch_helix\" must be an http:// or https:// address without a path, like "
       "\"http://127.0.0.1:8080\""},
      {"a trailing slash", R"({"google_oauth": "http://127.0.0.1:1/"})",
       "the value of \"google_oauth\" must be an http:// or https:// address without a path, like "
       "\"http://127.0.0.1:8080\""},
      {"a socket address for a web service", R"({"spotify_api": "ws://127.0.0.1:1"})",
       "the value of \"spotify_api\" must be an http:// or https:// address without a path, like "
       "\"http://127.0.0.1:8080\""},
      {"a web address for a socket", R"({"twitch_eventsub": "https://127.0.0.1:1"})",
       "the value of \"twitch_eventsub\" must be a ws:// or wss:// address without a path, like "
       "\"ws://127.0.0.1:8080\""},
      {"no host", R"({"twitch_oauth": "http://"})",
       "the value of \"twitch_oauth\" must be an http:// or https:// address without a path, like "
       "\"http://127.0.0.1:8080\""},
      {"user information", R"({"twitch_oauth": "http://me@127.0.0.1:1"})",
       "the value of \"twitch_oauth\" must be an http:// or https:// address without a path, like "
       "\"http://127.0.0.1:8080\""},
      {"an array", R"(["twitch_helix"])", "the file must hold one JSON object"},
      // The media stand-in opens an exception to the public-address rule: a loopback IP and nothing wider.
      {"a media stand-in by name", R"({"media_stand_in": "http://localhost:4100"})", kStandInRefusal},
      {"a media stand-in on a private network", R"({"media_stand_in": "http://10.0.0.2:4100"})", kStandInRefusal},
      {"a media stand-in with a path", R"({"media_stand_in": "http://127.0.0.1:4100/cdn"})", kStandInRefusal},
      {"a media stand-in without a port", R"({"media_stand_in": "http://127.0.0.1:"})", kStandInRefusal},
  };
  for (const auto& c : cases) {
    auto r = apply_endpoint_overrides(Endpoints{}, c.text);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message, c.error) << c.label;
  }
  // The JSON stops before its value. Only the position is looked for, which leaves the rest of the
  // message free.
  auto broken = apply_endpoint_overrides(Endpoints{}, R"({"twitch_helix": )");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("line 1"), std::string::npos) << broken.error().message;
}

TEST(EndpointsFile, the_variables_name_the_file_in_every_error) {
  test::TempDir dir("gc-endpoints");
  const auto good = dir.path() / "endpoints.json";
  const auto bad = dir.path() / "bad.json";
  const auto ca = dir.path() / "ca.pem";
  // Each stream is a temporary that closes at the end of its statement, so the contents are on
  // disk before the reads below.
  std::ofstream(good) << R"({"twitch_oauth": "http://127.0.0.1:5000"})";
  std::ofstream(bad) << R"({"twitch_oauth": "http://127.0.0.1:5000", "obs": "ws://127.0.0.1:4455"})";
  std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";

  // A null pointer for the endpoints file and an empty text for the CA file both count as not set,
  // which leaves the defaults and is no error.
  auto none = read_endpoint_overrides(nullptr, "");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->endpoints.twitch_oauth, Endpoints{}.twitch_oauth);
  EXPECT_EQ(none->ca_file, "");

  auto both = read_endpoint_overrides(good.c_str(), ca.c_str());
  ASSERT_TRUE(both) << both.error().message;
  EXPECT_EQ(both->endpoints.twitch_oauth, "http://127.0.0.1:5000");
  // The result carries the path, not the certificate. The file holds just a header line and is
  // still taken, so its contents are not checked at this point.
  EXPECT_EQ(both->ca_file, ca.string());

  // One unknown key refuses the whole file, even though the twitch_oauth entry before it is valid.
  auto unknown = read_endpoint_overrides(bad.c_str(), nullptr);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message.starts_with("GLOWCAST_ENDPOINTS " + bad.string() + ": unknown key \"obs\""))
      << unknown.error().message;

  const auto missing = dir.path() / "missing.json";
  auto absent = read_endpoint_overrides(missing.c_str(), nullptr);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().message.starts_with("GLOWCAST_ENDPOINTS " + missing.string() + ": "));
  EXPECT_NE(absent.error().message.find("No such file or directory"), std::string::npos);

  // The first path does not exist, and the second is the folder itself, which exists but is no
  // file. The endpoints file is good in both rounds, so the refusal can come only from the CA
  // path.
  for (const auto& path : {dir.path() / "no-ca.pem", dir.path()}) {
    auto no_ca = read_endpoint_overrides(good.c_str(), path.c_str());
    ASSERT_FALSE(no_ca) << path;
    EXPECT_EQ(no_ca.error().message, "GLOWCAST_CA_FILE " + path.string() + ": not a readable file");
  }
}

}  // namespace
}  // namespace gc::http
