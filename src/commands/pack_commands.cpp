// Commands of packs (.gcpack) and profiles.
#include <optional>
#include <string>
#include <vector>

#include "alerts/file_dialogs.hpp"
#include "alerts/packs.hpp"
#include "alerts/profiles.hpp"
#include "commands/app_state.hpp"
#include "commands/command_table.hpp"
#include "commands/kept_connections.hpp"
#include "platform/shell/shell.hpp"

namespace gc::commands {

namespace {

// Gives an empty text when the host has no shell, so an export still goes ahead and passes that
// empty version on.
std::string version_of(CommandHost& host) {
  auto* shell = host.shell();
  return shell ? shell->context().package_info.version.to_string() : std::string();
}

Result<std::string> export_pack(CommandHost& host, app::AppState& s, std::optional<std::string> name) {
  return alerts::export_pack(s.data_root, name, version_of(host), host.file_dialogs());
}

// A failed import returns early through GC_TRY, so the summary is written only for one that
// succeeded. The compact JSON text goes out as already written, not parsed again here.
Result<CompactJson> import_pack(CommandHost& host, app::AppState& s) {
  auto summary = GC_TRY(alerts::import_pack(s.data_root, host.file_dialogs(), system_clock(), host.frame_sink()));
  return CompactJson{model::write_pack_import_summary_compact(summary)};
}

Result<std::string> create_profile(app::AppState& s, std::string name, std::optional<std::string> color) {
  return alerts::create_profile(s.data_root, name, color);
}

// A switch stops every live connection, whether or not the new profile then activates: none of them is on any more,
// so none comes back at the next start.
Result<void> switch_profile(CommandHost& host, app::AppState& s, std::string id) {
  // The result is held in a variable instead of going through GC_TRY: an early return on failure
  // would skip the reset of the kept connections below.
  auto switched = alerts::switch_profile(app::live_work(s, host.tts_state()), s.data_root, id, {}, system_clock(),
                                         host.frame_sink());
  change_kept_connections(s.data_root, [](KeptConnections& k) {
    // The whole record is replaced first, so `listener_seen` has to be set after it; in the other
    // order the assignment would wipe the mark.
    k = KeptConnections{};
    k.listener_seen = true;
  });
  return switched;
}

}  // namespace

// The markers after each function follow its parameter order: `app` fills the CommandHost, `state`
// the AppState. The two commands that use the host's file dialogs are registered with
// picker_command.
std::vector<Command> pack_commands() {
  std::vector<Command> c;
  c.push_back(picker_command("export_pack", export_pack, app, state, opt<std::string>("name")));
  c.push_back(picker_command("import_pack", import_pack, app, state));
  c.push_back(command("create_profile", create_profile, state, arg<std::string>("name"), opt<std::string>("color")));
  c.push_back(command("switch_profile", switch_profile, app, state, arg<std::string>("id")));
  return c;
}

}  // namespace gc::commands
