#pragma once
// A new file written piece by piece (a download): the bytes go to a fresh temporary beside the target, created as
// the file layer creates its own ("<name>.<12 hex>.tmp", O_EXCL|O_NOFOLLOW, so nothing already there is written
// through), and `link_new` puts it in place only where nothing is yet, as create_new_file does. Dropped before that,
// the temporary is removed; a killed run's leftover is one of the temporaries start-up removes.

#include <filesystem>
#include <string_view>

#include "base/files.hpp"
#include "base/result.hpp"

namespace gc {

class StreamedFile {
 public:
  StreamedFile(StreamedFile&&) noexcept;
  StreamedFile& operator=(StreamedFile&&) noexcept;
  ~StreamedFile();

  // The temporary is named after `path` (which need not be the final name).
  [[nodiscard]] static Result<StreamedFile> open(const std::filesystem::path& path, const WriteOptions& options = {});
  [[nodiscard]] Result<void> append(std::string_view bytes);
  // Closes the temporary and links it as `target` (in the same folder): true when this created `target`, false when
  // a file or link was there already (left as it is). The temporary is gone afterwards either way.
  [[nodiscard]] Result<bool> link_new(const std::filesystem::path& target);

 private:
  StreamedFile(int fd, std::filesystem::path temp) : fd_(fd), temp_(std::move(temp)) {}
  void discard();
  int fd_ = -1;
  std::filesystem::path temp_;
};

}  // namespace gc
