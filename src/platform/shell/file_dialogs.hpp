#pragma once
// Native open and save dialogs of the desktop window (the backend's, modal), run on the main thread. Callable
// from any thread: a caller off the main thread waits until the streamer closes the dialog. Where the window has no
// native dialogs (the browser backend) the answer is the error "no file dialog is available in this window".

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

// The chosen file, or nothing when the dialog was dismissed.
[[nodiscard]] Result<std::optional<std::filesystem::path>> open_file_dialog(Shell& shell, const std::string& title,
                                                                            const DialogFilter& filter);
[[nodiscard]] Result<std::optional<std::filesystem::path>> save_file_dialog(Shell& shell, const std::string& title,
                                                                            const DialogFilter& filter,
                                                                            const std::string& proposed_name);

// The whole request: several filters, a start folder.
[[nodiscard]] Result<std::optional<std::filesystem::path>> show_file_dialog(Shell& shell, FileDialogRequest request);

}  // namespace gc::platform::shell
