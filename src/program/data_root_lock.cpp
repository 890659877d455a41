#include "program/data_root_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.hpp"

namespace gc::app {

DataRootLock& DataRootLock::operator=(DataRootLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

DataRootLock::~DataRootLock() {
  if (fd_ >= 0) ::close(fd_);
}

Result<DataRootLock> lock_data_root(const std::filesystem::path& data_root) {
  std::error_code ec;
  std::filesystem::create_directories(data_root, ec);
  const auto file = data_root / "glowcast.lock";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail("could not lock the data folder: " + errno_text(errno));
  int locked;
  while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (locked != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail(ErrorKind::already_running, std::string(kAlreadyRunningText));
    return fail("could not lock the data folder: " + errno_text(err));
  }
  return DataRootLock(fd);
}

}  // namespace gc::app
