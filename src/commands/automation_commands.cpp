// Commands of hotkeys, rules and stream automation.
#include <string>

#include "app/app_state.hpp"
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

}  // namespace

std::vector<Command> automation_commands() {
  std::vector<Command> c;
  c.push_back(command("get_announce", get_announce, state));
  c.push_back(command("set_announce", set_announce, state, arg<bool>("enabled"), arg<std::string>("discordWebhook"),
                      arg<std::string>("message"), arg<std::string>("title"), arg<std::string>("mention")));
  return c;
}

}  // namespace gc::commands
