/*
 * Replaces the bot's files whole and reads their write times. The shared profile lock is held from
 * before the folder is created until the write has returned.
 */
#include "bot/bot_file_io.hpp"

#include <system_error>

#include "app/profile_lock.hpp"
#include "base/files.hpp"

namespace gc::bot {

namespace fs = std::filesystem;

Result<void> write_bot_file(const fs::path& path, std::string_view text, const Decodes& decodes) {
  // Never beside a profile switch's moves.
  auto profile = app::profile_lock().shared();
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  // Has to come before the write, which replaces the old content.
  keep_undecodable_file(path, decodes);
  return write_file_atomic(path, text);
}

std::optional<long long> file_write_time(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

}  // namespace gc::bot
