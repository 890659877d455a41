/*
 * Sends every dialog through one helper, which checks the backend's name and then passes the
 * request to the shell; the open and save forms only fill in that request. The staging folder is a
 * separate concern: one path for the whole process, guarded by a mutex because dialogs may be
 * asked for from several threads.
 */
#include "platform/shell/file_dialogs.hpp"

#include <unistd.h>

#include <mutex>

#include "platform/shell/shell.hpp"

namespace gc::platform::shell {

namespace {

std::mutex staging_mutex;
std::filesystem::path staging_folder;

using DialogAnswer = Result<std::optional<std::filesystem::path>>;

DialogAnswer show(Shell& shell, FileDialogRequest request) {
  // Answered at once where there is no window, without waiting for a loop that may not run.
  if (shell.backend_name() != "native" && shell.backend_name() != "browser") return fail(std::string(kNoFileDialogText));
  return shell.file_dialog(std::move(request));
}

}  // namespace

void set_file_staging_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(staging_mutex);
  staging_folder = folder;
}

std::filesystem::path file_staging_folder() {
  std::lock_guard lock(staging_mutex);
  // The default is worked out on the first read and then kept, so process 4321 gets
  // "glowcast-files-4321" each time until a folder is set. Setting an empty path brings the
  // default back. Only the path is built here; no directory is created.
  if (staging_folder.empty()) {
    std::error_code ec;
    staging_folder = std::filesystem::temp_directory_path(ec) / ("glowcast-files-" + std::to_string(::getpid()));
  }
  return staging_folder;
}

DialogAnswer open_file_dialog(Shell& shell, const std::string& title, const DialogFilter& filter) {
  return show(shell, FileDialogRequest{false, title, filter, {}});
}

DialogAnswer save_file_dialog(Shell& shell, const std::string& title, const DialogFilter& filter,
                              const std::string& proposed_name) {
  return show(shell, FileDialogRequest{true, title, filter, proposed_name});
}

DialogAnswer show_file_dialog(Shell& shell, FileDialogRequest request) { return show(shell, std::move(request)); }

}  // namespace gc::platform::shell
