#pragma once
// Soundboard entries, `Sound`, and the soundboard file imported/sounds.json (a JSON array of Sound).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::model {

// `id`, `name` and `file` are required; `volume` defaults to 80, the texts to empty.
struct Sound {
  std::string id;
  std::string name;
  std::string file;
  std::uint32_t volume = 80;
  std::string redeem_title;
  std::string hotkey;
  bool operator==(const Sound&) const = default;
};

[[nodiscard]] Result<Sound> sound_from_text(std::string_view text);
[[nodiscard]] Result<Sound> sound_from_json_ref(const json::Value& value);
[[nodiscard]] std::string write_sound_pretty(const Sound& sound);
[[nodiscard]] std::string write_sound_compact(const Sound& sound);

// A list as one JSON array of these records, in list order: the file's text, the reader of the file's text, the
// answer of `get_sounds`, and the `sounds` argument of `set_sounds` (one bad element fails the whole list).
[[nodiscard]] std::string write_sounds_pretty(const std::vector<Sound>& sounds);
[[nodiscard]] std::string write_sounds_compact(const std::vector<Sound>& sounds);
[[nodiscard]] Result<std::vector<Sound>> sounds_from_text(std::string_view text);
[[nodiscard]] Result<std::vector<Sound>> sounds_from_json_ref(const json::Value& value);

// The soundboard as the hub's /lists answer shows it: one {id, name} object per entry, in list order.
[[nodiscard]] json::Value sound_list_entries(const std::vector<Sound>& sounds);

[[nodiscard]] std::filesystem::path sounds_path(const std::filesystem::path& data_root);

// The soundboard; empty when sounds.json is missing, unreadable or any entry does not read. Never fails.
[[nodiscard]] std::vector<Sound> get_sounds(const std::filesystem::path& data_root);

// Saves the list as received (no checks) as the whole new sounds.json, creating `imported` when missing.
// Error: "write sounds.json: {os}". The caller rebuilds the sound shortcuts only after a successful save.
[[nodiscard]] Result<void> set_sounds(const std::filesystem::path& data_root, const std::vector<Sound>& sounds,
                                      const Clock& clock = system_clock());

}  // namespace gc::model
