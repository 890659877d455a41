#pragma once
// The Spotify connection as the dashboard drives it: Connect starts the Spotify worker (browser sign-in when no
// tokens are stored for that client id, then the poller), Disconnect and Forget stop it, Forget also removes
// spotify.json. Everything the worker says goes through one publisher (now-playing frames and events).

#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "media/media_state.hpp"
#include "base/clock.hpp"
#include "base/random.hpp"
#include "base/result.hpp"
#include "media/nowplaying.hpp"
#include "media/spotify_auth.hpp"
#include "media/spotify_poller.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::media {

struct SpotifyEnvironment {
  std::function<Result<void>(const std::string& url)> open_url;  // the streamer's browser
  std::function<void(const SpotifyUpdate&)> publish;
  platform::DataProtection* protection = nullptr;
  CallbackOptions callback;  // port 4749 in the program
  const Clock* clock = &system_clock();
  RandomSource* random = &system_random();
  StepSleep step = one_second_steps();
  // How long a connect waits for the worker of an earlier connect that was told to stop.
  std::chrono::milliseconds stopping_wait{5000};
};

inline constexpr const char* kSpotifyStillStoppingText =
    "the earlier Spotify connection is still stopping — try again in a moment";

// The built-in client id (build setting GC_SPOTIFY_CLIENT_ID, 32 lower-case hexadecimal digits).
[[nodiscard]] std::string spotify_default_client_id();

// Error: "enter your Spotify client ID". While the worker runs: nothing happens; while a worker told to stop is
// still ending, the call waits for it (at most env.stopping_wait, then kSpotifyStillStoppingText) and starts anew,
// so a new client id is not dropped.
[[nodiscard]] Result<void> spotify_connect(MediaState& state, std::string_view client_id, SpotifyEnvironment env);
void spotify_disconnect(MediaState& state);
// Raises the stop flag and removes spotify.json under the settings lock: the worker writes nothing afterwards.
void spotify_forget(MediaState& state);
[[nodiscard]] std::optional<std::string> spotify_cached_client_id(MediaState& state,
                                                                  platform::DataProtection& protection);

// The worker's body (sign-in when `tokens` is empty, then the poller); clears the running flag at its end.
void spotify_connect_worker(MediaState& state, std::string client_id, std::optional<model::SpotifyTokens> tokens,
                            const SpotifyEnvironment& env);

}  // namespace gc::media
