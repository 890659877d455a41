#pragma once
// Open and save dialogs of the desktop window (the backend's, modal), run on the main thread. Callable from any
// thread: a caller off the main thread waits until the streamer closes the dialog. The native window shows GTK's
// file chooser. The browser window has a picker of its own in the page: an open dialog uploads the chosen file into
// the staging folder and answers that copy; a save dialog answers a file in the staging folder, which the page is
// offered as a download once the command that asked has answered. Elsewhere (the test backend) the answer is the
// error "no file dialog is available in this window".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gc::platform::shell {

class Shell;

struct DialogFilter {
  std::string name;                     // "Audio"
  std::vector<std::string> extensions;  // without the dot, matched in any letter case
};

inline constexpr std::string_view kNoFileDialogText = "no file dialog is available in this window";

// What a backend shows (backend.hpp).
struct FileDialogRequest {
  bool save = false;
  std::string title;
  DialogFilter filter;  // no extensions: no filter at all
  std::string proposed_name;  // save dialogs only
  std::vector<DialogFilter> more_filters = {};  // after `filter`; the extension "*" matches every file
  std::filesystem::path start_folder = {};      // empty: the backend's choice
};

// Where the browser window keeps the files handed to it and the files it offers for download (the program sets a
// folder under its data root at start-up; before that a folder of this process under the system's temporary one).
void set_file_staging_folder(const std::filesystem::path& folder);
[[nodiscard]] std::filesystem::path file_staging_folder();
// The largest file the browser window takes from the page.
inline constexpr std::uint64_t kMaxPickedFileBytes = 1ull << 30;

// The chosen file, or nothing when the dialog was dismissed.
[[nodiscard]] Result<std::optional<std::filesystem::path>> open_file_dialog(Shell& shell, const std::string& title,
                                                                            const DialogFilter& filter);
[[nodiscard]] Result<std::optional<std::filesystem::path>> save_file_dialog(Shell& shell, const std::string& title,
                                                                            const DialogFilter& filter,
                                                                            const std::string& proposed_name);

// The whole request: several filters, a start folder.
[[nodiscard]] Result<std::optional<std::filesystem::path>> show_file_dialog(Shell& shell, FileDialogRequest request);

}  // namespace gc::platform::shell
