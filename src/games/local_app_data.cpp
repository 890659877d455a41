/*
 * Builds the per-user folder from environment variables, trying LOCALAPPDATA, then WINEPREFIX,
 * then HOME, without checking that it exists.
 */
#include "games/local_app_data.hpp"

#include <cstdlib>

#include "base/unicode.hpp"

namespace gc::games {

std::optional<std::filesystem::path> local_app_data_dir() {
  // An empty value or invalid UTF-8 counts as unset, so the next choice is tried.
  auto set = [](const char* name) -> const char* {
    const char* v = std::getenv(name);
    return v && *v && unicode::is_valid_utf8(v) ? v : nullptr;
  };
  if (const char* local = set("LOCALAPPDATA")) return std::filesystem::path(local);
  std::filesystem::path prefix;
  if (const char* wine = set("WINEPREFIX"))
    prefix = wine;
  else if (const char* home = set("HOME"))
    prefix = std::filesystem::path(home) / ".wine";
  else
    return std::nullopt;
  const char* user = set("USER");
  return prefix / "drive_c" / "users" / (user ? user : "root") / "AppData" / "Local";
}

}  // namespace gc::games
