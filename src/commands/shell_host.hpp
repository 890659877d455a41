#pragma once
// The dispatcher on the desktop shell: the command host over the shell's state registry, and the
// shell's command handler that hands each page call to the dispatcher.

#include <functional>
#include <memory>
#include <utility>

#include "commands/command_host.hpp"
#include "commands/dispatcher.hpp"
#include "platform/shell/shell.hpp"

namespace gc::commands {

class ShellCommandHost final : public CommandHost {
 public:
  // What the top folder hands in besides the shell: its exit reaction, the window's dialogs, the normaliser and
  // the sink of the overlay frames.
  struct Tools {
    std::function<void()> end_workers;
    std::shared_ptr<alerts::FileDialogs> file_dialogs = alerts::no_file_dialogs();
    alerts::FileNormaliser file_normaliser;
    server::FrameSink* frame_sink = &server::process_frame_sink();
  };
  ShellCommandHost(platform::shell::Shell& shell, Tools tools) : shell_(shell), tools_(std::move(tools)) {}
  app::AppState* app_state() override;
  app::TtsState* tts_state() override;
  platform::shell::Shell* shell() override { return &shell_; }
  void end_workers() override {
    if (tools_.end_workers) tools_.end_workers();
  }
  alerts::FileDialogs& file_dialogs() override { return *tools_.file_dialogs; }
  alerts::FileNormaliser file_normaliser() override { return tools_.file_normaliser; }
  server::FrameSink& frame_sink() override { return *tools_.frame_sink; }

 private:
  platform::shell::Shell& shell_;
  Tools tools_;
};

// The shell's side of one page call. Returns false, leaving the call unanswered, when the name is not a command
// (the shell then answers "Command <name> not found"); otherwise the dispatcher answers it later.
bool dispatch_shell_call(Dispatcher& dispatcher, platform::shell::Invocation call);

}  // namespace gc::commands
