// Commands of event routing, alerts, sounds, packs and profiles.
#include <string>
#include <vector>

#include "alerts/soundboard.hpp"
#include "commands/app_state.hpp"
#include "automation/hotkeys.hpp"
#include "commands/command_table.hpp"
#include "commands/record_args.hpp"
#include "model/message_filter_settings.hpp"
#include "model/profiles.hpp"
#include "model/sound.hpp"

namespace gc::commands {

namespace {

json::Value get_moderation(app::AppState& s) { return model::get_moderation(s.data_root); }

// All three values are required arguments, so a caller that changes one has to send the other two
// as well.
Result<void> set_moderation(app::AppState& s, bool enabled, std::string mode, std::vector<std::string> words) {
  return model::set_moderation(s.data_root, enabled, mode, words);
}

// The model's own writer produces the text and CompactJson carries it as written, unlike
// get_moderation, which returns a JSON value.
CompactJson get_sounds(app::AppState& s) { return {model::write_sounds_compact(model::get_sounds(s.data_root))}; }

// The sound shortcuts follow the saved list only.
Result<void> set_sounds(app::AppState& s, std::vector<model::Sound> sounds) {
  // Returns on a failed save before the shortcuts are touched, so they keep matching the list
  // saved earlier.
  GC_TRY_VOID(alerts::set_sounds(s.data_root, sounds));
  automation::rebuild_sound_hotkeys(s);
  return {};
}

CompactJson list_profiles(app::AppState& s) {
  return {model::write_profiles_compact(model::list_profiles(s.data_root))};
}

}  // namespace

std::vector<Command> alerts_commands() {
  std::vector<Command> c;
  c.push_back(command("get_moderation", get_moderation, state));
  c.push_back(command("set_moderation", set_moderation, state, arg<bool>("enabled"), arg<std::string>("mode"),
                      arg<std::vector<std::string>>("words")));
  c.push_back(command("get_sounds", get_sounds, state));
  // The handler receives typed sounds, not raw JSON, so the element type here has to match its
  // parameter.
  c.push_back(command("set_sounds", set_sounds, state, arg<std::vector<model::Sound>>("sounds")));
  c.push_back(command("list_profiles", list_profiles, state));
  return c;
}

}  // namespace gc::commands
