// Commands of hotkeys, rules and stream automation.
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "automation/markers.hpp"
#include "automation/raw_input.hpp"
#include "automation/session.hpp"
#include "automation/session_log.hpp"
#include "automation/hotkeys.hpp"
#include "commands/command_table.hpp"
#include "model/announce.hpp"
#include "platform/protect/data_protection.hpp"
#include "server/hub.hpp"

namespace gc::commands {

namespace {

// The webhook address is a secret: the page learns only whether one is stored, and saving with an empty address
// keeps the stored one.
CompactJson get_announce(app::AppState& s) {
  model::Announce a = model::get_announce(s.data_root, platform::user_data_protection(s.data_root));
  const bool stored = !a.discord_webhook.empty();
  a.discord_webhook.clear();
  std::string text = model::write_announce_compact(a);
  const std::string_view key = R"("discord_webhook":"")";
  if (auto at = text.find(key); at != std::string::npos) {
    text.insert(at + key.size(), stored ? R"(,"discord_webhook_set":true)" : R"(,"discord_webhook_set":false)");
  }
  return {std::move(text)};
}

Result<void> set_announce(app::AppState& s, bool enabled, std::string discord_webhook, std::string message,
                          std::string title, std::string mention) {
  auto& protection = platform::user_data_protection(s.data_root);
  if (discord_webhook.find_first_not_of(" \t\r\n") == std::string::npos) {
    discord_webhook = model::get_announce(s.data_root, protection).discord_webhook;
  }
  model::Announce a{enabled, std::move(discord_webhook), std::move(message), std::move(title), std::move(mention)};
  return model::save_announce(s.data_root, a, protection);
}

void publish(std::string_view frame) { server::publish_hub_frame(frame); }

std::uint64_t session_start() { return automation::session_start(publish); }
void session_stop() { automation::session_stop(publish); }

Result<json::Value> add_marker(app::AppState& s, std::string client_id, std::string label) {
  return automation::add_stream_marker(s.data_root, client_id, label);
}
json::Value get_markers(app::AppState& s) { return automation::get_markers(s.data_root); }
void clear_markers(app::AppState& s) { automation::clear_markers(s.data_root); }

Result<void> record_session(app::AppState& s, json::Value record) {
  return automation::record_session(s.data_root, record);
}
json::Value get_analytics(app::AppState& s) { return automation::get_analytics(s.data_root); }

json::Value read_session_log(app::AppState& s) { return automation::read_session_log(s.data_root); }
Result<void> clear_session_log(app::AppState& s) { return automation::clear_session_log(s.data_root); }
Result<void> set_action_hotkeys(app::AppState& s, std::optional<std::string> mute, std::optional<std::string> replay,
                               std::optional<std::string> clip, std::optional<std::string> panic,
                               std::optional<std::string> marker, std::optional<std::string> skiptts) {
  return automation::set_action_hotkeys(s, {std::move(mute), std::move(replay), std::move(clip), std::move(panic),
                                            std::move(marker), std::move(skiptts)});
}

void input_start(app::AppState& s) {
  automation::input_start(s, automation::program_raw_input(), automation::program_capture_context());
}
void input_stop_cmd(app::AppState& s) { automation::input_stop_cmd(s); }
bool input_running(app::AppState& s) { return automation::input_running(s); }

}  // namespace

std::vector<Command> automation_commands() {
  std::vector<Command> c;
  c.push_back(command("get_announce", get_announce, state));
  c.push_back(command("set_action_hotkeys", set_action_hotkeys, state, opt<std::string>("mute"),
                      opt<std::string>("replay"), opt<std::string>("clip"), opt<std::string>("panic"),
                      opt<std::string>("marker"), opt<std::string>("skiptts")));
  c.push_back(command("set_announce", set_announce, state, arg<bool>("enabled"), arg<std::string>("discordWebhook"),
                      arg<std::string>("message"), arg<std::string>("title"), arg<std::string>("mention")));
  c.push_back(command("add_marker", add_marker, state, arg<std::string>("clientId"), arg<std::string>("label")));
  c.push_back(command("get_markers", get_markers, state));
  c.push_back(command("clear_markers", clear_markers, state));
  c.push_back(command("session_start", session_start));
  c.push_back(command("session_stop", session_stop));
  c.push_back(command("record_session", record_session, state, arg<json::Value>("record")));
  c.push_back(command("get_analytics", get_analytics, state));
  c.push_back(command("read_session_log", read_session_log, state));
  c.push_back(command("clear_session_log", clear_session_log, state));
  c.push_back(command("input_start", input_start, state));
  c.push_back(command("input_stop_cmd", input_stop_cmd, state));
  c.push_back(command("input_running", input_running, state));
  return c;
}

}  // namespace gc::commands
