#pragma once
// Native open and save dialogs as the pickers and packs use them: one titled dialog with one named filter. Modal:
// the call returns when the streamer closes the dialog.
//
// The top folder hands the commands the dialogs of its window; the browser window has no native dialogs, and
// there every call answers the error text below.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/shell/file_dialogs.hpp"

namespace gc::alerts {

struct FileFilter {
  std::string name;                     // "Audio"
  std::vector<std::string> extensions;  // without the dot: "mp3", "wav"
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file; nothing when the streamer dismissed the dialog.
  [[nodiscard]] virtual Result<std::optional<std::filesystem::path>> open(const std::string& title,
                                                                          const FileFilter& filter) = 0;
  [[nodiscard]] virtual Result<std::optional<std::filesystem::path>> save(const std::string& title,
                                                                          const FileFilter& filter,
                                                                          const std::string& proposed_name) = 0;
  // A dialog with several filters or a start folder; the default shows the first filter alone.
  [[nodiscard]] virtual Result<std::optional<std::filesystem::path>> show(
      const platform::shell::FileDialogRequest& request) {
    const FileFilter first{request.filter.name, request.filter.extensions};
    return request.save ? save(request.title, first, request.proposed_name) : open(request.title, first);
  }
};

inline constexpr const char* kNoFileDialogText = "no file dialog is available in this window";

// Dialogs that answer kNoFileDialogText to every call (any thread).
[[nodiscard]] std::shared_ptr<FileDialogs> no_file_dialogs();

}  // namespace gc::alerts

namespace gc::platform::shell {
class Shell;
}

namespace gc::alerts {

// The desktop window's own dialogs (the browser window has none: every call answers kNoFileDialogText).
[[nodiscard]] std::shared_ptr<FileDialogs> shell_file_dialogs(platform::shell::Shell& shell);

}  // namespace gc::alerts
