/*
 * Builds the fixed window record of the chat pop-out and hands it to the shell, passing a failure
 * to open back to the caller.
 */
#include "ui/chat_popout.hpp"

namespace gc::ui {

platform::shell::ShellWindowConfig chat_popout_window() {
  platform::shell::ShellWindowConfig w;
  w.label = "chat-popout";
  w.url = "chat-popout.html";
  w.title = "glowcast chat";
  w.width = 360;
  w.height = 480;
  w.maximized = false;
  w.always_on_top = true;
  w.background = "#0a0a12";  // chat-popout.html's own
  return w;
}

Result<void> open_chat_popout(platform::shell::Shell& app) {
  GC_TRY(app.open_window(chat_popout_window()));
  return {};
}

}  // namespace gc::ui
