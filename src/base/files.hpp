#pragma once
// The program's one file layer. Settings and state files are always replaced whole: the new content goes to a
// fresh temporary file beside the target (a unique name, created with O_EXCL|O_NOFOLLOW, so nothing already there
// is ever written through) and one rename puts it in place, so a reader or a crash sees the old or the new content,
// never a mix. Saves of one path are serialised inside the process.
//
// Errors carry the operating system's reason only ("Permission denied", "Is a directory"); the owner of a file puts
// the file name the user knows in front ("write rules.json: Is a directory"). No error here names a folder.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/clock.hpp"
#include "base/result.hpp"

namespace gc {

// Mode for files that hold secrets (tokens, passwords, keys): readable and writable by the user only.
inline constexpr mode_t kPrivateFileMode = 0600;
// Mode for ordinary files; the process umask still applies.
inline constexpr mode_t kDefaultFileMode = 0666;

struct WriteOptions {
  mode_t mode = kDefaultFileMode;
  // When true the mode is applied exactly (fchmod), regardless of the umask. Always the case for private files.
  bool exact_mode = false;
};

[[nodiscard]] inline WriteOptions private_file() { return WriteOptions{kPrivateFileMode, true}; }

// The whole file as bytes. A folder is refused ("Is a directory").
[[nodiscard]] Result<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to a fresh temporary beside `path` and renames it over `path`. On any failure the temporary is
// removed and `path` is unchanged. The parent folder must exist.
[[nodiscard]] Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             const WriteOptions& options = {});

// Puts `bytes` at `path`, which must not exist yet: written whole to a temporary, then linked into place, so no
// reader sees a part of it and a file or link already at `path` is never replaced. True when this call created it,
// false when something was already there.
[[nodiscard]] Result<bool> create_new_file(const std::filesystem::path& path, std::string_view bytes,
                                           const WriteOptions& options = {});

// Copies the content of `from` over `to` with write_file_atomic (a link at `to` is replaced, not written through).
[[nodiscard]] Result<void> copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to,
                                            const WriteOptions& options = {});

// Creates the folder with all missing parents; an existing folder is success.
[[nodiscard]] Result<void> create_folders(const std::filesystem::path& path);

// Removes the file when it exists; a missing file is success.
[[nodiscard]] Result<void> remove_file_if_present(const std::filesystem::path& path);

// A temporary written beside its target and not yet in place: for owners that must do something between writing
// the new content and putting it in place (the settings store's backup). Removed when dropped uncommitted.
class PendingFile {
 public:
  PendingFile(PendingFile&&) noexcept;
  PendingFile& operator=(PendingFile&&) noexcept;
  ~PendingFile();
  // Renames the temporary over the target. After a failure the temporary is removed and the target unchanged.
  [[nodiscard]] Result<void> commit();
  [[nodiscard]] const std::filesystem::path& temporary() const { return temp_; }

 private:
  friend Result<PendingFile> write_pending_file(const std::filesystem::path&, std::string_view, const WriteOptions&);
  PendingFile(std::filesystem::path target, std::filesystem::path temp);
  std::filesystem::path target_;
  std::filesystem::path temp_;
};

[[nodiscard]] Result<PendingFile> write_pending_file(const std::filesystem::path& path, std::string_view bytes,
                                                     const WriteOptions& options = {});

// The unique temporary name for `path`: "<name>.<12 hex digits>.tmp" in the same folder.
[[nodiscard]] std::filesystem::path temporary_name_for(const std::filesystem::path& path);
// True for a name of that form (what remove_stray_temporaries removes).
[[nodiscard]] bool is_temporary_name(std::string_view file_name);

// Removes the temporaries a killed save left below `folder` (every folder below it, links not followed). Call at
// start-up, before anything saves. Returns how many were removed.
std::size_t remove_stray_temporaries(const std::filesystem::path& folder);

// Holds the process-wide save lock of one path (by its absolute, normal form). Every save of this layer takes it;
// owners that replace several files as one step, or read a pair that must match, take it around the whole step.
// The same thread may take it again.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  std::shared_ptr<void> state_;
};

// How many paths' locks exist now (held, or being taken): none once every FileLock has ended.
[[nodiscard]] std::size_t file_locks_held();

// True when the text decodes as the file's record.
using Decodes = std::function<bool(std::string_view text)>;

// When `path` is a regular file whose content does not decode, copies it to <name>.corrupt-<unix ms> beside it
// (mode 0600: an older copy can hold a secret in the clear) and writes one crash-log line (source "settings").
// Returns true when a copy was kept.
bool keep_undecodable_file(const std::filesystem::path& path, const Decodes& decodes,
                           const Clock& clock = system_clock());

// keep_undecodable_file, then write_file_atomic, under the path's lock.
[[nodiscard]] Result<void> save_settings_file(const std::filesystem::path& path, std::string_view bytes,
                                              const Decodes& decodes, const Clock& clock = system_clock(),
                                              const WriteOptions& options = {});

// A file its owner writes from the start, names and removes itself (an update staged beside the program): created
// with `mode` exactly, or emptied when it is there. Closed when dropped.
class OutputFile {
 public:
  [[nodiscard]] static Result<OutputFile> create(const std::filesystem::path& path, mode_t mode);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  [[nodiscard]] Result<void> append(std::string_view bytes);
  // On the disk before anything relies on the file.
  [[nodiscard]] Result<void> sync();

 private:
  explicit OutputFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A read-only view of a whole file, for checking it without holding it on the heap. Not `ok()` when the file is
// missing, unreadable or empty.
class MappedFile {
 public:
  explicit MappedFile(const std::filesystem::path& file);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  [[nodiscard]] bool ok() const { return data_ != nullptr; }
  [[nodiscard]] std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Short user-facing text for an errno value ("No such file or directory").
[[nodiscard]] std::string errno_text(int error_number);

}  // namespace gc
