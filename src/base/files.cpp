#include "base/files.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/random.hpp"

namespace gc {

namespace {

// Writes all of `bytes`, retrying on short writes and EINTR. Returns 0 or an errno value.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Opens with O_CLOEXEC so files never leak into child processes.
int open_for_write(const std::filesystem::path& path, int extra_flags, const WriteOptions& options) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, options.mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Gives the file its exact mode when asked, writes all of `bytes` and closes `fd`. Returns 0 or the first errno.
int fill_and_close(int fd, std::string_view bytes, const WriteOptions& options) {
  int err = 0;
  if (options.exact_mode && ::fchmod(fd, options.mode) != 0) err = errno;
  if (err == 0) err = write_all(fd, bytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

}  // namespace

std::string errno_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

Result<std::string> read_file(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail("could not read " + path.string() + ": " + errno_text(errno));
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail("could not read " + path.string() + ": " + errno_text(EISDIR));
  }
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail("could not read " + path.string() + ": " + errno_text(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, const WriteOptions& options) {
  int fd = open_for_write(path, O_TRUNC, options);
  if (fd < 0) return fail("could not write " + path.string() + ": " + errno_text(errno));
  if (const int err = fill_and_close(fd, bytes, options); err != 0) {
    return fail("could not write " + path.string() + ": " + errno_text(err));
  }
  return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                               const WriteOptions& options) {
  std::filesystem::path temp = path;
  temp += "." + random_hex(6) + ".tmp";
  // O_EXCL: the unique name must not already exist (never write through someone else's file or link).
  int fd = open_for_write(temp, O_EXCL, options);
  if (fd < 0) return fail("could not write " + path.string() + ": " + errno_text(errno));
  int err = fill_and_close(fd, bytes, options);
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return fail("could not write " + path.string() + ": " + errno_text(err));
  }
  return {};
}

Result<void> create_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail("could not create folder " + path.string() + ": " + ec.message());
  return {};
}

}  // namespace gc
