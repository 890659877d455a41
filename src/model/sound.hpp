#pragma once
// Soundboard entries, `Sound`, and the soundboard file imported/sounds.json (a JSON array of Sound).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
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
GC_RECORD_WITH_DEFAULTS(Sound, "Sound",
                        GC_FIELD(id).required(), GC_FIELD(name).required(), GC_FIELD(file).required(),
                        GC_FIELD(volume), GC_FIELD(redeem_title), GC_FIELD(hotkey))
GC_RECORD_OPERATIONS(Sound, sound)
// sounds.json: a JSON array of Sound.
GC_RECORD_OPERATIONS(std::vector<Sound>, sounds)

[[nodiscard]] json::Value sound_list_entries(const std::vector<Sound>& sounds);

[[nodiscard]] std::filesystem::path sounds_path(const std::filesystem::path& data_root);

// The soundboard; empty when sounds.json is missing, unreadable or any entry does not read. Never fails.
[[nodiscard]] std::vector<Sound> get_sounds(const std::filesystem::path& data_root);

// Saves the list as received (no checks) as the whole new sounds.json, creating `imported` when missing.
// Error: "write sounds.json: {os}". The caller rebuilds the sound shortcuts only after a successful save.
[[nodiscard]] Result<void> set_sounds(const std::filesystem::path& data_root, const std::vector<Sound>& sounds,
                                      const Clock& clock = system_clock());

}  // namespace gc::model
