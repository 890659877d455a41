/*
 * Prepares a private Python environment under the data root with the chat package installed, and
 * returns the path of its interpreter. An environment whose marker matches the wanted package is
 * used as it is. Otherwise it is created again with uv or the system's Python, the package is
 * installed and imported as a test, and the marker is written last. A failing step returns its
 * error before the marker is written, so a later call starts the work again. Progress is reported
 * as a stage text with a rising percentage.
 */
#include "chat/chat_runtime.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/crash_log.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"
#include "base/utf8_sequence.hpp"
#include "platform/process/child_process.hpp"

namespace gc::chat {

namespace fs = std::filesystem;

fs::path chat_env_dir(const fs::path& data_root) { return data_root / "runtime" / "chatenv"; }
fs::path chat_env_python_path(const fs::path& data_root) { return chat_env_dir(data_root) / "bin" / "python"; }
fs::path chat_env_marker_path(const fs::path& data_root) { return chat_env_dir(data_root) / ".gc-ready"; }
UvRelease pinned_uv_release() { return process::pinned_uv_release(); }

namespace {

// The marker names the wanted package, so a changed requirement makes an existing environment
// count as not ready. A file system error counts the same way, since the error code form of exists
// does not throw for it.
bool runtime_ready(const fs::path& data_root, std::string_view marker_text) {
  std::error_code ec;
  if (!fs::exists(chat_env_python_path(data_root), ec)) return false;
  auto marker = read_file(chat_env_marker_path(data_root));
  return marker && unicode::trim_white_space(*marker) == marker_text;
}

// A tool's failure as the card shows it: the step and the first line of what the tool said, at most 160
// characters; a longer output (pip's can fill a screen) goes whole to the crash log.
std::string tool_failure(std::string_view step, std::string_view output) {
  const std::string whole = unicode::clean_output(output);
  std::string shown = whole.substr(0, whole.find('\n'));
  while (!shown.empty() && shown.back() == '\r') shown.pop_back();
  constexpr std::size_t kShown = 160;  // bytes, cut back to a whole character
  // The lengths differ when there is a second line or a trailing carriage return. A single line of
  // 40 bytes is returned whole and not logged; one of 200 bytes is logged whole and shown cut.
  const bool cut = shown.size() != whole.size() || shown.size() > kShown;
  if (!cut) return std::string(step) + ": " + whole;
  append_crash_log("chat-runtime", std::string(step) + ": " + whole);
  // Cutting at exactly 160 bytes could split a UTF-8 character, so the result may be a few bytes
  // shorter.
  if (shown.size() > kShown) shown.resize(utf8::boundary_at_or_before(shown, kShown));
  return std::string(step) + ": " + shown + " (the rest is in the crash log)";
}

// The step's display name for errors: "TikTokLive" for the real library, else the requirement's name.
std::string package_name(std::string_view package) {
  // Without "==" find gives npos, which min turns into the full length: "Foo==1.2" and "Foo" both
  // give "Foo".
  return std::string(package.substr(0, std::min(package.find("=="), package.size())));
}

// The program to its end, both output streams captured. Error: the system's text when it cannot be started.
Result<process::CapturedRun> run_to_end(std::vector<std::string> argv,
                                        std::vector<std::pair<std::string, std::string>> env = {}) {
  return process::Child::run_to_end({.argv = std::move(argv), .env_set = std::move(env)});
}

Result<void> make_env_with_uv(const fs::path& uv, const fs::path& data_root) {
  // --clear empties an older environment along with its marker, so a broken install can't pass for
  // a ready one afterwards.
  auto venv = run_to_end({uv.string(), "venv", chat_env_dir(data_root).string(), "--clear", "--python", "3.12"},
                         {{"UV_NO_MODIFY_PATH", "1"}});
  if (!venv) return fail("uv venv: " + venv.error().message);
  if (venv->status.code != 0) return fail(tool_failure("create chat venv failed", venv->err));
  return {};
}

Result<void> make_env_with_system_python(const fs::path& data_root, const RuntimeSource& source) {
  auto venv = run_to_end({source.system_python, "-m", "venv", "--clear", chat_env_dir(data_root).string()});
  // Reached when the interpreter could not be started at all; a Python that ran but failed is
  // reported by the next check with its own output.
  if (!venv) return fail("Python 3 is needed for TikTok chat (" + source.system_python + ": " + venv.error().message + ")");
  if (venv->status.code != 0) return fail(tool_failure("create chat venv failed", venv->err));
  return {};
}

}  // namespace

// Turns "Foo==1.2" into "foo-1.2": the extra step of i skips the second equals sign, and a single
// one is copied unchanged. runtime_ready compares this text exactly, so changing the format makes
// existing environments be built again.
std::string runtime_marker(std::string_view package) {
  std::string out;
  for (std::size_t i = 0; i < package.size(); ++i) {
    if (package.substr(i, 2) == "==") {
      out += '-';
      ++i;
    } else {
      out += package[i];
    }
  }
  return ascii_lower(out);
}

Result<fs::path> ensure_uv(const fs::path& data_root, const ProgressCallback& progress, const UvRelease& release) {
  return process::ensure_uv(
      data_root,
      [&](std::string_view stage, process::UvStep step) {
        // Both values stay below the 30 that ensure_chat_runtime reports next, so the bar does not
        // run backwards.
        progress(stage, step == process::UvStep::downloading ? 5 : 15);
      },
      release);
}

Result<fs::path> ensure_chat_runtime(const fs::path& data_root, const ProgressCallback& progress,
                                     const RuntimeSource& source) {
  const fs::path python = chat_env_python_path(data_root);
  const std::string marker = runtime_marker(source.package);
  if (runtime_ready(data_root, marker)) return python;
  // uv only when it is here already or its download is pinned; a stock build uses the system's Python.
  std::error_code ec;
  const bool with_uv = fs::is_regular_file(uv_path(data_root), ec) || !source.uv.sha256.empty();
  const std::string name = package_name(source.package);

  if (with_uv) {
    const fs::path uv = GC_TRY(ensure_uv(data_root, progress, source.uv));
    progress("Creating chat runtime (Python 3.12)…", 30);
    GC_TRY_VOID(make_env_with_uv(uv, data_root));
  } else {
    progress("Creating chat runtime (system Python)…", 30);
    GC_TRY_VOID(make_env_with_system_python(data_root, source));
  }
  // An exit code of 0 does not prove that the interpreter is at the expected path, and the steps
  // below all depend on it.
  if (!fs::exists(python, ec)) return fail("chat venv python missing after creation");

  progress("Installing " + name + "…", 60);
  std::vector<std::string> install;
  // uv works from outside and is told which interpreter to install for; otherwise the
  // environment's own pip is run as a module, which ties it to that environment.
  if (with_uv) {
    install = {uv_path(data_root).string(), "pip", "install", "--prerelease=allow", "--python", python.string()};
  } else {
    install = {python.string(), "-m", "pip", "install", "--disable-pip-version-check", "--no-input"};
  }
  // The caller's options go in before the requirement, which stays the last argument.
  install.insert(install.end(), source.pip_options.begin(), source.pip_options.end());
  install.push_back(source.package);
  auto pip = run_to_end(install);
  if (!pip) return fail(std::string(with_uv ? "uv pip: " : "pip: ") + pip.error().message);
  if (pip->status.code != 0) return fail(tool_failure("install " + name + " failed", pip->err));

  progress("Verifying…", 95);
  // Run with the new interpreter, so a package that installed but can't be loaded, for instance
  // for lack of a dependency, is caught before the marker is written.
  auto verify = run_to_end({python.string(), "-c", "import " + source.module});
  if (!verify) return fail("verify: " + verify.error().message);
  if (verify->status.code != 0) return fail(tool_failure(name + " import failed", verify->err));

  // Has to stay after every other step, because the next call trusts the marker without testing
  // the import again. The atomic write keeps a half-written marker from being left behind.
  if (auto w = write_file_atomic(chat_env_marker_path(data_root), marker); !w)
    return fail("write marker: " + w.error().message);
  progress("Chat runtime ready", 100);
  return python;
}

}  // namespace gc::chat
