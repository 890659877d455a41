#include "platform/shell/file_dialogs.hpp"

#include "platform/shell/shell.hpp"

namespace gc::platform::shell {

namespace {

using DialogAnswer = Result<std::optional<std::filesystem::path>>;

DialogAnswer show(Shell& shell, FileDialogRequest request) {
  // Answered at once where there is no window, without waiting for a loop that may not run.
  if (shell.backend_name() != "native") return fail(std::string(kNoFileDialogText));
  return shell.file_dialog(std::move(request));
}

}  // namespace

DialogAnswer open_file_dialog(Shell& shell, const std::string& title, const DialogFilter& filter) {
  return show(shell, FileDialogRequest{false, title, filter, {}});
}

DialogAnswer save_file_dialog(Shell& shell, const std::string& title, const DialogFilter& filter,
                              const std::string& proposed_name) {
  return show(shell, FileDialogRequest{true, title, filter, proposed_name});
}

DialogAnswer show_file_dialog(Shell& shell, FileDialogRequest request) { return show(shell, std::move(request)); }

}  // namespace gc::platform::shell
