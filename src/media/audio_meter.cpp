#include "media/audio_meter.hpp"

#include <algorithm>
#include <cmath>

#include "app/supervised_thread.hpp"
#include "base/crash_log.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"

namespace gc::media {

namespace au = platform::audio;
using Meters = std::vector<std::unique_ptr<au::PeakMeter>>;

float next_audio_level(float previous, float loudest_peak) {
  const float measured = std::min(loudest_peak * kPeakGain, 1.0f);
  if (measured > previous) return measured;
  return 0.4f * measured + 0.6f * previous;
}

std::string audio_session_name(std::string_view image) {
  const auto cut = image.find_last_of("\\/");
  return unicode::to_lower_full(cut == std::string_view::npos ? image : image.substr(cut + 1));
}

Result<Meters> find_audio_meters(au::AudioSessionManager& manager, const std::vector<std::string>& targets) {
  Meters meters;
  if (targets.empty()) return meters;
  const auto sessions = GC_TRY(manager.sessions());
  for (const auto& session : sessions) {
    if (session.process_id == 0) continue;
    const std::string name = audio_session_name(session.image);
    if (name.empty()) continue;
    const bool matches = std::any_of(targets.begin(), targets.end(),
                                     [&](const std::string& t) { return name.find(t) != std::string::npos; });
    if (!matches) continue;
    if (auto meter = manager.meter(session)) meters.push_back(std::move(*meter));
  }
  return meters;
}

std::string loud_frame(float level) {
  std::string out = R"({"t":"loud","v":)";
  json::append_f32(out, level);
  out += '}';
  return out;
}

AudioLevelPublisher::AudioLevelPublisher(server::FrameSink& sink, const Clock& clock)
    : sink_(sink), clock_(clock), last_time_(clock.steady_now()) {}

bool AudioLevelPublisher::publish_audio_level(float level) {
  {
    std::lock_guard lock(mu_);
    const auto now = clock_.steady_now();
    if (std::fabs(level - last_level_) < kPublishStep && now - last_time_ < kPublishAtLeastEvery) return false;
    last_level_ = level;
    last_time_ = now;
  }
  sink_.publish_hub_frame(loud_frame(level));
  return true;
}

namespace {

std::vector<std::string> copy_targets(const MeterTargetList& targets) {
  return targets ? targets->copy() : std::vector<std::string>{};
}

// One attempt: until the stop flag (answers nothing) or a failure (answers its reason). The device is opened only
// once there is something to meter: an idle program neither connects to the sound server nor loads its library,
// and the level, with no meter, decays by the same turns.
std::optional<std::string> meter_attempt(const app::Flag& stop, const MeterTargetList& targets,
                                         AudioLevelPublisher& publisher, const MeterContext& context,
                                         float& previous) {
  std::unique_ptr<au::AudioSessionManager> manager;
  std::vector<std::string> used;
  // A 0 went out since the level came to rest: the overlays show silence, and repeating it only wakes everyone.
  bool told_zero = false;
  Meters meters;
  auto enumerated = context.clock->steady_now();
  auto computed = enumerated;
  auto connect = [&](std::vector<std::string> fresh) -> std::optional<std::string> {
    auto opened = context.devices->open_default_output();
    if (!opened) return opened.error().message;
    auto found = find_audio_meters(**opened, fresh);
    if (!found) return found.error().message;
    manager = std::move(*opened);
    meters = std::move(*found);
    used = std::move(fresh);
    enumerated = context.clock->steady_now();
    return std::nullopt;
  };
  if (auto fresh = copy_targets(targets); !fresh.empty()) {
    if (auto failed = connect(std::move(fresh))) return failed;
    computed = enumerated;
  }
  while (!stop.load()) {
    auto fresh = copy_targets(targets);
    if (!manager) {
      if (!fresh.empty())
        if (auto failed = connect(std::move(fresh))) return failed;
    } else if (fresh != used || context.clock->steady_now() - enumerated >= kReenumerateEvery) {
      auto again = find_audio_meters(*manager, fresh);
      if (!again) return again.error().message;
      meters = std::move(*again);  // the old meters go after the new ones exist
      used = std::move(fresh);
      enumerated = context.clock->steady_now();
    }
    const bool resting = meters.empty() && previous == 0.0f && told_zero;
    if (resting) {
      if (manager) {
        // Sessions appear only with an enumeration, so the connection is looked at once a second.
        if (auto paused = manager->pause(std::chrono::duration_cast<std::chrono::milliseconds>(kReenumerateEvery));
            !paused)
          return paused.error().message;
      } else if (context.rest) {
        context.rest(kRestWait);
      } else {
        context.clock->sleep_for(kRestWait);
      }
      continue;
    }
    if (context.clock->steady_now() - computed >= kLevelInterval) {
      float loudest = 0.0f;
      for (auto& meter : meters)
        if (auto peak = meter->peak()) loudest = std::max(loudest, *peak);
      float level = next_audio_level(previous, loudest);
      // A fall below what a frame would show rests at 0, so an idle meter can take the long turn.
      if (meters.empty() && level < kPublishStep) level = 0.0f;
      const bool sent = publisher.publish_audio_level(level);
      told_zero = level == 0.0f && (sent || told_zero);
      previous = level;
      computed = context.clock->steady_now();
    }
    // While a level moves, the pause lasts until the next one is due: the connection's own callbacks (a peak every
    // 1/60 s from each stream) are served meanwhile, and the loop wakes for nothing else.
    const auto due = std::chrono::ceil<std::chrono::milliseconds>(kLevelInterval -
                                                                   (context.clock->steady_now() - computed));
    const auto turn = meters.empty() && previous == 0.0f ? kIdleTurn : std::max(kMinTurn, due);
    if (manager) {
      if (auto paused = manager->pause(turn); !paused) return paused.error().message;
    } else {
      context.clock->sleep_for(turn);
    }
  }
  return std::nullopt;
}

}  // namespace

void run_audio_session_monitor(const app::Flag& stop, const MeterTargetList& targets, AudioLevelPublisher& publisher,
                               const MeterContext& context) {
  float previous = 0.0f;
  while (!stop.load()) {
    auto failure = meter_attempt(stop, targets, publisher, context, previous);
    if (!failure) continue;
    if (context.report) context.report(*failure);
    publisher.publish_audio_level(0.0f);
    previous = 0.0f;
    for (int i = 0; i < kRetrySteps; ++i) {
      if (stop.load()) return;
      context.clock->sleep_for(kRetryStep);
    }
  }
}

void start_audio_meter(MediaState& state, std::shared_ptr<au::AudioDevices> devices, server::FrameSink& sink,
                       MeterContext context) {
  if (!state.audio_meter_running_flag.try_start()) return;
  state.audio_meter_stop_flag.store(false);
  auto thread = app::spawn_supervised(
      "audio-meter", [stop = state.audio_meter_stop_flag, targets = state.audio_meter_targets,
                      changed = state.audio_meter_targets_changed,
                      running = state.audio_meter_running_flag, devices = std::move(devices), &sink, context]() {
        struct ClearRunning {
          app::RunningFlag flag;
          ~ClearRunning() { flag.clear(); }
        } clear_running{running};
        MeterContext own = context;
        own.devices = devices.get();
        if (!own.rest)
          own.rest = [stop, changed](std::chrono::milliseconds d) mutable {
            // Cleared before the loop reads the targets again, so a change made meanwhile still ends the next rest.
            if (stop.wait_for_either(changed, d)) changed.store(false);
          };
        AudioLevelPublisher publisher(sink, *own.clock);
        run_audio_session_monitor(stop, targets, publisher, own);
      });
  if (!thread) {
    if (context.report) context.report(thread.error().message);
    state.audio_meter_running_flag.clear();
    return;
  }
  thread->detach();
}

std::shared_ptr<au::AudioDevices> program_audio_devices() {
  static const std::shared_ptr<au::AudioDevices> devices = au::make_pulse_audio_devices();
  return devices;
}

MeterContext program_meter_context() {
  MeterContext context;
  context.report = [](const std::string& reason) { report_once("audio-meter", reason); };
  return context;
}

}  // namespace gc::media
