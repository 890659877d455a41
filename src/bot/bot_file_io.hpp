#pragma once
// How the bot and its dashboard commands write their files: whole, through a temporary file and one rename, so a
// reader on another thread meets the old or the new content and never half of it. A file that exists but no longer
// decodes is kept aside as <name>.corrupt-<unix ms> first, so a save never wipes data that could still be mended.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "base/files.hpp"

namespace gc::bot {

// Creates the parent folder when missing (failure left to the write), keeps an old file that does not read as its
// record (`decodes`) aside, and replaces the file. The error is the operating system's text.
[[nodiscard]] Result<void> write_bot_file(const std::filesystem::path& path, std::string_view text,
                                          const Decodes& decodes);

// The file's last-write time in nanoseconds since the file clock's epoch; nothing when it cannot be examined.
[[nodiscard]] std::optional<long long> file_write_time(const std::filesystem::path& path);

}  // namespace gc::bot
