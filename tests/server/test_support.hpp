#pragma once
// Shared pieces of the server tests: a temporary data root, captured output lines, a settable clock, a hub server
// on an ephemeral loopback port, and a raw HTTP client over real sockets.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_conn.hpp"
#include "server/hub.hpp"
#include "server/overlay_server.hpp"

namespace gc::server::support {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "gc-server-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  void write(const std::string& relative, const std::string& content) const {
    const auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

 private:
  std::filesystem::path path_;
};

// Collects printed lines from any thread.
class Lines {
 public:
  Printer printer() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    };
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  std::size_t count(std::string_view line) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l == line;
    return n;
  }
  bool contains(std::string_view line) const { return count(line) > 0; }
  void clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Both clocks read `now`, in milliseconds.
struct FakeClock final : gc::Clock {
  std::atomic<std::uint64_t> now{1'700'000'000'000};
  [[nodiscard]] std::int64_t unix_ms() const override { return static_cast<std::int64_t>(now.load()); }
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now.load()));
  }
  const gc::Clock* clock() const { return this; }
};

// Waits for a condition that another thread makes true; fails the test only after a long bound.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A hub with its own server on 127.0.0.1 and a free port.
class TestServer {
 public:
  explicit TestServer(const std::filesystem::path& root, std::function<void(ServerOptions&)> adjust = {})
      : hub_(HubOptions{clock_.clock(), hub_lines_.printer()}) {
    ServerOptions o;
    o.data_root = root;
    o.port = 0;
    o.routes.hub = &hub_;
    o.routes.print = server_lines_.printer();
    if (adjust) adjust(o);
    auto bound = OverlayServer::bind(std::move(o));
    if (!bound) std::abort();
    server_ = std::move(*bound);
    thread_ = std::thread([this] { (void)server_->run(); });
  }
  ~TestServer() {
    server_->stop();
    thread_.join();
  }
  [[nodiscard]] std::uint16_t port() const { return server_->port(); }
  Hub& hub() { return hub_; }
  FakeClock& clock() { return clock_; }
  Lines& hub_lines() { return hub_lines_; }
  Lines& server_lines() { return server_lines_; }
  OverlayServer& server() { return *server_; }

 private:
  FakeClock clock_;
  Lines hub_lines_;
  Lines server_lines_;
  Hub hub_;
  std::unique_ptr<OverlayServer> server_;
  std::thread thread_;
};

using Conn = gc::test::Conn;

struct Response {
  bool parsed = false;
  int status = 0;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;

  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() != name.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < k.size(); ++i) same &= std::tolower(k[i]) == std::tolower(name[i]);
      if (same) return v;
    }
    return std::nullopt;
  }
};

inline Response parse_response(const std::string& raw) {
  Response r;
  r.raw = raw;
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::size_t pos = 0;
  std::size_t eol = raw.find("\r\n");
  r.status_line = raw.substr(0, eol);
  if (r.status_line.size() >= 12) r.status = std::atoi(r.status_line.substr(9, 3).c_str());
  pos = eol + 2;
  while (pos < end) {
    eol = raw.find("\r\n", pos);
    const std::string line = raw.substr(pos, eol - pos);
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos) r.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    pos = eol + 2;
  }
  r.body = raw.substr(end + 4);
  r.parsed = true;
  return r;
}

// Sends one request (bytes as given) and reads the answer until the server closes.
inline Response http_exchange(std::uint16_t port, std::string_view request) {
  Conn c(port);
  c.send(request);
  return parse_response(c.read_all());
}

// A request with a loopback Host and the given extra header lines (each ending in CRLF) and body.
inline std::string request(std::string_view method, std::string_view target, std::string_view headers = "",
                           std::string_view body = "") {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1:4747\r\n");
  out.append(headers);
  if (!body.empty()) out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n").append(body);
  return out;
}

}  // namespace gc::server::support
