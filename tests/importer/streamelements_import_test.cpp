// The StreamElements import against a stand-in of its REST API: the token only on API requests, the widgets of
// every overlay merged, their media saved, the texts of each failure, and the token in no message or file.
#include "importer/streamelements_import.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "import_test_support.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::importer {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::fixture_bytes;
using testing::logged_requests;
using testing::media_file;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the whole import against a local scripted peer and judges it from three sides: the summary
// or error it returns, the alerts.json it writes and the requests the peer logged. start launches
// the peer with its overlays, scripted answers and media and points the API and media endpoints at
// it, so it has to come before run. Tests that loop over cases call start again for each, which
// replaces the peer while the import folder stays. run then imports into that folder with the
// fixture's options.
constexpr const char* kToken = "eyJhbGciOi.se-secret-token.sig";
constexpr const char* kChannel = "5f1e0c0ffee0000000000001";

// The importer asks for each overlay by its _id. widgets may be a list or a plain object; the
// tests use both, as the walk finds event keys at different depths.
Value overlay(std::string id, Value widgets) {
  return Value{{"_id", std::move(id)}, {"name", "Alerts"}, {"type", "regular"}, {"widgets", std::move(widgets)}};
}

// An alert box widget as StreamElements documents it: alerts under variables.<event>.
Value alert_box(Value variables) { return Value::array({{{"type", "alertbox"}, {"variables", std::move(variables)}}}); }


class StreamElementsImport : public ::testing::Test {
 protected:
  test::TempDir tmp{"gc-se"};
  fs::path imported = tmp.path() / "imported";
  fs::path alerts_json = imported / "alerts.json";
  std::unique_ptr<peers::PeerProcess> peer;
  std::optional<http::ScopedEndpoints> endpoints;
  ImportOptions options;

  // answers maps a request path to the reply sent in place of the peer's usual one; tests use it
  // to break single steps.
  void start(Value overlays, Value answers = Value::object(), Value media = Value::object()) {
    peer = peers::start_scripted_peer("streamelements_peer.mjs",
                                      {{"token", kToken},
                                       {"channel", {{"_id", kChannel}, {"username", "streamer"}}},
                                       {"overlays", std::move(overlays)},
                                       {"answers", std::move(answers)},
                                       {"media", std::move(media)}});
    ASSERT_TRUE(peer);
    http::Endpoints e;
    e.streamelements_api = peer->origin("http");
    e.media_stand_in = peer->origin("http");  // the stand-in serves the answer's media too
    endpoints.emplace(e);
  }

  Result<ImportSummary> run(std::string_view token = kToken) {
    return import_streamelements_alerts(token, imported, options);
  }

  // The text is a marker: failed imports must leave it byte for byte, successful ones must replace
  // it.
  void keep_earlier_file() {
    fs::create_directories(imported);
    test::put(alerts_json, "{\"alerts\": [\"earlier\"]}");
  }
};

TEST_F(StreamElementsImport, imports_every_overlays_widgets_with_their_media) {
  // Some fixtures are served under names and types that do not fit their bytes, since only URL and
  // content type choose the extension: the wave file is served as mp3 and as wav, so one digest
  // ends in two file names.
  const Value media = {{"/cdn/follow.png", media_file("pixel.png", "image/png")},
                       {"/cdn/follow.mp3", media_file("tone.wav", "audio/mpeg")},
                       {"/cdn/tip.webm", media_file("heart.png", "video/webm")},
                       {"/cdn/tip-picture.png", media_file("pixel.png", "image/png")},
                       {"/cdn/raid.wav", media_file("tone.wav", "audio/wav")},
                       {"/cdn/gone.png", {{"status", 404}}}};
  start(Value::array(
            {overlay("ov1", alert_box({{"follower", {{"enabled", true},
                                                     {"graphics", {{"type", "image"}, {"src", "${origin}/cdn/follow.png"}}},
                                                     {"audio", {{"src", "${origin}/cdn/follow.mp3"}, {"volume", 0.5}}},
                                                     {"text", {{"message", "{name} is now following!"}}}}},
                                       {"tip", {{"enabled", false},
                                                {"video", "${origin}/cdn/tip.webm"},
                                                {"image", "${origin}/cdn/tip-picture.png"},
                                                {"message", "{name} tipped {amount}"}}}})),
             overlay("ov2", {{"settings", {{"raid", {{"sound", {{"url", "${origin}/cdn/raid.wav"}}}, {"soundVolume", 80},
                                                     {"image", "${origin}/cdn/gone.png"}}}}}})}),
        Value::object(), media);
  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().message;
  // Five downloads: the follow picture and sound, the tip's video (not its picture), the raid's sound; the raid's
  // picture fails.
  EXPECT_EQ(*summary, (ImportSummary{3, 2, 4, 1}));

  const std::string origin = peer->origin("http");
  const auto requests = logged_requests(*peer);
  int api = 0;
  for (const auto& r : requests) {
    const std::string path = r["path"];
    const std::string auth = r["headers"].value("authorization", "<none>");
    // Whatever lies outside the API prefix must come without the token: the media, and the
    // sentinel sent by logged_requests.
    if (path.starts_with("/kappa/v2/")) {
      ++api;
      EXPECT_EQ(auth, std::string("Bearer ") + kToken) << path;
    } else {
      EXPECT_EQ(auth, "<none>") << path;
    }
  }
  EXPECT_EQ(api, 4);  // the channel, the list, two overlays
  // tip names a video and a picture; the video wins, and the picture is not even requested.
  EXPECT_EQ(testing::count_path(requests, "/cdn/tip-picture.png"), 0);
  EXPECT_EQ(testing::count_path(requests, "/kappa/v2/overlays/" + std::string(kChannel) + "/ov2"), 1);

  const std::string text = test::slurp(alerts_json);
  EXPECT_THAT(text, Not(HasSubstr("se-secret-token")));
  auto written = alerts::alerts_file_from_text(text);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->source, "streamelements");
  EXPECT_EQ(written->currency, (alerts::AlertCurrency{"USD", "$", 1.0}));
  // The alerts come sorted by event: follow, raid, tip. Their position, counted from 1, goes into
  // the id, as in raid_2 and tip_3.
  ASSERT_EQ(written->alerts.size(), 3u);

  // Built with the importer's own function, so the comparison shows that the import passes on the
  // right media, sound and volume; the literal checks below pin fields the function fills in
  // itself. The widget's URLs are left empty here, since media and sound come from the other
  // arguments.
  alerts::AlertDef follow = streamelements_alert_def(
      SeWidget{"follow", "follower", "{name} is now following!", "", "", "", 50, true}, 1,
      alerts::AlertMedia{"image", testing::stored_path("pixel.png", "png"), origin + "/cdn/follow.png"},
      alerts::AlertSound{testing::stored_path("tone.wav", "mp3"), origin + "/cdn/follow.mp3", 50});
  EXPECT_EQ(written->alerts[0], follow);
  // Made from the key as found in the overlay, not from the event name follow.
  EXPECT_EQ(follow.source_event, "se:follower");
  EXPECT_EQ(follow.tts, (alerts::AlertTts{false, "", 60}));
  EXPECT_EQ(follow.layout, (alerts::AlertLayout{"fade", "fadeIn", "", "", 5000, 0, 0, std::nullopt}));
  EXPECT_EQ(follow.style, (alerts::AlertStyle{"sans-serif", 32, "#ffffff", "#22d3a0", "", ""}));
  EXPECT_EQ(follow.custom, std::nullopt);

  const alerts::AlertDef& raid = written->alerts[1];
  EXPECT_EQ(raid.id, "raid_2");
  // A picture that could not be saved leaves the path empty but keeps its source URL, and the
  // alert stays.
  EXPECT_EQ(raid.media, (alerts::AlertMedia{"image", "", origin + "/cdn/gone.png"}));
  EXPECT_EQ(raid.sound, (alerts::AlertSound{testing::stored_path("tone.wav", "wav"), origin + "/cdn/raid.wav", 80}));

  const alerts::AlertDef& tip = written->alerts[2];
  EXPECT_EQ(tip.id, "tip_3");
  EXPECT_FALSE(tip.enabled);
  EXPECT_EQ(tip.message, "{name} tipped {amount}");
  EXPECT_EQ(tip.media, (alerts::AlertMedia{"video", testing::stored_path("heart.png", "webm"), origin + "/cdn/tip.webm"}));
  EXPECT_EQ(tip.sound, std::nullopt);
  for (const auto& a : written->alerts) {
    EXPECT_EQ(a.platform, "twitch");
    EXPECT_TRUE(a.tiers.empty());
  }
}

TEST_F(StreamElementsImport, a_later_overlay_wins_only_with_a_higher_score) {
  struct Case {
    std::string name;
    Value first, second;
    std::string winner;  // the sound URL of the widget kept
  };
  // A picture and being on each add 1 to the score: the rows compare 1 with 2, 2 with 2 and 0 with
  // 1, and a tie stays with the earlier overlay.
  const std::vector<Case> cases = {
      {"only the second has a picture", {{"sound", "one.mp3"}}, {{"sound", "two.mp3"}, {"image", "two.png"}}, "two.mp3"},
      {"both have pictures", {{"sound", "one.mp3"}, {"image", "one.png"}}, {{"sound", "two.mp3"}, {"image", "two.png"}},
       "one.mp3"},
      {"the first is switched off", {{"sound", "one.mp3"}, {"enabled", false}}, {{"sound", "two.mp3"}}, "two.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(Value::array({overlay("a", {{"follow", c.first}}), overlay("b", {{"follow", c.second}})}));
    auto summary = run();
    ASSERT_TRUE(summary) << summary.error().message;
    auto written = alerts::alerts_file_from_text(test::slurp(alerts_json));
    ASSERT_TRUE(written);
    ASSERT_EQ(written->alerts.size(), 1u);
    ASSERT_TRUE(written->alerts[0].sound);
    // These file names are no http addresses, so nothing is saved, but source_url is kept and
    // tells which widget won.
    EXPECT_EQ(written->alerts[0].sound->source_url, c.winner);
  }
}

TEST_F(StreamElementsImport, overlay_lists_without_entries_write_an_empty_file) {
  const std::string list = "/kappa/v2/overlays/" + std::string(kChannel);
  // Answers without one usable id: no docs, empty docs, a string, and entries whose _id is missing
  // or a number. Each is a success with nothing in it, so unlike a failure it replaces the earlier
  // file.
  for (const Value& body : {Value::object(), Value{{"docs", Value::array()}}, Value("overlays"),
                            Value{{"docs", {{{"name", "no id"}}, {{"_id", 7}}}}}}) {
    start(Value::array(), {{list, {{"json", body}}}});
    keep_earlier_file();
    auto summary = run();
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(*summary, ImportSummary{});
    auto written = alerts::alerts_file_from_text(test::slurp(alerts_json));
    ASSERT_TRUE(written) << body.dump();
    EXPECT_TRUE(written->alerts.empty());
  }
  // A bare array is read like the docs list, and an overlay's type does not matter.
  EXPECT_EQ(collect_overlay_ids(json::json_from_text(R"([{"_id":"x"},{"_id":"y","type":"x"}])").value()),
            (std::vector<std::string>{"x", "y"}));
}

TEST_F(StreamElementsImport, an_overlay_that_cannot_be_read_is_skipped) {
  const std::string base = "/kappa/v2/overlays/" + std::string(kChannel);
  // Four overlays fail, each in its own way, before the good one; an import that stopped at the
  // first failure would end with no alert.
  start(Value::array({overlay("slow", Value::array()), overlay("html", Value::array()), overlay("missing", Value::array()),
                      overlay("cut", Value::array()), overlay("good", {{"tip", {{"sound", "t.mp3"}}}})}),
        {{base + "/slow", {{"hold", true}}},
         {base + "/html", {{"body", "<html>"}}},
         {base + "/missing", {{"status", 404}, {"json", {{"statusCode", 404}, {"error", "Not Found"}}}}},
         {base + "/cut", {{"close", true}}}});
  // slow is held without an answer, so this timeout bounds the wait; it has to be set before run
  // passes the options on.
  options.timeout = std::chrono::milliseconds(1500);
  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(summary->alerts, 1u);
}

TEST_F(StreamElementsImport, failures_have_their_texts_and_never_show_the_token) {
  const std::string me = "/kappa/v2/channels/me";
  const std::string list = "/kappa/v2/overlays/" + std::string(kChannel);
  struct Case {
    std::string name;
    Value answers;
    std::string error;
  };
  // The texts tell which step failed, not what the server said. The status is checked before the
  // body: the 503 row carries a valid _id and is still a rejection. An _id must be a string within
  // an object, so 42 and an array both count as no id.
  const std::vector<Case> cases = {
      {"a rejected token", Value::object(), "StreamElements rejected the JWT (is it current?)"},
      {"a numeric id", {{me, {{"json", {{"_id", 42}}}}}}, "StreamElements channel response had no id"},
      {"an array", {{me, {{"json", Value::array({{{"_id", "x"}}})}}}}, "StreamElements channel response had no id"},
      {"not JSON", {{me, {{"body", "<html>"}}}}, "parsing channel response"},
      {"a server error", {{me, {{"status", 503}, {"json", {{"_id", kChannel}}}}}},
       "StreamElements rejected the JWT (is it current?)"},
      {"no answer", {{me, {{"close", true}}}}, "requesting StreamElements channel"},
      {"the list refused", {{list, {{"status", 500}}}}, "could not list overlays"},
      {"the list not JSON", {{list, {{"body", "[1,"}}}}, "parsing overlays list"},
      {"the list unanswered", {{list, {{"close", true}}}}, "listing StreamElements overlays"},
      {"a redirect to another host", {{me, {{"redirect", "http://localhost:${port}/kappa/v2/channels/me"}}}},
       "StreamElements rejected the JWT (is it current?)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(Value::array(), c.answers);
    keep_earlier_file();
    // The peer keeps expecting kToken, so the first row is turned down simply by sending another
    // one.
    auto summary = run(c.name == "a rejected token" ? "an.expired.token" : kToken);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message, c.error);
    // Both tokens in use contain this word, so one check covers them.
    EXPECT_THAT(summary.error().message, Not(HasSubstr("token")));
    EXPECT_EQ(test::slurp(alerts_json), "{\"alerts\": [\"earlier\"]}");
    if (c.name == "a redirect to another host") {
      // The API answered the redirected request without the token: it never went to the other host.
      const auto requests = logged_requests(*peer);
      ASSERT_GE(requests.size(), 2u);
      // Same peer and port, but another host name; the sentinel would show the peer's own host
      // here, so this also proves that the redirect was followed.
      EXPECT_EQ(requests[1]["headers"]["host"], "localhost:" + std::to_string(peer->port()));
      EXPECT_FALSE(requests[1]["headers"].contains("authorization"));
    }
  }
}

}  // namespace
}  // namespace gc::importer
