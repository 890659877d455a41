#pragma once
// The audio-level meter: about thirty times a second, how loud the programs of the now-playing source are
// (platform/audio_sessions), smoothed, as the `loud` hub frame {"t":"loud","v":<level>}. Which programs those are
// is the list of name fragments that now-playing keeps in `MediaState` (`audio_meter_targets_for`). The matching,
// the level arithmetic and the frame throttling live here, the same for every back end.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "media/media_state.hpp"
#include "platform/audio_sessions/audio_sessions.hpp"
#include "server/frame_sink.hpp"

namespace gc::media {

using MeterTargetList = std::shared_ptr<app::Locked<std::vector<std::string>>>;

inline constexpr float kPeakGain = 1.6f;
inline constexpr float kPublishStep = 0.015f;
inline constexpr auto kLevelInterval = std::chrono::milliseconds(33);
inline constexpr auto kPublishAtLeastEvery = std::chrono::milliseconds(250);
inline constexpr auto kReenumerateEvery = std::chrono::milliseconds(1000);
// The shortest pause between two turns while a level moves (the pause otherwise lasts until the next level is due).
inline constexpr auto kMinTurn = std::chrono::milliseconds(1);
// The turn while nothing is metered and the level rests at 0: often enough for the quarter-second frames and to
// notice new targets, without waking the thread 120 times a second for nothing.
inline constexpr auto kIdleTurn = std::chrono::milliseconds(125);
// Once nothing plays and the overlays were told 0, the loop rests: until the targets change or a stop (`rest`), at
// most this long; with a connection open, a second at a time between enumerations.
inline constexpr auto kRestWait = std::chrono::milliseconds(60'000);
inline constexpr auto kRetryStep = std::chrono::milliseconds(125);
inline constexpr int kRetrySteps = 8;

// The next level from the loudest peak: gained and capped at 1; a rise shows at once, a fall is smoothed
// (0.4 of the new, 0.6 of the previous). Single precision throughout.
[[nodiscard]] float next_audio_level(float previous, float loudest_peak);

// The name a session is matched by: its program file's name after the last "\" or "/", lower-cased.
[[nodiscard]] std::string audio_session_name(std::string_view image);

// The meters of the sessions whose program name contains any target (a plain substring test; an empty target
// matches every name), in session order. An empty target list asks the device nothing. Sessions without a process
// or a readable name, and sessions whose meter cannot be made, are left out.
[[nodiscard]] Result<std::vector<std::unique_ptr<platform::audio::PeakMeter>>> find_audio_meters(
    platform::audio::AudioSessionManager& manager, const std::vector<std::string>& targets);

// Throttles `loud` frames: one goes out when the level moved by 0.015 or more from the last one sent, or 250 ms
// have passed since it.
class AudioLevelPublisher {
 public:
  AudioLevelPublisher(server::FrameSink& sink, const Clock& clock);
  // True when a frame went out.
  bool publish_audio_level(float level);

 private:
  std::mutex mu_;
  server::FrameSink& sink_;
  const Clock& clock_;
  float last_level_ = 0.0f;
  std::chrono::steady_clock::time_point last_time_;
};

// The frame of one level: {"t":"loud","v":...}, the level in its shortest 32-bit form (0.6f is 0.6), a level
// that is not finite as null.
[[nodiscard]] std::string loud_frame(float level);

struct MeterContext {
  platform::audio::AudioDevices* devices = nullptr;
  // Its monotonic clock paces the loop; the turns and the wait between failed attempts (in steps of kRetryStep)
  // are its sleeps.
  const Clock* clock = &system_clock();
  // Told once per distinct reason why an attempt failed (the device or its connection).
  std::function<void(const std::string&)> report;
  // The rest while nothing plays: returns when the targets change, on a stop, or after the duration. Empty: the
  // clock's sleep.
  std::function<void(std::chrono::milliseconds)> rest;
};

// Until the stop flag: connect, enumerate the matching sessions again when the targets change or a second has
// passed, compute a level every 33 ms and hand it to the publisher, pausing until the next level is due (125 ms
// while nothing is metered and the level falls to 0). Once nothing is metered and a 0 went out, it rests: without targets until they
// change (`rest`), with a connection a second at a time. A failure publishes 0, waits about a second (watching the
// stop flag) and starts over.
void run_audio_session_monitor(const app::Flag& stop, const MeterTargetList& targets, AudioLevelPublisher& publisher,
                               const MeterContext& context);

// Starts the meter thread unless it runs (start-up calls it once); it rests on the stop flag and
// `audio_meter_targets_changed`.
void start_audio_meter(MediaState& state, std::shared_ptr<platform::audio::AudioDevices> devices,
                       server::FrameSink& sink, MeterContext context = {});

// The program's audio devices (PulseAudio), and its reports: crash log and standard error, once per reason.
[[nodiscard]] std::shared_ptr<platform::audio::AudioDevices> program_audio_devices();
[[nodiscard]] MeterContext program_meter_context();

}  // namespace gc::media
