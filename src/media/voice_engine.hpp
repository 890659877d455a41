#pragma once
// The voice engine's child process: the packaged server.py run by a Python interpreter on 127.0.0.1:4748, held in
// the one `TtsState` slot. The program never talks to the engine itself; the dashboard does, over HTTP.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tts_state.hpp"
#include "base/result.hpp"
#include "server/hub_port.hpp"

namespace gc::media {

inline constexpr std::uint16_t kTtsPort = 4748;

// "cpu" and "cuda" exactly as written stay; anything else (none, "CPU", "") is "auto".
[[nodiscard]] std::string normalize_tts_device(std::optional<std::string_view> device);

// The interpreter, first match wins: the given path when it is a file; `GC_PYTHON` when set, valid UTF-8 and not
// blank (used as it stands); "python3" when it answers `--version` with exit code 0; else "python3" anyway.
// `probe` runs the version check (`answers_python_version` in the program).
[[nodiscard]] std::string choose_tts_interpreter(const std::optional<std::filesystem::path>& given,
                                                 const std::optional<std::string>& gc_python,
                                                 const std::function<bool(const std::string&)>& probe);
[[nodiscard]] bool answers_python_version(const std::string& program);
// The value of GC_PYTHON, or nothing when it is not set.
[[nodiscard]] std::optional<std::string> gc_python_variable();

// The pages that may call the engine: the dashboard's (the browser shell's origin carries its own port) and the
// hub's, on its port. Set once at start-up; the engine gets them as GC_PAGE_ORIGINS (space-separated) and
// GC_HUB_PORT, and answers every other Origin 403.
struct TtsCallers {
  std::vector<std::string> page_origins;
  std::uint16_t hub_port = server::kHubPort;
};
void set_tts_callers(TtsCallers callers);

// How the engine is started: interpreter, script, "--port", port, "--device", device, "--warm", "--voices-dir",
// voices; GC_VOICES_DIR, GC_FFMPEG, GC_PAGE_ORIGINS and GC_HUB_PORT added to the program's environment; the voices
// folder as working folder.
struct TtsLaunch {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path cwd;
};
[[nodiscard]] TtsLaunch tts_launch(const std::string& interpreter, const std::filesystem::path& script,
                                   const std::filesystem::path& voices, const std::string& device,
                                   std::uint16_t port, const std::string& ffmpeg);

// Starts the engine unless one runs already (then nothing changes, whatever the device). Errors: "sidecar not found
// at {script}", "could not start Python ({error}). Is Python installed and on PATH?". Readiness is not awaited.
// `port` is 4748 in the program; tests choose a free one.
[[nodiscard]] Result<void> start_tts_server(app::TtsState& slot, const std::filesystem::path& script,
                                            const std::optional<std::filesystem::path>& interpreter,
                                            const std::filesystem::path& voices, std::string_view device,
                                            std::uint16_t port = kTtsPort);

// True while a started engine has not exited; an exited one is reaped and forgotten.
[[nodiscard]] bool tts_server_running(app::TtsState& slot);

}  // namespace gc::media
