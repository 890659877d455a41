#pragma once
// Chat moderation settings, `Moderation`, stored in imported/chatmod.json. The record has a record-wide default
// (default_moderation()): every key a value leaves out takes it, so no key is ever required.

#include <cstddef>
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

struct Moderation {
  bool enabled = false;
  bool exempt_subs = false;
  bool block_links = true;
  std::vector<std::string> permit_domains = {"twitch.tv", "clips.twitch.tv", "youtube.com", "youtu.be"};
  std::uint8_t max_caps_pct = 80;
  record::Size caps_min_len = 12;
  std::uint8_t max_symbols_pct = 70;
  record::Size max_length = 0;
  std::uint32_t max_emotes = 0;
  record::Size max_repeat = 0;
  std::vector<std::string> banned_words;
  bool block_slurs = true;
  std::vector<std::uint32_t> timeouts = {0, 600, 1800};
  std::uint64_t strike_window_secs = 1800;
  bool warn_in_chat = true;
  bool operator==(const Moderation&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Moderation, "Moderation",
                        GC_FIELD(enabled), GC_FIELD(exempt_subs), GC_FIELD(block_links), GC_FIELD(permit_domains),
                        GC_FIELD(max_caps_pct), GC_FIELD(caps_min_len), GC_FIELD(max_symbols_pct),
                        GC_FIELD(max_length), GC_FIELD(max_emotes), GC_FIELD(max_repeat), GC_FIELD(banned_words),
                        GC_FIELD(block_slurs), GC_FIELD(timeouts), GC_FIELD(strike_window_secs),
                        GC_FIELD(warn_in_chat))
// moderation_from_text is the chat bot's reader of chatmod.json: the value rules plus the text rules.
GC_RECORD_OPERATIONS(Moderation, moderation)

[[nodiscard]] Moderation default_moderation();

// imported/chatmod.json under the data root.
[[nodiscard]] std::filesystem::path chatmod_path(const std::filesystem::path& data_root);

// Body of the dashboard command `set_chatmod`: creates `imported`, decodes `config` and replaces chatmod.json with
// the record's pretty form. On any error the file is left as it was. Errors: "create imported: {os}",
// "invalid moderation config: {reader}", "write chatmod.json: {os}".
[[nodiscard]] Result<void> set_chatmod(const std::filesystem::path& data_root, const json::Value& config,
                                       const Clock& clock = system_clock());

// Body of `get_chatmod`: the file's own JSON value, not decoded into the record; the default record's value when
// the file is missing or does not parse. Never fails, never creates the file.
[[nodiscard]] json::Value get_chatmod(const std::filesystem::path& data_root);

}  // namespace gc::model
