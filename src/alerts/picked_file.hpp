#pragma once
// Copying a file the streamer picked in a dialog into a folder of the settings folder, under its own name.

#include <filesystem>
#include <optional>
#include <string>

namespace gc::alerts {

class FileDialogs;
struct FileFilter;

// Shows the open dialog, creates `folder` (failure ignored: the copy then fails) and copies the chosen file there,
// replacing a file of the same name. Answers the file name, or nothing when the dialog failed or was dismissed, the
// name is not UTF-8, the file is not a picture, sound, video or font, or the copy failed.
[[nodiscard]] std::optional<std::string> pick_and_copy(FileDialogs& dialogs, const std::string& title,
                                                       const FileFilter& filter,
                                                       const std::filesystem::path& folder);

}  // namespace gc::alerts
