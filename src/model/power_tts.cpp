#include "model/power_tts.hpp"

#include "base/record.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

GC_RECORD_WITH_DEFAULTS(PowerTts, "PowerTts",
                        GC_FIELD(enabled), GC_FIELD(match_name), GC_FIELD(voice_id), GC_FIELD(min_bits),
                        GC_FIELD(cooldown_secs), GC_FIELD_CODEC(char_cap, "char_cap", record::Usize),
                        GC_FIELD(say_name), GC_FIELD(use_moderation))

Result<PowerTts> power_tts_from_json(const json::Value& value) { return record::from_json<PowerTts>(value); }
Result<PowerTts> power_tts_from_text(std::string_view text) { return record::from_text<PowerTts>(text); }
json::Value power_tts_to_json(const PowerTts& p) { return record::to_json(p); }
std::string write_power_tts_pretty(const PowerTts& p) { return record::write_pretty(p); }
std::string write_power_tts_compact(const PowerTts& p) { return record::write_compact(p); }

fs::path power_tts_path(const fs::path& data_root) { return imported_dir(data_root) / "powertts.json"; }

PowerTts get_power_tts(const fs::path& data_root) {
  if (auto text = read_whole_file(power_tts_path(data_root))) {
    if (auto record = power_tts_from_text(*text)) return *record;
  }
  return PowerTts{};
}

Result<void> set_power_tts(const fs::path& data_root, const json::Value& config, const Clock& clock) {
  if (auto made = create_folder(imported_dir(data_root)); !made) return fail("create imported: " + made.error().message);
  auto record = power_tts_from_json(config);
  if (!record) return fail("invalid Power-up TTS config: " + record.error().message);
  auto saved = save_settings_file(
      power_tts_path(data_root), write_power_tts_pretty(*record),
      [](std::string_view text) { return power_tts_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write powertts.json: " + saved.error().message);
  return {};
}

}  // namespace gc::model
