#pragma once
// The media-session watcher: about once a second the current media session (platform/media_session) becomes a
// now-playing reading for the publisher, unless the Spotify worker runs. With nothing playing it rests until the
// bus reports a player change (or looks once a second where it cannot), and says idle only when that is news. The matching of players to source words,
// the position arithmetic and the cover art rules live here, the same for every back end.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <chrono>
#include <memory>

#include "media/media_state.hpp"
#include "base/clock.hpp"
#include "media/nowplaying.hpp"
#include "platform/media_session/media_session.hpp"

namespace gc::media {

// The player's identifier, lower-cased, matched against the source table ("spotify", "apple", "soundcloud",
// "tidal", "web", else "generic"); the first rule with a fragment anywhere in it wins.
[[nodiscard]] std::string media_source_kind(std::string_view identifier);

// The position to show: the reported one, plus the time since it was reported while the player plays and that
// time is positive and under an hour; never past a known length.
[[nodiscard]] std::uint64_t session_position_ms(std::int64_t position_ms, std::int64_t position_at_ms,
                                                std::int64_t length_ms, std::int64_t now_ms, bool playing);

// Cover art the overlays can show: an http(s) address as it is; a file:// address as a data URL when the file is a
// PNG, JPEG, GIF or WebP image of 1 to kArtImageLimit bytes; anything else empty.
[[nodiscard]] std::string session_art_url(std::string_view art_url);

// One reading -> a track, or none when its title is blank.
[[nodiscard]] std::optional<MediaSessionTrack> track_from_reading(const platform::MediaSessionReading& reading,
                                                                  std::int64_t now_ms);

struct WatcherContext {
  platform::MediaSessions* sessions = nullptr;
  std::function<void(const MediaSessionUpdate&)> publish;
  app::RunningFlag spotify_running;  // while set nothing is published
  std::shared_ptr<app::Locked<std::string>> last_error;  // the last round's error, empty after a reading
  const Clock* clock = &system_clock();
  // The pause after a round: `d`, ended early by the stop flag or by a change the sessions reported (`woken`).
  std::function<void(const app::Flag& stop, const app::Flag& woken, std::chrono::milliseconds d)> pause =
      [](const app::Flag& stop, const app::Flag& woken, std::chrono::milliseconds d) { stop.wait_for_either(woken, d); };
  std::function<std::string(std::string_view)> art = session_art_url;
};

// How long an unchanged idle or error report stays unsaid. Repeated that rarely, an idle report still hides a card
// that a source which ended without saying so left behind (the music player's hold in the hub is 15 s).
inline constexpr std::chrono::milliseconds kUnchangedRepeat{15'000};

// Rounds until the stop flag: read, publish, pause; raising the flag ends the pause at once. A track goes out every
// round (its position moves) after a one-second pause. An idle or error report goes out when it differs from the
// last one sent, when the Spotify worker held the last one back, or when kUnchangedRepeat has passed on `clock`;
// after an idle round the watcher sleeps until that is due or the sessions report a change, where they can. A
// failed round keeps its error in `last_error` until a round reads again.
void run_media_session_watcher(const app::Flag& stop, const WatcherContext& context);

// The command bodies: start (once; start-up calls it too; a new watcher starts without an error), stop, and the
// last round's error (nothing when it read).
void smtc_start(MediaState& state, std::shared_ptr<platform::MediaSessions> sessions,
                std::function<void(const MediaSessionUpdate&)> publish);
void smtc_stop(MediaState& state);
[[nodiscard]] std::optional<std::string> smtc_last_error(const MediaState& state);

// The program's media sessions (MPRIS).
[[nodiscard]] std::shared_ptr<platform::MediaSessions> program_media_sessions();

}  // namespace gc::media
