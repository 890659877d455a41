#pragma once
// A real OBS Studio (Debian's obs-studio, with its WebSocket 5 server) for tests.
//
// OBS listens on every interface and reaches out at start, so it only ever runs inside a network namespace of its
// own: the test executable calls enter_private_network() first thing in main (before any thread exists); OBS and
// every peer the test starts afterwards share that namespace, whose only interface is loopback.
//
//   auto obs = gc::peers::RealObs::start({.password = "secret"});
//   ASSERT_TRUE(obs) << obs.error().message;
//   connect_obs("127.0.0.1", (*obs)->port(), "secret");
//
// Each OBS gets a fresh HOME with global.ini ([OBSWebSocket] section) and a small profile (320x180, 10 fps, the
// simple output with a replay buffer writing to recordings_dir()). start() waits for the WebSocket port with a
// deadline; the whole process group (OBS and, without a display, its Xvfb) is killed when the object goes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "platform/process/child_process.hpp"

namespace gc::peers {

// unshare(CLONE_NEWNET) (a user namespace too when not root), then loopback up. Idempotent per process.
[[nodiscard]] Result<void> enter_private_network();
[[nodiscard]] bool in_private_network();

// The OBS program, or nothing when it is not installed (GC_OBS overrides).
[[nodiscard]] std::optional<std::string> obs_program();

struct RealObsOptions {
  std::optional<std::string> password;  // nothing: no authentication
  std::uint16_t port = 0;               // 0: a free loopback port
  bool websocket_enabled = true;
  std::chrono::seconds start_timeout{90};
};

class RealObs {
 public:
  [[nodiscard]] static Result<std::unique_ptr<RealObs>> start(const RealObsOptions& options = {});
  // Prepares the HOME and the command line only; launch() starts it (tests of starting OBS on demand).
  [[nodiscard]] static Result<std::unique_ptr<RealObs>> prepare(const RealObsOptions& options = {});
  [[nodiscard]] Result<void> launch();
  // Waits until the WebSocket port accepts connections (or OBS ended, or the deadline passed).
  [[nodiscard]] Result<void> wait_until_listening(std::chrono::seconds timeout);

  ~RealObs();
  RealObs(const RealObs&) = delete;
  RealObs& operator=(const RealObs&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const std::filesystem::path& home() const { return home_; }
  [[nodiscard]] std::filesystem::path recordings_dir() const { return home_ / "recordings"; }
  [[nodiscard]] bool running();
  // The last lines OBS printed (for failure messages).
  [[nodiscard]] std::string log_tail() const;
  void stop();

 private:
  RealObs() = default;
  std::filesystem::path home_;
  std::uint16_t port_ = 0;
  std::optional<process::Child> child_;
  std::filesystem::path log_file_;
};

// A loopback port nobody listens on right now.
[[nodiscard]] std::uint16_t free_loopback_port();

}  // namespace gc::peers
