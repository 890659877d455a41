/*
 * Saves OBS replay clips and records how each attempt went for the dashboard. Accepting a save
 * request does not yet mean a file exists, so an attempt notes the last clip path, sends the
 * request and polls until a different path appears or the window ends. The manual and retry
 * commands go through the shared retry helper, with a progress record that lets a recheck look for
 * a clip already caused. The automatic clip locks the session slot itself and tries once. All
 * three close the capture record after the OBS work, with success or failure.
 */
#include "obs/replay_clips.hpp"

#include <system_error>

#include <filesystem>

#include "base/unicode.hpp"
#include "base/ascii_case.hpp"
#include "obs/obs_operations.hpp"
#include "obs/obs_requests.hpp"

namespace gc::obs {

namespace {

// A failed request looks the same as OBS naming no clip, so a poll simply goes on to its next
// round.
std::optional<std::string> saved_replay_path(ObsClient& client) {
  auto last = get_last_replay_buffer_replay(client);
  if (!last || !last->is_object()) return std::nullopt;
  auto it = last->find("savedReplayPath");
  if (it == last->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A path OBS names now that is a new clip: not empty, not the one named before the save, on disk when asked.
std::optional<std::string> new_clip(ObsClient& client, const std::optional<std::string>& previous,
                                    bool check_on_disk) {
  auto reported = saved_replay_path(client);
  if (!reported) return std::nullopt;
  std::string path = unicode::trim_white_space(*reported);
  // The raw text is compared because `previous` is raw too. Comparing the trimmed path would take
  // an old path with blanks around it for a new clip.
  if (path.empty() || (previous && *previous == *reported)) return std::nullopt;
  if (check_on_disk) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  }
  return path;
}

Result<std::string> wait_for_new_clip(ObsClient& client, const std::optional<std::string>& previous,
                                      const ClipOptions& options) {
  const auto deadline = options.pacing.now() + options.confirm_window;
  for (;;) {
    if (auto path = new_clip(client, previous, options.check_on_disk)) return *path;
    // Tested after looking, so there is at least one look and one more once the time is up. With
    // 12000 ms and a 400 ms interval that is at most 31 looks, fewer when the requests themselves
    // take time.
    if (options.pacing.now() >= deadline) {
      return fail(
          "OBS accepted the replay save request but did not confirm a new clip file within 12 seconds. Keep Replay "
          "Buffer running and try again.");
    }
    options.pacing.sleep(kClipPollInterval);
  }
}

void emit_capture(const CaptureLink& link, const model::CaptureSession& record) {
  if (link.emit) link.emit("capture", model::write_capture_session_compact(record));
}

template <class F>
void transition(const CaptureLink& link, F&& change) {
  // The change and the copy happen under one lock, so the event shows the state this very change
  // made, even if another thread changes the record right after.
  model::CaptureSession copy = link.record.with([&](model::CaptureSession& r) {
    change(r);
    return r;
  });
  emit_capture(link, copy);
}

// Closes the capture record according to the outcome and hands that outcome on unchanged.
Result<std::string> finish(const CaptureLink& capture, Result<std::string> outcome) {
  if (!outcome) {
    fail_capture(capture, outcome.error().message);
    return outcome;
  }
  complete_capture(capture);
  return outcome;
}

}  // namespace

bool is_local_host(std::string_view host) {
  std::string h = ascii_lower(host);
  // Strips the brackets of an IPv6 literal, so "[::1]" compares as "::1".
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h == "localhost" || h.ends_with(".localhost") || h == "::1" || h.starts_with("127.");
}

Result<std::string> save_replay_clip(ObsClient& client, const ClipOptions& options, ClipProgress* progress) {
  auto status = GC_TRY(get_replay_buffer_status(client));
  if (!output_active(status)) return fail("OBS Replay Buffer is not running. Start it before saving a clip.");
  // Must be read before the save goes out. Read afterwards, it could already be the new clip,
  // which would then be taken for the old one until the wait ran out.
  std::optional<std::string> previous = saved_replay_path(client);
  if (progress) {
    progress->previous_read = true;
    progress->previous = previous;
  }
  // Counted as sent before it goes out: a session that breaks now may have carried it to OBS.
  if (progress) progress->save_sent = true;
  GC_TRY_VOID(save_replay_buffer(client));
  return wait_for_new_clip(client, previous, options);
}

Result<std::string> save_replay_clip_with_retry(const SharedObs& obs, const Pacing& pacing) {
  // A path reported by an OBS on another machine refers to that machine's disk, so the file check
  // is on only for a local host.
  ClipOptions options{is_local_host(obs.load_config().host), pacing};
  // Declared outside both callbacks so that the recheck sees what the attempt had noted.
  ClipProgress progress;
  return with_obs_retry(
      obs, [&](ObsClient& c) { return save_replay_clip(c, options, &progress); },
      [&](ObsClient& c) -> Result<std::optional<std::string>> {
        // Only a save that was sent can have left a clip behind; one that did may still be on its way to disk.
        if (!progress.save_sent) return std::nullopt;
        // Compares with the path noted before the first save and waits a full confirm window of
        // its own. Running out of time counts as "no clip", not as an error.
        auto waited = wait_for_new_clip(c, progress.previous, options);
        if (!waited) return std::nullopt;
        return *waited;
      });
}

void begin_capture(const CaptureLink& link, std::string trigger) {
  transition(link, [&](model::CaptureSession& r) {
    // Replaces the whole record, so nothing of the previous attempt remains. The trigger is moved
    // out, so this change must run only once.
    r = model::begin_capture_session(std::move(trigger), link.clock.unix_ms());
  });
}

void fail_capture(const CaptureLink& link, std::string_view message) {
  transition(link, [&](model::CaptureSession& r) { model::fail_capture_session(r, message, link.clock.unix_ms()); });
}

void complete_capture(const CaptureLink& link) {
  transition(link, [&](model::CaptureSession& r) { model::complete_capture_session(r, link.clock.unix_ms()); });
}

Result<model::CaptureSession> check_capture_retry(model::CaptureSession& record, std::int64_t now_ms) {
  GC_TRY_VOID(model::retry_capture_session(record, now_ms));
  return record;
}

Result<std::string> obs_save_replay(const CaptureLink& capture, const SharedObs& obs, const Pacing& pacing) {
  begin_capture(capture, "manual");
  return finish(capture, save_replay_clip_with_retry(obs, pacing));
}

Result<std::string> obs_retry_capture(const CaptureLink& capture, const SharedObs& obs, const Pacing& pacing) {
  // A refused retry returns here, before an event is sent or OBS is asked for anything.
  auto copy = GC_TRY(capture.record.with(
      [&](model::CaptureSession& r) { return check_capture_retry(r, capture.clock.unix_ms()); }));
  emit_capture(capture, copy);
  return finish(capture, save_replay_clip_with_retry(obs, pacing));
}

void replay_clip_saver_thread(const CaptureLink& capture, const SharedObs& obs, const Pacing& pacing) {
  begin_capture(capture, "automatic");
  // This text stands when no session can be opened; the error from open() itself is not passed on.
  Result<std::string> outcome = fail("OBS not connected!");
  {
    // Held through the whole attempt, including the wait for the clip, so other users of the slot
    // may be kept out for about 12 seconds. The block ends before the capture record is touched
    // again.
    std::lock_guard guard(obs.slot.lock);
    if (!obs.slot.client) {
      if (auto opened = obs.open()) obs.slot.client = std::move(*opened);
    }
    if (obs.slot.client) {
      ClipOptions options{is_local_host(obs.load_config().host), pacing};
      outcome = save_replay_clip(*obs.slot.client, options);
      // The next OBS user opens a fresh session rather than inherit one in an unknown state.
      if (!outcome) obs.slot.client.reset();
    }
  }
  if (!outcome) {
    fail_capture(capture, outcome.error().message);
    if (capture.emit)
      capture.emit("listener",
                   json::write_json_compact({{"kind", "status"}, {"text", "clip skipped: " + outcome.error().message}}));
    return;
  }
  complete_capture(capture);
  if (capture.emit)
    capture.emit("listener",
                 json::write_json_compact({{"kind", "status"}, {"text", "📎 saved replay-buffer clip to " + *outcome}}));
}

}  // namespace gc::obs
