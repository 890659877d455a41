#pragma once
// The audio sessions of the default playback device and a peak meter per session: which programs are playing
// sound and how loud. The matching of sessions to the now-playing source, the level arithmetic and the `loud`
// frames are src/media's (audio_meter.hpp), the same for every back end.
//
// Linux: the sink inputs of PulseAudio's (or PipeWire's Pulse server's) default sink, each metered by a
// peak-detect stream on the sink's monitor (pulse_audio_sessions.cpp); tests drive FakeAudioSessions.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace gc::platform::audio {

struct AudioSession {
  std::uint32_t id = 0;  // the back end's handle of the session
  std::uint32_t process_id = 0;  // 0 when the session names no process
  std::string image;  // the process's program file (a full path or the file name), empty when it cannot be read
  bool operator==(const AudioSession&) const = default;
};

class PeakMeter {
 public:
  virtual ~PeakMeter() = default;
  // The session's recent peak sample, 0 to 1; nothing when it cannot be read (the session went away).
  [[nodiscard]] virtual std::optional<float> peak() = 0;
};

// One connection to the default playback device's sessions; used by one thread.
class AudioSessionManager {
 public:
  virtual ~AudioSessionManager() = default;
  // The sessions now playing on the device, in the device's order.
  [[nodiscard]] virtual Result<std::vector<AudioSession>> sessions() = 0;
  // A meter of one session of the last sessions().
  [[nodiscard]] virtual Result<std::unique_ptr<PeakMeter>> meter(const AudioSession& session) = 0;
  // The meter loop's pause between turns: back ends that must serve their connection do it here. An error means the
  // connection is gone.
  [[nodiscard]] virtual Result<void> pause(std::chrono::milliseconds duration) = 0;
};

class AudioDevices {
 public:
  virtual ~AudioDevices() = default;
  // The sessions of the default playback device. Errors say why ("could not connect to PulseAudio: ...").
  [[nodiscard]] virtual Result<std::unique_ptr<AudioSessionManager>> open_default_output() = 0;
};

// PulseAudio at `server` (empty: the client library's default: $PULSE_SERVER, else the user's runtime folder);
// never starts a daemon. Each request waits at most `timeout`.
[[nodiscard]] std::shared_ptr<AudioDevices> make_pulse_audio_devices(std::string server = {},
                                                                     std::chrono::milliseconds timeout =
                                                                         std::chrono::milliseconds(1000));

// Test fake: sessions, their peaks and refusals as the test sets them; every pause calls the test's hook (which
// may move a clock or stop the loop).
class FakeAudioDevices final : public AudioDevices, public std::enable_shared_from_this<FakeAudioDevices> {
 public:
  struct State {
    std::optional<std::string> open_error;  // every open fails with it while set
    std::optional<std::string> sessions_error;
    std::optional<std::string> pause_error;  // the next pause fails with it (the connection went away)
    std::vector<AudioSession> sessions;
    std::map<std::uint32_t, std::optional<float>> peaks;  // by session id; nothing: the read fails
    std::vector<std::uint32_t> meter_refused;  // session ids whose meter cannot be made
    int opens = 0, enumerations = 0, meters_made = 0, meters_alive = 0, managers_alive = 0;
  };
  template <class F>
  auto with(F f) {
    std::lock_guard lock(mu_);
    return f(state_);
  }
  void on_pause(std::function<void(std::chrono::milliseconds)> hook) {
    std::lock_guard lock(mu_);
    on_pause_ = std::move(hook);
  }

  Result<std::unique_ptr<AudioSessionManager>> open_default_output() override;

 private:
  class Manager;
  class Meter;
  std::mutex mu_;
  State state_;
  std::function<void(std::chrono::milliseconds)> on_pause_;
};

}  // namespace gc::platform::audio
