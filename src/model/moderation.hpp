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
#include "base/result.hpp"

namespace gc::model {

struct Moderation {
  bool enabled = false;
  bool exempt_subs = false;
  bool block_links = true;
  std::vector<std::string> permit_domains = {"twitch.tv", "clips.twitch.tv", "youtube.com", "youtu.be"};
  std::uint8_t max_caps_pct = 80;
  std::size_t caps_min_len = 12;
  std::uint8_t max_symbols_pct = 70;
  std::size_t max_length = 0;
  std::uint32_t max_emotes = 0;
  std::size_t max_repeat = 0;
  std::vector<std::string> banned_words;
  bool block_slurs = true;
  std::vector<std::uint32_t> timeouts = {0, 600, 1800};
  std::uint64_t strike_window_secs = 1800;
  bool warn_in_chat = true;
  bool operator==(const Moderation&) const = default;
};

[[nodiscard]] Moderation default_moderation();

[[nodiscard]] Result<Moderation> moderation_from_json(const json::Value& value);
// The chat bot's reader of chatmod.json; the same rules, plus the text rules (duplicate keys, trailing text).
[[nodiscard]] Result<Moderation> moderation_from_text(std::string_view text);
[[nodiscard]] json::Value moderation_to_json(const Moderation& record);
[[nodiscard]] std::string write_moderation_pretty(const Moderation& record);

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
