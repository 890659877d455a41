#include "model/sound.hpp"

#include "base/record.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

GC_RECORD(Sound, "Sound",
          GC_FIELD(id), GC_FIELD(name), GC_FIELD(file),
          GC_FIELD(volume).or_default([] { return std::uint32_t{80}; }),
          GC_FIELD(redeem_title).or_default([] { return std::string(); }),
          GC_FIELD(hotkey).or_default([] { return std::string(); }))

Result<Sound> sound_from_text(std::string_view text) { return record::from_text<Sound>(text); }
Result<Sound> sound_from_json_ref(const json::Value& value) { return record::from_json_ref<Sound>(value); }
std::string write_sound_pretty(const Sound& sound) { return record::write_pretty(sound); }
std::string write_sound_compact(const Sound& sound) { return record::write_compact(sound); }

std::string write_sounds_pretty(const std::vector<Sound>& sounds) { return record::write_pretty(sounds); }
std::string write_sounds_compact(const std::vector<Sound>& sounds) { return record::write_compact(sounds); }
Result<std::vector<Sound>> sounds_from_text(std::string_view text) {
  return record::from_text<std::vector<Sound>>(text);
}
Result<std::vector<Sound>> sounds_from_json_ref(const json::Value& value) {
  return record::from_json_ref<std::vector<Sound>>(value);
}

json::Value sound_list_entries(const std::vector<Sound>& sounds) {
  json::Value out = json::Value::array();
  for (const Sound& s : sounds) out.push_back(json::Value{{"id", s.id}, {"name", s.name}});
  return out;
}

fs::path sounds_path(const fs::path& data_root) { return imported_dir(data_root) / "sounds.json"; }

std::vector<Sound> get_sounds(const fs::path& data_root) {
  auto text = read_whole_file(sounds_path(data_root));
  if (!text) return {};
  auto sounds = sounds_from_text(*text);
  if (!sounds) return {};
  return std::move(*sounds);
}

Result<void> set_sounds(const fs::path& data_root, const std::vector<Sound>& sounds, const Clock& clock) {
  (void)create_folder(imported_dir(data_root));
  auto saved = save_settings_file(
      sounds_path(data_root), write_sounds_pretty(sounds),
      [](std::string_view text) { return sounds_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write sounds.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
