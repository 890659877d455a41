/*
 * Reads, replaces, creates and locks files by path. A whole-file write runs from
 * write_pending_file, which fills a new temporary beside the target, to a rename in
 * PendingFile::commit or a link in create_new_file. The functions that put content in place this
 * way hold a FileLock on the target, drawn from one table shared by the process. OutputFile and
 * MappedFile stand apart: they open the given path directly, without temporaries or locks.
 */
#include "base/files.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crash_log.hpp"
#include "base/random.hpp"
#include "base/settings_root.hpp"

namespace gc {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTempHexDigits = 12;

Error os_error(int error_number) { return Error(errno_text(error_number)); }

// Writes all of `bytes`, retrying on short writes and EINTR. Returns 0 or an errno value.
int write_all(int fd, std::string_view bytes) {
  // A short write drops only the bytes taken: 10 bytes with 4 written leaves 6 for the next turn.
  // EINTR means nothing was written, so the same bytes go again.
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

// Creates a file that must not exist yet (O_EXCL: never a file or link already there; O_NOFOLLOW for the final
// component besides), gives it its mode and content. Returns 0 or an errno value, leaving nothing on failure.
int write_new(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  int err = 0;
  // open() filters the mode through the umask, so an exact mode needs fchmod. It comes before the
  // content, so no byte of a private file is stored under another mode.
  if (options.exact_mode && ::fchmod(fd, options.mode) != 0) err = errno;
  if (err == 0) err = write_all(fd, bytes);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(path.c_str());
  return err;
}

struct PathLock {
  std::recursive_mutex mutex;
  std::string name;
};

// The locks of the paths held now: an entry goes with its last holder, so the table does not grow with every path
// ever saved (each downloaded media file, each kept-aside copy).
struct LockTable {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<PathLock>> locks;
};

LockTable& lock_table() {
  static LockTable* table = new LockTable;  // never destroyed: a save may still run while the process exits
  return *table;
}

// Spellings of one path meet on one key: with /data as the working folder, "a/../b.json" and
// "/data/b.json" both give "/data/b.json". Only the text is normalised, so a symbolic link and its
// target get separate locks.
std::shared_ptr<PathLock> lock_for(const fs::path& path) {
  std::error_code ec;
  fs::path key = fs::absolute(path, ec);
  if (ec) key = path;
  const std::string name = key.lexically_normal().string();
  LockTable& table = lock_table();
  std::lock_guard guard(table.mutex);
  auto& slot = table.locks[name];
  if (!slot) {
    slot = std::make_shared<PathLock>();
    slot->name = name;
  }
  return slot;
}

}  // namespace

std::string errno_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

// lock_for has released the table's mutex before this waits on the path's, so a wait for one path
// does not block the locks of others. The copy it returned keeps the entry alive meanwhile.
FileLock::FileLock(const fs::path& path) {
  auto lock = lock_for(path);
  lock->mutex.lock();
  state_ = std::move(lock);
}

FileLock::~FileLock() {
  auto* lock = static_cast<PathLock*>(state_.get());
  lock->mutex.unlock();
  // Every copy of a lock is made and dropped under the table's mutex, so the count is exact here: two is the
  // table's and this one.
  LockTable& table = lock_table();
  std::lock_guard guard(table.mutex);
  // With another thread waiting, the count is three and the entry stays. Erasing it then would let
  // a newcomer make a second mutex for the same path, and two saves could run at once.
  if (state_.use_count() == 2) table.locks.erase(lock->name);
  state_.reset();
}

std::size_t file_locks_held() {
  LockTable& table = lock_table();
  std::lock_guard guard(table.mutex);
  return table.locks.size();
}

fs::path temporary_name_for(const fs::path& path) {
  fs::path temp = path;
  temp += "." + random_hex(kTempHexDigits / 2) + ".tmp";
  return temp;
}

bool is_temporary_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  // The shortest match has 18 characters: one for the name, the dot, twelve digits and ".tmp", as
  // in "a.0123456789ab.tmp". This check keeps the subtractions below from wrapping.
  if (name.size() < kTempHexDigits + 1 + kSuffix.size() + 1 || !name.ends_with(kSuffix)) return false;
  const std::string_view hex = name.substr(name.size() - kSuffix.size() - kTempHexDigits, kTempHexDigits);
  const char dot = name[name.size() - kSuffix.size() - kTempHexDigits - 1];
  return dot == '.' && std::all_of(hex.begin(), hex.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Result<std::string> read_file(const fs::path& path) {
  GC_TRY_VOID(check_stays_in_settings_root(path));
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
  // The size is only a hint for the buffer; the loop reads to end of file, so a file that reports
  // size 0 still comes back whole.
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

PendingFile::PendingFile(fs::path target, fs::path temp) : target_(std::move(target)), temp_(std::move(temp)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)), temp_(std::exchange(other.temp_, fs::path())) {}

// An empty temp_ marks an object that owns nothing, so a moved-from one removes no file. The
// temporary held so far is unlinked first, or it would stay on disk with no owner.
PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, fs::path());
  }
  return *this;
}

PendingFile::~PendingFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

// Ownership ends before the rename, so the destructor finds nothing to remove whichever way it
// goes, and a second commit fails with ENOENT.
Result<void> PendingFile::commit() {
  if (temp_.empty()) return fail(errno_text(ENOENT));
  const fs::path temp = std::exchange(temp_, fs::path());
  if (::rename(temp.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(os_error(err));
  }
  return {};
}

Result<PendingFile> write_pending_file(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  // Starts as EEXIST so the loop runs at least once; a different error, such as a full disk, ends
  // it without a retry.
  int err = EEXIST;
  fs::path temp;
  // A clash of twelve random hex digits is all but impossible; try a few names rather than fail on one.
  for (int attempt = 0; attempt < 4 && err == EEXIST; ++attempt) {
    temp = temporary_name_for(path);
    err = write_new(temp, bytes, options);
  }
  if (err != 0) return std::unexpected(os_error(err));
  return PendingFile(path, std::move(temp));
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  FileLock lock(path);
  auto pending = GC_TRY(write_pending_file(path, bytes, options));
  return pending.commit();
}

// The link gives the finished file a second name. When `pending` drops on return, only the
// temporary name goes; after a success the content stays under `path`.
Result<bool> create_new_file(const fs::path& path, std::string_view bytes, const WriteOptions& options) {
  FileLock lock(path);
  auto pending = GC_TRY(write_pending_file(path, bytes, options));
  // link() never replaces: the first file to arrive stays.
  if (::link(pending.temporary().c_str(), path.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  return std::unexpected(os_error(errno));
}

Result<void> copy_file_atomic(const fs::path& from, const fs::path& to, const WriteOptions& options) {
  const std::string bytes = GC_TRY(read_file(from));
  return write_file_atomic(to, bytes, options);
}

Result<void> create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(ec.message());
  return {};
}

Result<OutputFile> OutputFile::create(const fs::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(os_error(errno));
  // A file that was there keeps its old mode through open().
  ::fchmod(fd, mode);
  return OutputFile(fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> OutputFile::append(std::string_view bytes) {
  if (const int err = write_all(fd_, bytes); err != 0) return std::unexpected(os_error(err));
  return {};
}

Result<void> OutputFile::sync() {
  if (::fsync(fd_) != 0) return std::unexpected(os_error(errno));
  return {};
}

// The mapping stays valid after the descriptor closes. An empty file is never mapped, since mmap
// refuses a length of 0. Check ok() before using bytes().
MappedFile::MappedFile(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    size_ = static_cast<std::size_t>(st.st_size);
    void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    data_ = at == MAP_FAILED ? nullptr : at;
  }
  ::close(fd);
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

Result<void> remove_file_if_present(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
  return {};
}

std::size_t remove_stray_temporaries(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    // An entry's own error goes to entry_ec and only skips that entry, whereas an error in `ec`
    // ends the walk. A link with a temporary's name is removed itself, not its target.
    if (!it->is_regular_file(entry_ec) && !it->is_symlink(entry_ec)) continue;
    if (!is_temporary_name(it->path().filename().string())) continue;
    FileLock lock(it->path());
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

// A missing file, a folder, a link or content that decodes gives false. So does a file that cannot
// be read, but with a crash-log line. At 1,700,000,000,000 ms, rules.json is kept as
// rules.json.corrupt-1700000000000.
bool keep_undecodable_file(const fs::path& path, const Decodes& decodes, const Clock& clock) {
  FileLock lock(path);
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(path, ec))) return false;
  auto text = read_file(path);
  if (text && decodes(*text)) return false;
  const std::string name = path.filename().string();
  const int64_t ms = std::max<int64_t>(clock.unix_ms(), 0);
  fs::path kept = path;
  kept += ".corrupt-" + std::to_string(ms);
  Result<void> copied = text ? write_file_atomic(kept, *text, private_file()) : std::unexpected(text.error());
  if (!copied) {
    append_crash_log("settings", "could not keep undecodable " + name + ": " + copied.error().message);
    return false;
  }
  append_crash_log("settings", "kept undecodable " + name + " as " + kept.filename().string() + " before replacing it");
  return true;
}

// One lock spans both steps, so no other save in the process slips in between check and
// replacement; both calls take it again, which the recursive mutex allows. The result of keeping
// is not consulted: the save goes on even when no copy could be made.
Result<void> save_settings_file(const fs::path& path, std::string_view bytes, const Decodes& decodes,
                                const Clock& clock, const WriteOptions& options) {
  FileLock lock(path);
  keep_undecodable_file(path, decodes, clock);
  return write_file_atomic(path, bytes, options);
}

}  // namespace gc
