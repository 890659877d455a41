#pragma once
// Starting OBS on demand (`obs_ensure_running`) and the OBS card's two health reports.

#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "obs/obs_program.hpp"
#include "obs/obs_session.hpp"
#include "obs/pacing.hpp"

namespace gc::obs {

inline constexpr std::chrono::milliseconds kObsStartWindow{8'000};
inline constexpr std::chrono::milliseconds kObsAfterLaunch{500};
inline constexpr std::chrono::milliseconds kObsStartPoll{250};

struct ObsStartReport {
  bool running = false;
  bool launched = false;
  bool connected = false;
  std::optional<std::string> executable;
  std::optional<std::string> error;
  bool operator==(const ObsStartReport&) const = default;
};

// {"running","launched","connected","executable","error"} in that order, absent values as null.
[[nodiscard]] std::string write_obs_start_report(const ObsStartReport& report);

// Probes OBS through the shared session; when it does not answer and no OBS runs, starts it and waits up to 8
// seconds for its WebSocket server. Never fails: what went wrong is in `error`.
// `start_window` is how long a start-up may take (tests of a real OBS under load give it more).
[[nodiscard]] ObsStartReport obs_ensure_running(const SharedObs& obs, ObsProgram& program, const Pacing& pacing = {},
                                                std::chrono::milliseconds start_window = kObsStartWindow);

// The audio report of every input (read_audio_inputs) with the retry rule.
[[nodiscard]] Result<json::Value> obs_audio_health(const SharedObs& obs);
// The browser sources of the current program scene; "OBS has no active scene" when OBS names none,
// kNoBrowserSourceText when this OBS cannot show browser sources at all.
[[nodiscard]] Result<json::Value> check_scene_browser_sources(ObsClient& client);
[[nodiscard]] Result<json::Value> obs_browser_source_health(const SharedObs& obs);

}  // namespace gc::obs
