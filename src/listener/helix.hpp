#pragma once
// The Helix operations on the streamer's own channel. Each sends one request (the user card two) with the session's
// `Client-Id` and bearer token to `http::endpoints().twitch_helix`, picks the few values it needs out of the answer,
// and keeps no state. A status of 400 or above is the HTTP client's error text (the body is not read); an answer
// that must be read and is not JSON is the JSON reader's text. Missing or mistyped members give the stated
// defaults. The broadcaster and moderator are always the session's own `user_id`.

#include <cstdint>
#include <functional>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "listener/twitch_auth.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::listener {

struct ChannelInfo {
  std::string title;
  std::string game_id;
  std::string game_name;
  bool operator==(const ChannelInfo&) const = default;
};

// Longest timeout Twitch takes (14 days), and the cuts of texts sent (in Unicode scalar values).
inline constexpr std::uint32_t kMaxTimeoutSeconds = 1'209'600;
inline constexpr std::size_t kMaxTimeoutReason = 500;
inline constexpr std::size_t kMaxMarkerDescription = 140;

inline constexpr std::string_view kNoClipText =
    "Twitch didn't return a clip — are you live? (clips can't be made off-air)";

inline constexpr std::string_view kClipNeverAppearedText = "Twitch did not make the clip: it never appeared";
// Twitch makes a clip after Create Clip answers (202): Get Clips is asked for its id every 2 s, at most 60 s.
inline constexpr std::chrono::seconds kClipCheckEvery{2};
inline constexpr int kClipChecks = 30;

// The clip page: "https://" + clips host + "/" + id, once Get Clips shows the clip (kClipNeverAppearedText when
// it never does). `wait` sleeps between the checks (empty: the calling thread sleeps).
[[nodiscard]] Result<std::string> helix_create_clip(const TwitchSession& s,
                                                    const std::function<void(std::chrono::milliseconds)>& wait = {});
// Seconds; 0 when the channel has no `delay`.
[[nodiscard]] Result<std::uint32_t> helix_get_channel_delay(const TwitchSession& s);
[[nodiscard]] Result<void> helix_delete_chat_message(const TwitchSession& s, std::string_view message_id);
// Nothing when the channel is offline or the count is missing.
[[nodiscard]] Result<std::optional<std::uint64_t>> helix_get_viewer_count(const TwitchSession& s);
[[nodiscard]] Result<ChannelInfo> helix_get_channel_info(const TwitchSession& s);
// {avatar, game, login, name, url}; "no such Twitch user: <login>" when nobody matches. The login is trimmed and
// loses every leading "@"; a failed channel look-up only leaves `game` empty.
[[nodiscard]] Result<json::Value> helix_get_user_card(const TwitchSession& s, std::string_view login);
// The answer's `data` unchanged (null when absent); always asks for 8.
[[nodiscard]] Result<json::Value> helix_search_categories(const TwitchSession& s, std::string_view query);
// The body is the caller's, sent unchanged.
[[nodiscard]] Result<void> helix_update_chat_settings(const TwitchSession& s, const json::Value& settings);
// Nothing when offline or missing.
[[nodiscard]] Result<std::optional<std::string>> helix_get_stream_started_at(const TwitchSession& s);
// Sends only the non-empty members; with both empty sends nothing and succeeds.
[[nodiscard]] Result<void> helix_modify_channel(const TwitchSession& s, std::string_view title,
                                                std::string_view game_id);
// Position in seconds; 0 when absent. The description is cut to 140 characters.
[[nodiscard]] Result<std::uint32_t> helix_create_marker(const TwitchSession& s, std::string_view description);
// Duration clamped to 1 .. 1,209,600 s, reason cut to 500 characters.
[[nodiscard]] Result<void> helix_timeout_user(const TwitchSession& s, std::string_view user_id,
                                              std::uint32_t duration_secs, std::string_view reason);

// The first `count` Unicode scalar values of UTF-8 text (all of it when shorter).
[[nodiscard]] std::string first_chars(std::string_view text, std::size_t count);
// Number of Unicode scalar values in UTF-8 text.
[[nodiscard]] std::size_t char_count(std::string_view text);

// Both headers every Helix request carries, in order: Client-Id, then Authorization "Bearer <token>".
[[nodiscard]] http::Headers helix_headers(const TwitchSession& s);
// The Helix host + "/helix/" + path_and_query.
[[nodiscard]] std::string helix_url(std::string_view path_and_query);
// How a Helix call waits out a 429: until its Ratelimit-Reset, once, when that is at most `longest_wait` (30 s)
// away; a longer one is the answer. Tests replace the clock and the sleep before any call.
[[nodiscard]] http::RetryPolicy& helix_retry_policy();
// Sends a Helix request with the session's headers; a 401 renews the sign-in once (sign_in_holder.hpp) and the
// request is sent again with the renewed token. `policy` (default: helix_retry_policy()) says how a 429 is waited.
[[nodiscard]] http::HttpResult<http::Response> send_with_renewal(const TwitchSession& s, http::Request request,
                                                                 const http::RetryPolicy* policy = nullptr);
// The client every Helix and OAuth request goes through (30 s connect, 60 s without a byte).
[[nodiscard]] const http::Client& twitch_http();

}  // namespace gc::listener
