#pragma once
// The chat filter: the streamer's Moderation settings from imported/chatmod.json (re-read when the file's last-write
// time changes), the eight checks, and the strike ladder per chatter for one connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bot/bot_clock.hpp"
#include "model/moderation.hpp"

namespace gc::bot {

struct StrikeRecord {
  std::uint32_t count = 0;
  Instant last;
};

struct ModerationAction {
  enum class Kind { none, remove, timeout };
  Kind kind = Kind::none;
  std::string reason;
  std::uint32_t seconds = 0;
  bool operator==(const ModerationAction&) const = default;
};

struct ModerationState {
  std::filesystem::path path;
  model::Moderation settings = model::default_moderation();
  std::optional<long long> file_time;
  std::unordered_map<std::string, StrikeRecord> strikes;
};

// The compiled-in list of blocked terms (lower-case ASCII words), in file order.
[[nodiscard]] const std::vector<std::string>& blocked_terms();

[[nodiscard]] ModerationState load_chatmod(const std::filesystem::path& data_root);
void reload_chatmod(ModerationState& state);

// The reason of the first failing check, nothing when the message passes.
[[nodiscard]] std::optional<std::string> moderate_message(std::string_view text, std::uint32_t emotes,
                                                          const model::Moderation& settings);
[[nodiscard]] bool term_matches(std::string_view lower_text, std::string_view lower_term);
[[nodiscard]] bool looks_like_link(std::string_view lower_token);
// The host a link token names (scheme, user part, port, path and trailing punctuation removed).
[[nodiscard]] std::string link_host(std::string_view lower_token);
// A permitted domain allows a host equal to it or ending in "." followed by it.
[[nodiscard]] bool host_permitted(std::string_view host, std::string_view domain);

[[nodiscard]] ModerationAction moderation_decision(ModerationState& state, const std::string& chatter_key,
                                                   std::string_view text, std::uint32_t emotes, bool privileged,
                                                   bool vip, bool subscriber, Instant now);

}  // namespace gc::bot
