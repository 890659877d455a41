/*
 * Provides the two kinds of FileDialogs: one that refuses every call and one that forwards to the
 * desktop shell. Callers hold either through the same interface, so the pickers need not know
 * which window they run in.
 */
#include "alerts/file_dialogs.hpp"

namespace gc::alerts {

namespace {

// Answers an error rather than an empty choice, so a caller can tell it from a dismissed dialog.
// The inherited show ends in open or save and gives the same error.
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

}  // namespace

std::shared_ptr<FileDialogs> no_file_dialogs() {
  // One object serves all callers, as it has no state to share.
  static const auto none = std::make_shared<NoFileDialogs>();
  return none;
}

}  // namespace gc::alerts

#include "platform/shell/file_dialogs.hpp"

namespace gc::alerts {

namespace {

class ShellFileDialogs final : public FileDialogs {
 public:
  explicit ShellFileDialogs(platform::shell::Shell& shell) : shell_(shell) {}
  Result<std::optional<std::filesystem::path>> open(const std::string& title, const FileFilter& filter) override {
    return platform::shell::open_file_dialog(shell_, title, {filter.name, filter.extensions});
  }
  Result<std::optional<std::filesystem::path>> save(const std::string& title, const FileFilter& filter,
                                                    const std::string& proposed) override {
    return platform::shell::save_file_dialog(shell_, title, {filter.name, filter.extensions}, proposed);
  }
  // Overridden so that the whole request reaches the shell; the inherited version would drop the
  // further filters and the start folder.
  Result<std::optional<std::filesystem::path>> show(const platform::shell::FileDialogRequest& request) override {
    return platform::shell::show_file_dialog(shell_, request);
  }

 private:
  // Borrowed, not owned: the shell must outlive every shared_ptr to this object.
  platform::shell::Shell& shell_;
};

}  // namespace

std::shared_ptr<FileDialogs> shell_file_dialogs(platform::shell::Shell& shell) {
  return std::make_shared<ShellFileDialogs>(shell);
}

}  // namespace gc::alerts
