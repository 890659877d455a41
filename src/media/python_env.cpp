/*
 * Builds a private Python environment in fixed steps: obtain uv or fall back to the system's
 * python3, create the venv, install PyTorch, install the requirements, try the imports, write the
 * marker. Each step returns on its first error, so a later step can rely on what the earlier ones
 * left on disk. Child processes report through one progress callback whose percentages rise from
 * step to step. The background entry point checks its input, claims an atomic flag that turns away
 * a second start, then runs the same steps on a detached thread and translates progress and
 * outcome into JSON events.
 */
#include "media/python_env.hpp"

#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "app/supervised_thread.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "platform/process/uv_download.hpp"

#ifndef GC_TORCH_CPU_INDEX
#define GC_TORCH_CPU_INDEX "https://download.pytorch.org/whl/cpu"
#endif
#ifndef GC_TORCH_CUDA_INDEX
#define GC_TORCH_CUDA_INDEX "https://download.pytorch.org/whl/cu124"
#endif

namespace gc::media {

namespace fs = std::filesystem;

fs::path uv_dir(const fs::path& data_root) { return data_root / "runtime" / "bin"; }
fs::path python_env_dir(const fs::path& data_root) { return data_root / "runtime" / "pyenv"; }
fs::path python_exe_path(const fs::path& data_root) { return python_env_dir(data_root) / "bin" / "python"; }
fs::path python_env_marker_path(const fs::path& data_root) { return python_env_dir(data_root) / ".gc-ready"; }

// The error_code overloads make a missing or unreadable path count as not ready instead of
// throwing.
bool python_env_ready(const fs::path& data_root) {
  std::error_code ec;
  return fs::is_regular_file(python_env_marker_path(data_root), ec) &&
         fs::is_regular_file(python_exe_path(data_root), ec);
}

PythonEnvSources pinned_python_env_sources() {
  const process::UvRelease uv = process::pinned_uv_release();
  // The values follow the field order of PythonEnvSources; the interpreter name and both time-outs
  // keep their defaults.
  return {uv.url, uv.sha256, GC_TORCH_CPU_INDEX, GC_TORCH_CUDA_INDEX};
}

namespace {

Result<process::CapturedRun> run_captured(std::vector<std::string> argv) {
  return process::Child::run_to_end({.argv = std::move(argv)});
}

// Two set-ups would share one environment folder.
std::atomic<bool> setup_running{false};

// A machine without nvidia-smi fails to start it, which counts as no GPU, so the caller falls back
// to the CPU build.
bool has_cuda_gpu() {
  auto listed = run_captured({"nvidia-smi", "-L"});
  return listed && listed->status.exited() && listed->status.code == 0;
}

}  // namespace

Result<fs::path> ensure_uv(const fs::path& data_root, const SetupProgress& progress, const PythonEnvSources& sources) {
  return process::ensure_uv(
      data_root,
      [&](std::string_view stage, process::UvStep step) {
        progress(std::string(stage), "", step == process::UvStep::downloading ? 3 : 6);
      },
      {sources.uv_url, sources.uv_sha256, std::chrono::seconds(sources.connect_timeout_s),
       std::chrono::seconds(sources.idle_timeout_s)});
}

// Runs one child to its end while reading both of its pipes at once: standard output on a helper
// thread, standard error here. The order at the end matters: both streams finish, the helper is
// joined, then the exit status is collected.
Result<void> run_with_progress(process::SpawnOptions command, const std::string& label, std::uint32_t pct,
                               const SetupProgress& progress) {
  // With no input attached, a tool that asks a question reads end of file instead of waiting for
  // an answer.
  command.stdin_mode = process::Stdio::Null;
  command.stdout_mode = process::Stdio::Pipe;
  command.stderr_mode = process::Stdio::Pipe;
  // The name is only for the start-failure text; the check keeps front() from being called on an
  // empty argv.
  const std::string program = command.argv.empty() ? std::string() : command.argv.front();
  auto child = process::Child::spawn(command);
  if (!child) return fail(label + ": could not start (" + process::start_failure_reason(child.error(), program) + ")");
  // Standard output is read to its end on its own thread, so a chatty step never stalls on a full pipe.
  std::thread drain([&child] {
    while (child->read_stdout_line()) {
    }
  });
  std::deque<std::string> last;
  while (auto line = child->read_stderr_line()) {
    // A line that is not UTF-8 is repaired, not the end of reading: a step still writing must never block.
    std::string text = unicode::clean_output(*line);
    if (text.empty()) continue;
    if (last.size() == 8) last.pop_front();
    last.push_back(text);
    progress(label, text, pct);
  }
  // The helper holds a reference to child, and destroying a std::thread that is still joinable
  // ends the program, so it is joined before any return below.
  drain.join();
  const process::ExitStatus status = child->wait();
  if (status.exited() && status.code == 0) return {};
  std::string lines;
  for (const std::string& l : last) lines += (lines.empty() ? "" : " | ") + l;
  return fail(label + " failed: " + lines);
}

Result<void> ensure_python_env(const fs::path& data_root, const fs::path& requirements, std::string_view device,
                               const SetupProgress& progress, const PythonEnvSources& sources) {
  std::error_code ec;
  const fs::path env = python_env_dir(data_root);
  const fs::path python = python_exe_path(data_root);
  // A uv file already in place is enough; otherwise uv is used only when a hash is given to check
  // its download against. This choice also decides which installer runs later.
  const bool with_uv = fs::is_regular_file(uv_dir(data_root) / "uv", ec) || !sources.uv_sha256.empty();
  std::string uv;
  if (with_uv) {
    uv = GC_TRY(ensure_uv(data_root, progress, sources)).string();
    progress("Creating a private Python 3.12…", "", 10);
    GC_TRY_VOID(run_with_progress({.argv = {uv, "venv", env.string(), "--python", "3.12"},
                                   .env_set = {{"UV_NO_MODIFY_PATH", "1"}}},
                                  "Creating Python environment", 14, progress));
  } else {
    progress("Creating a private Python from the system's python3…", "", 10);
    // This venv takes whatever version the system interpreter has, while the uv branch asks for
    // 3.12.
    GC_TRY_VOID(run_with_progress({.argv = {sources.system_python, "-m", "venv", env.string()}},
                                  "Creating Python environment", 14, progress));
  }
  // A venv tool that exits with 0 is not taken at its word, because the steps below run this
  // interpreter.
  if (!fs::is_regular_file(python, ec)) return fail("the Python environment was not created");

  // "cpu" and "cuda" are obeyed without a probe. Any other text, such as "auto", lets the
  // nvidia-smi check decide.
  bool cuda = device == "cuda";
  if (device != "cpu" && device != "cuda") cuda = has_cuda_gpu();
  const std::string& index = cuda ? sources.torch_cuda_index : sources.torch_cpu_index;
  const std::string torch_stage =
      cuda ? "Installing PyTorch (GPU build, ~2.5 GB)…" : "Installing PyTorch (CPU build, ~250 MB)…";
  // Both installers take the same packages; uv is told which interpreter, pip is that interpreter's own.
  auto install = [&](std::vector<std::string> what) {
    std::vector<std::string> argv = with_uv ? std::vector<std::string>{uv, "pip", "install", "--python", python.string()}
                                            : std::vector<std::string>{python.string(), "-m", "pip", "install",
                                                                       "--disable-pip-version-check", "--no-input"};
    argv.insert(argv.end(), what.begin(), what.end());
    return process::SpawnOptions{.argv = std::move(argv)};
  };
  progress(torch_stage, "", 22);
  // PyTorch goes first, because --index-url replaces the default package index for this command
  // only. The requirements then install from the default index with the chosen build already
  // present.
  GC_TRY_VOID(run_with_progress(install({"torch==2.6.0", "torchaudio==2.6.0", "--index-url", index}), torch_stage, 30,
                                progress));
  progress("Installing Chatterbox + server…", "", 80);
  GC_TRY_VOID(run_with_progress(install({"-r", requirements.string()}), "Installing Chatterbox", 88, progress));

  progress("Verifying…", "", 96);
  // Packages can install and still fail to load, for instance over a missing shared library, so
  // they are imported once before the marker is written.
  auto verify = run_captured({python.string(), "-c", "import torch, chatterbox, fastapi, uvicorn"});
  if (!verify) return fail("verify could not run (" + process::start_failure_reason(verify.error(), python.string()) + ")");
  if (verify->status.code != 0) return fail("verify failed: " + unicode::clean_output(verify->err));

  if (auto written = write_file_atomic(python_env_marker_path(data_root), "ok"); !written)
    return fail("could not write ready marker: " + written.error().message);
  progress("Voice engine ready", "", 100);
  return {};
}

Result<void> start_tts_setup(const fs::path& data_root, const fs::path& script, std::optional<std::string> device,
                             std::function<void(const json::Value&)> emit, PythonEnvSources sources) {
  // A bare file name such as "server.py" has no parent path and is refused here. Both path checks
  // come before the slot is claimed, so their returns have nothing to release.
  if (!script.has_parent_path()) return fail("could not locate requirements.txt");
  const fs::path requirements = script.parent_path() / "requirements.txt";
  std::error_code ec;
  if (!fs::is_regular_file(requirements, ec)) return fail("requirements.txt missing at " + requirements.string());
  // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
  // only one sees false and goes on.
  if (setup_running.exchange(true)) return fail("the voice engine set-up is already running");
  // Everything is captured by value because the thread can outlive this call and its arguments.
  auto started = app::spawn_detached("gc-tts-setup", [=, emit = std::move(emit), sources = std::move(sources)] {
    // A panicking set-up (reported by the supervisor) must not hold the slot for ever.
    struct ClearSlot {
      ~ClearSlot() { setup_running.store(false); }
    } clear_slot;
    emit(json::Value{{"kind", "tts_setup_start"}});
    // Without a device the text is "auto", which leads to the GPU probe.
    auto done = ensure_python_env(
        data_root, requirements, device.value_or("auto"),
        [&](const std::string& stage, const std::string& detail, std::uint32_t pct) {
          emit(json::Value{{"detail", detail}, {"kind", "tts_setup_progress"}, {"pct", pct}, {"stage", stage}});
        },
        sources);
    setup_running.store(false);
    emit(done ? json::Value{{"kind", "tts_setup_done"}}
              : json::Value{{"kind", "tts_setup_error"}, {"text", done.error().message}});
  });
  // When the thread did not start, its body never runs to free the slot, so it is freed here.
  if (!started) setup_running.store(false);
  return started;
}

}  // namespace gc::media
