// Commands of the dashboard front end.
#include "commands/command_table.hpp"
#include "platform/shell/shell.hpp"
#include "ui/chat_popout.hpp"

namespace gc::commands {

namespace {

Result<void> open_chat_popout(CommandHost& host) {
  auto* shell = host.shell();
  // A host may run without a desktop shell, so the pointer is checked before it is dereferenced
  // below.
  if (!shell) return fail("no window can be opened here");
  return ui::open_chat_popout(*shell);
}

}  // namespace

std::vector<Command> dashboard_commands() {
  std::vector<Command> c;
  // Runs on a worker, so ordered commands need not wait.
  c.push_back(async_command("open_chat_popout", open_chat_popout, app));
  return c;
}

}  // namespace gc::commands
