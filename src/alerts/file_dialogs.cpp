#include "alerts/file_dialogs.hpp"

#include <mutex>

namespace gc::alerts {

namespace {

class NoFileDialogs final : public FileDialogs {
 public:
  Result<std::optional<std::filesystem::path>> open(const std::string&, const FileFilter&) override {
    return fail(kNoFileDialogText);
  }
  Result<std::optional<std::filesystem::path>> save(const std::string&, const FileFilter&,
                                                    const std::string&) override {
    return fail(kNoFileDialogText);
  }
};

std::mutex dialogs_mutex;
std::shared_ptr<FileDialogs> installed;

}  // namespace

std::shared_ptr<FileDialogs> file_dialogs() {
  std::lock_guard lock(dialogs_mutex);
  if (!installed) installed = std::make_shared<NoFileDialogs>();
  return installed;
}

void set_file_dialogs(std::shared_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(dialogs_mutex);
  installed = dialogs ? std::move(dialogs) : std::make_shared<NoFileDialogs>();
}

}  // namespace gc::alerts
