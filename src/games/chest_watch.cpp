/*
 * Runs the automatic chest watch: a background thread polls OBS for a screenshot, feeds it to the
 * detector and bumps the chest counter on a counted cue. Starting resolves the source, claims the
 * running flag, publishes a fresh status and only then spawns the thread; stopping merely raises
 * the stop flag. Callers and the thread meet in the shared status, and its changes are sent to the
 * dashboard. The thread gives the running flag back itself when it ends.
 */
#include "games/chest_watch.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "app/dashboard_events.hpp"
#include "app/supervised_thread.hpp"
#include "base/unicode.hpp"
#include "games/chest_detector.hpp"
#include "games/chest_image.hpp"
#include "games/counters.hpp"
#include "obs/obs_requests.hpp"
#include "obs/source_names.hpp"

namespace gc::games {

namespace {

constexpr std::string_view kOffMessage = "Automatic watch is off.";
constexpr std::string_view kWatchingMessage =
    "Watching the automatic chest-opening area. Waiting for the next opening cue...";
constexpr std::string_view kCountedMessage = "Chest-opening cue settled — counted +1. Watching for the next one.";
constexpr std::string_view kNoFramesMessage = "Waiting for OBS source frames. Check the source name and OBS WebSocket.";
constexpr std::string_view kUndecodableMessage = "OBS returned a frame, but Glowcast could not decode it.";
constexpr std::string_view kStoppingMessage = "Stopping automatic watch...";
constexpr std::string_view kVideoGameEmoji = "\xF0\x9F\x8E\xAE";  // U+1F3AE
constexpr std::chrono::milliseconds kPauseSlice{100};

void emit_status(const json::Value& status) { (void)app::emit_dashboard_event("chest-auto-status", status); }

// Changes the status under its lock and sends a copy once the lock is let go.
template <class F>
json::Value update_status(GamesState& state, F&& change) {
  json::Value copy = state.chest_watch_status.with([&](json::Value& status) {
    change(status);
    return status;
  });
  emit_status(copy);
  return copy;
}

float clamp_sensitivity(float s) { return std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, 1.0f); }

// The stored count plus one, saturating; 1 when the key holds no non-negative integer.
std::uint64_t next_detections(const json::Value& status) {
  auto it = status.find("detections");
  if (it == status.end() || !it->is_number_integer()) return 1;
  if (!it->is_number_unsigned() && it->get<std::int64_t>() < 0) return 1;
  const auto current = it->get<std::uint64_t>();
  return current == std::numeric_limits<std::uint64_t>::max() ? current : current + 1;
}

// The thread's end: the final status is set and sent before the running flag is let go, so a start that wins the
// flag next can never have its status overwritten (or its event overtaken) by this thread's farewell.
struct WatchEnd {
  GamesState& state;
  bool done = false;
  // The loop calls this itself, and the destructor covers leaving by an exception. Without done
  // the second call would repeat the farewell, which could hit a newer watch's status.
  void finish() {
    if (done) return;
    done = true;
    update_status(state, [](json::Value& s) {
      s["active"] = false;
      s["message"] = kOffMessage;
    });
    state.chest_watch_running_flag.clear();
  }
  ~WatchEnd() { finish(); }
};

}  // namespace

// Makes a display name from a source name: tags out, runs of white space to one blank, a leading
// game emoji dropped. The emoji, two blanks, Game, a line feed and Capture become Game Capture.
std::string chest_source_label(std::string_view name) {
  std::string untagged;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') {
      auto close = name.find('>', i);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    untagged += name[i];
  }
  // Split on Unicode white space, join with single blanks.
  std::string joined;
  bool pending_blank = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(untagged.data());
  const auto length = static_cast<std::int32_t>(untagged.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // A blank is only owed until a further character comes, so none is written at either end.
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined += ' ';
    pending_blank = false;
    joined.append(untagged, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
  }
  std::string_view label = joined;
  const std::string prefix = std::string(kVideoGameEmoji) + " ";
  if (label.starts_with(prefix)) label.remove_prefix(prefix.size());
  std::string trimmed = unicode::trim_white_space(label);
  return trimmed.empty() ? "selected OBS source" : trimmed;
}

Result<json::Value> chest_auto_start(GamesState& state, const ChestDeps& deps, std::string_view source,
                                     const model::Region& region, float sensitivity, std::thread* keep) {
  const std::string wanted = unicode::trim_white_space(source);
  if (wanted.empty()) return fail("Enter the OBS source name to watch (for example, Game Capture).");
  // Resolved before the running flag is claimed, so a wrong name or failed connection leaves a
  // running watch and its status untouched.
  auto resolved = obs::with_obs_retry(deps.obs,
                                      [&](obs::ObsClient& c) { return obs::list_likely_video_sources(c, wanted); });
  if (!resolved) return fail("Automatic watch could not use OBS source: " + resolved.error().message);

  // A second start is not an error: the caller gets the running watch's status, and the new
  // source, region and sensitivity are ignored.
  if (!state.chest_watch_running_flag.try_start()) return chest_auto_status(state);
  // A stop left from the last watch would end this one before its first poll. Clearing it before
  // the flag is won would cancel a stop meant for a watch still running.
  state.chest_watch_stop_flag.store(false);

  json::Value started = {{"active", true},
                         {"detections", 0},
                         {"error", nullptr},
                         {"lastEventAt", nullptr},
                         {"message", kWatchingMessage},
                         {"mode", "assisted"},
                         {"region", model::region_to_json(region)},
                         {"score", 0.0},
                         {"source", *resolved},
                         {"sourceLabel", chest_source_label(*resolved)}};
  // Set before the thread exists, since this replaces the whole status and would wipe out the
  // thread's first updates.
  state.chest_watch_status.set(started);
  emit_status(started);

  // From here on the flag is held and the status says active, so a failure has to take both back.
  // The text goes to the status and to the caller.
  auto undo = [&](std::string text) -> Result<json::Value> {
    state.chest_watch_running_flag.clear();
    update_status(state, [&](json::Value& s) {
      s["active"] = false;
      s["error"] = text;
      s["message"] = kOffMessage;
    });
    return fail(std::move(text));
  };
  auto watched = model::region_from_json(started["region"]);
  if (!watched) return undo("invalid detector region: " + watched.error().message);
  const float clamped = clamp_sensitivity(sensitivity);

  // state is captured by reference and must outlive the thread, as must the clock and frame sink
  // that deps points to.
  auto thread = app::spawn_supervised(
      "chest-auto-watch", [&state, deps, stop = state.chest_watch_stop_flag, name = *resolved, area = *watched,
                           clamped]() mutable { chest_watch_loop(state, std::move(deps), stop, name, area, clamped); });
  if (!thread) return undo("Could not start the automatic watch: " + thread.error().message);
  if (keep)
    *keep = std::move(*thread);
  else
    thread->detach();
  return started;
}

// Only asks: the thread ends at its next check of the flag, and until then the running flag stays
// taken, so a start just gets the current status back.
json::Value chest_auto_stop(GamesState& state) {
  state.chest_watch_stop_flag.store(true);
  return update_status(state, [](json::Value& s) {
    s["active"] = false;
    s["message"] = kStoppingMessage;
  });
}

json::Value chest_auto_status(GamesState& state) { return state.chest_watch_status.copy(); }

void chest_watch_loop(GamesState& state, ChestDeps deps, app::Flag stop, std::string source, model::Region region,
                      float sensitivity) {
  WatchEnd end{state};
  ChestCueDetector detector(clamp_sensitivity(sensitivity));
  while (!stop.load()) {
    auto shot = obs::with_obs_retry(deps.obs, [&](obs::ObsClient& c) {
      return obs::get_source_screenshot(c, source, "png", kWatchShotWidth, kWatchShotHeight);
    });
    // A failed screenshot or decode does not reach the detector, so the next good frame is
    // compared with the last one that decoded.
    if (!shot) {
      update_status(state, [&](json::Value& s) {
        s["error"] = shot.error().message;
        s["message"] = kNoFramesMessage;
      });
    } else {
      // Stored before decoding, so the dashboard sees the picture even when the detector cannot
      // use it.
      store_chest_frame(state, source, *shot, kWatchShotWidth, kWatchShotHeight, chest_unix_ms(*deps.clock));
      auto frame = decode_chest_frame(*shot, region);
      if (!frame) {
        update_status(state, [&](json::Value& s) {
          s["error"] = frame.error().message;
          s["message"] = kUndecodableMessage;
        });
      } else {
        const auto seen = detector.observe_chest_frame(std::move(*frame), deps.pacing.now());
        update_status(state, [&](json::Value& s) {
          s["score"] = json::f32_value(seen.score);
          s["error"] = nullptr;
          if (seen.counted) {
            s["detections"] = next_detections(s);
            s["lastEventAt"] = chest_unix_ms(*deps.clock);
            s["message"] = kCountedMessage;
          } else {
            s["message"] = kWatchingMessage;
          }
        });
        // Saving and announcing happen after the status lock is released. detections has already
        // risen by now, so it counts cues seen by this watch, not chests saved.
        if (seen.counted) {
          auto config = chest_bump(state.data_root, 1, *deps.frames);
          if (config) {
            (void)app::emit_dashboard_event("chest-counter", *config);
            (void)app::emit_dashboard_event(
                "chest-auto-event", json::Value{{"config", *config},
                                                {"message", "Chest counted from the automatic chest-opening cue."},
                                                {"reason", "visible-result-change"}});
          } else {
            // The count was seen but not saved: say so instead of announcing a tally that is not on disk.
            update_status(state, [&](json::Value& s) { s["error"] = config.error().message; });
          }
        }
      }
    }
    // About 200 ms between polls, in two slices so that a stop is noticed between them rather than
    // after the full pause.
    for (int i = 0; i < 2 && !stop.load(); ++i) deps.pacing.sleep(kPauseSlice);
  }
  end.finish();
}

}  // namespace gc::games
