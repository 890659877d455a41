#pragma once
// The Spotify now-playing poller: every five seconds the Web API's currently-playing answer is published, the
// access token refreshed shortly before it expires (and stored), a 401 forces a refresh, and a 403 hands the
// overlay back to the media-session watcher. The Web API comes from http::endpoints().spotify_api.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/flags.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "media/nowplaying.hpp"
#include "model/tokens.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::media {

inline constexpr std::string_view kSpotifyFallbackText =
    "Spotify linked, but Spotify denied playback access (403). Using automatic PC detection instead.";

// One pause step of the poller (a second in the program).
using StepSleep = std::function<void()>;
[[nodiscard]] StepSleep one_second_steps();

// Up to `n` steps; before each the flag is tested and the wait ends at once when it is set.
void sleep_seconds_unless_stopped(const app::Flag& stop, int n, const StepSleep& step);

// The answer's track, or none when its `item` is not an object.
[[nodiscard]] std::optional<SpotifyTrack> track_from_currently_playing(const json::Value& answer);

// Spotify's 403 for an account that its development-mode app does not admit ("the user may not be registered").
inline constexpr std::string_view kSpotifyUnlistedUserText =
    "Spotify refused this account: the Spotify app behind this client ID admits only the accounts added to it in "
    "Spotify's developer dashboard (User Management). Using automatic PC detection instead.";

// Spotify's 429 for an app whose quota is used up: `reason` "QUOTA_EXCEEDED" and no Retry-After. The poller asks
// again after 1, 2, 4, 8 then 15 minutes and says so on the now-playing card.
inline constexpr std::string_view kSpotifyQuotaUsedUpText = "Spotify says this app's request quota is used up";
[[nodiscard]] std::chrono::seconds spotify_quota_wait(int rounds_in_a_row);

// None for 204. Errors: "unauthorized" (status 401), kSpotifyUnlistedUserText (`sign_in_refused`),
// kSpotifyQuotaUsedUpText (`quota_used_up`), a rate limit's text (its wait goes to `asked_wait`), "spotify <status>"
// (with the status), "np json: {}", "nowplaying: <client's text>".
[[nodiscard]] Result<std::optional<SpotifyTrack>> spotify_currently_playing(
    std::string_view access_token, std::optional<std::chrono::milliseconds>* asked_wait = nullptr,
    const Clock& clock = system_clock());

struct PollerContext {
  std::string client_id;
  std::filesystem::path settings_path;
  platform::DataProtection* protection = nullptr;
  std::function<void(const SpotifyUpdate&)> publish;
  const Clock* clock = &system_clock();
  StepSleep step = one_second_steps();
};

// Runs until the stop flag (publishes Stopped), a 403 or a refresh refused as `invalid_grant` (publishes Fallback;
// the latter also removes spotify.json, as Forget does). A rate limit's wait is taken as the next pause.
void run_spotify_poller(model::SpotifyTokens& tokens, const app::Flag& stop, const PollerContext& context);

}  // namespace gc::media
