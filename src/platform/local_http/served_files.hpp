#pragma once
// What a local server never serves from a folder of the user's files (the hub's data root, the dashboard's
// local-file address): hidden names, `_keys`, sign-in records and settings files that can hold secrets, backups,
// keys, temporaries, logs, kept-aside damaged copies, and everything under `profiles/`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace gc::platform::local_http {

// A path component that is never served (a hidden name or `_keys`).
[[nodiscard]] bool is_refused_component(std::string_view name);
// A final file name that is never served.
[[nodiscard]] bool is_refused_file_name(std::string_view name);
// A path relative to the served folder that names something never served (also refuses "..", roots and drives).
[[nodiscard]] bool is_refused_relative_path(const std::filesystem::path& relative);
// Text after the last dot of a file name; none for names without a dot or that begin with their only dot.
[[nodiscard]] std::optional<std::string_view> extension_of(std::string_view name);

enum class Lookup { refused, missing, found };
// Follows `requested` to its real location (links included); it must exist, stay under the canonical `root`, and
// not be a refused name there. `real` receives the location.
[[nodiscard]] Lookup locate_under_root(const std::filesystem::path& root, const std::filesystem::path& requested,
                                       std::filesystem::path& real);

// A regular file opened to be sent: never through a link as its last component, and never a named pipe or device
// (opened without blocking, so a pipe cannot hold the thread in open(), then refused as not a regular file).
class ServedFile {
 public:
  [[nodiscard]] static std::optional<ServedFile> open(const std::filesystem::path& real);
  ServedFile(ServedFile&& other) noexcept;
  ServedFile& operator=(ServedFile&&) = delete;
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;
  ~ServedFile();

  [[nodiscard]] std::uint64_t size() const { return size_; }
  // Moves the read position to `offset` bytes from the start; false when the system refuses.
  [[nodiscard]] bool seek(std::uint64_t offset);
  // The descriptor, for Exchange::respond_file, which owns it from then on.
  [[nodiscard]] int release();

 private:
  ServedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace gc::platform::local_http
