/*
 * Connects the desktop shell to the command dispatcher: states are looked up in the shell's
 * registry, and a page call is repacked as a dispatcher invocation whose resolver passes the
 * answer back to the shell's reply.
 */
#include "commands/shell_host.hpp"

#include <utility>

#include "commands/app_state.hpp"
#include "app/tts_state.hpp"

namespace gc::commands {

// The registry keeps both states for the life of the process, so plain pointers stay valid.
app::AppState* ShellCommandHost::app_state() { return shell_.state<app::AppState>().get(); }
app::TtsState* ShellCommandHost::tts_state() { return shell_.state<app::TtsState>().get(); }

bool dispatch_shell_call(Dispatcher& dispatcher, platform::shell::Invocation call) {
  if (!dispatcher.find(call.name)) return false;
  Invocation invocation{std::move(call.name), std::move(call.args),
                        Resolver([reply = std::move(call.reply)](Answer a) mutable {
                          if (a.ok)
                            reply.resolve_json(std::move(a.json));
                          else
                            reply.reject(std::move(a.error), a.kind);
                        })};
  return dispatcher.invoke_handler(std::move(invocation));
}

}  // namespace gc::commands
