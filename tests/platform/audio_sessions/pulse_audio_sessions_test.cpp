// The PulseAudio layer against a real daemon of the test's own (a null sink, its own runtime folder and socket),
// played by paplay: each playing stream is a session with its program and process, each meter hears only its own
// stream's peaks, and a stream that ends leaves the list.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_support.hpp"
#include "common/private_x_server.hpp"
#include "common/temp_dir.hpp"
#include "platform/audio_sessions/audio_sessions.hpp"
#include "platform/process/child_process.hpp"

namespace gc::platform::audio {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::on_path;

class PulseAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("pulseaudio") || !on_path("paplay") || !on_path("sox")) GTEST_SKIP() << "pulseaudio, paplay, sox";
    fs::create_directories(dir.path() / "runtime");
    fs::create_directories(dir.path() / "home");
    socket = dir.path() / "native";
    // The socket is there before the daemon answers on it; on a busy machine that can take longer than one
    // request's time limit. A daemon that ended on its own is started once more; its log says why it ended.
    Result<std::unique_ptr<AudioSessionManager>> opened = std::unexpected(Error{"the daemon was not started"});
    for (int start = 0; start < 2 && !opened; ++start) {
      opened = start_daemon();
      for (int i = 0; i < 40 && !opened && daemon && !daemon->try_wait(); ++i) {
        std::this_thread::sleep_for(milliseconds(250));
        opened = make_pulse_audio_devices(server())->open_default_output();
      }
    }
    ASSERT_TRUE(opened) << opened.error().message << "\n" << test::slurp(log());
    manager = std::move(*opened);
  }

  // Starts the daemon and opens the default output once its socket is there. As root it would run its sink thread
  // real-time and watch its own CPU use; a test's daemon shares the machine with the suite, so it does neither.
  Result<std::unique_ptr<AudioSessionManager>> start_daemon() {
    std::error_code ec;
    fs::remove(socket, ec);
    process::SpawnOptions options;
    options.argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                    "--realtime=no", "--high-priority=no", "--no-cpu-limit", "--log-target=file:" + log().string(),
                    "-L", "module-null-sink sink_name=meter_test",
                    "-L", "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1"};
    options.env_set = {{"PULSE_RUNTIME_PATH", (dir.path() / "runtime").string()},
                       {"HOME", (dir.path() / "home").string()}};
    // Off any session bus: a daemon there takes a bus name only one may hold, so two tests could not run at once.
    // Without the X display too, where the bus library would look the session bus up (and start one).
    options.env_unset = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"};
    options.stdout_mode = process::Stdio::Null;
    options.stderr_mode = process::Stdio::Null;
    auto child = process::Child::spawn(options);
    if (!child) return std::unexpected(child.error());
    daemon.emplace(std::move(*child));
    for (int i = 0; i < 1000 && !fs::exists(socket) && !daemon->try_wait(); ++i)
      std::this_thread::sleep_for(milliseconds(10));
    return make_pulse_audio_devices(server())->open_default_output();
  }

  fs::path log() const { return dir.path() / "daemon.log"; }

  std::string server() const { return "unix:" + socket.string(); }

  // A 440 Hz tone of amplitude `volume` for a minute, played by paplay to the default sink.
  process::Child play(double volume) {
    const fs::path file = dir.path() / ("tone-" + std::to_string(volume) + ".wav");
    if (!fs::exists(file)) {
      auto made = process::Child::run_to_end(
          {.argv = {"sox", "-n", "-r", "44100", "-c", "2", file.string(), "synth", "60", "sine", "440", "vol",
                    std::to_string(volume)}});
      EXPECT_TRUE(made && made->status.code == 0) << (made ? made->err : made.error().message);
    }
    process::SpawnOptions options;
    options.argv = {"paplay", file.string()};
    options.env_set = {{"PULSE_SERVER", server()}};
    options.stdout_mode = process::Stdio::Null;
    options.stderr_mode = process::Stdio::Null;
    auto child = process::Child::spawn(options);
    EXPECT_TRUE(child) << child.error().message;
    return std::move(*child);
  }

  // Sessions once `count` are listed (serving the connection meanwhile; ten seconds at most).
  std::vector<AudioSession> sessions_when(std::size_t count) {
    std::vector<AudioSession> got;
    for (int i = 0; i < 500; ++i) {
      auto listed = manager->sessions();
      EXPECT_TRUE(listed) << listed.error().message;
      if (!listed) break;
      got = *listed;
      if (got.size() == count) break;
      (void)manager->pause(milliseconds(20));
    }
    return got;
  }

  // The meter's highest reading over a third of a second once it hears its stream (the null sink hands the first
  // peaks over only after its first block, up to two seconds after the start).
  float settled_peak(PeakMeter& meter) {
    float highest = 0;
    for (int i = 0, heard = 0; i < 1000 && heard < 40; ++i) {
      EXPECT_TRUE(manager->pause(milliseconds(8)));
      if (auto p = meter.peak(); p && (heard || *p > 0)) {
        highest = std::max(highest, *p);
        ++heard;
      }
    }
    return highest;
  }

  test::TempDir dir{"gc-pulse"};
  fs::path socket;
  std::optional<process::Child> daemon;
  std::unique_ptr<AudioSessionManager> manager;
};

TEST_F(PulseAudioTest, each_playing_stream_is_a_session_metered_on_its_own) {
  EXPECT_TRUE(sessions_when(0).empty());
  auto loud = play(0.5);
  auto quiet = play(0.2);
  const auto sessions = sessions_when(2);
  ASSERT_EQ(sessions.size(), 2u);
  std::vector<pid_t> pids;
  for (const auto& s : sessions) {
    EXPECT_EQ(fs::path(s.image).filename(), "pacat");  // paplay is pacat under another name
    pids.push_back(static_cast<pid_t>(s.process_id));
  }
  std::sort(pids.begin(), pids.end());
  std::vector<pid_t> played{loud.pid(), quiet.pid()};
  std::sort(played.begin(), played.end());
  EXPECT_EQ(pids, played);

  for (const auto& s : sessions) {
    auto meter = manager->meter(s);
    ASSERT_TRUE(meter) << meter.error().message;
    const float want = static_cast<pid_t>(s.process_id) == loud.pid() ? 0.5f : 0.2f;
    EXPECT_NEAR(settled_peak(**meter), want, 0.03f) << s.process_id;
  }

  // A stream that ends leaves the list, and its meter falls silent or stops reading.
  auto meter = manager->meter(sessions[0]);
  ASSERT_TRUE(meter);
  (settled_peak(**meter));
  (sessions[0].process_id == static_cast<std::uint32_t>(loud.pid()) ? loud : quiet).kill_and_wait();
  EXPECT_EQ(sessions_when(1).size(), 1u);
  for (int i = 0; i < 30; ++i) (void)manager->pause(milliseconds(10));
  const auto after = (*meter)->peak();
  EXPECT_TRUE(!after || *after == 0.0f);
}

TEST_F(PulseAudioTest, a_daemon_that_goes_away_ends_the_connection_with_an_error) {
  daemon->kill_and_wait();
  bool lost = false;
  for (int i = 0; i < 100 && !lost; ++i) lost = !manager->pause(milliseconds(10));
  EXPECT_TRUE(lost);
  EXPECT_FALSE(manager->sessions());
}

TEST(PulseAudio, without_a_daemon_says_so) {
  test::TempDir dir{"gc-pulse-none"};
  auto opened = make_pulse_audio_devices("unix:" + (dir.path() / "native").string())->open_default_output();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "could not connect to PulseAudio: Connection refused");
}

}  // namespace
}  // namespace gc::platform::audio
