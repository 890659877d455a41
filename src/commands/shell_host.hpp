#pragma once
// The dispatcher on the desktop shell: the command host over the shell's state registry, and the
// shell's command handler that hands each page call to the dispatcher.

#include "commands/command_host.hpp"
#include "commands/dispatcher.hpp"
#include "platform/shell/shell.hpp"

namespace gc::commands {

class ShellCommandHost final : public CommandHost {
 public:
  explicit ShellCommandHost(platform::shell::Shell& shell) : shell_(shell) {}
  app::AppState* app_state() override;
  app::TtsState* tts_state() override;
  platform::shell::Shell* shell() override { return &shell_; }

 private:
  platform::shell::Shell& shell_;
};

// The shell's side of one page call. Returns false, leaving the call unanswered, when the name is not a command
// (the shell then answers "Command <name> not found"); otherwise the dispatcher answers it later.
bool dispatch_shell_call(Dispatcher& dispatcher, platform::shell::Invocation call);

}  // namespace gc::commands
