#pragma once
// The voice engine's private Python environment under <data root>/runtime/pyenv: uv (process::ensure_uv) in
// runtime/bin, a Python 3.12 venv, PyTorch for the machine's device, the engine's requirements, an
// import check, then the ready marker. Where uv is neither there nor pinned by the build, the venv is made with the
// system's python3 and its pip instead.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "media/media_tools.hpp"
#include "platform/process/child_process.hpp"

namespace gc::media {

[[nodiscard]] std::filesystem::path uv_dir(const std::filesystem::path& data_root);                  // runtime/bin
[[nodiscard]] std::filesystem::path python_env_dir(const std::filesystem::path& data_root);          // runtime/pyenv
[[nodiscard]] std::filesystem::path python_exe_path(const std::filesystem::path& data_root);         // pyenv/bin/python
[[nodiscard]] std::filesystem::path python_env_marker_path(const std::filesystem::path& data_root);  // pyenv/.gc-ready
// The marker and the interpreter both exist as files.
[[nodiscard]] bool python_env_ready(const std::filesystem::path& data_root);

// Where uv and PyTorch come from. The uv archive (tar.gz holding `uv`) and its SHA-256 are build settings
// (GC_UV_URL, GC_UV_SHA256); so are the two PyTorch wheel indexes (GC_TORCH_CPU_INDEX, GC_TORCH_CUDA_INDEX).
struct PythonEnvSources {
  std::string uv_url;
  std::string uv_sha256;
  std::string torch_cpu_index;
  std::string torch_cuda_index;
  std::string system_python = "python3";  // the venv maker without uv
  // The download of uv ends in an error when the server takes longer than this to accept, or sends nothing for
  // this long.
  std::uint32_t connect_timeout_s = 15;
  std::uint32_t idle_timeout_s = 60;
};
[[nodiscard]] PythonEnvSources pinned_python_env_sources();

// runtime/bin/uv through process::ensure_uv, with the time-outs of `sources`; progress 3 and 6 only when it
// downloads. Errors: those of process::ensure_uv.
[[nodiscard]] Result<std::filesystem::path> ensure_uv(const std::filesystem::path& data_root,
                                                      const SetupProgress& progress,
                                                      const PythonEnvSources& sources = pinned_python_env_sources());

// One set-up step: standard error becomes progress (label, line, pct) and its last 8 non-blank lines the error
// "{label} failed: a | b | ..."; standard output is drained and dropped. Errors also "{label}: could not start ({})".
[[nodiscard]] Result<void> run_with_progress(process::SpawnOptions command, const std::string& label,
                                             std::uint32_t pct, const SetupProgress& progress);

// The whole provisioning, every step every time. The marker is written only after the import check; the marker of
// an earlier set-up stays while a re-run works, so a re-run that fails (offline, say) leaves a working engine as it
// was.
[[nodiscard]] Result<void> ensure_python_env(const std::filesystem::path& data_root,
                                             const std::filesystem::path& requirements, std::string_view device,
                                             const SetupProgress& progress,
                                             const PythonEnvSources& sources = pinned_python_env_sources());

// `tts_setup_env`: finds requirements.txt beside the script and starts the set-up thread, which reports on
// `emit` ({"kind":"tts_setup_start"}, {"detail","kind":"tts_setup_progress","pct","stage"}, {"kind":
// "tts_setup_done"} or {"kind":"tts_setup_error","text"}). Errors: "could not locate requirements.txt",
// "requirements.txt missing at {}", "the voice engine set-up is already running".
[[nodiscard]] Result<void> start_tts_setup(const std::filesystem::path& data_root,
                                           const std::filesystem::path& script, std::optional<std::string> device,
                                           std::function<void(const json::Value&)> emit,
                                           PythonEnvSources sources = pinned_python_env_sources());

}  // namespace gc::media
