#include "platform/local_http/served_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/ascii_case.hpp"

namespace gc::platform::local_http {

namespace {

// Whole names refused anywhere: the Twitch sign-in record, the Spotify connection, and the two settings files that
// can still hold a password or webhook address in the clear when written by an older version.
constexpr std::array<std::string_view, 4> kRefusedNames = {"gc-auth.json", "spotify.json", "obs.json",
                                                           "announce.json"};
// Backups, keys, environment files, protected secrets (*.bin), temporaries and JSON-lines logs.
constexpr std::array<std::string_view, 8> kRefusedExtensions = {"bak", "key", "env", "pem", "pub",
                                                                "bin", "tmp", "jsonl"};

}  // namespace

bool is_refused_component(std::string_view name) { return name.starts_with('.') || ascii_lower(name) == "_keys"; }

std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool is_refused_file_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (std::find(kRefusedNames.begin(), kRefusedNames.end(), lower) != kRefusedNames.end()) return true;
  if (const auto ext = extension_of(lower))
    if (std::find(kRefusedExtensions.begin(), kRefusedExtensions.end(), *ext) != kRefusedExtensions.end()) return true;
  // Undecodable settings kept aside before a save ("<name>.corrupt-<unix ms>") may hold an older cleartext secret.
  return lower.find(".corrupt-") != std::string::npos;
}

bool is_refused_relative_path(const std::filesystem::path& relative) {
  bool first = true;
  std::string last;
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == ".." || part.has_root_directory() || part.has_root_name()) return true;
    if (is_refused_component(name)) return true;
    if (first && ascii_lower(name) == "profiles") return true;
    first = false;
    last = name;
  }
  return !last.empty() && is_refused_file_name(last);
}

Lookup locate_under_root(const std::filesystem::path& root, const std::filesystem::path& requested,
                         std::filesystem::path& real) {
  if (requested.native().find('\0') != std::string::npos) return Lookup::missing;
  std::error_code ec;
  real = std::filesystem::canonical(requested, ec);
  if (ec) return Lookup::missing;
  const std::filesystem::path rel = real.lexically_relative(root);
  if (rel.empty() || rel.native().starts_with("..")) return Lookup::refused;
  if (rel != "." && is_refused_relative_path(rel)) return Lookup::refused;
  return Lookup::found;
}

std::optional<ServedFile> ServedFile::open(const std::filesystem::path& real) {
  // Reads of regular files ignore O_NONBLOCK.
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return ServedFile(fd, static_cast<std::uint64_t>(st.st_size));
}

ServedFile::ServedFile(ServedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

ServedFile::~ServedFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ServedFile::seek(std::uint64_t offset) { return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0; }

int ServedFile::release() { return std::exchange(fd_, -1); }

}  // namespace gc::platform::local_http
