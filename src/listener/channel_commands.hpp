#pragma once
// Bodies of the dashboard's Twitch commands: sign-in state, viewer counts, shoutouts, chat lockdown, stream title
// and category, category search and the stream-delay check. Each gets its session, makes one or two Helix calls and
// shapes the answer; the command table (commands/twitch_commands.cpp) binds their arguments.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "listener/listener_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::listener {

inline constexpr std::string_view kConnectTwitchFirst = "connect Twitch first (Setup → Go live)";

inline constexpr std::string_view kTwitchNotAnswering = "Twitch is not answering — retrying; try again in a moment";

// `ensure_twitch_session` with the built-in client id and the data root's token file. A failure while the saved
// sign-in waits out Twitch not answering (an outage of its token host) is kTwitchNotAnswering; any other is
// "connect Twitch first (Setup → Go live)".
[[nodiscard]] Result<TwitchSession> app_twitch_session(const std::filesystem::path& data_root);

// `gc-auth.json` (or its backup) reads as a sign-in record; a damaged, empty or cut-short file is no sign-in.
[[nodiscard]] bool twitch_has_auth(const std::filesystem::path& data_root);
// Asks a running listener to stop, then removes the token file and its copies.
[[nodiscard]] Result<void> forget_auth(ListenerState& state);

// Viewer counts of the other platforms, asked only when their fields are filled in.
struct OtherViewerCounts {
  std::function<std::optional<std::uint64_t>(std::string_view slug)> kick;
  std::function<std::optional<std::uint64_t>(std::string_view input, std::string_view key)> youtube;
};

// {kick, total, twitch, youtube}; a figure not asked, offline or failed is null. Never fails.
[[nodiscard]] json::Value live_viewers(const std::filesystem::path& data_root, std::string_view client_id,
                                       const std::optional<std::string>& kick_slug,
                                       const std::optional<std::string>& youtube_input,
                                       const std::optional<std::string>& youtube_key,
                                       const OtherViewerCounts& others);

// The shoutout card with `t` "shoutout" and `nonce` (Unix ms), published to the overlays and sent to the
// dashboard as the event "shoutout".
struct ShoutoutSinks {
  std::function<void(std::string_view frame)> publish;
  std::function<void(const json::Value& card)> emit;
  const Clock* clock = &system_clock();  // its wall clock gives the nonce
};
[[nodiscard]] json::Value shoutout_card(json::Value user_card, std::int64_t unix_ms);
[[nodiscard]] Result<void> shoutout_now(const std::filesystem::path& data_root, std::string_view login,
                                        const ShoutoutSinks& sinks);

// The confirmation text of the mode, after switching the other two restrictions off.
[[nodiscard]] Result<std::string> chat_lockdown(const std::filesystem::path& data_root, std::string_view client_id,
                                                const std::string& mode, std::optional<std::uint32_t> minutes);

// {game_id, game_name, title}.
[[nodiscard]] Result<json::Value> get_stream_info(const std::filesystem::path& data_root);
[[nodiscard]] Result<void> update_stream_title(const std::filesystem::path& data_root, std::string_view title,
                                               std::string_view game_id);
// A blank query answers [] without a session or a request.
[[nodiscard]] Result<json::Value> search_stream_categories(const std::filesystem::path& data_root,
                                                           std::string_view query);

// OBS's stream delay as its settings say.
struct ObsDelaySettings {
  std::optional<std::string> profile;
  bool found = false;
  bool enabled = false;
  std::uint32_t sec = 0;
};

struct StreamDelayReport {
  std::uint32_t twitch_sec = 0;
  bool twitch_connected = false;
  std::string twitch_note;
  bool obs_found = false;
  bool obs_enabled = false;
  std::uint32_t obs_sec = 0;
  std::optional<std::string> obs_profile;
  std::uint32_t total_sec = 0;
};
// Compact, in declared field order.
[[nodiscard]] std::string write_stream_delay_report(const StreamDelayReport& report);
// Never fails: every problem is told in `twitch_note` or the OBS fields.
[[nodiscard]] StreamDelayReport detect_stream_delay(const std::filesystem::path& data_root, std::string_view client_id,
                                                    const ObsDelaySettings& obs);

}  // namespace gc::listener
