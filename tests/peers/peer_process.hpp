#pragma once
// Starts a loopback peer (a node script of tests/peers) for one test and stops it at the end.
//
//   auto peer = gc::peers::PeerProcess::start("ws_peer.mjs", {"--script", R"({"steps":[{"echo":true}]})"});
//   ASSERT_TRUE(peer) << peer.error().message;
//   client.connect((*peer)->origin("ws") + "/");
//   auto hello = (*peer)->wait_for("message");   // the peer's JSON event lines, in order
//
// The peer listens on 127.0.0.1 on a port the system picks and prints it first; `start` waits for that line.
// It runs in its own process group, is killed with the group when the PeerProcess goes, and also exits by itself
// when its stdin closes or its lifetime (--max-seconds, 300 by default) is over.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::peers {

// Absolute path of a file in tests/peers.
[[nodiscard]] std::string peer_file(std::string_view name);

class PeerProcess {
 public:
  // `script` is a file name in tests/peers; `args` follow it on node's command line.
  [[nodiscard]] static Result<std::unique_ptr<PeerProcess>> start(
      std::string_view script, std::vector<std::string> args = {},
      std::chrono::milliseconds start_timeout = std::chrono::seconds(30));

  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // "<scheme>://127.0.0.1:<port>"
  [[nodiscard]] std::string origin(std::string_view scheme) const;

  // The next event named `name` (or matching `accept`) that no earlier wait returned; events of other names stay
  // for later waits. Nothing when none arrives within the time or the peer has ended.
  [[nodiscard]] std::optional<json::Value> wait_for(std::string_view name,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
  [[nodiscard]] std::optional<json::Value> wait_for(const std::function<bool(const json::Value&)>& accept,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Every event read so far that no wait has returned.
  [[nodiscard]] const std::deque<json::Value>& unclaimed() const { return pending_; }

  // Writes one line to the peer's stdin (the peers' "await_stdin" steps wait for these).
  bool send_line(std::string_view line);

  // Kills the peer now (the destructor does the same).
  void stop();

 private:
  PeerProcess() = default;
  // Reads one line from stdout into `pending_`; false on time-out or end of output.
  bool read_event(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string buffer_;
  std::deque<json::Value> pending_;
};

}  // namespace gc::peers
