#include "platform/local_http/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/local_http/loopback.hpp"
#include "platform/local_http/response_head.hpp"

namespace gc::platform::local_http {

namespace {

constexpr std::uint64_t kTickMs = 25;
constexpr std::size_t kReadChunk = 16 * 1024;
constexpr std::size_t kFileChunk = 64 * 1024;
// Elements one sendmsg carries; a stream takes no more than that from its queue at a time, so what stays queued is
// what its reader has not been able to take yet.
constexpr int kWriteIov = 64;
// What a stream takes for one write in bytes (past its first frame): with large frames a reader that is reading
// then takes often enough to count as reading, and what a client holds outside its queue stays small.
constexpr std::size_t kWriteBytes = 128 * 1024;
// A stream's socket buffer (the kernel doubles it): small, so what a slow reader has not read piles up in the
// stream's queue, where the producers can see it, rather than megabytes deep in the kernel.
constexpr int kStreamSendBuffer = 16 * 1024;
// After an answer that left part of the request unread: at most this much and this long is read and dropped, so
// the peer is not reset before it has read the answer.
constexpr std::uint64_t kDrainBytes = 1 << 20;
constexpr std::uint64_t kDrainMs = 1000;

std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

void report_panic(const ServerConfig& config, std::exception_ptr error) noexcept {
  try {
    if (config.on_panic) {
      config.on_panic(error);
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "local server handler failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "local server handler failed\n");
    }
  } catch (...) {
  }
}

Line make_line(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

std::uint64_t steady_ms() { return system_clock().steady_ms(); }

}  // namespace

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

std::string simple_response(int status, std::string_view content_type, std::string_view body) {
  return ResponseHead(status)
      .field("Content-Type", content_type)
      .field("Content-Length", body.size())
      .field("Connection", "close")
      .finish(body);
}

std::uint64_t raise_descriptor_limit() {
  static const std::uint64_t limit = [] {
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return std::uint64_t{1024};
    if (rl.rlim_cur < rl.rlim_max) {
      rlimit raised = rl;
      raised.rlim_cur = rl.rlim_max;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
    }
    return static_cast<std::uint64_t>(rl.rlim_cur);
  }();
  return limit;
}

struct Loop;
struct Conn;

// ---- the shared state of one server ----

struct LocalServer::State : std::enable_shared_from_this<LocalServer::State> {
  ServerConfig config;
  // The deadlines follow the steady clock itself, so an idle loop may sleep until the next one. A test's clock
  // moves on its own: the loops then look every tick.
  bool real_clock = true;
  int listen_fd = -1;
  std::uint16_t port = 0;
  std::vector<std::unique_ptr<Loop>> loops;
  std::atomic<std::size_t> open{0};
  std::atomic<std::size_t> streams{0};
  std::atomic<bool> stopping{false};

  std::mutex reserve_mu;
  int reserve_fd = -1;

  // Connections in accept order, across every loop, for shedding the oldest one still reading its request.
  std::mutex idle_mu;
  std::deque<std::weak_ptr<Conn>> idle_order;

  // Workers.
  std::mutex work_mu;
  std::condition_variable work_cv;
  std::deque<std::function<void()>> work;
  bool work_stop = false;
  std::vector<std::thread> workers;

  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<Error> fatal;
  bool stopped = false;

  void run_blocking(std::function<void()> job) {
    if (workers.empty()) {
      // A server without workers runs the job where it was asked for.
      try {
        job();
      } catch (...) {
        report_panic(config, std::current_exception());
      }
      return;
    }
    {
      std::lock_guard lock(work_mu);
      work.push_back(std::move(job));
    }
    work_cv.notify_one();
  }

  void worker_main() {
    while (true) {
      std::function<void()> job;
      {
        std::unique_lock lock(work_mu);
        work_cv.wait(lock, [&] { return work_stop || !work.empty(); });
        if (work.empty()) return;
        job = std::move(work.front());
        work.pop_front();
      }
      try {
        job();
      } catch (...) {
        report_panic(config, std::current_exception());
      }
    }
  }

  void finish(std::optional<Error> error) {
    std::lock_guard lock(done_mu);
    if (error && !fatal) fatal = std::move(error);
    done = true;
    done_cv.notify_all();
  }
};

using State = LocalServer::State;

// ---- one connection ----

class ExchangeImpl;

struct Conn : std::enable_shared_from_this<Conn> {
  enum class Phase { head, handler, body, answering, draining, stream, closed };

  Loop* loop = nullptr;
  int fd = -1;
  std::atomic<Phase> phase{Phase::head};  // written by its loop; read by others choosing whom to shed
  std::list<std::shared_ptr<Conn>>::iterator self;
  std::unique_ptr<HeadReader> reader;
  std::uint64_t deadline = 0;  // of the head, then of the whole request (head and body), or of the drain
  std::uint64_t request_deadline = 0;
  bool peer_ended = false;     // the peer ended its side
  bool body_read = false;
  bool force_drain = false;    // answered before the request was read whole
  std::string extra;           // bytes after the head not yet taken as body
  std::string body;
  std::function<void(std::shared_ptr<Exchange>)> body_then;
  std::function<bool(std::string_view)> body_sink;  // set: the body goes there, not into `body`
  std::uint64_t body_taken = 0;                      // bytes handed to body_sink
  std::weak_ptr<ExchangeImpl> exchange;
  std::shared_ptr<ExchangeImpl> body_owner;  // keeps the exchange while its body arrives
  std::uint64_t drained = 0;

  // Output.
  std::deque<Line> out;
  std::size_t out_offset = 0;
  int file_fd = -1;
  std::uint64_t file_left = 0;
  bool close_after_output = false;
  std::uint64_t last_progress = 0;
  std::uint32_t interest = 0;

  // Stream.
  std::shared_ptr<StreamQueue> queue;
  StreamOptions stream_options;
  std::uint64_t last_write = 0;
  bool scheduled = false;  // guarded by the loop's lock
};

struct Loop {
  State* state = nullptr;
  int epfd = -1;
  int wake_fd = -1;
  std::thread thread;
  std::list<std::shared_ptr<Conn>> conns;  // accept order; loop thread only
  // Closed in this round: kept until its end, since events of the same round may still name them.
  std::vector<std::shared_ptr<Conn>> graveyard;
  std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(kReadChunk);

  std::mutex mu;
  std::vector<std::function<void()>> tasks;
  std::vector<std::weak_ptr<Conn>> ready;
  bool woken = false;
  // Streams this loop writes, counting those on their way to it.
  std::atomic<std::size_t> stream_load{0};

  ~Loop() {
    if (epfd >= 0) ::close(epfd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  [[nodiscard]] std::uint64_t now() const { return state->config.clock->steady_ms(); }
  [[nodiscard]] bool on_thread() const;

  void signal_locked() {
    if (woken) return;
    woken = true;
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
  void post(std::function<void()> task) {
    std::lock_guard lock(mu);
    tasks.push_back(std::move(task));
    signal_locked();
  }
  void schedule(const std::shared_ptr<Conn>& c) {
    if (defer_wake(c)) return;
    std::lock_guard lock(mu);
    if (c->scheduled) return;
    c->scheduled = true;
    ready.push_back(c);
    signal_locked();
  }

  // Under a WakeBatch on this thread: the stream is kept for the batch's end.
  bool defer_wake(const std::shared_ptr<Conn>& c);
  void schedule_all(const std::vector<std::shared_ptr<Conn>>& streams);

  void run();
  void accept_ready();
  std::shared_ptr<Conn> enlist(int fd, std::uint64_t accepted_at);
  void adopt(const std::shared_ptr<Conn>& c);
  bool shed_one(const Conn* spare = nullptr);
  void on_event(const std::shared_ptr<Conn>& c, std::uint32_t events);
  void read_request(const std::shared_ptr<Conn>& c);
  void head_complete(const std::shared_ptr<Conn>& c);
  void feed_body(const std::shared_ptr<Conn>& c, std::string_view bytes);
  void drain_input(const std::shared_ptr<Conn>& c);
  void stream_input(const std::shared_ptr<Conn>& c);
  void refuse(const std::shared_ptr<Conn>& c, const Refusal& r, bool unread);
  void start_answer(const std::shared_ptr<Conn>& c, std::string bytes, int file_fd, std::uint64_t file_count);
  void write_out(const std::shared_ptr<Conn>& c);
  void output_done(const std::shared_ptr<Conn>& c);
  void flush_stream(const std::shared_ptr<Conn>& c);
  void start_stream(const std::shared_ptr<Conn>& c, std::string head, std::shared_ptr<StreamQueue> queue,
                    StreamOptions options);
  void begin_stream(const std::shared_ptr<Conn>& c, std::string head, std::shared_ptr<StreamQueue> queue,
                    StreamOptions options);
  void adopt_stream(const std::shared_ptr<struct StreamHandoff>& handoff);
  void set_interest(const std::shared_ptr<Conn>& c, std::uint32_t events);
  void close_conn(const std::shared_ptr<Conn>& c);
  void tick();
  [[nodiscard]] int idle_wait_ms() const;
  void close_all();
};

thread_local Loop* current_loop = nullptr;

// A stream on its way to the loop that will write it. Dropped before that loop took it (it had stopped), it ends as
// a closed stream does: its descriptor closed, its queue's consumer gone, its on_end called.
struct StreamHandoff {
  std::shared_ptr<Conn> conn;
  Loop* target = nullptr;
  std::string head;
  std::shared_ptr<StreamQueue> queue;
  StreamOptions options;

  ~StreamHandoff() {
    if (!conn) return;
    if (conn->fd >= 0) ::close(conn->fd);
    conn->fd = -1;
    conn->phase = Conn::Phase::closed;
    target->state->open.fetch_sub(1);
    target->stream_load.fetch_sub(1);
    if (queue) queue->close_consumer();
    if (options.on_end) {
      try {
        options.on_end();
      } catch (...) {
        report_panic(target->state->config, std::current_exception());
      }
    }
  }
};

bool Loop::on_thread() const { return current_loop == this; }

// ---- waking loops once for many streams ----

namespace {

struct PendingWakes {
  struct Group {
    Loop* loop;
    std::shared_ptr<State> keep;  // the loop lives until the batch has woken it
    std::vector<std::shared_ptr<Conn>> streams;
  };
  int depth = 0;
  std::vector<Group> groups;  // one per loop, a handful at most
};
thread_local PendingWakes pending_wakes;

}  // namespace

bool Loop::defer_wake(const std::shared_ptr<Conn>& c) {
  if (pending_wakes.depth == 0) return false;
  auto& groups = pending_wakes.groups;
  auto group = std::ranges::find_if(groups, [this](const PendingWakes::Group& g) { return g.loop == this; });
  if (group == groups.end()) group = groups.insert(groups.end(), {this, state->shared_from_this(), {}});
  group->streams.push_back(c);
  return true;
}

void Loop::schedule_all(const std::vector<std::shared_ptr<Conn>>& streams) {
  std::lock_guard lock(mu);
  for (const auto& c : streams) {
    if (c->scheduled) continue;
    c->scheduled = true;
    ready.push_back(c);
  }
  signal_locked();
}

WakeBatch::WakeBatch() { ++pending_wakes.depth; }

WakeBatch::~WakeBatch() {
  if (--pending_wakes.depth > 0) return;
  auto groups = std::move(pending_wakes.groups);
  pending_wakes.groups.clear();
  for (const auto& g : groups) g.loop->schedule_all(g.streams);
}

// ---- the exchange handed to handlers ----

class ExchangeImpl final : public Exchange {
 public:
  explicit ExchangeImpl(std::shared_ptr<Conn> conn)
      : conn_(std::move(conn)), loop_(conn_->loop), state_(loop_->state->shared_from_this()) {}
  ~ExchangeImpl() override {
    if (answered_.exchange(true)) return;
    // Dropped without an answer: the connection ends without one.
    in_loop([](Loop& loop, const std::shared_ptr<Conn>& c) {
      if (c->phase == Conn::Phase::handler || c->phase == Conn::Phase::body) loop.close_conn(c);
    });
  }

  HeadReader& head() override { return *conn_->reader; }
  const std::string& body() const override { return conn_->body; }

  void read_body(std::function<void(std::shared_ptr<Exchange>)> then) override {
    start_body(nullptr, std::move(then));
  }

  void read_body_into(std::function<bool(std::string_view)> sink,
                      std::function<void(std::shared_ptr<Exchange>)> then) override {
    start_body(std::move(sink), std::move(then));
  }

  void respond(std::string bytes) override {
    if (answered_.exchange(true)) return;
    in_loop([bytes = std::move(bytes)](Loop& loop, const std::shared_ptr<Conn>& c) mutable {
      if (c->phase == Conn::Phase::handler || c->phase == Conn::Phase::body)
        loop.start_answer(c, std::move(bytes), -1, 0);
    });
  }

  void respond_file(std::string head, int fd, std::uint64_t count) override {
    if (answered_.exchange(true)) {
      ::close(fd);
      return;
    }
    in_loop([head = std::move(head), fd, count](Loop& loop, const std::shared_ptr<Conn>& c) mutable {
      if (c->phase == Conn::Phase::handler || c->phase == Conn::Phase::body) {
        loop.start_answer(c, std::move(head), fd, count);
      } else {
        ::close(fd);
      }
    });
  }

  void close() override {
    if (answered_.exchange(true)) return;
    in_loop([](Loop& loop, const std::shared_ptr<Conn>& c) { loop.close_conn(c); });
  }

  void open_stream(std::string head, std::shared_ptr<StreamQueue> queue, StreamOptions options) override {
    if (answered_.exchange(true) || !loop_->on_thread()) {
      queue->close_consumer();
      if (options.on_end) options.on_end();
      return;
    }
    loop_->start_stream(conn_, std::move(head), std::move(queue), std::move(options));
  }

  void run_blocking(std::function<void()> job) override { loop_->state->run_blocking(std::move(job)); }

 private:
  template <class F>
  void in_loop(F&& f) {
    if (loop_->on_thread()) {
      f(*loop_, conn_);
      return;
    }
    loop_->post([loop = loop_, c = conn_, f = std::forward<F>(f)]() mutable { f(*loop, c); });
  }

  // An empty sink keeps the body in `body`.
  void start_body(std::function<bool(std::string_view)> sink, std::function<void(std::shared_ptr<Exchange>)> then) {
    auto self = std::static_pointer_cast<ExchangeImpl>(shared_from_this());
    in_loop([self, sink = std::move(sink), then = std::move(then)](Loop& loop, const std::shared_ptr<Conn>& c) mutable {
      if (c->phase != Conn::Phase::handler) return;
      c->body_sink = std::move(sink);
      c->body_taken = 0;
      c->phase = Conn::Phase::body;
      c->deadline = c->request_deadline;
      c->body_then = std::move(then);
      c->body_read = true;
      c->body_owner = self;
      std::string extra = std::move(c->extra);
      c->extra.clear();
      loop.feed_body(c, extra);
      if (c->phase == Conn::Phase::body && c->peer_ended) loop.close_conn(c);
    });
  }

  std::shared_ptr<Conn> conn_;
  Loop* loop_;
  std::shared_ptr<State> state_;  // the loops outlive every exchange
  std::atomic<bool> answered_{false};
};

// ---- the loop ----

void Loop::set_interest(const std::shared_ptr<Conn>& c, std::uint32_t events) {
  if (c->fd < 0 || c->interest == events) return;
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = c.get();
  ::epoll_ctl(epfd, EPOLL_CTL_MOD, c->fd, &ev);
  c->interest = events;
}

void Loop::close_conn(const std::shared_ptr<Conn>& c) {
  if (c->phase == Conn::Phase::closed) return;
  const bool was_stream = c->phase == Conn::Phase::stream;
  c->phase = Conn::Phase::closed;
  if (c->fd >= 0) {
    ::epoll_ctl(epfd, EPOLL_CTL_DEL, c->fd, nullptr);
    ::close(c->fd);
    c->fd = -1;
  }
  if (c->file_fd >= 0) {
    ::close(c->file_fd);
    c->file_fd = -1;
  }
  c->out.clear();
  c->body.clear();
  c->body.shrink_to_fit();
  c->body_then = nullptr;
  c->body_sink = nullptr;
  graveyard.push_back(c);
  c->body_owner.reset();
  conns.erase(c->self);
  state->open.fetch_sub(1);
  if (was_stream) {
    state->streams.fetch_sub(1);
    stream_load.fetch_sub(1);
    if (c->queue) c->queue->close_consumer();
    auto on_end = std::move(c->stream_options.on_end);
    c->stream_options.on_end = nullptr;
    if (on_end) {
      try {
        on_end();
      } catch (...) {
        report_panic(state->config, std::current_exception());
      }
    }
  }
}

// A new connection with its request's deadline, in the shedding order: done before it is counted, so whoever sees
// it counted sees both.
std::shared_ptr<Conn> Loop::enlist(int fd, std::uint64_t accepted_at) {
  auto c = std::make_shared<Conn>();
  c->loop = this;
  c->fd = fd;
  c->reader = state->config.make_reader();
  const auto& config = state->config;
  c->request_deadline = accepted_at + static_cast<std::uint64_t>(config.request_timeout.count());
  c->deadline = config.head_timeout ? std::min(c->request_deadline,
                                               accepted_at + static_cast<std::uint64_t>(config.head_timeout->count()))
                                    : c->request_deadline;
  {
    std::lock_guard lock(state->idle_mu);
    auto& order = state->idle_order;
    order.push_back(c);
    // Entries of connections that are gone or past their head are dropped now and then.
    if (order.size() > 64 && order.size() > 2 * state->open.load()) {
      std::erase_if(order, [](const std::weak_ptr<Conn>& w) {
        auto conn = w.lock();
        return !conn || conn->phase != Conn::Phase::head;
      });
    }
  }
  return c;
}

void Loop::adopt(const std::shared_ptr<Conn>& c) {
  const int fd = c->fd;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  conns.push_back(c);
  c->self = std::prev(conns.end());
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.ptr = c.get();
  if (::epoll_ctl(epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    ::close(fd);
    c->fd = -1;
    c->phase = Conn::Phase::closed;
    conns.erase(c->self);
    state->open.fetch_sub(1);
    return;
  }
  c->interest = ev.events;
  // Most requests are already there when their connection is accepted.
  read_request(c);
}

bool Loop::shed_one(const Conn* spare) {
  std::shared_ptr<Conn> victim;
  {
    std::lock_guard lock(state->idle_mu);
    auto& order = state->idle_order;
    for (auto it = order.begin(); it != order.end() && !victim;) {
      auto c = it->lock();
      if (c.get() == spare) {
        ++it;
        continue;
      }
      it = order.erase(it);
      if (c && c->phase == Conn::Phase::head) victim = std::move(c);
    }
  }
  if (!victim) return false;
  if (victim->loop == this) {
    close_conn(victim);
  } else {
    victim->loop->post([victim] {
      if (victim->phase == Conn::Phase::head) victim->loop->close_conn(victim);
    });
  }
  return true;
}

void Loop::accept_ready() {
  for (int i = 0; i < 64 && !state->stopping.load(); ++i) {
    const int fd = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors: take the waiting connection with the reserve and end it, so the listener does not
        // stay readable (and the loop spinning) while the table is full.
        std::lock_guard lock(state->reserve_mu);
        if (state->reserve_fd >= 0) {
          ::close(state->reserve_fd);
          const int victim = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (victim >= 0) ::close(victim);
          state->reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
        shed_one();
        continue;
      }
      return;  // EAGAIN or a passing failure
    }
    auto c = enlist(fd, now());
    if (state->open.fetch_add(1) + 1 > state->config.max_connections && !shed_one(c.get())) {
      // Full of streams and answers in progress: the newcomer waits for nothing.
      ::close(fd);
      c->fd = -1;
      c->phase = Conn::Phase::closed;
      state->open.fetch_sub(1);
      continue;
    }
    adopt(c);
  }
}

void Loop::refuse(const std::shared_ptr<Conn>& c, const Refusal& r, bool unread) {
  if (r.status == 0) {
    close_conn(c);
    return;
  }
  c->force_drain = unread;  // the rest of the request may still be arriving: close gently
  const auto& answer = state->config.text_answer;
  start_answer(c, answer ? answer(r.status, r.reason, r.body) : simple_response(r.status, "text/plain", r.body), -1, 0);
}

void Loop::read_request(const std::shared_ptr<Conn>& c) {
  std::size_t budget = 4 * kReadChunk;  // per wake, so one busy peer cannot starve the others
  while ((c->phase == Conn::Phase::head || c->phase == Conn::Phase::body) && budget > 0) {
    const ssize_t n = ::recv(c->fd, scratch.data(), scratch.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      close_conn(c);
      return;
    }
    if (n == 0) {
      c->peer_ended = true;
      if (c->phase == Conn::Phase::body) {
        close_conn(c);  // the body ended early: no answer
        return;
      }
      c->reader->finish();
      if (c->reader->complete()) {
        head_complete(c);
      } else {
        refuse(c, c->reader->failed() ? c->reader->refusal() : Refusal{}, false);
      }
      return;
    }
    budget -= std::min<std::size_t>(budget, static_cast<std::size_t>(n));
    const std::string_view bytes(reinterpret_cast<const char*>(scratch.data()), static_cast<std::size_t>(n));
    if (c->phase == Conn::Phase::body) {
      feed_body(c, bytes);
      continue;
    }
    const std::size_t used = c->reader->feed(bytes);
    if (c->reader->failed()) {
      refuse(c, c->reader->refusal(), true);
      return;
    }
    if (c->reader->complete()) {
      c->extra.assign(bytes.substr(used));
      head_complete(c);
      return;
    }
  }
}

void Loop::head_complete(const std::shared_ptr<Conn>& c) {
  if (!hosts_are_loopback(c->reader->hosts())) {
    refuse(c, Refusal{403, "Forbidden", state->config.host_refusal}, c->reader->body_length() > 0);
    return;
  }
  c->phase = Conn::Phase::handler;
  // Nothing more is read until the handler asks for the body (a hang-up or error is still reported).
  set_interest(c, 0);
  auto exchange = std::make_shared<ExchangeImpl>(c);
  c->exchange = exchange;
  try {
    state->config.handler(exchange);
  } catch (...) {
    report_panic(state->config, std::current_exception());
    exchange->close();
  }
}

void Loop::feed_body(const std::shared_ptr<Conn>& c, std::string_view bytes) {
  const std::uint64_t need = c->reader->body_length();
  const std::uint64_t have = c->body_sink ? c->body_taken : c->body.size();
  const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(need - have, bytes.size()));
  bool stopped = false;
  if (c->body_sink) {
    if (take > 0 && !c->body_sink(bytes.substr(0, take))) stopped = true;
    c->body_taken += take;
  } else {
    c->body.append(bytes.substr(0, take));
  }
  if (take < bytes.size()) c->extra.assign(bytes.substr(take));
  const std::uint64_t now_have = c->body_sink ? c->body_taken : c->body.size();
  if (stopped) {
    c->force_drain = true;  // the rest of the body is still coming: answer, then drain it
  } else if (now_have < need) {
    set_interest(c, EPOLLIN | EPOLLRDHUP);
    return;
  }
  c->body_sink = nullptr;
  c->phase = Conn::Phase::handler;
  set_interest(c, 0);
  auto then = std::move(c->body_then);
  c->body_then = nullptr;
  auto exchange = std::move(c->body_owner);
  c->body_owner.reset();
  if (!then || !exchange) return;
  try {
    then(exchange);
  } catch (...) {
    report_panic(state->config, std::current_exception());
    exchange->close();
  }
}

void Loop::start_answer(const std::shared_ptr<Conn>& c, std::string bytes, int file_fd, std::uint64_t file_count) {
  c->phase = Conn::Phase::answering;
  c->out.push_back(make_line(std::move(bytes)));
  c->file_fd = file_fd;
  c->file_left = file_fd >= 0 ? file_count : 0;
  c->close_after_output = true;
  c->last_progress = now();
  write_out(c);
}

void Loop::output_done(const std::shared_ptr<Conn>& c) {
  if (c->phase == Conn::Phase::stream) {
    if (c->close_after_output) close_conn(c);
    return;
  }
  // Part of the request never read (a refused head, an unread body, bytes after it): stop sending and read what
  // the peer still sends for a short while, so it is not reset before it has read the answer.
  const bool unread =
      !c->peer_ended && (c->force_drain || !c->extra.empty() || (!c->body_read && c->reader->body_length() > 0));
  if (!unread) {
    close_conn(c);
    return;
  }
  ::shutdown(c->fd, SHUT_WR);
  c->phase = Conn::Phase::draining;
  c->deadline = steady_ms() + kDrainMs;  // a courtesy to the peer, on the real clock
  set_interest(c, EPOLLIN | EPOLLRDHUP);
}

void Loop::write_out(const std::shared_ptr<Conn>& c) {
  while (c->fd >= 0) {
    if (c->out.empty() && c->file_fd >= 0 && c->file_left > 0) {
      std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(c->file_left, kFileChunk)), '\0');
      ssize_t n;
      do {
        n = ::read(c->file_fd, chunk.data(), chunk.size());
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        c->file_left = 0;  // the file ended early (or failed): the connection ends with what was sent
      } else {
        chunk.resize(static_cast<std::size_t>(n));
        c->file_left -= static_cast<std::uint64_t>(n);
        c->out.push_back(make_line(std::move(chunk)));
      }
    }
    if (c->out.empty()) break;
    iovec iov[kWriteIov];
    int count = 0;
    std::size_t offset = c->out_offset;
    for (auto it = c->out.begin(); it != c->out.end() && count < kWriteIov; ++it, ++count) {
      iov[count].iov_base = const_cast<char*>((*it)->data()) + offset;
      iov[count].iov_len = (*it)->size() - offset;
      offset = 0;
    }
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(c->fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        set_interest(c, c->phase == Conn::Phase::stream ? EPOLLIN | EPOLLRDHUP | EPOLLOUT : EPOLLOUT);
        return;
      }
      close_conn(c);
      return;
    }
    c->last_progress = c->last_write = now();
    auto left = static_cast<std::size_t>(n);
    while (left > 0 && !c->out.empty()) {
      const std::size_t rest = c->out.front()->size() - c->out_offset;
      if (left >= rest) {
        left -= rest;
        c->out.pop_front();
        c->out_offset = 0;
      } else {
        c->out_offset += left;
        left = 0;
      }
    }
    if (c->phase == Conn::Phase::stream && c->out.empty() && !c->close_after_output) {
      // Everything written: take what arrived meanwhile, in one more write.
      std::vector<Line> batch;
      const auto got = c->queue->take_ready(batch, kWriteIov, kWriteBytes);
      if (got == StreamQueue::Wait::closed) {
        close_conn(c);
        return;
      }
      for (auto& l : batch) c->out.push_back(std::move(l));
    }
  }
  if (c->fd < 0) return;
  if (c->phase == Conn::Phase::stream) set_interest(c, EPOLLIN | EPOLLRDHUP);
  if (c->out.empty() && c->file_left == 0) output_done(c);
}

void Loop::flush_stream(const std::shared_ptr<Conn>& c) {
  if (c->phase != Conn::Phase::stream || !c->out.empty()) return;  // a pending write resumes on EPOLLOUT
  std::vector<Line> batch;
  const auto got = c->queue->take_ready(batch, kWriteIov, kWriteBytes);
  if (got == StreamQueue::Wait::closed) {
    close_conn(c);
    return;
  }
  if (batch.empty()) return;
  for (auto& l : batch) c->out.push_back(std::move(l));
  write_out(c);
}

// Streams are spread evenly over the loops, whichever loop accepted them: a fan-out reaches its last overlay when
// the busiest loop has written all of its streams.
void Loop::start_stream(const std::shared_ptr<Conn>& c, std::string head, std::shared_ptr<StreamQueue> queue,
                        StreamOptions options) {
  Loop* target = this;
  for (const auto& loop : state->loops)
    if (loop->stream_load.load(std::memory_order_relaxed) < target->stream_load.load(std::memory_order_relaxed))
      target = loop.get();
  target->stream_load.fetch_add(1);
  if (target == this) {
    begin_stream(c, std::move(head), std::move(queue), std::move(options));
    return;
  }
  ::epoll_ctl(epfd, EPOLL_CTL_DEL, c->fd, nullptr);
  c->interest = 0;
  conns.erase(c->self);
  auto handoff = std::make_shared<StreamHandoff>();
  handoff->conn = c;
  handoff->target = target;
  handoff->head = std::move(head);
  handoff->queue = std::move(queue);
  handoff->options = std::move(options);
  target->post([handoff] { handoff->target->adopt_stream(handoff); });
}

void Loop::adopt_stream(const std::shared_ptr<StreamHandoff>& handoff) {
  const std::shared_ptr<Conn> c = std::move(handoff->conn);
  c->loop = this;
  conns.push_back(c);
  c->self = std::prev(conns.end());
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.ptr = c.get();
  const bool watched = ::epoll_ctl(epfd, EPOLL_CTL_ADD, c->fd, &ev) == 0;
  c->interest = watched ? ev.events : 0;
  begin_stream(c, std::move(handoff->head), std::move(handoff->queue), std::move(handoff->options));
  if (!watched) close_conn(c);
}

void Loop::begin_stream(const std::shared_ptr<Conn>& c, std::string head, std::shared_ptr<StreamQueue> queue,
                        StreamOptions options) {
  ::setsockopt(c->fd, SOL_SOCKET, SO_SNDBUF, &kStreamSendBuffer, sizeof kStreamSendBuffer);
  c->phase = Conn::Phase::stream;
  state->streams.fetch_add(1);
  c->queue = std::move(queue);
  c->stream_options = std::move(options);
  c->out.push_back(make_line(std::move(head)));
  c->last_progress = c->last_write = now();
  std::weak_ptr<Conn> weak = c;
  c->queue->set_waker([this, weak] {
    if (auto conn = weak.lock()) schedule(conn);
  });
  write_out(c);
  if (c->phase == Conn::Phase::stream)
    set_interest(c, EPOLLIN | EPOLLRDHUP | (c->out.empty() ? 0u : static_cast<std::uint32_t>(EPOLLOUT)));
}

void Loop::stream_input(const std::shared_ptr<Conn>& c) {
  // A stream's reader sends nothing more; any end of its side (or an error) means it has gone.
  while (true) {
    const ssize_t n = ::recv(c->fd, scratch.data(), scratch.size(), 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close_conn(c);
    return;
  }
}

void Loop::drain_input(const std::shared_ptr<Conn>& c) {
  while (true) {
    const ssize_t n = ::recv(c->fd, scratch.data(), scratch.size(), 0);
    if (n > 0) {
      c->drained += static_cast<std::uint64_t>(n);
      if (c->drained >= kDrainBytes) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    break;
  }
  close_conn(c);
}

void Loop::on_event(const std::shared_ptr<Conn>& c, std::uint32_t events) {
  switch (c->phase) {
    case Conn::Phase::head:
    case Conn::Phase::body:
      if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) read_request(c);
      break;
    case Conn::Phase::handler:
      // Waiting for the handler; only a connection that is gone altogether ends here.
      if (events & (EPOLLHUP | EPOLLERR)) close_conn(c);
      break;
    case Conn::Phase::answering:
      if (events & EPOLLERR) {
        close_conn(c);
      } else if (events & EPOLLOUT) {
        write_out(c);
      }
      break;
    case Conn::Phase::draining:
      drain_input(c);
      break;
    case Conn::Phase::stream:
      if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        stream_input(c);
        if (c->phase != Conn::Phase::stream) break;
      }
      if (events & EPOLLOUT) write_out(c);
      break;
    case Conn::Phase::closed: break;
  }
}

void Loop::tick() {
  const std::uint64_t t = now();
  const auto send_timeout = static_cast<std::uint64_t>(state->config.send_timeout.count());
  std::vector<std::shared_ptr<Conn>> due;
  for (const auto& c : conns) {
    switch (c->phase) {
      case Conn::Phase::head:
      case Conn::Phase::body:
        if (t >= c->deadline) due.push_back(c);
        break;
      case Conn::Phase::draining:
        if (steady_ms() >= c->deadline) due.push_back(c);
        break;
      case Conn::Phase::answering:
        if (t >= c->last_progress + send_timeout) due.push_back(c);
        break;
      case Conn::Phase::stream:
        if (!c->out.empty() ? t >= c->last_progress + send_timeout
                            : t >= c->last_write + static_cast<std::uint64_t>(c->stream_options.ping_interval.count()))
          due.push_back(c);
        break;
      default: break;
    }
  }
  for (const auto& c : due) {
    if (c->phase == Conn::Phase::closed) continue;
    if (c->phase == Conn::Phase::head || c->phase == Conn::Phase::body) {
      refuse(c, c->reader->timed_out(), true);
    } else if (c->phase == Conn::Phase::stream && c->out.empty()) {
      c->out.push_back(make_line(c->stream_options.ping));
      write_out(c);
    } else {
      close_conn(c);  // a stalled write, or the end of a drain
    }
  }
}

// How long a loop with nothing to do may sleep: until its earliest deadline, or until woken with none.
int Loop::idle_wait_ms() const {
  const auto send_timeout = static_cast<std::uint64_t>(state->config.send_timeout.count());
  std::uint64_t earliest = UINT64_MAX;
  for (const auto& c : conns) {
    std::uint64_t due = UINT64_MAX;
    switch (c->phase) {
      case Conn::Phase::head:
      case Conn::Phase::body:
      case Conn::Phase::draining: due = c->deadline; break;
      case Conn::Phase::answering: due = c->last_progress + send_timeout; break;
      case Conn::Phase::stream:
        due = !c->out.empty() ? c->last_progress + send_timeout
                              : c->last_write + static_cast<std::uint64_t>(c->stream_options.ping_interval.count());
        break;
      default: break;
    }
    earliest = std::min(earliest, due);
  }
  if (earliest == UINT64_MAX) return -1;
  const std::uint64_t t = steady_ms();
  if (earliest <= t) return 0;
  return static_cast<int>(std::min<std::uint64_t>(earliest - t, 60'000));
}

void Loop::close_all() {
  while (!conns.empty()) {
    auto c = conns.front();
    close_conn(c);
  }
}

void Loop::run() {
  current_loop = this;
  std::vector<epoll_event> events(256);
  // Ticks follow the real clock; the deadlines they check follow the configured one (tests move it). On the real
  // clock a round that found nothing to do checks the deadlines and sleeps until the earliest of them.
  std::uint64_t next_tick = steady_ms() + kTickMs;
  int wait_ms = static_cast<int>(kTickMs);
  while (!state->stopping.load()) {
    const int n = ::epoll_wait(epfd, events.data(), static_cast<int>(events.size()), wait_ms);
    if (n < 0 && errno != EINTR) {
      state->finish(Error{os_error_text(errno)});
      break;
    }
    for (int i = 0; i < n; ++i) {
      void* ptr = events[static_cast<std::size_t>(i)].data.ptr;
      if (ptr == this) {
        std::uint64_t count = 0;
        (void)!::read(wake_fd, &count, sizeof count);
        continue;
      }
      if (ptr == nullptr) {
        accept_ready();
        continue;
      }
      auto* raw = static_cast<Conn*>(ptr);
      if (raw->phase == Conn::Phase::closed) continue;
      on_event(raw->shared_from_this(), events[static_cast<std::size_t>(i)].events);
    }
    std::vector<std::function<void()>> todo;
    std::vector<std::weak_ptr<Conn>> flush;
    {
      std::lock_guard lock(mu);
      todo.swap(tasks);
      flush.swap(ready);
      woken = false;
    }
    for (auto& task : todo) {
      try {
        task();
      } catch (...) {
        report_panic(state->config, std::current_exception());
      }
    }
    for (auto& weak : flush) {
      auto c = weak.lock();
      if (!c) continue;
      {
        std::lock_guard lock(mu);
        c->scheduled = false;
      }
      flush_stream(c);
    }
    const bool idle = n == 0 && todo.empty() && flush.empty();
    const std::uint64_t t = steady_ms();
    if (t >= next_tick || (idle && state->real_clock)) {
      tick();
      next_tick = t + kTickMs;
    }
    bool holding = false;
    if (state->config.after_round) {
      try {
        holding = state->config.after_round();
      } catch (...) {
        report_panic(state->config, std::current_exception());
      }
    }
    graveyard.clear();
    wait_ms = idle && state->real_clock && !holding ? idle_wait_ms() : static_cast<int>(kTickMs);
  }
  close_all();
  graveyard.clear();
  // Tasks posted after the last round hold connections; drop them here, on the loop's own thread.
  std::vector<std::function<void()>> rest;
  {
    std::lock_guard lock(mu);
    rest.swap(tasks);
    ready.clear();
  }
  rest.clear();
  current_loop = nullptr;
}

// ---- the server ----

LocalServer::LocalServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

LocalServer::~LocalServer() { stop(); }

Result<std::unique_ptr<LocalServer>> LocalServer::start(ServerConfig config) {
  if (!config.make_reader || !config.handler) return fail("local server needs a head reader and a handler");
  if (!config.clock) config.clock = &system_clock();
  raise_descriptor_limit();
  auto state = std::make_shared<State>();
  state->real_clock = config.clock == &system_clock();

  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(config.port);
  if (::inet_pton(AF_INET, config.bind_address.c_str(), &addr.sin_addr) != 1)
    return fail("invalid listen address " + config.bind_address);
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(os_error_text(errno));
  state->listen_fd = fd;
  const int one = 1;
  // Lets a restarted server bind over connections still in TIME_WAIT; a live listener still refuses the bind.
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err == EADDRINUSE ? ErrorKind::address_in_use : ErrorKind::other, os_error_text(err));
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  state->port = ntohs(addr.sin_port);
  state->reserve_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  state->config = std::move(config);

  const int loops = std::max(1, state->config.loop_threads);
  for (int i = 0; i < loops; ++i) {
    auto loop = std::make_unique<Loop>();
    loop->state = state.get();
    loop->epfd = ::epoll_create1(EPOLL_CLOEXEC);
    loop->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (loop->epfd < 0 || loop->wake_fd < 0) {
      const int err = errno;
      ::close(fd);
      if (state->reserve_fd >= 0) ::close(state->reserve_fd);
      return fail(os_error_text(err));
    }
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = loop.get();
    ::epoll_ctl(loop->epfd, EPOLL_CTL_ADD, loop->wake_fd, &wake);
    epoll_event listen{};
    listen.events = EPOLLIN | EPOLLEXCLUSIVE;
    listen.data.ptr = nullptr;
    ::epoll_ctl(loop->epfd, EPOLL_CTL_ADD, fd, &listen);
    state->loops.push_back(std::move(loop));
  }
  auto server = std::unique_ptr<LocalServer>(new LocalServer(state));
  try {
    for (int i = 0; i < std::max(0, state->config.worker_threads); ++i)
      state->workers.emplace_back([s = state.get()] { s->worker_main(); });
    for (auto& loop : state->loops) loop->thread = std::thread([l = loop.get()] { l->run(); });
  } catch (const std::exception& e) {
    server->stop();
    return fail(std::string("cannot start the local server's threads: ") + e.what());
  }
  return server;
}

std::uint16_t LocalServer::port() const { return state_->port; }

Result<void> LocalServer::wait() {
  std::unique_lock lock(state_->done_mu);
  state_->done_cv.wait(lock, [&] { return state_->done; });
  if (state_->fatal) return std::unexpected(*state_->fatal);
  return {};
}

void LocalServer::stop() {
  State& s = *state_;
  {
    std::lock_guard lock(s.done_mu);
    if (s.stopped) return;
    s.stopped = true;
  }
  s.stopping.store(true);
  for (auto& loop : s.loops) {
    std::lock_guard lock(loop->mu);
    loop->signal_locked();
  }
  for (auto& loop : s.loops)
    if (loop->thread.joinable()) loop->thread.join();
  {
    std::lock_guard lock(s.work_mu);
    s.work_stop = true;
  }
  s.work_cv.notify_all();
  for (auto& w : s.workers)
    if (w.joinable()) w.join();
  if (s.listen_fd >= 0) ::close(s.listen_fd);
  s.listen_fd = -1;
  {
    std::lock_guard lock(s.reserve_mu);
    if (s.reserve_fd >= 0) ::close(s.reserve_fd);
    s.reserve_fd = -1;
  }
  s.finish(std::nullopt);
}

std::size_t LocalServer::open_connections() const { return state_->open.load(); }
std::size_t LocalServer::open_streams() const { return state_->streams.load(); }

}  // namespace gc::platform::local_http
