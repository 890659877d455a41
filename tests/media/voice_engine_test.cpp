/*
 * Checks how the voice engine is picked, launched, watched and stopped, then how the packaged
 * server answers over HTTP. The first tests call the pure choices: the device word and the Python
 * interpreter. The `TtsProcess` tests put a shell script in the interpreter's place; it writes its
 * launch to a record file, which the tests read back. The `TtsServer` tests start the real
 * `server.py` on a free port with a copy of the presets, wait until `/health` says it is ready,
 * and talk to it through curl. In both fixtures the engine lives in `slot_`, which `TearDown`
 * stops before the temp folder goes away.
 */
#include "media/voice_engine.hpp"

#include "media/media_tools.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/json.hpp"
#include "common/file_support.hpp"
#include "common/loopback_conn.hpp"
#include "common/process_state.hpp"
#include "common/temp_dir.hpp"
#include "media_test_support.hpp"
#include "voice_test_support.hpp"
#include "platform/process/child_process.hpp"

namespace gc::media {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::script;

// Waits (bounded) until `ready` holds; the engine's own start-up time is not what these tests measure.
template <class F>
bool eventually(F ready, int tenths = 300) {
  // The default of 300 rounds sleeps 30 seconds in total, plus whatever the checks themselves
  // take.
  for (int i = 0; i < tenths; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One more check after the last sleep, so a condition that came true during it still counts.
  return ready();
}

TEST(TtsDevice, only_the_exact_words_cpu_and_cuda_pass_through) {
  // Neither case nor spaces are adjusted: "CPU" and " cpu" both become "auto", just like a missing
  // value.
  const std::vector<std::pair<std::optional<std::string_view>, std::string>> cases = {
      {std::nullopt, "auto"}, {"cpu", "cpu"}, {"cuda", "cuda"}, {"CPU", "auto"}, {"Cuda", "auto"},
      {"", "auto"},           {"gpu", "auto"}, {" cpu", "auto"}, {"auto", "auto"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_tts_device(in), out) << in.value_or("<none>");
}

TEST(TtsInterpreter, the_first_match_wins_in_its_order) {
  test::TempDir dir("gc-tts-python");
  // Has to be a real file, since a given path that is not a file is passed over, as the second row
  // shows.
  const fs::path env_python = script(dir / "env" / "bin" / "python", "exit 0");
  struct Case {
    const char* what;
    std::optional<fs::path> given;
    std::optional<std::string> gc_python;
    bool python3_answers;
    std::string expected;
  };
  // Rows run from strongest source to weakest: the given file, then GC_PYTHON, then plain
  // "python3". In the third row GC_PYTHON keeps its outer spaces, although one made of blanks
  // alone counts as unset.
  const std::vector<Case> cases = {
      {"ready environment beats GC_PYTHON", env_python, "/opt/other/python", true, env_python.string()},
      {"a given path that is not a file is passed over", dir / "missing", "/opt/other/python", true,
       "/opt/other/python"},
      {"GC_PYTHON is used as it stands", std::nullopt, " /opt/py ", true, " /opt/py "},
      {"blank GC_PYTHON is ignored", std::nullopt, " \t ", true, "python3"},
      {"GC_PYTHON that is not UTF-8 is ignored", std::nullopt, "/opt/\xff", true, "python3"},
      {"python3 that answers", std::nullopt, std::nullopt, true, "python3"},
      {"python3 even when it does not answer", std::nullopt, std::nullopt, false, "python3"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> probed;
    // Notes what it was asked and gives the row's fixed answer. `probed` is new for each row, so a
    // call made in an earlier row cannot leak into the check below.
    auto probe = [&](const std::string& p) {
      probed.push_back(p);
      return c.python3_answers;
    };
    EXPECT_EQ(choose_tts_interpreter(c.given, c.gc_python, probe), c.expected) << c.what;
    // The probe only runs when neither the environment nor GC_PYTHON decides.
    if (c.expected != "python3") {
      EXPECT_TRUE(probed.empty()) << c.what;
    }
  }
}

TEST(TtsInterpreter, the_version_probe_needs_a_program_that_exits_0) {
  test::TempDir dir("gc-tts-probe");
  // The exit status decides here. The "bad" script ends with 3, and the absent one cannot be
  // started at all; both read as no answer.
  EXPECT_TRUE(answers_python_version(script(dir / "good", "echo 'Python 3.12.1'; exit 0").string()));
  EXPECT_FALSE(answers_python_version(script(dir / "bad", "exit 3").string()));
  EXPECT_FALSE(answers_python_version((dir / "absent").string()));
}

// Gives each test its own folder and an empty slot. `dir_` comes first because the paths after it
// are built from it, and members are initialised in the order they are declared.
class TtsProcess : public ::testing::Test {
 protected:
  test::TempDir dir_{"gc-tts-process"};
  fs::path script_ = dir_ / "tts" / "server.py";
  fs::path voices_ = dir_ / "root" / "voices";
  fs::path record_ = dir_ / "launch.txt";
  app::TtsState slot_;

  void SetUp() override { test::put(script_, "# stand-in\n"); }
  void TearDown() override { slot_.stop(); }

  // An interpreter that writes what it was started with, then stays up until killed (or exits with `code`).
  fs::path recording_python(std::optional<int> code = std::nullopt) {
    // `exec` replaces the shell with sleep under the same pid. The recorded `$$` is therefore the
    // process that a stop has to end, with no extra child behind it.
    const std::string tail = code ? "exit " + std::to_string(*code) : "exec sleep 600";
    // Writes one item per line: working folder, arguments, two environment variables, pid. The
    // text goes to a ".tmp" name first and is then renamed in the same folder, so a reader that
    // sees the record file sees it whole.
    return script(dir_ / "python", "{ pwd; printf '%s\\n' \"$@\"; echo \"GC_VOICES_DIR=$GC_VOICES_DIR\"; "
                                   "echo \"GC_FFMPEG=$GC_FFMPEG\"; echo \"pid=$$\"; } > '" +
                                       record_.string() + ".tmp' && mv '" + record_.string() + ".tmp' '" +
                                       record_.string() + "'\n" + tail);
  }
  std::vector<std::string> launch_record() {
    // This check does not end the test by itself; callers go on with whatever the read below
    // returns.
    EXPECT_TRUE(eventually([&] { return fs::exists(record_); })) << "the stand-in interpreter never ran";
    return test::lines_of(test::slurp(record_));
  }
};

TEST_F(TtsProcess, starts_the_engine_with_its_command_line_environment_and_folder) {
  const fs::path python = recording_python();
  ASSERT_TRUE(start_tts_server(slot_, script_, python, voices_, "cuda", 4748));
  const auto lines = launch_record();
  // Twelve is 1 folder, 8 arguments, 2 variables and 1 pid. The fatal check keeps the indexing
  // below in range.
  ASSERT_GE(lines.size(), 12u);
  // `canonical` resolves links in the temp path and throws when the folder is missing. The fixture
  // does not create `voices_`, so this also shows that the start did.
  EXPECT_EQ(lines[0], fs::canonical(voices_).string()) << "working folder";
  // The half-open range from 1 to 9 is the eight arguments, from the script's path to the value of
  // `--voices-dir`.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 9),
            (std::vector<std::string>{script_.string(), "--port", "4748", "--device", "cuda", "--warm",
                                      "--voices-dir", voices_.string()}));
  EXPECT_EQ(lines[9], "GC_VOICES_DIR=" + voices_.string());
  EXPECT_EQ(lines[10], "GC_FFMPEG=" + resolve_media_tool("ffmpeg"));
  EXPECT_TRUE(tts_server_running(slot_));
}

TEST_F(TtsProcess, a_second_start_while_running_starts_nothing) {
  const fs::path python = recording_python();
  ASSERT_TRUE(start_tts_server(slot_, script_, python, voices_, "cpu"));
  const std::string first = launch_record().back();
  // With the first record gone, a record file can come back only if another interpreter is
  // launched.
  fs::remove(record_);
  // Reports success although another device is asked for: the running engine is kept as it is.
  ASSERT_TRUE(start_tts_server(slot_, script_, python, voices_, "cuda"));
  // A launch that must not happen gives no signal to wait for, so a second interpreter gets 300 ms
  // to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(record_)) << "a second engine was started";
  EXPECT_TRUE(tts_server_running(slot_));
  // `rfind` with position 0 is a prefix test. It confirms that the first record was complete down
  // to its pid line.
  EXPECT_EQ(first.rfind("pid=", 0), 0u);
}

TEST_F(TtsProcess, a_crashed_engine_reads_as_stopped_and_the_next_start_makes_a_new_one) {
  ASSERT_TRUE(start_tts_server(slot_, script_, recording_python(1), voices_, "auto"));
  const std::string first = launch_record().back();
  EXPECT_TRUE(eventually([&] { return !tts_server_running(slot_); }));
  // Once the engine has been seen as ended, the slot has let go of the child and is free for the
  // next start.
  EXPECT_FALSE(slot_.holds_child());
  // Without this, `launch_record` would find the old file at once and return the first pid again.
  fs::remove(record_);
  // Rewrites the same interpreter path with the variant that stays up, so this engine does not end
  // on its own.
  ASSERT_TRUE(start_tts_server(slot_, script_, recording_python(), voices_, "auto"));
  EXPECT_NE(launch_record().back(), first);
}

TEST_F(TtsProcess, stop_kills_and_reaps_the_engine_and_is_harmless_when_none_runs) {
  app::stop_tts_server(slot_);
  EXPECT_FALSE(tts_server_running(slot_));
  ASSERT_TRUE(start_tts_server(slot_, script_, recording_python(), voices_, "auto"));
  // Skips the four characters of "pid=", so "pid=4321" gives 4321.
  const pid_t pid = std::stoi(launch_record().back().substr(4));
  app::stop_tts_server(slot_);
  EXPECT_FALSE(slot_.holds_child());
  // Checked once, without polling: the process has to be gone by the time the stop returns.
  EXPECT_FALSE(test::running(pid));
}

TEST_F(TtsProcess, start_failures_say_what_is_missing) {
  // The interpreter is a working one, so the missing script is the sole reason for this failure.
  auto missing = start_tts_server(slot_, dir_ / "nowhere" / "server.py", recording_python(), voices_, "auto");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "sidecar not found at " + (dir_ / "nowhere" / "server.py").string());
  EXPECT_FALSE(slot_.holds_child());

  // GC_PYTHON is not checked: a wrong one is the start's own failure.
  ScopedEnv python("GC_PYTHON", (dir_ / "no-such-python").string());
  // With no environment given, the choice falls to GC_PYTHON, which names a file that does not
  // exist. The script is present, so the start gets as far as launching the interpreter.
  auto unstartable = start_tts_server(slot_, script_, std::nullopt, voices_, "auto");
  ASSERT_FALSE(unstartable);
  // The words in brackets are the system's text for a missing file.
  EXPECT_EQ(unstartable.error().message,
            "could not start Python (No such file or directory). Is Python installed and on PATH?");
  EXPECT_FALSE(slot_.holds_child());
}

// ---- the packaged server, run for real with Debian's python3 and espeak-ng ----------------------------------

struct Reply {
  // Stays 0 when curl cannot be run. Curl prints "000" when no response came, which also parses to
  // 0, so a server that is not up yet looks like any other reply that is not 200.
  int status = 0;
  std::string body;
  std::string headers;
};

Reply http(const std::string& method, const std::string& url, std::vector<std::string> extra = {}) {
  test::TempDir dir("gc-tts-http");
  // Body and headers go to files, which leaves the status code from `-w` as the sole text on
  // standard output.
  std::vector<std::string> argv = {"curl", "-s", "-X", method, "-o", (dir / "body").string(), "-D",
                                   (dir / "head").string(), "-w", "%{http_code}"};
  // Callers pass whole curl options here, such as "-H" followed by its header.
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(url);
  auto run = process::Child::run_to_end({.argv = argv});
  if (!run) return {};
  // Both files are read into the reply before `dir` is destroyed on return.
  return {std::atoi(run->out.c_str()), test::slurp(dir / "body"), test::slurp(dir / "head")};
}

// Starts a real engine for each test, so clones and removals in one test cannot be seen by
// another.
class TtsServer : public ::testing::Test {
 protected:
  static fs::path packaged() { return fs::path(GC_SOURCE_DIR) / "resources" / "tts"; }

  void SetUp() override {
    // A copy, because the tests add and delete voices and must not touch the source tree. The copy
    // also creates `voices_`, which the leftover files below need.
    fs::copy(packaged() / "presets", voices_, fs::copy_options::recursive);
    // What clones cut short by a kill left: the engine removes them as it starts.
    test::put(voices_ / ".clone.0123456789ab.tmp", "RIFF");
    test::put(voices_ / ".clone-k3j2h1.wav", "RIFF");
    // The browser shell's page and a hub on 4747 may call the engine.
    set_tts_callers({.page_origins = {"http://127.0.0.1:39017"}, .hub_port = 4747});
    // A port picked per test avoids meeting an engine that already listens on a fixed one.
    port_ = testing::free_loopback_port();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    // No interpreter is given, so GC_PYTHON or python3 runs the server. The time-out variable is
    // held by a member, built before `SetUp`, and is therefore set by the time the engine starts.
    ASSERT_TRUE(start_tts_server(slot_, packaged() / "server.py", std::nullopt, voices_, "auto", port_));
    // Asks for both status 200 and a true "ready". A body that does not parse becomes a null
    // value, which is not true, so the wait goes on. Being fatal, a failure here keeps the test
    // body from running.
    ASSERT_TRUE(eventually([&] {
      const Reply r = http("GET", base_ + "/health");
      return r.status == 200 && json::json_from_text(r.body).value_or(json::Value())["ready"] == true;
    })) << "the voice engine never became ready";
  }
  void TearDown() override { slot_.stop(); }

  // Idle connections are dropped after a second rather than the program's fifteen.
  ScopedEnv request_timeout_{"GC_TTS_REQUEST_TIMEOUT", "1"};
  test::TempDir dir_{"gc-tts-server"};
  fs::path voices_ = dir_ / "voices";
  app::TtsState slot_;
  std::uint16_t port_ = 0;
  std::string base_;
};

TEST_F(TtsServer, health_voices_and_speech_answer_as_the_dashboard_reads_them) {
  const json::Value health = json::json_from_text(http("GET", base_ + "/health").body).value();
  EXPECT_EQ(health["engine"], "espeak-ng");
  EXPECT_EQ(health["device"], "cpu");
  EXPECT_TRUE(health["error"].is_null());

  const json::Value voices = json::json_from_text(http("GET", base_ + "/voices").body).value()["voices"];
  // Nine is the number of shipped presets. Adding or dropping one in the resources folder means
  // changing this line and the next check.
  ASSERT_EQ(voices.size(), 9u);
  EXPECT_EQ(health["voices"], 9);
  for (const auto& v : voices) {
    EXPECT_EQ(v["source"], "preset");
    EXPECT_TRUE(v["id"].is_string() && v["name"].is_string() && v["seconds"].is_number()) << v.dump();
  }

  // The second text starts with dashes: it must be spoken as text, not taken as an option of the
  // speech program.
  for (const std::string query : {"text=Thanks%20for%20the%20five%20dollars", "text=--help&voice_id=preset-aria"}) {
    const Reply speech = http("GET", base_ + "/speak?" + query);
    ASSERT_EQ(speech.status, 200) << query << speech.body;
    EXPECT_NE(speech.headers.find("Content-Type: audio/wav"), std::string::npos);
    EXPECT_NE(speech.headers.find("Cache-Control: no-store"), std::string::npos);
    const fs::path wav = dir_ / "speech.wav";
    test::put(wav, speech.body);
    // `soxi -D` prints the length in seconds and fails on a file it cannot read. More than 0.3
    // seconds means the reply holds sound, not just a WAV header.
    auto soxi = process::Child::run_to_end({.argv = {"soxi", "-D", wav.string()}});
    ASSERT_TRUE(soxi);
    EXPECT_EQ(soxi->status.code, 0) << soxi->err;
    EXPECT_GT(std::atof(soxi->out.c_str()), 0.3) << query;
  }
}

TEST_F(TtsServer, refuses_foreign_pages_hosts_and_voice_ids_outside_the_voices_folder) {
  struct Case {
    std::string what, method, path;
    std::vector<std::string> headers;
    int status;
  };
  // 403 is for callers or actions that are not allowed, 400 for voice ids that would leave the
  // folder. In the "dots alone" row curl resolves ".." before sending, so the request goes to "/"
  // and gets 404; the encoded slashes in the rows above it are sent as written.
  const std::vector<Case> cases = {
      {"cross-site page", "GET", "/health", {"-H", "Origin: https://attacker.example"}, 403},
      {"cross-site preflight", "OPTIONS", "/voices", {"-H", "Origin: http://attacker.example:4748"}, 403},
      {"another local server's page", "GET", "/voices", {"-H", "Origin: http://127.0.0.1:8080"}, 403},
      {"a hub page on another port", "OPTIONS", "/voices", {"-H", "Origin: http://gc-1a2b.localhost:4800"}, 403},
      {"a local https page", "GET", "/health", {"-H", "Origin: https://localhost:4747"}, 403},
      {"rebinding host", "GET", "/voices", {"-H", "Host: attacker.example:4748"}, 403},
      {"parent folder in speech", "GET", "/speak?text=hi&voice_id=..%2Fvoices", {}, 400},
      {"parent folder in removal", "DELETE", "/voices/..%2F..%2Ftmp", {}, 400},
      {"dots alone", "DELETE", "/voices/..", {}, 404},
      {"a preset cannot be removed", "DELETE", "/voices/preset-aria", {}, 403},
  };
  for (const Case& c : cases) EXPECT_EQ(http(c.method, base_ + c.path, c.headers).status, c.status) << c.what;
  // The refused removal must also have left the preset on disk.
  EXPECT_TRUE(fs::is_directory(voices_ / "preset-aria"));

  // The dashboard's own origins and the hub's pages get their CORS answer.
  for (const std::string origin : {"glowcast://localhost", "http://127.0.0.1:39017", "http://localhost:4747",
                                   "http://gc-1a2b.localhost:4747"}) {
    // Ports 39017 and 4747 were allowed in `SetUp`. The same `gc-1a2b.localhost` host was refused
    // above on 4800 and is accepted here on 4747, so the port matters as well as the name.
    const Reply r = http("OPTIONS", base_ + "/voices", {"-H", "Origin: " + origin});
    EXPECT_EQ(r.status, 204) << origin;
    // The answer names the caller's own origin, not a wildcard.
    EXPECT_NE(r.headers.find("Access-Control-Allow-Origin: " + origin), std::string::npos) << origin;
  }
}

TEST_F(TtsServer, clones_a_voice_from_a_clip_with_consent_and_removes_it_again) {
  const fs::path clip = testing::make_sine_wav(dir_ / "clips" / "me.wav", 4);
  auto post = [&](const json::Value& body) {
    // `--data-binary` sends the JSON unchanged. Curl would read a value starting with "@" as a
    // file name, but an object starts with a brace.
    return http("POST", base_ + "/voices", {"-H", "Content-Type: application/json", "--data-binary", body.dump()});
  };
  // Each body has one thing wrong and is otherwise acceptable, so the word looked for in the error
  // shows which check refused it.
  const std::vector<std::pair<json::Value, std::string>> refused = {
      {{{"name", "Me"}, {"sample_path", clip.string()}, {"consent", false}, {"source", ""}}, "consent"},
      {{{"name", " "}, {"sample_path", clip.string()}, {"consent", true}, {"source", ""}}, "name"},
      {{{"name", "Me"}, {"sample_path", (dir_ / "clips").string()}, {"consent", true}, {"source", ""}}, "audio or video"},
      {{{"name", "Me"}, {"sample_path", "clips/me.wav"}, {"consent", true}, {"source", ""}}, "absolute"},
      {{{"name", "Me"}, {"sample_path", (dir_ / "clips" / "gone.wav").string()}, {"consent", true}, {"source", ""}},
       "not found"},
  };
  for (const auto& [body, says] : refused) {
    const Reply r = post(body);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_NE(json::json_from_text(r.body).value()["error"].get<std::string>().find(says), std::string::npos) << r.body;
  }

  const Reply added = post({{"name", "My voice"}, {"sample_path", clip.string()}, {"consent", true}, {"source", ""}});
  // Fatal, since the lines below need the id that a successful reply carries.
  ASSERT_EQ(added.status, 201) << added.body;
  const std::string id = json::json_from_text(added.body).value()["id"];
  // The id doubles as the folder name, which is why the later checks can build paths and URLs from
  // it.
  EXPECT_TRUE(fs::is_regular_file(voices_ / id / "reference.wav"));
  const json::Value voices = json::json_from_text(http("GET", base_ + "/voices").body).value()["voices"];
  const auto mine = std::find_if(voices.begin(), voices.end(), [&](const auto& v) { return v["id"] == id; });
  ASSERT_NE(mine, voices.end());
  EXPECT_EQ((*mine)["name"], "My voice");
  EXPECT_EQ((*mine)["source"], "clone");
  // The clip was made 4 seconds long; the tolerance allows for small changes when it is converted.
  EXPECT_NEAR((*mine)["seconds"].get<double>(), 4.0, 0.1);
  EXPECT_EQ(http("GET", base_ + "/speak?text=hello&voice_id=" + id).status, 200);

  EXPECT_EQ(http("DELETE", base_ + "/voices/" + id).status, 200);
  EXPECT_FALSE(fs::exists(voices_ / id));
  // Nothing but the voice folders was written, and what killed clones had left is gone.
  for (const auto& entry : fs::directory_iterator(voices_)) EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(TtsServer, idle_connections_never_hold_the_engine_and_are_timed_out) {
  constexpr int kOpened = 100;  // beyond the engine's 64 at once
  // Holds the connections so that they stay open on this side while the health request is made.
  std::vector<std::unique_ptr<test::Conn>> idle;
  for (int i = 0; i < kOpened; ++i) {
    idle.push_back(std::make_unique<test::Conn>(port_));
    ASSERT_TRUE(idle.back()->connected()) << i;
  }
  // The longest-waiting silent connection makes room, so the program is answered while they are all open.
  EXPECT_EQ(http("GET", base_ + "/health").status, 200);
  for (auto& c : idle) {
    // Every one ends from the server's side: shed for a newcomer, else after the idle time-out.
    (void)c->read_all(std::chrono::seconds(20));
    EXPECT_TRUE(c->closed()) << "a silent connection was kept open";
  }
  EXPECT_EQ(http("GET", base_ + "/health").status, 200);
}

TEST(TtsServerParent, the_engine_ends_when_the_program_is_killed_without_stopping_it) {
  test::TempDir dir("gc-tts-orphan");
  const fs::path pid_file = dir / "engine.pid";
  const std::uint16_t port = testing::free_loopback_port();
  const std::string server = (fs::path(GC_SOURCE_DIR) / "resources" / "tts" / "server.py").string();
  // A stand-in program that starts the engine as its child and then dies by SIGKILL, as a crashed glowcast would.
  auto parent = process::Child::spawn(
      {.argv = {"sh", "-c",
                "python3 '" + server + "' --port " + std::to_string(port) +
                    " --device auto --voices-dir '" + dir.path().string() + "' & echo $! > '" + pid_file.string() +
                    "'; wait"},
       .stdout_mode = process::Stdio::Null,
       .stderr_mode = process::Stdio::Null});
  ASSERT_TRUE(parent);
  // Two states come before the pid: no file yet, which `slurp` reports as "<unreadable>", and a
  // file the shell has created but not filled. Either would make `stoi` throw.
  ASSERT_TRUE(eventually([&] { return !test::slurp(pid_file).empty() && test::slurp(pid_file) != "<unreadable>"; }));
  const pid_t engine = std::stoi(test::slurp(pid_file));
  // The engine must be serving before its parent dies; otherwise one that failed to start would
  // pass for one that ended as it should.
  ASSERT_TRUE(eventually([&] { return http("GET", "http://127.0.0.1:" + std::to_string(port) + "/health").status == 200; }));
  // Only the stand-in parent dies; the engine is left in the group on purpose, as after kill -9 of the program.
  ::kill(parent->pid(), SIGKILL);
  parent->wait();
  // 100 tenths give the engine about 10 seconds to notice that its parent is gone.
  EXPECT_TRUE(eventually([&] { return !test::running(engine); }, 100)) << "the engine outlived its parent";
  ::kill(engine, SIGKILL);
}

}  // namespace
}  // namespace gc::media
