#pragma once
// The GTK file chooser of the native backend: modal, main thread only.

#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "platform/shell/file_dialogs.hpp"

namespace gc::platform::shell {

[[nodiscard]] Result<std::optional<std::filesystem::path>> run_gtk_file_dialog(const FileDialogRequest& request);
// Dismisses the dialog run_gtk_file_dialog has open, if any, as Cancel would: a quit (Ctrl-C, SIGTERM) must not wait
// for the streamer to close it, since the dialog's own loop holds the main loop until then.
void dismiss_gtk_file_dialog();

}  // namespace gc::platform::shell
