#pragma once
// Power-up read-out settings, `PowerTts`, stored in imported/powertts.json. Record-wide default: every key that a
// value leaves out takes the default-constructed record's value, and a missing or broken file reads as that record.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::model {

struct PowerTts {
  bool enabled = false;
  std::string match_name;
  std::string voice_id;
  std::int64_t min_bits = 0;
  std::uint64_t cooldown_secs = 60;
  record::Size char_cap = 200;
  bool say_name = true;
  bool use_moderation = true;
  bool operator==(const PowerTts&) const = default;
};
GC_RECORD_WITH_DEFAULTS(PowerTts, "PowerTts",
                        GC_FIELD(enabled), GC_FIELD(match_name), GC_FIELD(voice_id), GC_FIELD(min_bits),
                        GC_FIELD(cooldown_secs), GC_FIELD(char_cap), GC_FIELD(say_name), GC_FIELD(use_moderation))
GC_RECORD_OPERATIONS(PowerTts, power_tts)

[[nodiscard]] std::filesystem::path power_tts_path(const std::filesystem::path& data_root);

// The record in powertts.json, read afresh; the default record when the file is missing or does not decode.
// The dashboard's `get_power_tts` answers write_power_tts_compact of it (declared field order).
[[nodiscard]] PowerTts get_power_tts(const std::filesystem::path& data_root);

// Body of `set_power_tts`. On any error the file is left as it was. Errors: "create imported: {os}",
// "invalid Power-up TTS config: {reader}", "write powertts.json: {os}".
[[nodiscard]] Result<void> set_power_tts(const std::filesystem::path& data_root, const json::Value& config,
                                         const Clock& clock = system_clock());

}  // namespace gc::model
