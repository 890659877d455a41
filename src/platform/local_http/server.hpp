#pragma once
// The local HTTP server core: one listening socket on a loopback address, a small fixed set of event-loop threads
// (epoll) and worker threads, no thread per connection or per request. The hub, the browser shell and the sign-in
// callback servers each plug in their head reader (their grammar of the request head) and one handler.
//
// What the core guarantees for every connection:
// - Host is checked with the one loopback rule (loopback.hpp) on the head, before the handler or any body; others get
//   403 with the server's own text.
// - One deadline per request (head and body together), not per read, and optionally a shorter one for the head; a
//   write that makes no progress for the send time-out ends the connection.
// - A body's buffer grows as its bytes arrive (never sized from the declared length up front).
// - A cap on open connections: over it, the oldest connection still reading its request is shed first (event
//   streams are never shed). The soft descriptor limit is raised to the hard one, and one descriptor is held in
//   reserve so a full table never makes accept spin.
// - Event streams: queued frames go out together in one write when the socket can take them; a reader that closes
//   or resets is noticed at once; one that stops reading is cut after the send time-out.
//
// Minimal loopback callback server (a sign-in redirect):
//   local_http::ServerConfig config;           // port 0 picks a free one
//   config.make_reader = [] { return std::make_unique<local_http::StrictHeadReader>(); };
//   config.handler = [](std::shared_ptr<local_http::Exchange> ex) {
//     auto& req = ex->head_as<local_http::StrictHeadReader>().request();
//     ex->respond(local_http::simple_response(200, "text/plain; charset=utf-8", "You can close this tab."));
//   };
//   auto server = GC_TRY(local_http::LocalServer::start(std::move(config)));   // runs on its own threads
//   ... server->port() ...; server->stop();

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "platform/local_http/stream_queue.hpp"

namespace gc::platform::local_http {

// A refusal the reader chose: status 0 closes the connection without an answer.
struct Refusal {
  int status = 0;
  std::string reason;
  std::string body;
};

// One request head's grammar. The core feeds it bytes until it is complete or failed.
class HeadReader {
 public:
  virtual ~HeadReader() = default;
  // Consumes bytes up to the end of the head at most; returns how many it used (the rest is body).
  virtual std::size_t feed(std::string_view bytes) = 0;
  // The peer ended its side before the head was complete.
  virtual void finish() = 0;
  [[nodiscard]] virtual bool complete() const = 0;
  [[nodiscard]] virtual bool failed() const = 0;
  // For a failed head: the answer, or status 0 for none.
  [[nodiscard]] virtual Refusal refusal() const = 0;
  // The answer when the request's time ran out (status 0: close without one).
  [[nodiscard]] virtual Refusal timed_out() const { return {}; }
  // Every Host line, as sent.
  [[nodiscard]] virtual std::span<const std::string> hosts() const = 0;
  // Declared body length (0 when none).
  [[nodiscard]] virtual std::uint64_t body_length() const = 0;
};

class Exchange;
using Handler = std::function<void(std::shared_ptr<Exchange>)>;

// Formats a plain answer for a refusal the core makes itself (host, time-out, reader refusals).
using TextAnswer = std::function<std::string(int status, std::string_view reason, std::string_view body)>;

// "HTTP/1.1 <status> <reason>", Content-Type, Content-Length, Connection: close, then the body.
[[nodiscard]] std::string simple_response(int status, std::string_view content_type, std::string_view body);
[[nodiscard]] std::string_view reason_phrase(int status);

struct ServerConfig {
  std::string bind_address = "127.0.0.1";  // an IPv4 address; every server of the program passes a loopback one
  std::uint16_t port = 0;                  // 0 picks a free port
  std::function<std::unique_ptr<HeadReader>()> make_reader;
  Handler handler;  // called on a loop thread once the head is in and the Host passed
  TextAnswer text_answer;  // default: simple_response with text/plain
  std::string host_refusal = "host not allowed";
  std::chrono::milliseconds request_timeout{30'000};
  // The head's own deadline from the accept, when shorter than the request's: a server whose bodies may take long
  // (uploads) still gives a slow head no more than this. The body then has what is left of request_timeout.
  std::optional<std::chrono::milliseconds> head_timeout;
  std::chrono::milliseconds send_timeout{60'000};
  std::size_t max_connections = 10'000;
  int loop_threads = 2;
  int worker_threads = 2;
  // Its monotonic clock times the request and send deadlines; tests move it.
  const Clock* clock = &system_clock();
  // Told what escaped a handler (that connection ends; the server goes on). Unset: a line on standard error.
  std::function<void(std::exception_ptr)> on_panic;
  // Called by each loop at the end of every round (after its streams were written), for answers that wait on the
  // streams' progress. Keep it short. It answers true while it holds such answers: the loops then come round at
  // least every 25 ms; otherwise an idle loop sleeps until its next deadline.
  std::function<bool()> after_round;
};

struct StreamOptions {
  std::chrono::milliseconds ping_interval{15'000};
  std::string ping = ": ping\n\n";
  // Called once on the loop thread when the stream has ended (the reader left, was cut, or the queue closed).
  std::function<void()> on_end;
};

// One request in progress. Shared: a handler may keep it and answer later from any thread. Dropped without an
// answer, the connection closes without one.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  virtual ~Exchange() = default;
  [[nodiscard]] virtual HeadReader& head() = 0;
  template <class Reader>
  [[nodiscard]] Reader& head_as() {
    return static_cast<Reader&>(head());
  }
  // Reads the declared body (head().body_length() bytes, which the handler has checked against its cap), then calls
  // `then` on the loop thread. A peer that ends early or runs out of time is closed without an answer.
  virtual void read_body(std::function<void(std::shared_ptr<Exchange>)> then) = 0;
  // The same, but the body is handed to `sink` piece by piece as it arrives (body() stays empty), for bodies too
  // large to hold. `sink` returning false stops taking the body: `then` is called at once and the rest is drained.
  virtual void read_body_into(std::function<bool(std::string_view)> sink,
                              std::function<void(std::shared_ptr<Exchange>)> then) = 0;
  [[nodiscard]] virtual const std::string& body() const = 0;
  // The whole answer; the connection closes after it (gently when part of the request was never read). Any thread.
  virtual void respond(std::string bytes) = 0;
  // A head, then `count` bytes of the open file from its current position, sent as the socket takes them. The
  // descriptor belongs to the exchange from here on. Any thread.
  virtual void respond_file(std::string head, int fd, std::uint64_t count) = 0;
  // Closes without an answer. Any thread.
  virtual void close() = 0;
  // Writes `head`, then whatever `queue` holds whenever the socket can take it, until the queue's producer side is
  // closed and drained, the reader leaves, or a write stalls. Loop thread only.
  virtual void open_stream(std::string head, std::shared_ptr<StreamQueue> queue, StreamOptions options) = 0;
  // Runs `job` on one of the server's worker threads (for handlers that may block: hooks, disk, other threads).
  virtual void run_blocking(std::function<void()> job) = 0;
};

class LocalServer {
 public:
  // Binds, then runs its loop and worker threads until stop(). The error is the system's message, for example
  // "Address already in use (os error 98)", of kind `address_in_use` when the port is taken.
  [[nodiscard]] static Result<std::unique_ptr<LocalServer>> start(ServerConfig config);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  [[nodiscard]] std::uint16_t port() const;
  // Blocks until stop() (or a fatal failure of a loop, returned as the error).
  [[nodiscard]] Result<void> wait();
  // Closes the listener and every connection (streams end, their on_end runs), joins every thread. Idempotent.
  void stop();
  [[nodiscard]] std::size_t open_connections() const;
  [[nodiscard]] std::size_t open_streams() const;

  struct State;

 private:
  explicit LocalServer(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// While one lives on a thread, the streams that StreamQueue::wake hands to their event loops from that thread are
// gathered, and each loop is woken once when the outermost batch ends: a fan-out to many idle streams then costs
// each loop one wake-up per frame, not one per stream (which, the loop waking while the fan-out still runs, it was).
class WakeBatch {
 public:
  WakeBatch();
  ~WakeBatch();
  WakeBatch(const WakeBatch&) = delete;
  WakeBatch& operator=(const WakeBatch&) = delete;
};

// Raises the soft limit of open descriptors to the hard limit (once per process); returns the limit now in force.
std::uint64_t raise_descriptor_limit();

}  // namespace gc::platform::local_http
