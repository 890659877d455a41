// The Botrix import against a stand-in of the widget API: the request it makes, the alert file it writes, and the
// earlier file left byte for byte as it was whenever the document is refused or the service fails.
#include "importer/botrix_import.hpp"

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "base/clock.hpp"
#include "import_test_support.hpp"
#include "platform/http/endpoints.hpp"
#include "server/frame_sink.hpp"

namespace gc::importer {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing::fixture_bytes;
using testing::logged_requests;
using testing::media_file;

TEST(BotrixBid, comes_from_the_pasted_text) {
  struct Case {
    std::string input, bid;
  };
  // The value runs from the first "bid=" to the next "&" or the end. The search is a plain,
  // case-sensitive one, so "abid=7" gives 7, while "BID=9" is not found and the whole text is
  // returned. Text without "bid=" is taken as the bid itself, with the blanks around it removed
  // but those inside kept.
  const std::vector<Case> cases = {
      {"12345", "12345"},
      {" \t12345\n", "12345"},
      {"\xE2\x80\x83" "12345\xC2\xA0", "12345"},  // Unicode blanks around
      {"https://botrix.live/alerts?bid=12345", "12345"},
      {"https://botrix.live/alerts?bid=12345&theme=dark", "12345"},
      {"https://botrix.live/alerts?bid=&theme=dark", ""},
      {"https://botrix.live/alerts?abid=7", "7"},
      {"https://botrix.live/alerts?bid=1&bid=2", "1"},
      {"https://botrix.live/alerts?BID=9", "https://botrix.live/alerts?BID=9"},
      {"a b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_botrix_bid(c.input), c.bid) << c.input;
}

TEST(BotrixEvents, labels_map_to_event_names) {
  struct Case {
    std::string label, event;
  };
  // Known labels are trimmed and matched with their exact case, so "Subs" is a subscription but
  // "SUBS" is not. Other labels are put in lower case, each character outside a-z and 0-9 becomes
  // "_", and underscores at both ends are removed. "Gift Subs (Bomb)" first gives
  // gift_subs__bomb_, with one underscore for the blank and one for the bracket, and then loses
  // the last one.
  const std::vector<Case> cases = {
      {"Bits", "bits"},
      {"  Raid ", "raid"},
      {"Subs", "subscription"},
      {"Suscriptores", "subscription"},
      {"Sub Regalada", "gift_sub"},
      {"Miembro Regalado", "gift_member"},
      {"Seguidores", "follow"},
      {"Propina", "tip"},
      {"SuperChat", "superchat"},
      {"Kicks", "kick_gift"},
      {"Mana", "spell"},
      {"Elixir", "spell"},
      {"SUBS", "subs"},
      {"Gift Subs (Bomb)", "gift_subs__bomb"},
      {"", ""},
      {"  ", ""},
      {"¡Niño!", "ni_o"},       // one "_" per character, not per byte
      {"Ünïcode 2", "n_code_2"},
      {"__x__", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(map_botrix_event(c.label), c.event) << c.label;
}

TEST(BotrixCurrency, blank_fields_take_the_defaults) {
  using alerts::AlertCurrency;
  // No currency block at all gives the full default.
  EXPECT_EQ(botrix_currency(std::nullopt), (AlertCurrency{"USD", "$", 1.0}));
  // Each field falls back on its own: the code is empty and the rate 0, but the symbol given is
  // kept.
  EXPECT_EQ(botrix_currency(DonationCurrency{"", "\xE2\x82\xAC", 0}), (AlertCurrency{"USD", "\xE2\x82\xAC", 1.0}));
  // A text that is not blank keeps its leading blank, whereas a symbol made of blanks counts as
  // missing. A negative rate is replaced by 1, just as zero is.
  EXPECT_EQ(botrix_currency(DonationCurrency{" EUR", " ", -2}), (AlertCurrency{" EUR", "$", 1.0}));
  EXPECT_EQ(botrix_currency(DonationCurrency{"ARS", "$", 0.0011}), (AlertCurrency{"ARS", "$", 0.0011}));
  // This is a Unicode em space, so the blank test must look beyond the ASCII blanks.
  EXPECT_EQ(text_or_default("\xE2\x80\x83", "x"), "x");
  EXPECT_EQ(text_or_default(" a ", "x"), " a ");
}

class BotrixImport : public ::testing::Test {
 protected:
  test::TempDir tmp{"gc-botrix"};
  fs::path imported = tmp.path() / "imported";
  fs::path alerts_json = imported / "alerts.json";
  std::unique_ptr<peers::PeerProcess> peer;
  std::optional<http::ScopedEndpoints> endpoints;
  // In milliseconds; the same digits are expected as the t parameter of the request.
  ManualClock clock{1'700'000'000'123};
  ImportOptions options;

  // Options hold a pointer to the fixture's clock, which lives as long as the test, so the time
  // sent in the request is predictable.
  void SetUp() override { options.clock = &clock; }

  // The answers for the styles request are keyed by bid, and those for media by path.
  void start(Value bids, Value media = Value::object()) {
    peer = testing::start_botrix_peer({{"bids", std::move(bids)}, {"media", std::move(media)}});
    ASSERT_TRUE(peer);
    http::Endpoints e;
    e.botrix_api = peer->origin("http");
    e.media_stand_in = peer->origin("http");  // the stand-in serves the answer's media too
    endpoints.emplace(e);
  }

  static Value styles_fixture() { return json::json_from_text(fixture_bytes("botrix_styles.json")).value(); }

  // This text is a marker for comparing bytes. Its one alert is a string rather than a record, so
  // it is not a model of what the import writes.
  void keep_earlier_file() {
    fs::create_directories(imported);
    test::put(alerts_json, "{\"schema_version\": 1, \"alerts\": [\"an earlier import\"]}\n");
  }
};


TEST_F(BotrixImport, writes_the_alert_file_with_the_media_saved) {
  // The sound file is also served as Cheer.GIF with an image type. The kind and the extension
  // checked below therefore come from the URL or the declared type, not from the bytes.
  start({{"12345", {{"json", styles_fixture()}}}},
        {{"/cdn/follow.png", media_file("pixel.png", "image/png")},
         {"/cdn/follow.wav", media_file("tone.wav", "audio/wav")},
         {"/cdn/Cheer.GIF", media_file("tone.wav", "image/gif")},
         {"/cdn/missing.mp3", {{"status", 404}}}});
  keep_earlier_file();
  // A whole address is passed, so the bid has to be taken out of it before the request; the theme
  // parameter must not travel along.
  auto summary = import_botrix_alerts("https://botrix.live/alerts?bid=12345&theme=dark", imported, options);
  ASSERT_TRUE(summary) << summary.error().message;
  // follow.wav serves two alerts with one request; missing.mp3 fails.
  EXPECT_EQ(*summary, (ImportSummary{4, 2, 3, 1}));

  const auto requests = logged_requests(*peer);
  ASSERT_FALSE(requests.empty());
  // The styles request must come first, since the media addresses are known only from its answer.
  const Value& styles = requests.front();
  EXPECT_EQ(styles["path"], "/api/widget/v2/alerts/styles");
  EXPECT_EQ(styles["query"], "bid=12345&t=1700000000123");
  EXPECT_EQ(styles["headers"]["user-agent"], "glowcast-importer/0.1");
  // Two alerts name this sound, and the second one reuses the file already fetched.
  EXPECT_EQ(testing::count_path(requests, "/cdn/follow.wav"), 1);

  const std::string origin = peer->origin("http");
  // Reading the file back with the program's own alert reader also shows that what was written can
  // be loaded again.
  auto written = alerts::alerts_file_from_text(test::slurp(alerts_json));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->schema_version, 1u);
  EXPECT_EQ(written->source, "botrix");
  EXPECT_EQ(written->currency, (alerts::AlertCurrency{"USD", "\xE2\x82\xAC", 1.0}));
  ASSERT_EQ(written->alerts.size(), 4u);

  // The first alert is built in full and compared as a whole, so a change in any field shows. The
  // later ones check just what differs.
  alerts::AlertDef follow;
  // The id is the event name plus the alert's position counted from 1, which keeps two alerts for
  // the same event apart.
  follow.id = "follow_1";
  follow.platform = "twitch";
  follow.event = "follow";
  follow.source_event = "Seguidores";
  follow.enabled = true;
  follow.message = "{name} just followed!";
  // Both places are stored: the path of the saved copy, relative to the import folder, and the
  // address it came from.
  follow.media = alerts::AlertMedia{"image", testing::stored_path("pixel.png", "png"), origin + "/cdn/follow.png"};
  follow.sound = alerts::AlertSound{testing::stored_path("tone.wav", "wav"), origin + "/cdn/follow.wav", 70};
  follow.tts = alerts::AlertTts{false, "", 40};
  follow.layout = alerts::AlertLayout{"fade", "bounceIn", "center-view", "Compact", 2500, 1, 2, std::nullopt};
  follow.style = alerts::AlertStyle{"sans-serif", 48, "#ffffff", "#ffcc00", "#1e1b4b", "#000000"};
  EXPECT_EQ(written->alerts[0], follow);

  const alerts::AlertDef& bits = written->alerts[1];
  EXPECT_EQ(bits.id, "bits_2");
  EXPECT_EQ(bits.platform, "kick");
  EXPECT_FALSE(bits.enabled);  // activo 2
  // The query stays in the recorded address, while the stored file's extension is a plain
  // lower-case gif.
  EXPECT_EQ(bits.media, (alerts::AlertMedia{"gif", testing::stored_path("tone.wav", "gif"), origin + "/cdn/Cheer.GIF?v=3"}));
  // The volume passes through unchanged, even below zero.
  EXPECT_EQ(bits.sound, (alerts::AlertSound{testing::stored_path("tone.wav", "wav"), origin + "/cdn/follow.wav", -5}));
  EXPECT_EQ(bits.tts, (alerts::AlertTts{true, "Brian", 90}));
  EXPECT_EQ(bits.layout.text_delay, std::optional<std::int64_t>(300));
  EXPECT_EQ(bits.style.font, "Lexend");
  // Custom code from outside is stored switched off.
  EXPECT_EQ(bits.custom, (alerts::AlertCustom{false, "", ".x{color:red}", ""}));

  const alerts::AlertDef& gift = written->alerts[2];
  EXPECT_EQ(gift.id, "gift_subs__bomb_3");
  EXPECT_EQ(gift.media, std::nullopt);  // a blank picture URL: no media, no request
  // A failed download does not drop the alert or stop the import. The path is empty to show that
  // no copy exists, and the address is kept.
  EXPECT_EQ(gift.sound, (alerts::AlertSound{"", origin + "/cdn/missing.mp3", 0}));
  EXPECT_EQ(gift.tts, (alerts::AlertTts{false, "", 0}));
  EXPECT_EQ(gift.custom, std::nullopt);

  EXPECT_EQ(written->alerts[3].id, "raid_4");
  EXPECT_TRUE(written->alerts[3].enabled);
  // The import creates no tiers, so the list must be empty for each alert.
  for (const auto& a : written->alerts) EXPECT_TRUE(a.tiers.empty()) << a.id;
  EXPECT_EQ(test::slurp(imported / testing::stored_path("pixel.png", "png")), fixture_bytes("pixel.png"));
  // The exact list of names also shows that no temporary file is left beside the result.
  EXPECT_EQ(testing::folder_names(imported), (std::vector<std::string>{"alerts.json", "media"}));
}

TEST_F(BotrixImport, the_bid_goes_into_the_query_percent_encoded) {
  // The bid contains characters with a meaning in a query: "&" would end the value and "#" would
  // cut off the rest of the address. It has no "bid=" in it, so it is used whole.
  start({{"a&b=c #1", {{"json", {{"alerts", Value::array()}}}}}});
  auto summary = import_botrix_alerts("a&b=c #1", imported, options);
  ASSERT_TRUE(summary) << summary.error().message;
  const auto requests = logged_requests(*peer);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front()["query"], "bid=a%26b%3Dc%20%231&t=1700000000123");
  EXPECT_EQ(requests.front()["params"]["bid"], "a&b=c #1");
}

TEST_F(BotrixImport, an_empty_list_replaces_the_earlier_file) {
  // An empty list is a valid answer and not a failure, so it does overwrite what was there.
  start({{"12345", {{"json", {{"alerts", Value::array()}, {"variants", {{"x", 1}}}}}}}});
  keep_earlier_file();
  auto summary = import_botrix_alerts("12345", imported, options);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(*summary, ImportSummary{});
  auto written = alerts::alerts_file_from_text(test::slurp(alerts_json));
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->alerts.empty());
  EXPECT_EQ(written->currency, default_alert_currency());
  // The media folder is made even when there is nothing to store in it.
  EXPECT_TRUE(fs::is_directory(imported / "media"));
}

// The import is one more writer of alerts.json: it waits for an edit in progress, then open overlays reload.
TEST_F(BotrixImport, the_file_is_replaced_under_the_alerts_lock_and_open_overlays_reload_it) {
  start({{"12345", {{"json", {{"alerts", Value::array()}, {"variants", {{"x", 1}}}}}}}, {"404", {{"status", 404}}}});
  keep_earlier_file();
  const std::string earlier = test::slurp(alerts_json);
  server::CollectingFrameSink frames;
  options.frames = &frames;
  // Asks the sink anew on each call, so the checks before and after the import see its current
  // frames.
  const auto published = [&] { return frames.frames(); };
  // Declared outside the block so that the lock is released before the result is collected.
  // Waiting for the result while holding the lock would never end.
  std::future<Result<ImportSummary>> import;
  {
    // Plays the part of an edit in progress by holding the mutex the import has to take.
    std::lock_guard edit(alerts::alerts_file_mutex());
    import = std::async(std::launch::async, [&] { return import_botrix_alerts("12345", imported, options); });
    // The request arrives although the lock is held: the import fetches first and waits only when
    // it comes to the file, so a slow service does not block edits.
    ASSERT_TRUE(peer->wait_for("request"));
    // An import that skips the lock has written within this time; one that takes it is still waiting.
    EXPECT_EQ(import.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(test::slurp(alerts_json), earlier);
    EXPECT_TRUE(published().empty());
  }
  auto summary = import.get();
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_TRUE(alerts::alerts_file_from_text(test::slurp(alerts_json))->alerts.empty());
  // Exactly one reload is published, and only after the import could finish.
  EXPECT_EQ(published(), std::vector<std::string>{R"({"reload":"alerts","t":"control"})"});

  // A refused import changes nothing, so nothing reloads.
  ASSERT_FALSE(import_botrix_alerts("404", imported, options));
  // Still the one frame from the successful import.
  EXPECT_EQ(published().size(), 1u);
}

TEST_F(BotrixImport, failures_name_the_step_and_leave_the_earlier_file_byte_identical) {
  // Built to test the cut at 200 characters: 199 letters plus one two-byte letter make 200
  // characters but 201 bytes. A cut by bytes would split that letter.
  const std::string long_body = std::string(199, 'x') + "\xC3\xA9" + std::string(300, 'y');
  // One bid for each way to fail: an error status, a body that is not JSON, JSON of the wrong
  // shape, a closed connection and a redirect to a file address.
  start({{"404", {{"status", 404}, {"body", long_body}}},
         {"short", {{"status", 500}, {"body", std::string(150, 'e')}}},
         {"odd", {{"status", 599}, {"body", "<b>down</b>"}}},
         {"html", {{"status", 200}, {"body", "<html>not json</html>"}}},
         {"refused", {{"json", {{"alerts", nullptr}}}}},
         {"cut", {{"close", true}}},
         {"redirected", {{"redirect", "file:///etc/passwd"}}}});
  keep_earlier_file();
  const std::string earlier = test::slurp(alerts_json);
  struct Case {
    std::string input, error;
  };
  // The long body ends in an ellipsis after its 200th character, while the body of 150 is quoted
  // whole without one. A status that has no known name still yields a readable message. Transport
  // faults name the bid, and faults in the document name the parsing step.
  const std::vector<Case> cases = {
      {"404", "Botrix returned HTTP 404 Not Found. Is the bid correct? Body: " + std::string(199, 'x') +
                  "\xC3\xA9\xE2\x80\xA6"},
      {"short", "Botrix returned HTTP 500 Internal Server Error. Is the bid correct? Body: " + std::string(150, 'e')},
      {"odd", "Botrix returned HTTP 599 <unknown status code>. Is the bid correct? Body: <b>down</b>"},
      {"html", "parsing Botrix JSON (schema may have changed)"},
      {"refused", "parsing Botrix JSON (schema may have changed)"},
      {"cut", "requesting Botrix styles for bid cut"},
      {"redirected", "requesting Botrix styles for bid redirected"},
  };
  for (const auto& c : cases) {
    auto summary = import_botrix_alerts(c.input, imported, options);
    ASSERT_FALSE(summary) << c.input;
    EXPECT_EQ(summary.error().message, c.error);
    // Checked after each case, so the row that damaged the file is the one reported.
    EXPECT_EQ(test::slurp(alerts_json), earlier) << c.input;
  }
  // None of the failures got as far as making the folder, so it is created only after the document
  // has been accepted.
  EXPECT_FALSE(fs::exists(imported / "media"));

  // Nothing listening at all.
  peer.reset();
  auto unreachable = import_botrix_alerts("12345", imported, options);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().message, "requesting Botrix styles for bid 12345");
  EXPECT_EQ(test::slurp(alerts_json), earlier);
}

TEST_F(BotrixImport, a_media_folder_that_cannot_be_made_fails_before_anything_is_written) {
  start({{"12345", {{"json", {{"alerts", Value::array()}}}}}});
  keep_earlier_file();
  // A plain file already has the folder's name, so creating the folder must fail.
  test::put(imported / "media", "a file where the folder goes");
  auto summary = import_botrix_alerts("12345", imported, options);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().message, "creating " + (imported / "media").string());
  // The folder is made before alerts.json is replaced, so this failure leaves the earlier bytes in
  // place.
  EXPECT_EQ(test::slurp(alerts_json), "{\"schema_version\": 1, \"alerts\": [\"an earlier import\"]}\n");
}

}  // namespace
}  // namespace gc::importer
