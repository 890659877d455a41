// Commands of hotkeys, rules and stream automation.
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "automation/hotkeys.hpp"
#include "commands/command_table.hpp"
#include "model/announce.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::commands {

namespace {

CompactJson get_announce(app::AppState& s) {
  return {model::write_announce_compact(model::get_announce(s.data_root, platform::user_data_protection(s.data_root)))};
}

Result<void> set_announce(app::AppState& s, bool enabled, std::string discord_webhook, std::string message,
                          std::string title, std::string mention) {
  model::Announce a{enabled, std::move(discord_webhook), std::move(message), std::move(title), std::move(mention)};
  return model::save_announce(s.data_root, a, platform::user_data_protection(s.data_root));
}

Result<void> set_action_hotkeys(app::AppState& s, std::optional<std::string> mute, std::optional<std::string> replay,
                               std::optional<std::string> clip, std::optional<std::string> panic,
                               std::optional<std::string> marker, std::optional<std::string> skiptts) {
  return automation::set_action_hotkeys(s, {std::move(mute), std::move(replay), std::move(clip), std::move(panic),
                                            std::move(marker), std::move(skiptts)});
}

}  // namespace

std::vector<Command> automation_commands() {
  std::vector<Command> c;
  c.push_back(command("get_announce", get_announce, state));
  c.push_back(command("set_action_hotkeys", set_action_hotkeys, state, opt<std::string>("mute"),
                      opt<std::string>("replay"), opt<std::string>("clip"), opt<std::string>("panic"),
                      opt<std::string>("marker"), opt<std::string>("skiptts")));
  c.push_back(command("set_announce", set_announce, state, arg<bool>("enabled"), arg<std::string>("discordWebhook"),
                      arg<std::string>("message"), arg<std::string>("title"), arg<std::string>("mention")));
  return c;
}

}  // namespace gc::commands
