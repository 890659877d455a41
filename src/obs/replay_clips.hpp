#pragma once
// Replay clips: asking OBS to write its replay buffer to a file and waiting until OBS names the new clip, and the
// capture record of the latest attempt that the dashboard follows through the `capture` event.
//
// The capture lock and the OBS lock are never held together: transitions take and release the capture lock before
// and after the OBS work, and events go out after the capture lock is released.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/flags.hpp"
#include "base/clock.hpp"
#include "base/result.hpp"
#include "model/capture.hpp"
#include "obs/obs_client.hpp"
#include "obs/obs_session.hpp"
#include "obs/pacing.hpp"

namespace gc::obs {

inline constexpr std::chrono::milliseconds kClipConfirmWindow{12'000};
inline constexpr std::chrono::milliseconds kClipPollInterval{400};

// A dashboard event: its name and its payload as compact JSON text. Failures to deliver are the sink's business.
using EventSink = std::function<void(std::string_view name, std::string payload_json)>;

struct ClipOptions {
  // Whether the reported file must also exist here: only when OBS runs on this machine.
  bool check_on_disk = true;
  Pacing pacing;
  // How long OBS has to name the new clip (tests against a real OBS on a loaded machine allow more).
  std::chrono::milliseconds confirm_window = kClipConfirmWindow;
};

// What one attempt saw before it asked OBS to save: the path OBS named as its last clip, if any. Shared between an
// attempt and the recheck after a broken session, so a clip that the first attempt caused is not saved again.
struct ClipProgress {
  bool previous_read = false;
  std::optional<std::string> previous;
  bool save_sent = false;  // SaveReplayBuffer was (or was about to be) sent
};

// One attempt on an open session: the replay buffer must run, then SaveReplayBuffer, then GetLastReplayBufferReplay
// every 400 ms until it names a new clip (an existing file when `check_on_disk`), for at most 12 seconds.
[[nodiscard]] Result<std::string> save_replay_clip(ObsClient& client, const ClipOptions& options = {},
                                                   ClipProgress* progress = nullptr);

// True for hosts that are this machine: 127.0.0.0/8, localhost (and *.localhost), ::1.
[[nodiscard]] bool is_local_host(std::string_view host);

// save_replay_clip on the shared session with the retry rule. After a broken session OBS is asked first whether the
// first attempt's clip is already there; only when it is not is the save sent again.
[[nodiscard]] Result<std::string> save_replay_clip_with_retry(const SharedObs& obs, const Pacing& pacing = {});

// The capture record with its lock, the clock for its times and where its `capture` events go.
struct CaptureLink {
  app::Locked<model::CaptureSession>& record;
  const Clock& clock = system_clock();
  EventSink emit;
};

void begin_capture(const CaptureLink& link, std::string trigger);
void fail_capture(const CaptureLink& link, std::string_view message);
void complete_capture(const CaptureLink& link);

// The retry precondition and transition on a record: failed -> recovering, one more retry. Errors, record
// unchanged: "no failed capture is available to retry", "failed capture has no session id".
[[nodiscard]] Result<model::CaptureSession> check_capture_retry(model::CaptureSession& record, std::int64_t now_ms);

// The commands: a manual attempt, and the retry of the attempt that failed last. Both answer the clip's path.
[[nodiscard]] Result<std::string> obs_save_replay(const CaptureLink& capture, const SharedObs& obs,
                                                  const Pacing& pacing = {});
[[nodiscard]] Result<std::string> obs_retry_capture(const CaptureLink& capture, const SharedObs& obs,
                                                    const Pacing& pacing = {});

// The automatic clip: one attempt on the shared session (opened when empty, dropped after any failure), no retry;
// the outcome goes to the capture record and as a `listener` status line.
void replay_clip_saver_thread(const CaptureLink& capture, const SharedObs& obs, const Pacing& pacing = {});

}  // namespace gc::obs
