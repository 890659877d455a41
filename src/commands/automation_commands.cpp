// Commands of hotkeys, rules and stream automation.
#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "automation/announce.hpp"
#include "automation/markers.hpp"
#include "automation/raw_input.hpp"
#include "automation/rules.hpp"
#include "automation/session.hpp"
#include "automation/session_counter.hpp"
#include "automation/session_log.hpp"
#include "automation/hotkeys.hpp"
#include "commands/command_table.hpp"
#include "model/announce.hpp"
#include "platform/protect/data_protection.hpp"
#include "server/hub.hpp"

namespace gc::commands {

namespace {

// Loads the announce record for both callers here, get_announce and tweet_intent_url, with a data
// protection made from the same data root the record is read from. Change how the settings are
// opened here, so the two keep reading them alike.
model::Announce stored_announce(const app::AppState& s) {
  return model::get_announce(s.data_root, platform::user_data_protection(s.data_root));
}

// The webhook address stays out of the page: the answer says whether one is stored, an empty field on saving
// keeps it, and `forgetWebhook` removes it.
CompactJson get_announce(app::AppState& s) { return {automation::announce_for_page(stored_announce(s))}; }

// Values arrive by position, not by name: the descriptors in automation_commands must keep this
// parameter order. Four of them are strings, so swapping two on one side only still compiles and
// files them under the wrong field. A missing or null `forgetWebhook` binds as nothing and counts
// as false here.
Result<void> set_announce(app::AppState& s, bool enabled, std::string discord_webhook, std::string message,
                          std::string title, std::string mention, std::optional<bool> forget_webhook) {
  return automation::save_announce_from_page(
      s.data_root, {enabled, std::move(discord_webhook), std::move(message), std::move(title), std::move(mention)},
      forget_webhook.value_or(false));
}

// Both rows for this body are async commands, so it runs on the worker pool and can overlap an
// ordered command such as set_announce.
Result<std::string> announce_now(app::AppState& s, std::string login) {
  return automation::announce_now(s.data_root, login);
}
std::string tweet_intent_url(app::AppState& s, std::string login) {
  return automation::build_tweet_intent_url(stored_announce(s), login);
}
// Refuses each call with one fixed text and uses nothing from the host. discord_configured agrees
// with it by answering false.
Result<void> discord_connect(CommandHost&) { return fail(std::string(automation::kDiscordConnectRefused)); }
bool discord_configured() { return false; }

json::Value get_rules(app::AppState& s) { return automation::get_rules(s); }
// The rules come in as `any`, whose reader accepts every JSON value, null included. A wrong shape
// is therefore not caught while binding and is left to automation::set_rules.
Result<void> set_rules(app::AppState& s, json::Value rules) { return automation::set_rules(s, rules); }
// Works on the rule sent with the call, not on one looked up by name. The host supplies the frame
// sink its actions are given, hence the extra parameter.
Result<void> test_rule(CommandHost& host, app::AppState& s, json::Value rule) {
  return automation::test_rule(rule, automation::program_rule_action_services(s, host.frame_sink()),
                               automation::rule_action_queue());
}

// The returned number is written as bare decimal digits: 1500 answers `1500`, not a quoted string.
std::uint64_t session_start(CommandHost& host) { return automation::session_start(host.frame_publisher()); }
void session_stop(CommandHost& host) { automation::session_stop(host.frame_publisher()); }

Result<json::Value> add_marker(app::AppState& s, std::string client_id, std::string label) {
  return automation::add_stream_marker(s.data_root, client_id, label);
}
json::Value get_markers(app::AppState& s) { return automation::get_markers(s.data_root); }
void clear_markers(app::AppState& s) { automation::clear_markers(s.data_root); }

Result<void> record_session(app::AppState& s, json::Value record) {
  return automation::record_session(s.data_root, record);
}
json::Value get_analytics(app::AppState& s) { return automation::get_analytics(s.data_root); }
// Without a program session counter the pointer is null, and a fresh session is answered, so the
// page gets a session value in either case.
json::Value get_session() {
  auto* session = automation::program_session_counter();
  return session ? session->snapshot() : automation::fresh_session();
}

json::Value read_session_log(app::AppState& s) { return automation::read_session_log(s.data_root); }
Result<void> clear_session_log(app::AppState& s) { return automation::clear_session_log(s.data_root); }
// A missing key and an explicit null both bind as nothing, while an empty string stays a present
// value. For `{"mute": "F5", "clip": null}` only mute holds a value and the other five are
// nothing. The braced list below is positional too.
Result<void> set_action_hotkeys(app::AppState& s, std::optional<std::string> mute, std::optional<std::string> replay,
                               std::optional<std::string> clip, std::optional<std::string> panic,
                               std::optional<std::string> marker, std::optional<std::string> skiptts) {
  return automation::set_action_hotkeys(s, {std::move(mute), std::move(replay), std::move(clip), std::move(panic),
                                            std::move(marker), std::move(skiptts)});
}

// A void body answers `null`, so the answer does not tell whether input is now running;
// input_running reports that.
void input_start(app::AppState& s) {
  automation::input_start(s, automation::program_raw_input(), automation::program_capture_context());
}
void input_stop_cmd(app::AppState& s) { automation::input_stop_cmd(s); }
bool input_running(app::AppState& s) { return automation::input_running(s); }

}  // namespace

// Each row's descriptors follow its body's parameters one to one, and the keys are the page's
// spelling, such as `clientId` for client_id. Adding a parameter means changing the body and its
// row together.
std::vector<Command> automation_commands() {
  std::vector<Command> c;
  c.push_back(command("get_announce", get_announce, state));
  c.push_back(command("set_action_hotkeys", set_action_hotkeys, state, opt<std::string>("mute"),
                      opt<std::string>("replay"), opt<std::string>("clip"), opt<std::string>("panic"),
                      opt<std::string>("marker"), opt<std::string>("skiptts")));
  c.push_back(command("set_announce", set_announce, state, arg<bool>("enabled"), arg<std::string>("discordWebhook"),
                      arg<std::string>("message"), arg<std::string>("title"), arg<std::string>("mention"),
                      opt<bool>("forgetWebhook")));
  c.push_back(command("get_rules", get_rules, state));
  c.push_back(command("set_rules", set_rules, state, arg<json::Value>("rules")));
  // `app` stands before `state` because test_rule takes the host first.
  c.push_back(command("test_rule", test_rule, app, state, arg<json::Value>("rule")));
  // A slow or hung webhook holds only its own call, not the command thread.
  c.push_back(async_command("announce_now", announce_now, state, arg<std::string>("login")));
  // Shares its body with announce_now, which cannot tell the two names apart, so a test goes
  // through the same steps and gives the same answers.
  c.push_back(async_command("test_announce", announce_now, state, arg<std::string>("login")));
  c.push_back(command("tweet_intent_url", tweet_intent_url, state, arg<std::string>("login")));
  c.push_back(command("discord_connect", discord_connect, app));
  // With no descriptors nothing is bound, so this answers even without application state and
  // whatever arguments are sent.
  c.push_back(command("discord_configured", discord_configured));
  c.push_back(command("add_marker", add_marker, state, arg<std::string>("clientId"), arg<std::string>("label")));
  c.push_back(command("get_markers", get_markers, state));
  c.push_back(command("clear_markers", clear_markers, state));
  c.push_back(command("session_start", session_start, app));
  c.push_back(command("session_stop", session_stop, app));
  c.push_back(command("record_session", record_session, state, arg<json::Value>("record")));
  c.push_back(command("get_analytics", get_analytics, state));
  c.push_back(command("get_session", get_session));
  c.push_back(command("read_session_log", read_session_log, state));
  c.push_back(command("clear_session_log", clear_session_log, state));
  c.push_back(command("input_start", input_start, state));
  c.push_back(command("input_stop_cmd", input_stop_cmd, state));
  c.push_back(command("input_running", input_running, state));
  return c;
}

}  // namespace gc::commands
