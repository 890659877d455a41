#pragma once
// The GTK file chooser of the native backend: modal, main thread only.

#include <filesystem>
#include <optional>

#include "base/result.hpp"
#include "platform/shell/file_dialogs.hpp"

namespace gc::platform::shell {

[[nodiscard]] Result<std::optional<std::filesystem::path>> run_gtk_file_dialog(const FileDialogRequest& request);

}  // namespace gc::platform::shell
