// Commands of the application shell.
#include <string>

#include "commands/command_table.hpp"
#include "platform/shell/shell.hpp"

namespace gc::commands {

namespace {

// Without a shell the page gets an empty text, not an error. The `app` marker in the table below
// supplies the host.
std::string app_version(CommandHost& host) {
  auto* shell = host.shell();
  return shell ? shell->context().package_info.version.to_string() : std::string();
}

}  // namespace

std::vector<Command> shell_commands() {
  std::vector<Command> c;
  c.push_back(command("app_version", app_version, app));
  return c;
}

}  // namespace gc::commands
