#pragma once
// The media session: which player is playing what. On Linux the players are the MPRIS players on the session D-Bus
// (names org.mpris.MediaPlayer2.*); tests use FakeMediaSessions. What the readings become (source words, position,
// art, frames) is src/media's, the same for every back end.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gc::platform {

struct MediaSessionReading {
  std::string player;  // the player's identifier: the MPRIS name after "org.mpris.MediaPlayer2."
  std::string title;
  std::string artist;  // several artists joined with ", "
  std::string album;
  std::string art_url;  // as the player gives it (file:// or http(s)), or empty
  bool playing = false;
  std::int64_t position_ms = 0;  // at position_at_ms
  std::int64_t position_at_ms = 0;  // wall-clock Unix ms when the position held; 0 unknown
  std::int64_t length_ms = 0;  // 0 when the player gives none
  bool operator==(const MediaSessionReading&) const = default;
};

class MediaSessions {
 public:
  virtual ~MediaSessions() = default;
  // The current session: the first playing player, else the first other one with a title; nothing when there is
  // none. An error is kNoSessionBusText when there is no session bus to reach, else the system's text (a call
  // that timed out).
  [[nodiscard]] virtual Result<std::optional<MediaSessionReading>> current() = 0;
  // `changed` is called (on any thread) when a player appears or leaves or a player's state changes, until it is
  // replaced; an empty function ends it. Position moving on is not a change.
  virtual void on_change(std::function<void()> changed) { (void)changed; }
  // True while changes are being reported (after a good `current()`), so a caller at rest may wait for one instead
  // of looking again.
  [[nodiscard]] virtual bool reports_changes() { return false; }
};

inline constexpr std::string_view kNoSessionBusText =
    "now playing can't read your music player here: no desktop session bus";

// MPRIS over the session bus, on a private connection; each call waits at most `call_timeout_ms`.
[[nodiscard]] std::unique_ptr<MediaSessions> make_mpris_media_sessions(int call_timeout_ms = 1000);

// One player's reading from its Player properties as the bus delivers them (the GVariant serialisation of an a{sv}:
// PlaybackStatus, Position, Metadata), the position taken at `at_ms`. `player` is its bus name.
[[nodiscard]] MediaSessionReading mpris_player_reading(std::string_view player, std::string_view properties,
                                                       std::int64_t at_ms);

// Test fake: answers what it was last given.
class FakeMediaSessions final : public MediaSessions {
 public:
  void set(Result<std::optional<MediaSessionReading>> next) {
    std::lock_guard lock(mu_);
    next_ = std::move(next);
  }
  [[nodiscard]] Result<std::optional<MediaSessionReading>> current() override {
    std::lock_guard lock(mu_);
    ++reads_;
    return next_;
  }
  [[nodiscard]] int reads() const {
    std::lock_guard lock(mu_);
    return reads_;
  }
  void on_change(std::function<void()> changed) override {
    std::lock_guard lock(mu_);
    changed_ = std::move(changed);
  }
  [[nodiscard]] bool reports_changes() override {
    std::lock_guard lock(mu_);
    return reports_;
  }
  void set_reports_changes(bool on) {
    std::lock_guard lock(mu_);
    reports_ = on;
  }
  // What a player's signal does.
  void change() {
    std::function<void()> changed;
    {
      std::lock_guard lock(mu_);
      changed = changed_;
    }
    if (changed) changed();
  }

 private:
  mutable std::mutex mu_;
  Result<std::optional<MediaSessionReading>> next_ = std::optional<MediaSessionReading>();
  int reads_ = 0;
  std::function<void()> changed_;
  bool reports_ = false;
};

}  // namespace gc::platform
