#pragma once
// The dispatcher on the desktop shell: the command host over the shell's state registry, and the
// shell's command handler that hands each page call to the dispatcher.

#include <functional>
#include <utility>

#include "commands/command_host.hpp"
#include "commands/dispatcher.hpp"
#include "platform/shell/shell.hpp"

namespace gc::commands {

class ShellCommandHost final : public CommandHost {
 public:
  // `end_workers`: the program's exit reaction, which the top folder owns.
  ShellCommandHost(platform::shell::Shell& shell, std::function<void()> end_workers)
      : shell_(shell), end_workers_(std::move(end_workers)) {}
  app::AppState* app_state() override;
  app::TtsState* tts_state() override;
  platform::shell::Shell* shell() override { return &shell_; }
  void end_workers() override {
    if (end_workers_) end_workers_();
  }

 private:
  platform::shell::Shell& shell_;
  std::function<void()> end_workers_;
};

// The shell's side of one page call. Returns false, leaving the call unanswered, when the name is not a command
// (the shell then answers "Command <name> not found"); otherwise the dispatcher answers it later.
bool dispatch_shell_call(Dispatcher& dispatcher, platform::shell::Invocation call);

}  // namespace gc::commands
