/*
 * Plays back sessions, peaks and errors from one State, so a meter loop can run without an audio
 * server. Opening yields a manager, which yields meters; both share ownership of the devices
 * object and consult its State under the mutex, so a change made by the test shows at the next
 * call. Their constructors and destructors keep the live counts.
 */
#include <algorithm>
#include <thread>
#include <utility>

#include "platform/audio_sessions/audio_sessions.hpp"

namespace gc::platform::audio {

class FakeAudioDevices::Meter final : public PeakMeter {
 public:
  Meter(std::shared_ptr<FakeAudioDevices> owner, std::uint32_t id) : owner_(std::move(owner)), id_(id) {
    owner_->with([](State& s) { ++s.meters_made, ++s.meters_alive; });
  }
  ~Meter() override {
    owner_->with([](State& s) { --s.meters_alive; });
  }
  std::optional<float> peak() override {
    return owner_->with([&](State& s) -> std::optional<float> {
      auto it = s.peaks.find(id_);
      // An id without an entry reads as silence, 0; an entry holding nothing reports a failed
      // read.
      return it == s.peaks.end() ? std::optional<float>(0.0f) : it->second;
    });
  }

 private:
  std::shared_ptr<FakeAudioDevices> owner_;
  std::uint32_t id_;
};

class FakeAudioDevices::Manager final : public AudioSessionManager {
 public:
  explicit Manager(std::shared_ptr<FakeAudioDevices> owner) : owner_(std::move(owner)) {
    owner_->with([](State& s) { ++s.managers_alive; });
  }
  ~Manager() override {
    owner_->with([](State& s) { --s.managers_alive; });
  }
  Result<std::vector<AudioSession>> sessions() override {
    return owner_->with([](State& s) -> Result<std::vector<AudioSession>> {
      ++s.enumerations;
      if (s.sessions_error) return fail(*s.sessions_error);
      return s.sessions;
    });
  }
  Result<std::unique_ptr<PeakMeter>> meter(const AudioSession& session) override {
    const bool refused = owner_->with([&](State& s) {
      return std::find(s.meter_refused.begin(), s.meter_refused.end(), session.id) != s.meter_refused.end();
    });
    // The meter is made after the lock is released, because its constructor locks the same
    // non-recursive mutex through with().
    if (refused) return fail("no meter for this session");
    return std::unique_ptr<PeakMeter>(std::make_unique<Meter>(owner_, session.id));
  }
  Result<void> pause(std::chrono::milliseconds duration) override {
    std::function<void(std::chrono::milliseconds)> hook;
    {
      std::lock_guard lock(owner_->mu_);
      // The exchange clears the error, so it fails one pause, unlike open_error and
      // sessions_error, which stay until the test resets them.
      if (auto error = std::exchange(owner_->state_.pause_error, std::nullopt)) return fail(*error);
      hook = owner_->on_pause_;
    }
    // The hook is a copy called outside the lock, so it may itself call with() or on_pause()
    // without deadlocking.
    if (hook) {
      hook(duration);
    } else {
      std::this_thread::sleep_for(duration);
    }
    return {};
  }

 private:
  std::shared_ptr<FakeAudioDevices> owner_;
};

Result<std::unique_ptr<AudioSessionManager>> FakeAudioDevices::open_default_output() {
  auto refused = with([](State& s) {
    ++s.opens;
    return s.open_error;
  });
  if (refused) return fail(*refused);
  // shared_from_this() needs the devices object to be owned by a shared_ptr already; otherwise it
  // throws.
  return std::unique_ptr<AudioSessionManager>(std::make_unique<Manager>(shared_from_this()));
}

}  // namespace gc::platform::audio
