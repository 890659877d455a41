/*
 * Fans each update out to the overlay hub, the audio meter and the dashboard. Both publish
 * overloads visit their variant and build on the same small helpers, so tracks from either source
 * share one frame shape. Only tracks and idle reports reach the hub; the other updates are for the
 * dashboard, and a fallback also clears the meter targets. The state shared with the meter is the
 * locked target list and the flag raised when it changes.
 */
#include "media/nowplaying.hpp"

#include <array>
#include <utility>

#include "app/dashboard_events.hpp"

namespace gc::media {

namespace {

// Joins several lambdas into one visitor, and std::visit picks the one matching the held type. A
// new alternative in either update variant will not compile until the matching publish handles it.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

json::Value track_frame(std::string_view title, std::string_view artist, std::string_view album,
                        std::string_view art_url, std::string_view source, std::uint64_t duration_ms,
                        std::uint64_t progress_ms, bool is_playing) {
  return json::Value{{"album", album},       {"art_url", art_url},         {"artist", artist},
                     {"duration_ms", duration_ms}, {"is_playing", is_playing}, {"kind", "track"},
                     {"progress_ms", progress_ms}, {"source", source},         {"t", "nowplaying"},
                     {"title", title}};
}

json::Value kind_payload(std::string_view kind) { return json::Value{{"kind", kind}}; }

json::Value text_payload(std::string_view kind, std::string_view text) {
  return json::Value{{"kind", kind}, {"text", text}};
}

}  // namespace

std::vector<std::string> audio_meter_targets_for(std::string_view source, bool playing) {
  if (!playing) return {};
  struct Row {
    std::string_view source;
    std::vector<std::string> fragments;
  };
  static const std::array<Row, 5> kTable = {{
      {"spotify", {"spotify"}},
      {"tidal", {"tidal"}},
      {"soundcloud", {"soundcloud"}},
      {"apple", {"applemusic", "apple music", "music.ui", "itunes"}},
      // "chromium": the Linux browser's program, which "chrome" is not part of.
      {"web", {"chrome", "msedge", "firefox", "opera", "brave", "vivaldi", "chromium"}},
  }};
  // The source word must match exactly, case included; one without a row, such as "generic",
  // leaves the meter without targets.
  for (const Row& row : kTable)
    if (row.source == source) return row.fragments;
  return {};
}

void NowPlayingPublisher::set_targets(std::string_view source, bool playing) {
  if (!out_.meter_targets) return;
  auto fresh = audio_meter_targets_for(source, playing);
  // Compares and replaces under one lock. A Spotify track that keeps playing stores {"spotify"}
  // once and returns false on later rounds; pausing it stores an empty list and returns true.
  const bool changed = out_.meter_targets->with([&](std::vector<std::string>& list) {
    if (list == fresh) return false;
    list = std::move(fresh);
    return true;
  });
  // Raised after the new list is stored, so a meter woken by it finds the fresh targets. Unchanged
  // rounds leave it alone and do not wake the meter.
  if (changed) out_.meter_targets_changed.store(true);
}

void NowPlayingPublisher::emit(const json::Value& payload) {
  // Each output is optional; one that is not set is skipped without an error.
  if (out_.emit) out_.emit("nowplaying", payload);
}

void NowPlayingPublisher::publish_frame(const json::Value& frame) {
  if (out_.frames) out_.frames->publish_nowplaying_frame(json::write_json_compact(frame));
}

// Stopped and error updates touch neither the hub nor the targets, which stay as the last track or
// idle report left them.
void NowPlayingPublisher::publish(const MediaSessionUpdate& update) {
  std::visit(Overloaded{
                 [&](const MediaSessionTrack& t) {
                   publish_frame(track_frame(t.title, t.artist, t.album, t.art_url, t.source, t.duration_ms,
                                             t.progress_ms, t.is_playing));
                   set_targets(t.source, t.is_playing);
                   // The dashboard gets a shorter track than the overlays, without album, cover or
                   // times.
                   emit(json::Value{{"artist", t.artist},
                                    {"kind", "track"},
                                    {"playing", t.is_playing},
                                    {"source", t.source},
                                    {"title", t.title}});
                 },
                 [&](const update::Idle&) {
                   publish_frame(json::Value{{"kind", "idle"}, {"t", "nowplaying"}});
                   set_targets("", false);
                   emit(kind_payload("idle"));
                 },
                 [&](const update::Stopped&) { emit(kind_payload("stopped")); },
                 [&](const update::Error& e) { emit(text_payload("error", e.text)); },
             },
             update);
}

void NowPlayingPublisher::publish(const SpotifyUpdate& update) {
  std::visit(Overloaded{
                 [&](const update::Status& s) { emit(text_payload("status", s.text)); },
                 [&](const update::Connected&) { emit(kind_payload("connected")); },
                 [&](const SpotifyTrack& t) {
                   // SpotifyTrack carries no source word, so it is supplied here, and it must
                   // match the meter table's row. The dashboard event below goes out without one.
                   publish_frame(track_frame(t.title, t.artist, t.album, t.art_url, "spotify", t.duration_ms,
                                             t.progress_ms, t.is_playing));
                   set_targets("spotify", t.is_playing);
                   emit(json::Value{
                       {"artist", t.artist}, {"kind", "track"}, {"playing", t.is_playing}, {"title", t.title}});
                 },
                 [&](const update::Idle&) {
                   publish_frame(json::Value{{"kind", "idle"}, {"t", "nowplaying"}});
                   set_targets("", false);
                   emit(kind_payload("idle"));
                 },
                 [&](const update::Fallback& f) {
                   // No frame is sent here, so the hub is not told of the fallback; only the meter
                   // is cleared.
                   set_targets("", false);
                   emit(text_payload("fallback", f.text));
                 },
                 [&](const update::Stopped&) { emit(kind_payload("stopped")); },
                 [&](const update::Error& e) { emit(text_payload("error", e.text)); },
             },
             update);
}

// The first call builds the publisher from its `state`; later calls get the same one whatever they
// pass. C++ makes this initialisation safe when two threads arrive together. It is never deleted,
// so threads still publishing during exit do not meet a destroyed object.
NowPlayingPublisher& program_now_playing(MediaState& state) {
  // One AppState per process; the publisher lives as long as the threads that call it.
  static NowPlayingPublisher* publisher = new NowPlayingPublisher(NowPlayingOutputs{
      &server::process_frame_sink(),
      [](std::string_view name, const json::Value& payload) { (void)app::emit_dashboard_event(name, payload); },
      state.audio_meter_targets, state.audio_meter_targets_changed});
  return *publisher;
}

void publish_media_session_update(MediaState& state, const MediaSessionUpdate& update) {
  program_now_playing(state).publish(update);
}

void publish_spotify_update(MediaState& state, const SpotifyUpdate& update) {
  program_now_playing(state).publish(update);
}

}  // namespace gc::media
