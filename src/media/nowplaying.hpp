#pragma once
// Now-playing frames: the one publisher of both now-playing sources (the media-session watcher and the Spotify
// poller). Each update becomes, in this order, a `nowplaying` hub frame, the audio meter's new targets and the
// `nowplaying` dashboard event. Frames and payloads are compact JSON with sorted keys.
//
// Every reading goes out whole, cover art included (an address, or the picture inline as a data URL), so an overlay
// that opens or reconnects mid-track has the picture with the next frame; the hub keeps the last frame it let
// through for GET /nowplaying. Nothing is cached or compared here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "media/media_state.hpp"
#include "base/json.hpp"
#include "server/frame_sink.hpp"

namespace gc::media {

// The largest cover picture sent inline (bytes of the image; its data URL is a third larger).
inline constexpr std::size_t kArtImageLimit = 8'000'000;

struct MediaSessionTrack {
  std::string title;
  std::string artist;
  std::string album;
  std::string art_url;  // a data URL or an address, or empty
  std::string source;   // "spotify", "apple", "soundcloud", "tidal", "web" or "generic"
  std::uint64_t duration_ms = 0;
  std::uint64_t progress_ms = 0;
  bool is_playing = false;
  bool operator==(const MediaSessionTrack&) const = default;
};

struct SpotifyTrack {
  std::string title;
  std::string artist;
  std::string album;
  std::string art_url;  // the cover's web address, or empty
  std::uint64_t duration_ms = 0;
  std::uint64_t progress_ms = 0;
  bool is_playing = false;
  bool operator==(const SpotifyTrack&) const = default;
};

namespace update {
struct Status {
  std::string text;
};
struct Connected {};
struct Idle {};
struct Fallback {
  std::string text;
};
struct Stopped {};
struct Error {
  std::string text;
};
}  // namespace update

using MediaSessionUpdate = std::variant<MediaSessionTrack, update::Idle, update::Stopped, update::Error>;
using SpotifyUpdate = std::variant<update::Status, update::Connected, SpotifyTrack, update::Idle, update::Fallback,
                                   update::Stopped, update::Error>;

// The process-name fragments metered for a playing source word (empty when not playing or not in the table).
[[nodiscard]] std::vector<std::string> audio_meter_targets_for(std::string_view source, bool playing);

using DashboardEmit = std::function<void(std::string_view name, const json::Value& payload)>;
using MeterTargets = std::shared_ptr<app::Locked<std::vector<std::string>>>;

struct NowPlayingOutputs {
  server::FrameSink* frames = nullptr;  // the hub
  DashboardEmit emit;                   // the dashboard
  MeterTargets meter_targets;           // MediaState's list; null before the state exists
  app::Flag meter_targets_changed;      // raised after each change of the list
};

class NowPlayingPublisher {
 public:
  explicit NowPlayingPublisher(NowPlayingOutputs outputs) : out_(std::move(outputs)) {}

  void publish(const MediaSessionUpdate& update);
  void publish(const SpotifyUpdate& update);

 private:
  void publish_frame(const json::Value& frame);
  void set_targets(std::string_view source, bool playing);
  void emit(const json::Value& payload);

  NowPlayingOutputs out_;
};

// The program's publisher: the process hub, the shell's dashboard and the meter targets of `state`.
[[nodiscard]] NowPlayingPublisher& program_now_playing(MediaState& state);

// The entry points of the two sources.
void publish_media_session_update(MediaState& state, const MediaSessionUpdate& update);
void publish_spotify_update(MediaState& state, const SpotifyUpdate& update);

}  // namespace gc::media
