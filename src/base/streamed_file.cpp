/*
 * Streams bytes into a temporary file and then hard-links it to its final name. The state is one
 * descriptor and one temporary's path, where -1 and an empty path mean nothing is held. `open`
 * yields both, `append` may then run repeatedly, and `link_new` ends the stream, after which
 * either call returns EBADF.
 */
#include "base/streamed_file.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gc {

namespace fs = std::filesystem;

namespace {

Error os_error(int error_number) { return Error(errno_text(error_number)); }

}  // namespace

StreamedFile::StreamedFile(StreamedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), temp_(std::exchange(other.temp_, fs::path())) {}

StreamedFile& StreamedFile::operator=(StreamedFile&& other) noexcept {
  // Without this test, self-assignment would discard the object's own file before taking it over.
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    temp_ = std::exchange(other.temp_, fs::path());
  }
  return *this;
}

StreamedFile::~StreamedFile() { discard(); }

// Each member is reset as it is released, so the destructor's call after `link_new` finds nothing
// left to close or unlink.
void StreamedFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(std::exchange(temp_, fs::path()).c_str());
}

Result<StreamedFile> StreamedFile::open(const fs::path& path, const WriteOptions& options) {
  // A clash of twelve random hex digits is all but impossible; try a few names rather than fail on one.
  for (int attempt = 0; attempt < 4; ++attempt) {
    fs::path temp = temporary_name_for(path);
    int fd;
    do {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(os_error(errno));
    }
    // From here the object owns both, so a failed fchmod below still closes and removes the
    // temporary.
    StreamedFile file(fd, std::move(temp));
    if (options.exact_mode && ::fchmod(fd, options.mode) != 0) return std::unexpected(os_error(errno));
    return file;
  }
  return std::unexpected(os_error(EEXIST));
}

Result<void> StreamedFile::append(std::string_view bytes) {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked: 4 taken of 10 leaves 6 for the next round.
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<bool> StreamedFile::link_new(const fs::path& target) {
  if (fd_ < 0) return std::unexpected(os_error(EBADF));
  if (::close(std::exchange(fd_, -1)) != 0) {
    // Saved first, because the unlink in `discard` may overwrite errno.
    const int err = errno;
    discard();
    return std::unexpected(os_error(err));
  }
  FileLock lock(target);
  // link() never replaces: a file already there stays.
  const bool linked = ::link(temp_.c_str(), target.c_str()) == 0;
  const int err = linked ? 0 : errno;
  discard();
  if (linked) return true;
  if (err == EEXIST) return false;
  return std::unexpected(os_error(err));
}

}  // namespace gc
