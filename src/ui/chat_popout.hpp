#pragma once
// The chat pop-out window: at most one, labelled "chat-popout", showing the embedded "chat-popout.html".

#include "base/result.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/shell.hpp"

namespace gc::ui {

// The window record of the pop-out: "glowcast chat", 360 x 480, always on top, resizable.
platform::shell::ShellWindowConfig chat_popout_window();

// Body of the `open_chat_popout` command: focuses the pop-out when it exists, else builds it. Any thread.
[[nodiscard]] Result<void> open_chat_popout(platform::shell::Shell& app);

}  // namespace gc::ui
