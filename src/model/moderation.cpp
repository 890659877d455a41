#include "model/moderation.hpp"

#include "base/record.hpp"
#include "model/settings_file.hpp"

namespace gc::model {

namespace fs = std::filesystem;

GC_RECORD_WITH_DEFAULTS(Moderation, "Moderation",
                        GC_FIELD(enabled), GC_FIELD(exempt_subs), GC_FIELD(block_links), GC_FIELD(permit_domains),
                        GC_FIELD(max_caps_pct), GC_FIELD_CODEC(caps_min_len, "caps_min_len", record::Usize),
                        GC_FIELD(max_symbols_pct), GC_FIELD_CODEC(max_length, "max_length", record::Usize),
                        GC_FIELD(max_emotes), GC_FIELD_CODEC(max_repeat, "max_repeat", record::Usize),
                        GC_FIELD(banned_words), GC_FIELD(block_slurs), GC_FIELD(timeouts),
                        GC_FIELD(strike_window_secs), GC_FIELD(warn_in_chat))

Moderation default_moderation() { return Moderation{}; }

Result<Moderation> moderation_from_json(const json::Value& value) { return record::from_json<Moderation>(value); }
Result<Moderation> moderation_from_text(std::string_view text) { return record::from_text<Moderation>(text); }
json::Value moderation_to_json(const Moderation& m) { return record::to_json(m); }
std::string write_moderation_pretty(const Moderation& m) { return record::write_pretty(m); }

fs::path chatmod_path(const fs::path& data_root) { return imported_dir(data_root) / "chatmod.json"; }

Result<void> set_chatmod(const fs::path& data_root, const json::Value& config, const Clock& clock) {
  if (auto made = create_folder(imported_dir(data_root)); !made) return fail("create imported: " + made.error().message);
  auto record = moderation_from_json(config);
  if (!record) return fail("invalid moderation config: " + record.error().message);
  auto saved = save_settings_file(
      chatmod_path(data_root), write_moderation_pretty(*record),
      [](std::string_view text) { return moderation_from_text(text).has_value(); }, clock);
  if (!saved) return fail("write chatmod.json: " + saved.error().message);
  return {};
}

json::Value get_chatmod(const fs::path& data_root) {
  if (auto text = read_whole_file(chatmod_path(data_root))) {
    if (auto value = json::json_from_text(*text)) return std::move(*value);
  }
  return moderation_to_json(default_moderation());
}

}  // namespace gc::model
