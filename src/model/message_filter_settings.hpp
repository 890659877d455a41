#pragma once
// imported/moderation.json: the settings of the message filter that the power-up read-out applies, a free JSON
// object {enabled, mode, words}. The dashboard writes it whole; the filter reads it afresh for every message.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::model {

[[nodiscard]] std::filesystem::path moderation_settings_path(const std::filesystem::path& data_root);

// A custom blocked word as stored and as matched: Unicode White_Space trimmed at both ends, then the full default
// lower-case mapping. May come out empty.
[[nodiscard]] std::string clean_filter_word(std::string_view word);

// Body of `set_moderation`: `mode` is stored as "skip" only when it is exactly "skip", else "redact"; words are
// cleaned in order, empty ones dropped, duplicates kept. Errors: "create imported: {os}",
// "write moderation.json: {os}".
[[nodiscard]] Result<void> set_moderation(const std::filesystem::path& data_root, bool enabled, std::string_view mode,
                                          const std::vector<std::string>& words, const Clock& clock = system_clock());

// Body of `get_moderation`: the file's JSON value unchanged, whatever it holds; {enabled: true, mode: "redact",
// words: []} when the file is missing or not JSON.
[[nodiscard]] json::Value get_moderation(const std::filesystem::path& data_root);

// What the filter takes from the file. Never fails: an unreadable file or a value that is not an object counts as
// an object without members.
struct MessageFilterSettings {
  bool enabled = true;         // off only when `enabled` is the boolean false
  bool skip = false;           // skip mode only when `mode` is exactly the string "skip"
  std::vector<std::string> words;  // string elements of `words`, cleaned, empty ones dropped, each once
  bool operator==(const MessageFilterSettings&) const = default;
};

[[nodiscard]] MessageFilterSettings load_message_filter_settings(const std::filesystem::path& data_root);

}  // namespace gc::model
