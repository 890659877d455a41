#include "model/settings_file.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/crash_log.hpp"
#include "base/files.hpp"
#include "base/random.hpp"

namespace gc::model {

namespace fs = std::filesystem;

namespace {

Error os_error(int error_number) { return Error(errno_text(error_number)); }

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

fs::path imported_dir(const fs::path& data_root) { return data_root / "imported"; }

Result<std::string> read_whole_file(const fs::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error(errno));
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(os_error(EISDIR));
  }
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return std::unexpected(os_error(err));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<void> create_folder(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(ec.message());
  return {};
}

namespace {

// Writes a file that must not exist yet; returns 0 or an errno value, leaving nothing behind on failure.
int write_new(const fs::path& path, std::string_view bytes, bool private_file) {
  const mode_t mode = private_file ? 0600 : 0666;
  int fd;
  do {
    // O_EXCL: never write through a file or link that is already there under this name.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int err = 0;
  if (private_file && ::fchmod(fd, 0600) != 0) err = errno;
  if (err == 0) err = write_all(fd, bytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(path.c_str());
  return err;
}

}  // namespace

Result<void> create_new_file(const fs::path& path, std::string_view bytes, bool private_file) {
  if (const int err = write_new(path, bytes, private_file); err != 0) return std::unexpected(os_error(err));
  return {};
}

Result<void> replace_file(const fs::path& path, std::string_view bytes, bool private_file) {
  fs::path temp = path;
  temp += "." + random_hex(6) + ".tmp";
  int err = write_new(temp, bytes, private_file);
  if (err == 0 && ::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
  }
  if (err != 0) return std::unexpected(os_error(err));
  return {};
}

Result<void> remove_file_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
  return {};
}

bool keep_undecodable_file(const fs::path& path, const Decodes& decodes, const Clock& clock) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  auto text = read_whole_file(path);
  if (text && decodes(*text)) return false;
  const int64_t ms = std::max<int64_t>(clock.unix_ms(), 0);
  fs::path kept = path;
  kept += ".corrupt-" + std::to_string(ms);
  fs::copy_file(path, kept, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    app::append_crash_log("settings", "could not keep undecodable " + path.filename().string() + ": " + ec.message());
    return false;
  }
  app::append_crash_log("settings", "kept undecodable " + path.filename().string() + " as " +
                                        kept.filename().string() + " before replacing it");
  return true;
}

Result<void> save_settings_file(const fs::path& path, std::string_view bytes, const Decodes& decodes,
                                const Clock& clock, bool private_file) {
  keep_undecodable_file(path, decodes, clock);
  return replace_file(path, bytes, private_file);
}

}  // namespace gc::model
