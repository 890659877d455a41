#include "media/python_env.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "common/file_support.hpp"
#include "common/temp_dir.hpp"
#include "peers/loopback_ports.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/protect/digest.hpp"
#include "voice_test_support.hpp"

namespace gc::media {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::script;

struct Progress {
  std::string stage, detail;
  std::uint32_t pct;
  bool operator==(const Progress&) const = default;
};

// Keeps the progress calls in the order they came.
struct Recorder {
  std::vector<Progress> seen;
  // The callback points back at this Recorder. Passing Recorder{}.callback() straight into a call
  // is fine, since the temporary lives until the full expression ends, but a callback stored for
  // longer would outlive it.
  SetupProgress callback() {
    return [this](const std::string& s, const std::string& d, std::uint32_t p) { seen.push_back({s, d, p}); };
  }
  // A line of a step's output carries its text as detail and is skipped. That is why the 30
  // reported with "Installed 3 packages" is absent from lists such as 10, 22, 80, 96, 100.
  std::vector<std::uint32_t> stage_pcts() const {  // the announcements, without the steps' output lines
    std::vector<std::uint32_t> out;
    for (const auto& p : seen)
      if (p.detail.empty()) out.push_back(p.pct);
    return out;
  }
};

// Adds the two files one at a time and then takes the interpreter away again, so neither of them
// alone counts as ready.
TEST(PythonEnvReady, needs_the_marker_and_the_interpreter_as_files) {
  test::TempDir root("gc-pyenv-ready");
  EXPECT_FALSE(python_env_ready(root.path()));
  script(python_exe_path(root.path()), "exit 0");
  EXPECT_FALSE(python_env_ready(root.path()));
  fs::create_directories(python_env_marker_path(root.path()));
  EXPECT_FALSE(python_env_ready(root.path())) << "a folder named .gc-ready";
  // Removes the empty folder, because a file cannot be written under a name that a folder holds.
  fs::remove(python_env_marker_path(root.path()));
  test::put(python_env_marker_path(root.path()), "");
  EXPECT_TRUE(python_env_ready(root.path())) << "the marker's content is not read";
  fs::remove(python_exe_path(root.path()));
  EXPECT_FALSE(python_env_ready(root.path()));
}

TEST(RunWithProgress, error_output_becomes_progress_and_the_last_eight_lines_the_error) {
  test::TempDir dir("gc-pyenv-step");
  const fs::path noisy = script(dir / "noisy",
                                "for i in 1 2 3 4 5 6 7 8 9 10; do echo \"  line $i  \" >&2; echo >&2; done; exit 1");
  Recorder rec;
  auto failed = run_with_progress({.argv = {noisy.string()}}, "Installing Chatterbox", 88, rec.callback());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message,
            "Installing Chatterbox failed: line 3 | line 4 | line 5 | line 6 | line 7 | line 8 | line 9 | line 10");
  ASSERT_EQ(rec.seen.size(), 10u) << "blank lines give no progress";
  EXPECT_EQ(rec.seen.front(), (Progress{"Installing Chatterbox", "line 1", 88}));

  // A step that floods its standard output must not stall on the full pipe.
  const fs::path flood = script(dir / "flood", "head -c 4000000 /dev/zero | tr '\\0' 'x'; echo done >&2; exit 0");
  // A fresh recorder, so that the ten lines of the noisy step do not count here.
  Recorder quiet;
  EXPECT_TRUE(run_with_progress({.argv = {flood.string()}}, "Creating Python environment", 14, quiet.callback()));
  // The single entry comes from standard error; the four million characters on standard output
  // give no progress.
  EXPECT_EQ(quiet.seen, (std::vector<Progress>{{"Creating Python environment", "done", 14}}));

  // A step that fails without a word still gets the usual message, with nothing after the colon.
  const fs::path silent = script(dir / "silent", "exit 2");
  auto bare = run_with_progress({.argv = {silent.string()}}, "Step", 1, quiet.callback());
  EXPECT_EQ(bare.error().message, "Step failed: ");
  // A program that cannot be started has a message of its own shape: the system's reason in
  // brackets and no "failed".
  auto absent = run_with_progress({.argv = {(dir / "absent").string()}}, "Step", 1, quiet.callback());
  EXPECT_EQ(absent.error().message, "Step: could not start (No such file or directory)");
}

// A data root with stand-ins for every outside program of the set-up, on a PATH of their own.
class PythonEnvSetup : public ::testing::Test {
 protected:
  // Declared first because the paths below are built from it when the fixture is constructed.
  test::TempDir dir_{"gc-pyenv"};
  fs::path root_ = dir_ / "root";
  fs::path tools_ = dir_ / "tools";
  fs::path log_ = dir_ / "calls.log";
  fs::path requirements_ = dir_ / "tts" / "requirements.txt";
  ScopedEnv path_{"PATH", tools_.string() + ":/usr/bin:/bin"};
  PythonEnvSources sources_{"", "", "https://torch.test/whl/cpu", "https://torch.test/whl/cu124", "python3"};

  // The interpreter looks for `verify-fails` each time it runs, so a test switches the failure on
  // or off by creating or removing that file, even after the script was copied into an
  // environment.
  void SetUp() override {
    fs::create_directories(tools_);
    test::put(requirements_, "chatterbox-tts\n");
    // The interpreter that a venv step creates; its import check fails while `verify-fails` exists.
    script(dir_ / "venv-python", "echo \"python $*\" >> '" + log_.string() + "'\nif [ -e '" +
                                     (dir_ / "verify-fails").string() +
                                     "' ]; then echo \"ModuleNotFoundError: No module named 'chatterbox'\" >&2; "
                                     "exit 1; fi\nexit 0");
  }
  // uv in runtime/bin (or `at`): `venv` makes the environment, `pip` prints two lines.
  fs::path put_uv(const fs::path& at) {
    return script(at, "echo \"uv $* UV_NO_MODIFY_PATH=$UV_NO_MODIFY_PATH\" >> '" + log_.string() +
                          "'\ncase \"$1\" in venv) mkdir -p \"$2/bin\"; cp '" + (dir_ / "venv-python").string() +
                          "' \"$2/bin/python\"; echo \"Using CPython 3.12.8\" >&2;; pip) echo 'Resolved 3 "
                          "packages' >&2; echo 'Installed 3 packages' >&2;; esac\nexit 0");
  }
  // The exit code is the whole answer: 0 stands for a usable GPU, anything else for none.
  void put_nvidia_smi(int code) {
    script(tools_ / "nvidia-smi", "echo \"nvidia-smi $*\" >> '" + log_.string() + "'\nexit " + std::to_string(code));
  }
  std::vector<std::string> calls() { return fs::exists(log_) ? test::lines_of(test::slurp(log_)) : std::vector<std::string>{}; }
  // Returns the first call that names the pinned torch version, or an empty text, in which a
  // caller's search then finds nothing and its check fails.
  std::string torch_install_call() {
    for (const auto& c : calls())
      if (c.find("torch==2.6.0") != std::string::npos) return c;
    return "";
  }
};

TEST_F(PythonEnvSetup, with_uv_present_it_builds_verifies_and_marks_the_environment) {
  put_uv(uv_dir(root_) / "uv");
  Recorder rec;
  ASSERT_TRUE(ensure_python_env(root_, requirements_, "cuda", rec.callback(), sources_));
  EXPECT_EQ(rec.stage_pcts(), (std::vector<std::uint32_t>{10, 22, 80, 96, 100})) << "no 3 or 6 with uv present";
  EXPECT_EQ(test::slurp(python_env_marker_path(root_)), "ok");
  EXPECT_TRUE(python_env_ready(root_));
  const std::string uv = (uv_dir(root_) / "uv").string(), py = python_exe_path(root_).string();
  // The whole list is compared, so an extra, missing or reordered call fails. PyTorch goes in from
  // its own index before the requirements, and the import check comes last. Only the venv call has
  // UV_NO_MODIFY_PATH set.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "uv venv " + python_env_dir(root_).string() + " --python 3.12 UV_NO_MODIFY_PATH=1",
                         "uv pip install --python " + py +
                             " torch==2.6.0 torchaudio==2.6.0 --index-url https://torch.test/whl/cu124 "
                             "UV_NO_MODIFY_PATH=",
                         "uv pip install --python " + py + " -r " + requirements_.string() + " UV_NO_MODIFY_PATH=",
                         "python -c import torch, chatterbox, fastapi, uvicorn"}));
  // The step is announced at 22, but its output lines are reported at 30.
  const Progress line{"Installing PyTorch (GPU build, ~2.5 GB)…", "Installed 3 packages", 30};
  EXPECT_NE(std::find(rec.seen.begin(), rec.seen.end(), line), rec.seen.end());
}

TEST_F(PythonEnvSetup, the_device_picks_the_pytorch_build_and_only_auto_asks_nvidia_smi) {
  struct Case {
    std::string device;
    std::optional<int> nvidia_smi;  // its exit code; none: not installed
    std::string index;
    bool asks_gpu;
  };
  // An explicit "cuda" or "cpu" holds even where nvidia-smi would say otherwise. The match is
  // exact: "CUDA" is handled like "auto" and asks. In the last case nothing is installed that
  // could log a question, so none is counted.
  const std::vector<Case> cases = {
      {"cuda", 1, "cu124", false}, {"cpu", 0, "cpu", false},     {"auto", 0, "cu124", true},
      {"auto", 1, "cpu", true},    {"CUDA", 0, "cu124", true},   {"auto", std::nullopt, "cpu", false},
  };
  for (const Case& c : cases) {
    // Each case starts from nothing: no environment, an empty log so that the count covers this
    // case alone, and no nvidia-smi left over from the case before.
    fs::remove_all(root_);
    fs::remove(log_);
    fs::remove(tools_ / "nvidia-smi");
    put_uv(uv_dir(root_) / "uv");
    if (c.nvidia_smi) put_nvidia_smi(*c.nvidia_smi);
    Recorder rec;
    ASSERT_TRUE(ensure_python_env(root_, requirements_, c.device, rec.callback(), sources_)) << c.device;
    // The space after the index name makes it match as a whole word, so a longer name that merely
    // begins with it would not pass.
    EXPECT_NE(torch_install_call().find("--index-url https://torch.test/whl/" + c.index + " "), std::string::npos)
        << c.device << ": " << torch_install_call();
    const auto all = calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), "nvidia-smi -L"), c.asks_gpu ? 1 : 0) << c.device;
  }
}

TEST_F(PythonEnvSetup, only_a_verified_set_up_writes_the_marker_and_a_failed_re_run_keeps_the_earlier_one) {
  put_uv(uv_dir(root_) / "uv");
  // The content does not matter; the interpreter only checks that the file exists.
  test::put(dir_ / "verify-fails", "");
  auto first = ensure_python_env(root_, requirements_, "cpu", Recorder{}.callback(), sources_);
  ASSERT_FALSE(first);
  // The last error line of the import check is carried into the message, which lets the user see
  // the missing module.
  EXPECT_EQ(first.error().message, "verify failed: ModuleNotFoundError: No module named 'chatterbox'");
  EXPECT_FALSE(fs::exists(python_env_marker_path(root_)));
  EXPECT_FALSE(python_env_ready(root_));

  fs::remove(dir_ / "verify-fails");
  ASSERT_TRUE(ensure_python_env(root_, requirements_, "cpu", Recorder{}.callback(), sources_));
  ASSERT_TRUE(python_env_ready(root_));
  // A re-run that fails, at its checks or on its way (uv gone and nothing to fetch it from): the working engine
  // stays the one the dashboard starts.
  test::put(dir_ / "verify-fails", "");
  EXPECT_FALSE(ensure_python_env(root_, requirements_, "cpu", Recorder{}.callback(), sources_));
  EXPECT_TRUE(python_env_ready(root_));
  fs::remove(uv_dir(root_) / "uv");
  peers::RefusingPort nobody;
  PythonEnvSources offline = sources_;
  // Both address and digest are set so that the set-up really tries the download and fails there.
  // Without a pinned download it would turn to the system python3 instead.
  offline.uv_url = nobody.origin("http") + "/uv.tar.gz";
  offline.uv_sha256 = std::string(64, '0');
  EXPECT_FALSE(ensure_python_env(root_, requirements_, "cpu", Recorder{}.callback(), offline));
  EXPECT_EQ(test::slurp(python_env_marker_path(root_)), "ok");
  EXPECT_TRUE(python_env_ready(root_));
}

TEST_F(PythonEnvSetup, without_uv_or_a_pinned_download_the_system_python3_makes_the_environment) {
  // python3 -m venv <dir> makes the stand-in interpreter; pip runs as that interpreter.
  script(tools_ / "python3", "echo \"python3 $*\" >> '" + log_.string() + "'\nmkdir -p \"$3/bin\"; cp '" +
                                 (dir_ / "venv-python").string() + "' \"$3/bin/python\"");
  Recorder rec;
  ASSERT_TRUE(ensure_python_env(root_, requirements_, "cpu", rec.callback(), sources_));
  // The percentages are the same as with uv in place, since nothing is downloaded on this way
  // either.
  EXPECT_EQ(rec.stage_pcts(), (std::vector<std::uint32_t>{10, 22, 80, 96, 100}));
  const auto all = calls();
  // Guards the two accesses below: with fewer calls the test stops here instead of reading past
  // the end.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0], "python3 -m venv " + python_env_dir(root_).string());
  // Logged as "python" and not "python3": pip runs inside the new environment, so the packages
  // land there and not in the system's Python.
  EXPECT_EQ(all[1], "python -m pip install --disable-pip-version-check --no-input torch==2.6.0 torchaudio==2.6.0 "
                    "--index-url https://torch.test/whl/cpu");
  EXPECT_FALSE(fs::exists(uv_dir(root_) / "uv"));
}

TEST_F(PythonEnvSetup, uv_is_downloaded_only_when_it_matches_the_pinned_digest) {
  // A release archive as uv ships it: the program in a folder of its own.
  put_uv(dir_ / "release" / "uv-x86_64-unknown-linux-gnu" / "uv");
  const fs::path archive = dir_ / "uv.tar.gz";
  // The -C option makes tar store the folder by its relative name, so the archive unpacks to
  // uv-x86_64-unknown-linux-gnu/uv.
  ASSERT_EQ(process::Child::run_to_end({.argv = {"tar", "-czf", archive.string(), "-C", (dir_ / "release").string(),
                                                 "uv-x86_64-unknown-linux-gnu"}})
                ->status.code,
            0);
  // The release server: the archive at /uv.tar.gz, 404 for anything else.
  auto server = peers::start_scripted_peer(
      "http_peer.mjs", json::Value{{"routes", {{{"path", "/uv.tar.gz"}, {"answer", {{"status", 200}, {"file", archive.string()}}}}}}});
  ASSERT_TRUE(server);
  // Computed from the archive just made, because file times stored in it make its bytes differ
  // from run to run.
  const std::string digest = platform::sha256_hex(test::slurp(archive));

  // An address without a digest is refused, even though the server would deliver the file.
  PythonEnvSources unpinned = sources_;
  unpinned.uv_url = server->origin("http") + "/uv.tar.gz";
  EXPECT_EQ(ensure_uv(root_, Recorder{}.callback(), unpinned).error().message, "this build has no pinned uv download");

  // Here the download itself succeeds, and the comparison of the digests is what turns it down.
  PythonEnvSources wrong = unpinned;
  wrong.uv_sha256 = std::string(64, '0');
  EXPECT_EQ(ensure_uv(root_, Recorder{}.callback(), wrong).error().message,
            "uv download does not match its pinned checksum");
  PythonEnvSources missing = wrong;
  missing.uv_url = server->origin("http") + "/missing";
  // The message names the server and the status but leaves out the path that was asked for.
  EXPECT_EQ(ensure_uv(root_, Recorder{}.callback(), missing).error().message,
            "could not download uv: " + server->origin("http") + ": status code 404");
  EXPECT_FALSE(fs::exists(uv_dir(root_) / "uv"));
  // is_empty throws for a folder that does not exist, so this also shows that the refused attempts
  // created it and left nothing inside.
  EXPECT_TRUE(fs::is_empty(uv_dir(root_))) << "nothing of a refused download stays";

  PythonEnvSources pinned = unpinned;
  pinned.uv_sha256 = digest;
  Recorder rec;
  auto uv = ensure_uv(root_, rec.callback(), pinned);
  ASSERT_TRUE(uv) << uv.error().message;
  EXPECT_EQ(*uv, uv_dir(root_) / "uv");
  EXPECT_EQ(rec.stage_pcts(), (std::vector<std::uint32_t>{3, 6}));
  EXPECT_EQ(fs::directory_iterator(uv_dir(root_))->path(), *uv) << "only uv stays of the download";
  // A whole set-up on that build reports the download first.
  fs::remove(*uv);
  Recorder whole;
  ASSERT_TRUE(ensure_python_env(root_, requirements_, "cpu", whole.callback(), pinned));
  EXPECT_EQ(whole.stage_pcts(), (std::vector<std::uint32_t>{3, 6, 10, 22, 80, 96, 100}));

  ScopedEnv no_tools("PATH", tools_.string());
  fs::remove(*uv);
  EXPECT_EQ(ensure_uv(root_, Recorder{}.callback(), pinned).error().message,
            "tar is required to unpack uv (No such file or directory)");
}

// A server that never completes the connection, and one that accepts and then says nothing.
TEST_F(PythonEnvSetup, a_download_that_hangs_ends_in_an_error) {
  auto silent = peers::start_scripted_peer("http_peer.mjs", json::Value{{"default", {{"hold", true}}}});
  ASSERT_TRUE(silent);
  peers::UnansweredPort unanswered;
  struct Case {
    const char* what;
    std::string url;
  };
  // The first address never gets past connecting and so meets the connect timeout; the second
  // connects, gets no answer and meets the idle timeout.
  const std::vector<Case> cases = {{"connect", unanswered.origin("http") + "/uv.tar.gz"},
                                   {"idle", silent->origin("http") + "/uv.tar.gz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PythonEnvSources hung = sources_;
    hung.uv_url = c.url;
    hung.uv_sha256 = std::string(64, '0');
    // One second each keeps the test short; without a limit either server would hold the call up.
    hung.connect_timeout_s = 1;
    hung.idle_timeout_s = 1;
    auto failed = ensure_uv(root_, Recorder{}.callback(), hung);
    ASSERT_FALSE(failed);
    // Cutting the address at its last slash leaves the server's origin, as the message has it. The
    // reason after it is left open, as it differs between the two cases.
    EXPECT_TRUE(failed.error().message.starts_with("could not download uv: " + c.url.substr(0, c.url.rfind('/')) + ": "))
        << failed.error().message;
    EXPECT_TRUE(fs::is_empty(uv_dir(root_))) << "nothing of a failed download stays";
  }
}

TEST_F(PythonEnvSetup, the_set_up_command_reports_on_the_listener_event_one_at_a_time) {
  const fs::path script_path = requirements_.parent_path() / "server.py";
  test::put(script_path, "");
  // The set-up reports from a thread of its own while the test reads the same list, so the events
  // are guarded by this mutex, and the condition variable wakes the waiting test.
  std::mutex m;
  std::condition_variable cv;
  std::vector<json::Value> events;
  auto emit = [&](const json::Value& e) {
    std::lock_guard lock(m);
    events.push_back(e);
    cv.notify_all();
  };
  // Takes no lock itself: wait_for calls it with the mutex already held. Either closing event ends
  // the wait, so a failed set-up shows up at once and not as a timeout.
  auto finished = [&] {
    return !events.empty() && (events.back()["kind"] == "tts_setup_done" || events.back()["kind"] == "tts_setup_error");
  };

  // requirements.txt is looked for beside the given script. A bare "server.py" has no folder to
  // look in, which gives the second message. Both refusals come back from the call itself and
  // raise no event.
  EXPECT_EQ(start_tts_setup(root_, dir_ / "elsewhere" / "server.py", "cpu", emit, sources_).error().message,
            "requirements.txt missing at " + (dir_ / "elsewhere" / "requirements.txt").string());
  EXPECT_EQ(start_tts_setup(root_, "server.py", "cpu", emit, sources_).error().message,
            "could not locate requirements.txt");
  EXPECT_TRUE(events.empty());

  // A uv whose venv step waits for a go-ahead, so the second call meets a running set-up.
  put_uv(uv_dir(root_) / "uv");
  const fs::path go = dir_ / "go";
  script(uv_dir(root_) / "uv", "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done\nexec '" +
                                   put_uv(dir_ / "real-uv").string() + "' \"$@\"");
  ASSERT_TRUE(start_tts_setup(root_, script_path, std::nullopt, emit, sources_));
  // The go-ahead does not exist yet, so the first set-up is certain to be running and the refusal
  // does not depend on timing.
  EXPECT_EQ(start_tts_setup(root_, script_path, "cpu", emit, sources_).error().message,
            "the voice engine set-up is already running");
  test::put(go, "");
  {
    // The sixty seconds are only an upper bound that turns a hang into a failure; normally the
    // closing event ends the wait much sooner.
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), finished));
  }
  EXPECT_EQ(events.front(), (json::Value{{"kind", "tts_setup_start"}}));
  EXPECT_EQ(events.back(), (json::Value{{"kind", "tts_setup_done"}}));
  // The first progress is already 10, since uv is in place and the download stages 3 and 6 do not
  // occur.
  EXPECT_EQ(events[1], (json::Value{{"detail", ""}, {"kind", "tts_setup_progress"}, {"pct", 10},
                                    {"stage", "Creating a private Python 3.12…"}}));
  EXPECT_EQ(events.back().dump(), R"({"kind":"tts_setup_done"})");

  // The next one may run once the first has reported; its failure arrives as the error event.
  test::put(dir_ / "verify-fails", "");
  {
    std::lock_guard lock(m);
    // The old tts_setup_done would otherwise satisfy finished at once, and the second set-up would
    // be judged before it had ended.
    events.clear();
  }
  // Accepted right after the first one's closing event, so the running mark has to be dropped
  // before that event goes out. The go-ahead file is still there, and this run does not wait.
  ASSERT_TRUE(start_tts_setup(root_, script_path, "cpu", emit, sources_));
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), finished));
  EXPECT_EQ(events.back(), (json::Value{{"kind", "tts_setup_error"},
                                        {"text", "verify failed: ModuleNotFoundError: No module named 'chatterbox'"}}));
}

}  // namespace
}  // namespace gc::media
