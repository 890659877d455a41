#include "media/python_env.hpp"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/panic.hpp"
#include "base/ascii_case.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "platform/protect/digest.hpp"

#ifndef GC_UV_URL
#define GC_UV_URL ""
#endif
#ifndef GC_UV_SHA256
#define GC_UV_SHA256 ""
#endif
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

bool python_env_ready(const fs::path& data_root) {
  std::error_code ec;
  return fs::is_regular_file(python_env_marker_path(data_root), ec) &&
         fs::is_regular_file(python_exe_path(data_root), ec);
}

PythonEnvSources pinned_python_env_sources() {
  return {GC_UV_URL, GC_UV_SHA256, GC_TORCH_CPU_INDEX, GC_TORCH_CUDA_INDEX};
}

namespace {

std::string clean(std::string_view bytes) { return unicode::trim_white_space(unicode::to_valid_utf8(bytes)); }

// The system's reason of a failed start, without the spawn helper's "could not start {program}: ".
std::string start_reason(const std::string& message, const std::string& program) {
  const std::string prefix = "could not start " + program + ": ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

Result<process::CapturedRun> run_captured(std::vector<std::string> argv) {
  return process::Child::run_to_end({.argv = std::move(argv)});
}

std::optional<fs::path> find_uv_below(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == "uv" && it->is_regular_file(ec)) return it->path();
  return std::nullopt;
}

// Two set-ups would share one uv download and one environment folder.
std::mutex uv_mutex;
std::atomic<bool> setup_running{false};

bool has_cuda_gpu() {
  auto child = process::Child::spawn(
      {.argv = {"nvidia-smi", "-L"}, .stdout_mode = process::Stdio::Null, .stderr_mode = process::Stdio::Null});
  if (!child) return false;
  const process::ExitStatus status = child->wait();
  return status.exited() && status.code == 0;
}

}  // namespace

Result<fs::path> ensure_uv(const fs::path& data_root, const SetupProgress& progress, const PythonEnvSources& sources) {
  std::lock_guard lock(uv_mutex);
  const fs::path bin = uv_dir(data_root);
  const fs::path uv = bin / "uv";
  std::error_code ec;
  if (fs::is_regular_file(uv, ec)) return uv;
  fs::create_directories(bin, ec);
  if (ec) return fail("create runtime dir: " + ec.message());
  if (sources.uv_url.empty() || sources.uv_sha256.empty()) return fail("this build has no pinned uv download");

  progress("Downloading uv (Python manager)…", "", 3);
  // Names of its own: the chat runtime's download of uv uses uv.tar.gz and uv-unpacked in the same folder.
  const fs::path archive = bin / "uv-setup.tar.gz";
  // A server that accepts and then stalls would otherwise hold the set-up for ever.
  auto curl = run_captured({"curl", "-L", "--fail", "--silent", "--show-error", "--connect-timeout",
                            std::to_string(sources.connect_timeout_s), "--speed-limit", "1", "--speed-time",
                            std::to_string(sources.idle_timeout_s), "-o", archive.string(), sources.uv_url});
  if (!curl) return fail("curl is required to download uv (" + start_reason(curl.error().message, "curl") + ")");
  if (curl->status.code != 0) {
    fs::remove(archive, ec);
    return fail("could not download uv: " + clean(curl->err));
  }
  // Nothing downloaded is unpacked or run before it matches the digest the build pinned.
  auto bytes = read_file(archive);
  if (!bytes || platform::sha256_hex(*bytes) != ascii_lower(sources.uv_sha256)) {
    fs::remove(archive, ec);
    return fail("uv download does not match its pinned checksum");
  }

  progress("Unpacking uv…", "", 6);
  const fs::path unpacked = bin / "uv-setup-unpacked";
  fs::remove_all(unpacked, ec);
  fs::create_directories(unpacked, ec);
  auto tar = run_captured({"tar", "-xzf", archive.string(), "-C", unpacked.string()});
  if (!tar) return fail("tar is required to unpack uv (" + start_reason(tar.error().message, "tar") + ")");
  if (tar->status.code != 0) {
    fs::remove_all(unpacked, ec);
    return fail("could not unpack uv: " + clean(tar->err));
  }
  fs::remove(archive, ec);
  // Release archives keep uv in a folder of their own.
  if (auto found = find_uv_below(unpacked)) {
    fs::rename(*found, uv, ec);
    fs::permissions(uv, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, fs::perm_options::replace,
                    ec);
  }
  fs::remove_all(unpacked, ec);
  if (!fs::is_regular_file(uv, ec)) return fail("uv not found after unpacking");
  return uv;
}

Result<void> run_with_progress(process::SpawnOptions command, const std::string& label, std::uint32_t pct,
                               const SetupProgress& progress) {
  command.stdin_mode = process::Stdio::Null;
  command.stdout_mode = process::Stdio::Pipe;
  command.stderr_mode = process::Stdio::Pipe;
  const std::string program = command.argv.empty() ? std::string() : command.argv.front();
  auto child = process::Child::spawn(command);
  if (!child) return fail(label + ": could not start (" + start_reason(child.error().message, program) + ")");
  // Standard output is read to its end on its own thread, so a chatty step never stalls on a full pipe.
  std::thread drain([&child] {
    while (child->read_stdout_line()) {
    }
  });
  std::deque<std::string> last;
  while (auto line = child->read_stderr_line()) {
    // A line that is not UTF-8 is repaired, not the end of reading: a step still writing must never block.
    std::string text = clean(*line);
    if (text.empty()) continue;
    if (last.size() == 8) last.pop_front();
    last.push_back(text);
    progress(label, text, pct);
  }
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
    GC_TRY_VOID(run_with_progress({.argv = {sources.system_python, "-m", "venv", env.string()}},
                                  "Creating Python environment", 14, progress));
  }
  if (!fs::is_regular_file(python, ec)) return fail("the Python environment was not created");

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
  GC_TRY_VOID(run_with_progress(install({"torch==2.6.0", "torchaudio==2.6.0", "--index-url", index}), torch_stage, 30,
                                progress));
  progress("Installing Chatterbox + server…", "", 80);
  GC_TRY_VOID(run_with_progress(install({"-r", requirements.string()}), "Installing Chatterbox", 88, progress));

  progress("Verifying…", "", 96);
  auto verify = run_captured({python.string(), "-c", "import torch, chatterbox, fastapi, uvicorn"});
  if (!verify) return fail("verify could not run (" + start_reason(verify.error().message, python.string()) + ")");
  if (verify->status.code != 0) return fail("verify failed: " + clean(verify->err));

  if (auto written = write_file_atomic(python_env_marker_path(data_root), "ok"); !written)
    return fail("could not write ready marker: " + written.error().message);
  progress("Voice engine ready", "", 100);
  return {};
}

Result<void> start_tts_setup(const fs::path& data_root, const fs::path& script, std::optional<std::string> device,
                             std::function<void(const json::Value&)> emit, PythonEnvSources sources) {
  if (!script.has_parent_path()) return fail("could not locate requirements.txt");
  const fs::path requirements = script.parent_path() / "requirements.txt";
  std::error_code ec;
  if (!fs::is_regular_file(requirements, ec)) return fail("requirements.txt missing at " + requirements.string());
  if (setup_running.exchange(true)) return fail("the voice engine set-up is already running");
  std::thread([=, emit = std::move(emit), sources = std::move(sources)] {
    app::catch_panic([&] {
      emit(json::Value{{"kind", "tts_setup_start"}});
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
    setup_running.store(false);
  }).detach();
  return {};
}

}  // namespace gc::media
