// Browser backend: the pages and the bridge served to a browser on a loopback port, for machines without a
// display. Every address carries a random per-run token as its first path segment:
//   GET  /<token>/<page path>            embedded pages (HTML gets the bridge scripts placed in its head)
//   GET  /<token>/__asset/<encoded path>  local files inside the asset scope (convertFileSrc)
//   GET  /<token>/__bridge/events?page=<id>&window=<label>   server-sent events for one page
//   POST /<token>/__bridge/call           {page, cmd, args} -> {"ok": value} | {"err": text}
// Host must be a loopback name (else 403 before anything else); a request with an Origin must come from this
// server's own origin, and a POST must have one. The token is compared in constant time and never logged.
#include <arpa/inet.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/shell/backend.hpp"
#include "platform/shell/http_request.hpp"
#include "platform/shell/local_files.hpp"
#include "platform/shell/page_scripts.hpp"
#include "platform/shell/secret_token.hpp"
#include "platform/shell/shell.hpp"

namespace gc::platform::shell {
namespace {

constexpr int kReadTimeoutSeconds = 30;

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

std::string response_head(int status, std::string_view type, std::size_t length, std::string_view extra = {}) {
  std::string h = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
  h += "Content-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(length) + "\r\n";
  h += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n";
  h += extra;
  h += "\r\n";
  return h;
}

void send_response(int fd, int status, std::string_view type, std::string_view body, std::string_view extra = {}) {
  send_all(fd, response_head(status, type, body.size(), extra));
  send_all(fd, body);
}

void send_text(int fd, int status, std::string_view text) { send_response(fd, status, "text/plain; charset=utf-8", text); }

bool valid_page_key(std::string_view k) {
  if (k.size() != 32) return false;
  for (char c : k)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool valid_window_label(std::string_view l) {
  if (l.empty() || l.size() > 64) return false;
  for (unsigned char c : l)
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  return true;
}

// Places the shell's scripts at the start of the document head, before any script of the page.
std::string with_scripts(std::string html, const std::vector<InjectedScript>& injected) {
  auto tag = [](std::string_view source) {
    std::string s(source);
    // A script text must not end its own element early.
    for (std::size_t at = 0; (at = s.find("</", at)) != std::string::npos; at += 3) s.replace(at, 2, "<\\/");
    return "<script>" + s + "</script>";
  };
  std::string scripts = tag(browser_setup_script());
  for (const auto& script : injected) scripts += tag(script.source);

  std::string lowered = html;
  for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = std::string::npos;
  for (std::string_view open : {"<head", "<html"}) {
    auto p = lowered.find(open);
    if (p != std::string::npos) {
      auto end = lowered.find('>', p);
      if (end != std::string::npos) {
        at = end + 1;
        break;
      }
    }
  }
  if (at == std::string::npos && lowered.starts_with("<!doctype")) at = lowered.find('>') + 1;
  html.insert(at == std::string::npos ? 0 : at, scripts);
  return html;
}

// One open event stream: the main thread queues messages, the stream's connection thread writes them.
struct PageStream {
  std::string key;
  std::string window;
  PageId id = 0;
  int wake_fd = -1;
  std::mutex mutex;
  std::deque<std::string> out;

  void push(std::string message) {
    {
      std::lock_guard lock(mutex);
      out.push_back(std::move(message));
    }
    std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
};

std::string sse(std::string_view event, std::string_view data) {
  return "event: " + std::string(event) + "\ndata: " + std::string(data) + "\n\n";
}

// A page call waiting for its answer on a connection thread.
struct CallWait {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Answer> answer;
  bool abandoned = false;
};

class BrowserBackend final : public Backend {
 public:
  explicit BrowserBackend(BrowserOptions options) : options_(std::move(options)) {}
  ~BrowserBackend() override {
    stop_server();
    while (g_source_remove_by_user_data(this)) {
    }
  }

  std::string_view name() const override { return "browser"; }

  Result<void> init(BackendHost& host) override {
    host_ = &host;
    scope_ = GC_TRY(AssetScope::compile(host.context().config.asset_protocol_scope));
    token_ = GC_TRY(random_hex_token(32));

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) return fail(std::string("cannot open a socket: ") + std::strerror(errno));
    int yes = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    if (::inet_pton(AF_INET, options_.bind_host.c_str(), &addr.sin_addr) != 1)
      return fail("the browser shell binds to an IPv4 loopback address, not " + options_.bind_host);
    if ((ntohl(addr.sin_addr.s_addr) >> 24) != 127)
      return fail("the browser shell binds to an IPv4 loopback address, not " + options_.bind_host);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0)
      return fail("cannot listen on " + options_.bind_host + ":" + std::to_string(options_.port) + ": " +
                  std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    loop_ = g_main_loop_new(nullptr, FALSE);
    g_unix_signal_add(SIGINT, &BrowserBackend::on_signal, this);
    g_unix_signal_add(SIGTERM, &BrowserBackend::on_signal, this);
    accept_thread_ = std::thread([this] { accept_loop(); });
    return {};
  }

  void wake() override { g_idle_add_full(G_PRIORITY_DEFAULT, &BrowserBackend::on_wake, this, nullptr); }

  void run_loop() override {
    if (stop_requested_) return;
    g_main_loop_run(loop_);
  }

  void stop_loop() override {
    stop_requested_ = true;
    if (loop_) g_main_loop_quit(loop_);
  }

  Result<void> create_window(const ShellWindowConfig& w) override {
    windows_[w.label] = w.url;
    if (main_label_.empty()) {
      main_label_ = w.label;
      // The one place the token appears: the address the user opens.
      std::string address = "http://" + options_.bind_host + ":" + std::to_string(port_) + "/" + token_ + "/" + w.url;
      if (options_.announce) {
        std::fprintf(options_.announce, "glowcast dashboard: %s\n", address.c_str());
        std::fflush(options_.announce);
      }
      return {};
    }
    ask_main_pages_to_open(w.label);
    return {};
  }

  void focus_window(std::string_view label) override {
    bool any = false;
    for (auto& [id, page] : pages_by_id_) {
      if (page->window != label) continue;
      page->push(sse("focus-window", "{}"));
      any = true;
    }
    // The browser may have refused the first pop-up or the tab was closed: ask again.
    if (!any) ask_main_pages_to_open(std::string(label));
  }

  Result<void> deliver_event(PageId page, const EventDelivery& e) override {
    auto it = pages_by_id_.find(page);
    if (it == pages_by_id_.end()) return fail("page not reachable");
    std::string data = "{\"event\":" + json::write_json_compact(json::Value(std::string(e.name))) +
                       ",\"handlers\":" + json::write_json_compact(json::Value(e.handlers)) +
                       ",\"payload\":" + std::string(e.payload_json) + "}";
    it->second->push(sse("event", data));
    return {};
  }

  void shutdown() override {
    stop_server();
    // Pending wake-ups and the signal sources point at this backend; none may outlive it.
    while (g_source_remove_by_user_data(this)) {
    }
  }

 private:
  static gboolean on_wake(gpointer self) {
    static_cast<BrowserBackend*>(self)->host_->run_pending();
    return G_SOURCE_REMOVE;
  }
  static gboolean on_signal(gpointer self) {
    static_cast<BrowserBackend*>(self)->host_->request_quit();
    return G_SOURCE_CONTINUE;
  }

  void ask_main_pages_to_open(const std::string& label) {
    auto url = windows_.find(label);
    if (url == windows_.end()) return;
    std::string data = "{\"url\":" + json::write_json_compact(json::Value(url->second)) +
                       ",\"label\":" + json::write_json_compact(json::Value(label)) + "}";
    for (auto& [id, page] : pages_by_id_)
      if (page->window == main_label_) page->push(sse("open-window", data));
  }

  // ---- connections ----

  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void accept_loop() {
    while (true) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      if (!(fds[0].revents & POLLIN)) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      timeval tv{kReadTimeoutSeconds, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::lock_guard lock(conns_mutex_);
      if (stopping_) {
        ::close(fd);
        break;
      }
      reap_locked();
      auto conn = std::make_unique<Connection>();
      conn->fd = fd;
      Connection* c = conn.get();
      conn->thread = std::thread([this, c] {
        try {
          serve(c->fd);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "glowcast: browser shell connection failed: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "glowcast: browser shell connection failed\n");
        }
        // End of our side: the client sees the end of the response now, the reaper closes the socket later.
        ::shutdown(c->fd, SHUT_WR);
        c->done = true;
      });
      conns_.push_back(std::move(conn));
    }
  }

  void reap_locked() {
    for (auto it = conns_.begin(); it != conns_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        ::close((*it)->fd);
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void stop_server() {
    {
      std::lock_guard lock(conns_mutex_);
      if (stopping_ || listen_fd_ < 0) {
        stopping_ = true;
        return;
      }
      stopping_ = true;
      for (auto& w : waits_) {
        std::lock_guard wl(w->mutex);
        w->abandoned = true;
        w->cv.notify_all();
      }
      for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
    }
    std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    if (accept_thread_.joinable()) accept_thread_.join();
    std::list<std::unique_ptr<Connection>> conns;
    {
      std::lock_guard lock(conns_mutex_);
      conns.swap(conns_);
    }
    for (auto& c : conns) {
      ::shutdown(c->fd, SHUT_RDWR);
      c->thread.join();
      ::close(c->fd);
    }
    ::close(listen_fd_);
    ::close(stop_fd_);
    listen_fd_ = stop_fd_ = -1;
    if (loop_) g_main_loop_unref(loop_);
    loop_ = nullptr;
  }

  void serve(int fd) {
    HttpRequestParser parser;
    char buf[16 * 1024];
    while (!parser.done()) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) send_text(fd, 408, "request timed out");
        return;
      }
      parser.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    if (parser.state() == HttpRequestParser::State::failed)
      return send_text(fd, parser.error_status(), parser.error());
    HttpRequest& req = parser.request();

    auto host = req.header("host");
    if (!is_loopback_host(host)) return send_text(fd, 403, "forbidden host");
    auto origin = req.header("origin");
    bool has_origin = req.headers.contains("origin");
    if (has_origin && origin != "http://" + std::string(host)) return send_text(fd, 403, "forbidden origin");

    // "/<token>/<rest>"
    std::string_view path = req.path;
    auto slash = path.find('/', 1);
    if (slash == std::string_view::npos || !constant_time_equal(path.substr(1, slash - 1), token_))
      return send_text(fd, 403, "forbidden");
    std::string_view rest = path.substr(slash + 1);

    if (rest == "__bridge/call") {
      if (req.method != "POST") return send_text(fd, 405, "method not allowed");
      if (!has_origin) return send_text(fd, 403, "forbidden origin");
      return serve_call(fd, req);
    }
    if (req.method != "GET") return send_text(fd, 405, "method not allowed");
    if (rest == "__bridge/events") return serve_events(fd, req);
    if (rest.starts_with("__asset/")) return serve_file(fd, rest.substr(8));
    return serve_page(fd, "/" + std::string(rest));
  }

  void serve_page(int fd, const std::string& path) {
    const auto& ctx = host_->context();
    auto asset = ctx.assets.load(path);
    if (!asset) return send_text(fd, 404, "not found");
    if (asset->mime.starts_with("text/html")) asset->bytes = with_scripts(std::move(asset->bytes), ctx.injected_scripts);
    send_response(fd, 200, asset->mime, asset->bytes);
  }

  void serve_file(int fd, std::string_view encoded) {
    auto path = asset_file_path(encoded, scope_);
    if (!path) return send_text(fd, 403, path.error().message);
    int file = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return send_text(fd, 404, "not found");
    struct stat st{};
    if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(file);
      return send_text(fd, 404, "not found");
    }
    // A document opened from here gets an opaque origin, so it cannot use the bridge of this server's pages.
    send_all(fd, response_head(200, mime_type_for_path(*path), static_cast<std::size_t>(st.st_size),
                               "Content-Security-Policy: sandbox\r\n"));
    char buf[64 * 1024];
    while (true) {
      ssize_t n = ::read(file, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !send_all(fd, std::string_view(buf, static_cast<std::size_t>(n)))) break;
    }
    ::close(file);
  }

  void serve_call(int fd, HttpRequest& req) {
    auto body = json::json_from_text(req.body);
    if (!body || !body->is_object() || !body->contains("cmd") || !(*body)["cmd"].is_string() ||
        !body->contains("page") || !(*body)["page"].is_string())
      return send_text(fd, 400, "malformed page call");
    std::string cmd = (*body)["cmd"].get<std::string>();
    std::string key = (*body)["page"].get<std::string>();
    json::Value args = body->contains("args") ? (*body)["args"] : json::Value::object();

    auto wait = std::make_shared<CallWait>();
    {
      std::lock_guard lock(conns_mutex_);
      if (stopping_) return send_text(fd, 503, "shutting down");
      waits_.insert(wait);
    }
    Reply reply([wait](Answer a) {
      std::lock_guard lock(wait->mutex);
      wait->answer = std::move(a);
      wait->cv.notify_all();
    });
    host_->post([this, key, cmd = std::move(cmd), args = std::move(args), reply]() mutable {
      auto page = pages_by_key_.find(key);
      if (page == pages_by_key_.end()) return reply.reject(not_allowed_text(cmd));
      host_->page_call(page->second->id, std::move(cmd), std::move(args), std::move(reply));
    });
    std::optional<Answer> answer;
    {
      std::unique_lock lock(wait->mutex);
      wait->cv.wait(lock, [&] { return wait->answer.has_value() || wait->abandoned; });
      answer = wait->answer;
    }
    {
      std::lock_guard lock(conns_mutex_);
      waits_.erase(wait);
    }
    if (!answer) return send_text(fd, 503, "shutting down");
    std::string out = answer->ok ? "{\"ok\":" + answer->text + "}"
                                 : "{\"err\":" + json::write_json_compact(json::Value(answer->text)) + "}";
    send_response(fd, 200, "application/json", out);
  }

  void serve_events(int fd, const HttpRequest& req) {
    std::string key = req.query_value("page");
    std::string window = req.query_value("window");
    if (!valid_page_key(key) || !valid_window_label(window)) return send_text(fd, 400, "malformed page");
    auto stream = std::make_shared<PageStream>();
    stream->key = key;
    stream->window = window;
    stream->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stream->wake_fd < 0) return send_text(fd, 503, "cannot open the event stream");
    // No read time-out here: the stream stays open for the page's lifetime.
    timeval tv{0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                      "X-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n")) {
      ::close(stream->wake_fd);
      return;
    }
    host_->post([this, stream] {
      if (auto old = pages_by_key_.find(stream->key); old != pages_by_key_.end()) drop_page(old->second);
      stream->id = host_->page_opened(stream->window, PageOrigin{true, "browser:" + stream->window});
      pages_by_key_[stream->key] = stream;
      pages_by_id_[stream->id] = stream;
      stream->push(sse("ready", "{}"));
    });

    char sink[512];
    while (true) {
      pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stream->wake_fd, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents & (POLLHUP | POLLERR | POLLRDHUP)) break;
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n <= 0) break;  // the page went away
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        (void)!::read(stream->wake_fd, &count, sizeof count);
        std::deque<std::string> out;
        {
          std::lock_guard lock(stream->mutex);
          out.swap(stream->out);
        }
        bool ok = true;
        for (auto& m : out) ok = ok && send_all(fd, m);
        if (!ok) break;
      }
    }
    host_->post([this, stream] {
      auto it = pages_by_key_.find(stream->key);
      if (it != pages_by_key_.end() && it->second == stream) drop_page(stream);
      ::close(stream->wake_fd);
    });
  }

  // Main thread.
  void drop_page(const std::shared_ptr<PageStream>& stream) {
    pages_by_key_.erase(stream->key);
    pages_by_id_.erase(stream->id);
    host_->page_closed(stream->id);
  }

  BrowserOptions options_;
  BackendHost* host_ = nullptr;
  AssetScope scope_;
  std::string token_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  GMainLoop* loop_ = nullptr;
  bool stop_requested_ = false;
  std::thread accept_thread_;
  std::mutex conns_mutex_;
  bool stopping_ = false;
  std::list<std::unique_ptr<Connection>> conns_;
  std::set<std::shared_ptr<CallWait>> waits_;
  // Main thread only.
  std::map<std::string, std::string> windows_;  // label -> page
  std::string main_label_;
  std::map<std::string, std::shared_ptr<PageStream>> pages_by_key_;
  std::map<PageId, std::shared_ptr<PageStream>> pages_by_id_;
};

}  // namespace

Result<std::unique_ptr<Backend>> make_browser_backend(const BrowserOptions& options) {
  return std::unique_ptr<Backend>(new BrowserBackend(options));
}

}  // namespace gc::platform::shell
