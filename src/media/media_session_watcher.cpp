/*
 * Polls the desktop's media sessions and publishes the current track, or an idle or error report.
 * Each round of run_media_session_watcher reads the session, turns it into a track and pauses
 * until the next round, a change or a stop. Tracks go out every round, while unchanged idle and
 * error reports are spaced out. smtc_start runs the loop on its own thread, and the flags in
 * MediaState, shared with that thread, allow one run at a time and carry the stop request.
 */
#include "media/media_session_watcher.hpp"

#include <algorithm>
#include <array>

#include "app/supervised_thread.hpp"
#include "base/base64.hpp"
#include "base/files.hpp"
#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"

namespace gc::media {

namespace {

// A position reading this old or older is no longer carried forward.
constexpr std::int64_t kHourMs = 3'600'000;

// The image type of the file's first bytes, or nothing.
std::optional<std::string_view> image_type(std::string_view bytes) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "image/gif";
  // RIFF is also the container of WAV and others, so the form name at offset 8 decides; bytes 4 to
  // 7 are a length.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

std::optional<std::string> file_url_path(std::string_view url) {
  if (!url.starts_with("file://")) return std::nullopt;
  url.remove_prefix(7);
  if (url.starts_with("localhost/")) url.remove_prefix(9);
  if (!url.starts_with('/')) return std::nullopt;
  // The query or fragment ends the path where it is sent as itself; a decoded "%3F" is part of a name.
  const std::string path = percent_decode(url.substr(0, url.find_first_of("?#")));
  // A NUL would end the path early in the system call and so open a different file from the one
  // named.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace

// The first matching rule wins, so the browser fragments come last: an identifier naming both a
// service and a browser gets the service's word.
std::string media_source_kind(std::string_view identifier) {
  struct Rule {
    std::vector<std::string_view> fragments;
    std::string_view word;
  };
  // "chromium" is the Linux browser's player name, which none of the others contains.
  static const std::array<Rule, 5> kRules = {{
      {{"spotify"}, "spotify"},
      {{"applemusic", "itunes", "apple.music"}, "apple"},
      {{"soundcloud"}, "soundcloud"},
      {{"tidal"}, "tidal"},
      {{"chrome", "msedge", "edge", "firefox", "opera", "brave", "mozilla", "308046b0af4a39cb", "chromium"}, "web"},
  }};
  const std::string id = unicode::to_lower_full(identifier);
  for (const Rule& rule : kRules)
    for (std::string_view f : rule.fragments)
      if (id.find(f) != std::string::npos) return std::string(rule.word);
  return "generic";
}

// Players report a position with the time it was taken, so a playing track is moved on by the time
// since. 60000 taken 5000 ms ago gives 65000, or 62000 when the length is 62000; paused it stays
// 60000. A length of 0 or less sets no cap.
std::uint64_t session_position_ms(std::int64_t position_ms, std::int64_t position_at_ms, std::int64_t length_ms,
                                  std::int64_t now_ms, bool playing) {
  std::int64_t at = position_ms > 0 ? position_ms : 0;
  if (playing && position_at_ms > 0 && now_ms > position_at_ms && now_ms - position_at_ms < kHourMs)
    at += now_ms - position_at_ms;
  if (length_ms > 0 && at > length_ms) at = length_ms;
  return static_cast<std::uint64_t>(at);
}

// Web addresses pass through unchanged, and a local image is embedded as a data URL. Whatever
// cannot be used gives an empty text, never an error.
std::string session_art_url(std::string_view art_url) {
  if (art_url.starts_with("https://") || art_url.starts_with("http://")) {
    for (char c : art_url)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    return std::string(art_url);
  }
  const auto path = file_url_path(art_url);
  if (!path) return {};
  std::error_code ec;
  const auto status = std::filesystem::status(*path, ec);
  if (ec || !std::filesystem::is_regular_file(status)) return {};
  // The size is checked before reading so that a huge file is not loaded, and again afterwards
  // because the file may have grown in between.
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec || size == 0 || size > kArtImageLimit) return {};
  auto bytes = read_file(*path);
  if (!bytes || bytes->size() > kArtImageLimit) return {};
  const auto type = image_type(*bytes);
  if (!type) return {};
  return "data:" + std::string(*type) + ";base64," + base64_encode(*bytes);
}

// A blank title counts as no track, which the watcher reports as idle.
std::optional<MediaSessionTrack> track_from_reading(const platform::MediaSessionReading& r, std::int64_t now_ms) {
  if (unicode::trim_white_space(r.title).empty()) return std::nullopt;
  MediaSessionTrack t;
  t.title = r.title;
  t.artist = r.artist;
  t.album = r.album;
  t.art_url = r.art_url;
  t.source = media_source_kind(r.player);
  t.duration_ms = r.length_ms > 0 ? static_cast<std::uint64_t>(r.length_ms) : 0;
  t.progress_ms = session_position_ms(r.position_ms, r.position_at_ms, r.length_ms, now_ms, r.playing);
  t.is_playing = r.playing;
  return t;
}

void run_media_session_watcher(const app::Flag& stop, const WatcherContext& c) {
  constexpr std::chrono::milliseconds kRound{1000};
  std::string last_title, cached_art;
  std::optional<std::string> said;  // the idle or error report last sent; none after a track or a held-back one
  std::int64_t said_at_ms = 0;
  // While the Spotify flag is up nothing goes out, and false tells the caller that the update was
  // held back.
  const auto publish = [&](const MediaSessionUpdate& u) {
    if (c.spotify_running.is_running()) return false;
    c.publish(u);
    return true;
  };
  const auto publish_news = [&](std::string key, const MediaSessionUpdate& u) {
    const std::int64_t now = c.clock->unix_ms();
    if (said == key && now - said_at_ms < kUnchangedRepeat.count()) return;
    // A held-back report is forgotten, so it goes out in the first round after the flag falls
    // instead of waiting for the repeat interval.
    if (!publish(u)) return said.reset();
    said = std::move(key);
    said_at_ms = now;
  };
  const auto keep_error = [&](std::string text) {
    if (c.last_error) c.last_error->set(std::move(text));
  };
  app::Flag woken;
  // The callback sets its own copy of the flag, which relies on copies of app::Flag sharing one
  // value.
  c.sessions->on_change([woken]() mutable { woken.store(true); });
  while (!stop.load()) {
    // Cleared before the reading: a change that arrives during it sets the flag again and is still
    // seen by the pause below.
    woken.store(false);
    auto pause = kRound;
    auto reading = c.sessions->current();
    if (!reading) {
      keep_error(reading.error().message);
      publish_news("error " + reading.error().message, update::Error{reading.error().message});
    } else {
      keep_error("");
      auto track = *reading ? track_from_reading(**reading, c.clock->unix_ms()) : std::nullopt;
      if (!track) {
        cached_art.clear();
        last_title.clear();
        publish_news("idle", update::Idle{});
        // The long rest needs both a report that went out and sessions that announce changes;
        // otherwise the loop keeps to one-second rounds. The upper bound also holds when the wall
        // clock was set back.
        if (said && c.sessions->reports_changes())
          pause = std::clamp(std::chrono::milliseconds(kUnchangedRepeat.count() - (c.clock->unix_ms() - said_at_ms)),
                             kRound, kUnchangedRepeat);
      } else {
        // The art is kept while the title stays the same, so it is not fetched every round. An
        // empty result is not kept, and the next round tries again.
        if (track->title == last_title && !cached_art.empty()) {
          track->art_url = cached_art;
        } else {
          last_title = track->title;
          track->art_url = c.art(track->art_url);
          cached_art = track->art_url;
        }
        // Forgetting the last report lets the idle or error after a track go out at once.
        said.reset();
        publish(*track);
      }
    }
    c.pause(stop, woken, pause);
  }
  // The sessions object can outlive this run, so the callback is removed before leaving.
  c.sessions->on_change(nullptr);
  publish(update::Stopped{});
}

void smtc_start(MediaState& state, std::shared_ptr<platform::MediaSessions> sessions,
                std::function<void(const MediaSessionUpdate&)> publish) {
  if (!state.smtc_running_flag.try_start()) return;
  // Lowered only after winning the start; otherwise a second call would cancel a stop meant for
  // the running thread.
  state.smtc_stop_flag.store(false);
  state.smtc_last_error->set("");
  app::RunningFlag running = state.smtc_running_flag;
  auto thread = app::spawn_supervised(
      "media-session", [stop = state.smtc_stop_flag, spotify = state.spotify_running_flag, running,
                        last_error = state.smtc_last_error, sessions = std::move(sessions),
                        publish = std::move(publish)]() mutable {
        WatcherContext context;
        // The context holds a plain pointer; the shared pointer captured by the thread keeps the
        // object alive for the whole run.
        context.sessions = sessions.get();
        context.publish = publish;
        context.spotify_running = spotify;
        context.last_error = last_error;
        run_media_session_watcher(stop, context);
        running.clear();
      });
  if (!thread) {
    // Without a thread nobody else would clear the flag, and every later start would be refused.
    state.smtc_running_flag.clear();
    return;
  }
  thread->detach();
}

// Returns at once; the loop notices the flag, publishes its last update and only then allows a new
// start.
void smtc_stop(MediaState& state) { state.smtc_stop_flag.store(true); }

// The watcher stores an empty text after each good reading, so empty means no current error.
std::optional<std::string> smtc_last_error(const MediaState& state) {
  std::string text = state.smtc_last_error->copy();
  if (text.empty()) return std::nullopt;
  return text;
}

std::shared_ptr<platform::MediaSessions> program_media_sessions() {
  // Created on the first call and then shared by every caller until the program ends.
  static const std::shared_ptr<platform::MediaSessions> sessions = platform::make_mpris_media_sessions();
  return sessions;
}

}  // namespace gc::media
