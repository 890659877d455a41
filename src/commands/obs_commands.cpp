// Commands of the OBS integration.
#include "app/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/record_args.hpp"
#include "model/capture.hpp"
#include "model/obs_config.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::commands {

namespace {

CompactJson get_obs_config(app::AppState& s) {
  return {model::write_obs_config_compact(
      model::get_obs_config(s.data_root, platform::user_data_protection(s.data_root)))};
}

Result<void> set_obs_config(app::AppState& s, model::ObsConfig config) {
  return model::set_obs_config(s.data_root, config, platform::user_data_protection(s.data_root));
}

CompactJson obs_capture_status(app::AppState& s) {
  return {model::write_capture_session_compact(s.capture_session.copy())};
}

}  // namespace

std::vector<Command> obs_commands() {
  std::vector<Command> c;
  c.push_back(command("get_obs_config", get_obs_config, state));
  c.push_back(command("set_obs_config", set_obs_config, state, arg<model::ObsConfig>("config")));
  c.push_back(command("obs_capture_status", obs_capture_status, state));
  return c;
}

}  // namespace gc::commands
