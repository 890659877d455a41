/*
 * Starts the text-to-speech server as a child process and leaves it in the caller's slot. A start
 * checks the slot and the script, picks an interpreter, builds the command line and environment,
 * then spawns. The allowed page origins and hub port are global, guarded by a mutex; they are read
 * when a launch is built, so set_tts_callers must run before the start that should carry them.
 */
#include "media/voice_engine.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "base/unicode.hpp"
#include "media/media_tools.hpp"
#include "platform/process/child_process.hpp"

namespace gc::media {

namespace fs = std::filesystem;

std::string normalize_tts_device(std::optional<std::string_view> device) {
  if (device && (*device == "cpu" || *device == "cuda")) return std::string(*device);
  return "auto";
}

std::string choose_tts_interpreter(const std::optional<fs::path>& given, const std::optional<std::string>& gc_python,
                                   const std::function<bool(const std::string&)>& probe) {
  std::error_code ec;
  // A given path that is not a regular file is passed over without an error, and the next choice
  // is tried.
  if (given && fs::is_regular_file(*given, ec)) return given->string();
  if (gc_python && unicode::is_valid_utf8(*gc_python) && !unicode::trim_white_space(*gc_python).empty())
    return *gc_python;
  // Debian has no "python" or "py"; "python3" is the interpreter everywhere here.
  if (probe("python3")) return "python3";
  return "python3";
}

// Runs the program and waits for its end. A failed start, a death by signal and a non-zero exit
// code each give false.
bool answers_python_version(const std::string& program) {
  auto ran = process::Child::run_to_end({.argv = {program, "--version"}});
  return ran && ran->status.exited() && ran->status.code == 0;
}

std::optional<std::string> gc_python_variable() {
  const char* value = std::getenv("GC_PYTHON");
  if (!value) return std::nullopt;
  return std::string(value);
}

namespace {

std::mutex g_callers_mutex;
TtsCallers g_callers;

}  // namespace

void set_tts_callers(TtsCallers callers) {
  std::lock_guard lock(g_callers_mutex);
  g_callers = std::move(callers);
}

TtsLaunch tts_launch(const std::string& interpreter, const fs::path& script, const fs::path& voices,
                     const std::string& device, std::uint16_t port, const std::string& ffmpeg) {
  TtsLaunch launch{
      .argv = {interpreter, script.string(), "--port", std::to_string(port), "--device", device, "--warm",
               "--voices-dir", voices.string()},
      .env = {{"GC_VOICES_DIR", voices.string()}, {"GC_FFMPEG", ffmpeg}},
      .cwd = voices,
  };
  std::lock_guard lock(g_callers_mutex);
  std::string pages;
  // The space goes before each origin but the first, so A and B give "A B"; with no origins the
  // variable is still set, to an empty text.
  for (const auto& origin : g_callers.page_origins) pages += (pages.empty() ? "" : " ") + origin;
  launch.env.emplace_back("GC_PAGE_ORIGINS", pages);
  launch.env.emplace_back("GC_HUB_PORT", std::to_string(g_callers.hub_port));
  return launch;
}

Result<void> start_tts_server(app::TtsState& slot, const fs::path& script, const std::optional<fs::path>& interpreter,
                              const fs::path& voices, std::string_view device, std::uint16_t port) {
  if (slot.running()) return {};
  std::error_code ec;
  if (!fs::is_regular_file(script, ec)) return fail("sidecar not found at " + script.string());
  fs::create_directories(voices, ec);  // a failure shows as the start's own error below

  // This may run a short child process for the version check before the engine itself is spawned.
  const std::string python = choose_tts_interpreter(interpreter, gc_python_variable(), answers_python_version);
  TtsLaunch launch = tts_launch(python, script, voices, normalize_tts_device(device), port, resolve_media_tool("ffmpeg"));
  // Empties the launch's fields by moving them. The engine gets no input and shares the program's
  // own output streams.
  auto child = process::Child::spawn({.argv = std::move(launch.argv),
                                      .cwd = std::move(launch.cwd),
                                      .env_set = std::move(launch.env),
                                      .stdin_mode = process::Stdio::Null,
                                      .stdout_mode = process::Stdio::Inherit,
                                      .stderr_mode = process::Stdio::Inherit});
  if (!child) {
    // The system's reason without the spawn helper's own prefix. not_found: the page offers the runtime's set-up.
    const std::string reason = process::start_failure_reason(child.error(), python);
    return fail(ErrorKind::not_found, "could not start Python (" + reason + "). Is Python installed and on PATH?");
  }
  // The slot takes over the child; this makes a later start return early while the engine runs.
  slot.hold(std::move(*child));
  return {};
}

bool tts_server_running(app::TtsState& slot) { return slot.running(); }

}  // namespace gc::media
