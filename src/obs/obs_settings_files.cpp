/*
 * Finds which profile OBS uses and reads its stream delay from plain text files, without talking
 * to OBS. The settings folder is picked first from environment variables, then the profile comes
 * from global.ini or, failing that, from the folder listing, and last the delay keys are read from
 * that profile's basic.ini. A stage that finds nothing ends the walk with an empty or partly
 * filled result instead of an error, so callers tell the cases apart by `profile` and `found`.
 * Nothing is cached: each key lookup opens and scans its file anew.
 */
#include "obs/obs_settings_files.hpp"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <vector>

#include "base/ascii_case.hpp"

namespace gc::obs {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Takes one optional '+' and then ASCII digits. Anything else, such as a minus sign, an inner
// blank or no digits, counts as 0, so a caller cannot tell a malformed value from a real 0.
std::uint32_t parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the 64-bit value from wrapping, since it is at most
    // 4294967295 before the next step. "4294967296" therefore gives 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::string> read_ini_value(const fs::path& path, std::string_view section, std::string_view key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = buffer.str();

  bool in_section = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // A header of another section turns matching off, and a later header of the same section
      // turns it on again, so keys in a repeated section still count.
      in_section = equals_ignore_ascii_case(line.substr(1, line.size() - 2), section);
    } else if (in_section) {
      if (auto eq = line.find('='); eq != std::string_view::npos) {
        // The first '=' splits the line, so "a=b=c" holds "b=c". A key with nothing after the '='
        // gives an empty string, not nullopt.
        if (equals_ignore_ascii_case(trim(line.substr(0, eq)), key)) return std::string(trim(line.substr(eq + 1)));
      }
    }
    if (end == text.size()) break;
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<fs::path> obs_settings_dir(const EnvLookup& env) {
  std::vector<fs::path> candidates;
  auto home = env("HOME");
  // A non-empty XDG_CONFIG_HOME replaces ~/.config instead of adding to it: when it holds no
  // obs-studio folder, ~/.config is not tried and the search goes on to the Flatpak folder.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    candidates.push_back(fs::path(*xdg) / "obs-studio");
  } else if (home && !home->empty()) {
    candidates.push_back(fs::path(*home) / ".config" / "obs-studio");
  }
  if (home && !home->empty())
    candidates.push_back(fs::path(*home) / ".var" / "app" / "com.obsproject.Studio" / "config" / "obs-studio");
  for (const auto& c : candidates) {
    std::error_code ec;
    if (fs::is_directory(c, ec)) return c;
  }
  return std::nullopt;
}

ObsStreamDelay read_obs_stream_delay_from(const std::optional<fs::path>& base) {
  ObsStreamDelay none;
  std::error_code ec;
  if (!base || !fs::is_directory(*base, ec)) return none;

  std::string profile;
  if (auto named = read_ini_value(*base / "global.ini", "Basic", "ProfileDir"); named && !named->empty()) {
    profile = *named;
  } else {
    std::vector<fs::path> folders;
    fs::directory_iterator it(*base / "basic" / "profiles", ec);
    if (ec) return none;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code kind_ec;
      if (it->is_directory(kind_ec)) folders.push_back(it->path());
    }
    // Without a name from global.ini, a profile is taken only when it is the sole folder. With
    // none, or with two or more, the choice would be a guess.
    if (folders.size() != 1) return none;
    profile = folders.front().filename().string();
  }

  ObsStreamDelay delay;
  delay.profile = profile;
  fs::path ini = *base / "basic" / "profiles" / profile / "basic.ini";
  // From here on the profile is known, so a missing basic.ini still reports its name, with `found`
  // left false.
  if (!fs::is_regular_file(ini, ec)) return delay;
  delay.found = true;
  auto enable = read_ini_value(ini, "Output", "DelayEnable");
  delay.enabled = enable && (*enable == "1" || equals_ignore_ascii_case(*enable, "true"));
  auto seconds = read_ini_value(ini, "Output", "DelaySec");
  delay.delay_sec = seconds ? parse_u32(*seconds) : 0;
  return delay;
}

ObsStreamDelay read_obs_stream_delay(const EnvLookup& env) { return read_obs_stream_delay_from(obs_settings_dir(env)); }

}  // namespace gc::obs
