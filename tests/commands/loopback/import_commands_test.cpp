// The import commands as the dashboard calls them: the argument checked with the exact texts, the answer given
// before the service has said anything, one import at a time, and one `listener` event with the outcome.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alerts/alert_file.hpp"
#include "app/dashboard_events.hpp"
#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/fake_host.hpp"
#include "importer/import_test_support.hpp"
#include "importer/import_threads.hpp"
#include "peers/loopback_ports.hpp"
#include "platform/http/endpoints.hpp"

namespace gc::importer {
namespace {

namespace fs = std::filesystem;
using json::Value;

// "null" for an answered call, the rejection's text otherwise.
std::string outcome_of(const commands::Answer& a) { return a.ok ? a.json : "rejected: " + a.error; }
// Carries the same prefix as outcome_of, so one string comparison checks both that the call was
// refused and the exact text. An answered call can't match it by accident.
std::string rejected(const char* text) { return std::string("rejected: ") + text; }

// Members are built top to bottom: the host needs the folder of tmp, and the dispatcher needs the
// host. Destruction runs the other way, so the dispatcher ends before the host and folder it works
// on. Keep this order when adding members.
class ImportCommands : public ::testing::Test {
 protected:
  test::TempDir tmp{"gc-import-commands"};
  commands::testing::FakeHost host{tmp.path()};
  commands::Dispatcher dispatcher{commands::build_command_table(), host};
  app::RecordingDashboardSink events;

  // Blocks only until the command has answered. A started import goes on after that, so a test
  // that needs its result must also wait in listener_events.
  commands::Answer call(const std::string& name, Value args) {
    return commands::testing::call_and_wait(dispatcher, name, std::move(args));
  }

  // The listener events so far, waiting until there are `n` of them.
  std::vector<Value> listener_events(std::size_t n) {
    // Polls up to 2000 times with 10 ms pauses, so it gives up after roughly 20 seconds.
    for (int i = 0; i < 2000; ++i) {
      auto got = events.payloads("listener");
      if (got.size() >= n) return got;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // On time-out the list may be shorter than `n`. Callers therefore assert the size before they
    // index into it.
    return events.payloads("listener");
  }
};

TEST_F(ImportCommands, blank_arguments_are_refused_with_the_commands_texts) {
  // The escaped entries are multi-byte UTF-8 sequences, so a check that knew only ASCII white
  // space would let them through as real input.
  const std::vector<std::string> blanks = {"", "   ", "\t\n", "\xE2\x80\x83", "\xC2\xA0 \xE3\x80\x80"};
  for (const auto& blank : blanks) {
    EXPECT_EQ(outcome_of(call("import_botrix", {{"input", blank}})), rejected(kBotrixInputMissing));
  }
  // A refusal must come before any work: no event, no folder and no running flag left set. A flag
  // left set would turn down the following import.
  EXPECT_TRUE(events.events().empty());
  EXPECT_FALSE(fs::exists(tmp.path() / "imported"));
  EXPECT_FALSE(import_running_flag().is_running());
}

TEST_F(ImportCommands, answers_at_once_then_reports_the_outcome_and_refuses_a_second_import_meanwhile) {
  auto peer = testing::start_botrix_peer(
      {{"bids", {{"12345", {{"await_stdin", "answer"}, {"json", {{"alerts", {{{"header", "Raid"}, {"activo", 1}}}}}}}}}}});
  ASSERT_TRUE(peer);
  http::Endpoints e;
  e.botrix_api = peer->origin("http");
  // Declared after the peer, so the endpoints are put back before the peer goes away.
  http::ScopedEndpoints scoped(e);

  // The stand-in holds its answer until told: the command has answered long before.
  EXPECT_EQ(outcome_of(call("import_botrix", {{"input", "  12345  "}})), "null");
  // Seeing the request proves that the first import is under way. Without this wait the second
  // call below could race with it.
  auto asked = peer->wait_for("request");
  ASSERT_TRUE(asked);
  // The spaces around the input are gone: "  12345  " was asked for as "12345".
  EXPECT_EQ((*asked)["params"]["bid"], "12345");
  // The bid differs from the first one, so the refusal comes from the running import and not from
  // a repeated bid.
  EXPECT_EQ(outcome_of(call("import_botrix", {{"input", "777"}})), rejected(kImportAlreadyRunning));
  EXPECT_TRUE(events.payloads("listener").empty());

  peer->send_line("answer");
  auto outcome = listener_events(1);
  ASSERT_EQ(outcome.size(), 1u);
  // The single scripted alert has activo 1, so it counts in both `alerts` and `enabled`. It names
  // no media, which leaves the other three counts at 0.
  EXPECT_EQ(outcome[0], (Value{{"kind", "import_done"}, {"alerts", 1}, {"enabled", 1}, {"media", 0}, {"failed", 0},
                               {"refused", 0}}));
  // Pins the text that is sent, with its keys in alphabetical order, where the check above
  // compares only values.
  EXPECT_EQ(events.events()[0].payload_json,
            R"({"alerts":1,"enabled":1,"failed":0,"kind":"import_done","media":0,"refused":0})");
  // Read straight after the event with no further wait: alerts.json must be complete by the time
  // import_done is published.
  auto written = alerts::alerts_file_from_text(test::slurp(tmp.path() / "imported" / "alerts.json"));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->alerts.at(0).id, "raid_1");

  // Once the event is out, the next import may start; an unknown bid ends in one error event.
  EXPECT_EQ(outcome_of(call("import_botrix", {{"input", "bid=404"}})), "null");
  // Events pile up in the recorder, so the second outcome is awaited as a total of two and read at
  // index 1.
  outcome = listener_events(2);
  ASSERT_EQ(outcome.size(), 2u);
  EXPECT_EQ(outcome[1]["kind"], "import_error");
  EXPECT_THAT(outcome[1]["text"].get<std::string>(),
              ::testing::StartsWith("Botrix returned HTTP 404 Not Found. Is the bid correct? Body: "));
}

TEST_F(ImportCommands, an_unreachable_service_is_one_error_event_with_the_top_message_only) {
  peers::RefusingPort refusing;
  http::Endpoints e;
  e.botrix_api = refusing.origin("http");
  http::ScopedEndpoints scoped(e);
  // A failed connection is no rejection. The command has already answered "null", and the failure
  // arrives later as an event.
  EXPECT_EQ(outcome_of(call("import_botrix", {{"input", "12345"}})), "null");
  auto outcome = listener_events(1);
  ASSERT_EQ(outcome.size(), 1u);
  // Compares the whole event, so a lower-level cause appended to the text would fail here.
  EXPECT_EQ(outcome[0], (Value{{"kind", "import_error"}, {"text", "requesting Botrix styles for bid 12345"}}));
}

TEST_F(ImportCommands, a_streamelements_import_sends_the_trimmed_token_and_keeps_it_out_of_every_event) {
  const std::vector<std::string> blanks = {"", " ", "\n\t", "\xE2\x80\xA8", "\xE2\x80\x83\xC2\xA0"};
  for (const auto& blank : blanks)
    EXPECT_EQ(outcome_of(call("import_streamelements", {{"jwt", blank}})), rejected(kStreamElementsTokenMissing));

  // Both tokens in this test contain the word "secret", which lets the single search at the end
  // cover them both.
  const std::string token = "eyJ.commands-secret.sig";
  const Value overlay = {{"_id", "o1"}, {"widgets", {{"raid", {{"message", "{name} raids"}}}}}};
  // Holds back the overlay list, the second request, so the import is stopped after the channel
  // lookup and before it has any alerts.
  const Value held_list = {{"await_stdin", "list"}, {"json", {{"docs", Value::array({{{"_id", "o1"}}})}}}};
  Value script = {{"token", token}, {"channel", {{"_id", "c1"}}}, {"overlays", Value::array({overlay})}};
  // The path ends in the channel id from the script, c1, so the import has to use the id it was
  // just given.
  script["answers"]["/kappa/v2/overlays/c1"] = held_list;
  auto peer = peers::start_scripted_peer("streamelements_peer.mjs", script);
  ASSERT_TRUE(peer);
  http::Endpoints e;
  e.streamelements_api = peer->origin("http");
  http::ScopedEndpoints scoped(e);
  fs::create_directories(tmp.path() / "imported");
  // A known earlier file, so the test can tell an untouched file from one emptied or replaced too
  // early.
  test::put(tmp.path() / "imported" / "alerts.json", "{\"alerts\": []}");

  EXPECT_EQ(outcome_of(call("import_streamelements", {{"jwt", " \n" + token + "\t "}})), "null");
  auto channel = peer->wait_for("request");
  ASSERT_TRUE(channel);
  EXPECT_EQ((*channel)["headers"]["authorization"], "Bearer " + token);
  ASSERT_TRUE(peer->wait_for("request"));  // the list, held
  // Another import of either kind waits for this one to end; the file is untouched meanwhile.
  EXPECT_EQ(outcome_of(call("import_botrix", {{"input", "12345"}})), rejected(kImportAlreadyRunning));
  // Both kinds of import are refused with the same text, since only one may run at a time whatever
  // its source.
  EXPECT_EQ(outcome_of(call("import_streamelements", {{"jwt", token}})), rejected(kImportAlreadyRunning));
  EXPECT_EQ(test::slurp(tmp.path() / "imported" / "alerts.json"), "{\"alerts\": []}");
  peer->send_line("list");

  auto outcome = listener_events(1);
  ASSERT_EQ(outcome.size(), 1u);
  EXPECT_EQ(outcome[0], (Value{{"kind", "import_done"}, {"alerts", 1}, {"enabled", 1}, {"media", 0}, {"failed", 0},
                               {"refused", 0}}));
  auto written = alerts::alerts_file_from_text(test::slurp(tmp.path() / "imported" / "alerts.json"));
  ASSERT_TRUE(written);
  // The {name} placeholder is stored as it came and not filled in by the import.
  EXPECT_EQ(written->alerts.at(0).message, "{name} raids");

  // A token the API refuses: the error text, and the token nowhere.
  EXPECT_EQ(outcome_of(call("import_streamelements", {{"jwt", "eyJ.other-secret.sig"}})), "null");
  outcome = listener_events(2);
  ASSERT_EQ(outcome.size(), 2u);
  EXPECT_EQ(outcome[1], (Value{{"kind", "import_error"}, {"text", "StreamElements rejected the JWT (is it current?)"}}));
  // Searches the raw text of all recorded events, on every channel, after one import that worked
  // and one that failed.
  for (const auto& event : events.events()) {
    EXPECT_THAT(event.payload_json, ::testing::Not(::testing::HasSubstr("secret")));
  }
}

}  // namespace
}  // namespace gc::importer
