/*
 * Finds the game's settings file, reads it whole and turns a few of its keys into a JSON object.
 * read_fortnite_graphics gets the path, then the text, and hands the text to
 * fortnite_graphics_from_ini, which searches it from the top once for each key. A missing key
 * becomes null in the answer; only a missing path or unusable text is an error.
 */
#include "games/fortnite_settings.hpp"

#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "games/local_app_data.hpp"
#include "model/settings_file.hpp"

namespace gc::games {
namespace {

json::Value text_or_null(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(); }

// Null means the key is absent. A present value is true only for "true" in any letter case, so "1"
// or an empty value reads as false.
json::Value flag_or_null(const std::optional<std::string>& v) {
  if (!v) return json::Value();
  return ascii_lower(*v) == "true";
}

// An optional sign and decimal digits only, within the signed 32-bit range.
std::optional<long long> parse_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Ten digits are enough for the 32-bit range and keep the sum below far inside long long, so the
  // loop cannot overflow and the range is checked once at the end.
  if (s.empty() || s.size() > 10) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return v;
}

}  // namespace

// Section headers are not looked at, so the first match in any section wins. The key is
// case-sensitive and must touch the "=", which also keeps a key from matching a longer one that
// starts with it.
std::optional<std::string> read_ini_key(std::string_view text, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a further newline the rest of the text is the last line, and the emptied view ends
    // the loop after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string trimmed = unicode::trim_white_space(line);
    if (trimmed.starts_with(prefix)) return unicode::trim_white_space(std::string_view(trimmed).substr(prefix.size()));
  }
  return std::nullopt;
}

json::Value fortnite_graphics_from_ini(std::string_view text) {
  const auto mode = read_ini_key(text, "FullscreenMode");
  const auto fps = read_ini_key(text, "FrameRateLimit");
  json::Value out = json::Value::object();
  out["found"] = true;
  // Drops the fraction and stays a string: "120.000000" becomes "120", and a value without a dot
  // is kept whole.
  out["fpsCap"] = fps ? json::Value(fps->substr(0, fps->find('.'))) : json::Value();
  // Stays null when the mode is missing or not a number; a number outside 0 to 2 gives "Unknown".
  json::Value fullscreen;
  if (mode)
    if (auto n = parse_i32(*mode))
      fullscreen = *n == 0 ? "Fullscreen" : *n == 1 ? "Windowed Fullscreen" : *n == 2 ? "Windowed" : "Unknown";
  out["fullscreen"] = fullscreen;
  out["resX"] = text_or_null(read_ini_key(text, "ResolutionSizeX"));
  out["resY"] = text_or_null(read_ini_key(text, "ResolutionSizeY"));
  out["vsync"] = flag_or_null(read_ini_key(text, "bUseVSync"));
  out["motionBlur"] = flag_or_null(read_ini_key(text, "bMotionBlur"));
  out["showGrass"] = flag_or_null(read_ini_key(text, "bShowGrass"));
  return out;
}

std::optional<std::filesystem::path> fortnite_settings_path(const std::filesystem::path& data_root) {
  // An unreadable, malformed or empty setting falls through to the default place. A path that is
  // set is answered without a check that it exists, so a wrong one ends in the reader's error and
  // not in the default.
  if (auto text = read_file(model::imported_dir(data_root) / "fortnite.json")) {
    if (auto value = json::json_from_text(*text); value && value->is_object()) {
      auto it = value->find("gameUserSettings");
      if (it != value->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return std::filesystem::path(it->get<std::string>());
    }
  }
  auto local = local_app_data_dir();
  if (!local) return std::nullopt;
  return *local / "FortniteGame" / "Saved" / "Config" / "WindowsClient" / "GameUserSettings.ini";
}

Result<json::Value> read_fortnite_graphics(const std::filesystem::path& data_root) {
  const auto path = fortnite_settings_path(data_root);
  if (!path) return fail("no LOCALAPPDATA");
  auto text = read_file(*path);
  if (!text || !unicode::is_valid_utf8(*text))
    return fail("Fortnite config not found \xE2\x80\x94 launch Fortnite once so it writes its settings");
  return fortnite_graphics_from_ini(*text);
}

}  // namespace gc::games
