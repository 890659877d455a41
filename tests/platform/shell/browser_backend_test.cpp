// The browser backend over real loopback HTTP: the token, the Host and Origin rules, calls with their answers and
// rejections, events on the page's stream, local files.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "common/loopback_conn.hpp"
#include "common/temp_dir.hpp"
#include "context/context.hpp"
#include "platform/shell/asset_grants.hpp"
#include "platform/shell/kept_address.hpp"
#include "platform/shell/shell.hpp"
#include "ui/dashboard_assets.hpp"

namespace gc::shell_test {
namespace {

using namespace gc::platform::shell;

// A parsed answer; status stays 0 and both strings stay empty when no complete head arrived, so a
// dead connection shows up as a wrong status.
struct Response {
  int status = 0;
  std::string head;
  std::string body;
  // Only the head is lowercased, so the name must be passed in lowercase and with its colon. It is
  // matched as the start of a line, so the start of a value can be tested too, as with
  // "content-security-policy: sandbox".
  [[nodiscard]] bool has_header(std::string_view name_colon) const {
    std::string lower_head = head;
    for (auto& c : lower_head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower_head.find("\r\n" + std::string(name_colon)) != std::string::npos;
  }
};

// The caller owns the returned descriptor and must close it. A failed connect is recorded as a
// test failure, but the descriptor still comes back.
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A safety net against a hang; no answer here depends on it.
  timeval tv{20, 0};
  // After 20 seconds of silence recv returns -1, which ends the read loops below just as a closed
  // connection does.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Sends raw bytes unchanged, so tests can send malformed requests, then reads until the server
// closes. An answer whose connection stayed open would only come back after the receive timeout.
Response http_exchange(int port, const std::string& raw) {
  int fd = connect_to(port);
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[8192];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  Response r;
  auto end = all.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters, with the status at offset 9, so the size check keeps substr
  // and stoi away from a cut-off status line.
  if (all.size() > 12 && end != std::string::npos) {
    r.status = std::stoi(all.substr(9, 3));
    r.head = all.substr(0, end);
    r.body = all.substr(end + 4);
  }
  return r;
}

// One page's event stream, read as the browser would.
class EventStream {
 public:
  // Sends the request without waiting for an answer. Tests read the "ready" event before they make
  // calls, so that the server already knows the page.
  EventStream(int port, const std::string& host, const std::string& token, const std::string& page) {
    fd_ = connect_to(port);
    std::string req = "GET /" + token + "/__bridge/events?page=" + page + "&window=main HTTP/1.1\r\nHost: " + host +
                      "\r\n\r\n";
    ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL);
  }
  ~EventStream() { ::close(fd_); }
  // The next "event: <kind>" message's data line.
  std::string next(const std::string& kind) {
    // Searches the buffered bytes first and receives more only when no whole message of this kind
    // is there. The response head lands in the same buffer and is skipped by the search.
    while (true) {
      auto at = buffer_.find("event: " + kind + "\ndata: ");
      if (at != std::string::npos) {
        // 14 is the length of "event: " plus that of "\ndata: ", 7 each. For kind "ready" the data
        // starts 5 + 14 = 19 characters after the match.
        auto start = at + kind.size() + 14;
        auto end = buffer_.find("\n\n", start);
        if (end != std::string::npos) {
          std::string data = buffer_.substr(start, end - start);
          // Everything before the match goes as well, including earlier messages of other kinds,
          // so a test must ask for events in the order they arrive.
          buffer_.erase(0, end + 2);
          return data;
        }
      }
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // A closed stream, an error and the receive timeout all give this marker, which then fails
      // the caller's comparison instead of hanging the test.
      if (n <= 0) return "<closed>";
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// A browser shell running its loop on a thread of its own, with the address it announced.
class RunningShell {
 public:
  using Handler = std::function<bool(Invocation)>;
  // Builds the shell, starts its loop and returns once setup has run and the address line is
  // parsed. A failure is left in `error` rather than thrown, so callers must check that before
  // using port or token.
  RunningShell(BrowserOptions options, Handler handler) {
    // The memory stream updates the pointer and size only on a flush or close, hence the fflush
    // before the line is read.
    announce_ = open_memstream(&announced_, &announced_size_);
    options.announce = announce_;
    ShellBuilder b;
    b.backend(BackendKind::browser);
    b.browser_options(std::move(options));
    b.invoke_handler(std::move(handler));
    std::promise<void> ready;
    auto started = ready.get_future();
    // The hook holds a reference to a local promise. That works because the constructor waits for
    // the promise after starting the loop, and never starts the loop if the build failed.
    b.setup([&ready](Shell&) -> Result<void> {
      ready.set_value();
      return {};
    });
    auto built = b.build(context::build_app_context(ui::dashboard_page_assets()));
    if (!built) {
      error = built.error().message;
      return;
    }
    shell = std::move(*built);
    // status_ is written on the loop's thread, so it may be read only after the join in stop().
    loop_ = std::thread([this] { status_ = shell->run(); });
    started.wait();
    fflush(announce_);
    std::string line(announced_, announced_size_);
    std::smatch m;
    // Requires a decimal port, a token of exactly 64 lowercase hex digits and a newline at the
    // very end, so extra output after the address line counts as an error.
    if (!std::regex_search(line, m, std::regex(R"(glowcast dashboard: http://127\.0\.0\.1:(\d+)/([0-9a-f]{64})/index\.html\n$)"))) {
      error = "no address line: " + line;
      return;
    }
    port = std::stoi(m[1]);
    token = m[2];
  }
  // Ends the loop; the exit status of run().
  int stop() {
    // The loop must be told to quit before the join, and joined before the shell it runs in is
    // destroyed. A second call, such as the destructor's, finds nothing left to end and returns
    // the same status.
    if (shell) shell->quit();
    if (loop_.joinable()) loop_.join();
    shell.reset();
    return status_;
  }
  // The loop ends first because the shell was given this stream to write to. The buffer belongs to
  // the caller of open_memstream and may be freed only after fclose.
  ~RunningShell() {
    stop();
    fclose(announce_);
    free(announced_);
  }

  // Empty after a failed build and after stop().
  std::unique_ptr<Shell> shell;
  std::string error;  // empty once it runs and announced its address
  int port = 0;
  std::string token;

 private:
  FILE* announce_ = nullptr;
  char* announced_ = nullptr;
  std::size_t announced_size_ = 0;
  std::thread loop_;
  // Stays -1 if the loop never ran, so a check for exit status 0 fails then.
  int status_ = -1;
};

// Gives each test its own shell with a small set of commands. Requests go over real sockets from
// the test's thread while the shell's loop runs on another, so state that both touch needs a lock
// or an answer to order it.
class BrowserShell : public ::testing::Test {
 protected:
  void SetUp() override {
    running_ = std::make_unique<RunningShell>(BrowserOptions{}, [this](Invocation inv) {
      if (inv.name == "echo") {
        inv.reply.resolve(json::Value{{"args", inv.args}, {"window", inv.window_label}});
      } else if (inv.name == "hold") {
        // The test copies this list while further calls may still be arriving, so both sides take
        // the lock.
        std::lock_guard lock(held_mu_);
        held_.push_back(std::move(inv.reply));
      } else if (inv.name == "fails") {
        inv.reply.reject("OBS is not running");
      } else if (inv.name == "emit_from_worker") {
        // The pointer is copied out because the worker outlives this invocation.
        Shell* app = inv.app;
        workers_.emplace_back([app] {
          for (int i = 1; i <= 3; ++i)
            (void)app->emit("listener", json::write_json_compact(json::Value{{"kind", "status"}, {"n", i}}));
        });
        // Answered after the thread is stored, so workers_ is already filled when the test sees
        // the answer. The answer does not wait for the worker's events.
        inv.reply.resolve(json::Value(nullptr));
      } else {
        // Marks the command as unknown; the page then gets "Command nope not found" for a command
        // named nope.
        return false;
      }
      return true;
    });
    ASSERT_EQ(running_->error, "");
    port_ = running_->port;
    token_ = running_->token;
    // Carries the port, since it serves both as the Host header and as the default Origin of
    // calls.
    host_ = "127.0.0.1:" + std::to_string(port_);
  }

  void TearDown() override {
    // Workers emit through the Shell pointer, so they must finish before stop() destroys the
    // shell. Stopping here, rather than in the destructors, also ends the loop while the members
    // its handler uses still exist.
    for (auto& w : workers_) w.join();
    EXPECT_EQ(running_->stop(), 0);
  }

  // `extra` is inserted as it is, so it must be whole header lines, each ending in "\r\n".
  Response get(const std::string& path, const std::string& extra = "") {
    return http_exchange(port_, "GET " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + extra + "\r\n");
  }
  // `id`: the JSON of the call's id, if it has one.
  Response call(const std::string& page, const std::string& cmd, const std::string& args = "{}",
                const std::string& origin = "", const std::string& id = "") {
    // The body is pasted together without escaping: args and id are raw JSON, so id 7 gives
    // "id":7, and a test can send a bad id such as "\"x\"" or -1. page and cmd must not contain
    // quotes.
    std::string body = R"({"page":")" + page + R"(","cmd":")" + cmd + R"(","args":)" + args +
                       (id.empty() ? "" : R"(,"id":)" + id) + "}";
    // An empty origin stands for the server's own, so a request with no Origin header has to be
    // written out by hand.
    std::string o = origin.empty() ? "http://" + host_ : origin;
    return http_exchange(port_, "POST /" + token_ + "/__bridge/call HTTP/1.1\r\nHost: " + host_ + "\r\nOrigin: " + o +
                               "\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  std::unique_ptr<RunningShell> running_;
  std::vector<std::thread> workers_;
  std::mutex held_mu_;
  std::vector<Reply> held_;  // "hold" calls, answered by the test
  int port_ = 0;
  std::string token_, host_;
};

TEST_F(BrowserShell, serves_the_dashboard_with_the_bridge_placed_before_the_pages_scripts) {
  auto r = get("/" + token_ + "/index.html");
  ASSERT_EQ(r.status, 200);
  EXPECT_TRUE(r.has_header("content-type: text/html"));
  EXPECT_FALSE(r.has_header("content-security-policy:"));
  // The offsets of the three pieces within the page show their order: the bridge's globals must
  // exist before the page's own scripts run.
  auto bridge = r.body.find("window.__GC_IPC__ =");
  auto api = r.body.find("window.__GLOWCAST__");
  auto watchdog = r.body.find("watchdog.js");
  ASSERT_NE(bridge, std::string::npos);
  ASSERT_NE(api, std::string::npos);
  EXPECT_LT(bridge, api);
  EXPECT_LT(api, watchdog);
  EXPECT_GT(bridge, r.body.find("<head>"));

  auto js = get("/" + token_ + "/app.js");
  ASSERT_EQ(js.status, 200);
  EXPECT_TRUE(js.has_header("content-type: text/javascript"));
  // The token prefix is not part of the asset's name: /<token>/app.js is served from "/app.js",
  // byte for byte.
  EXPECT_EQ(js.body, ui::dashboard_page_assets().load("/app.js")->bytes);
  EXPECT_EQ(get("/" + token_ + "/missing.html").status, 404);
}

TEST_F(BrowserShell, refuses_requests_without_the_right_token) {
  std::string wrong_same_length = token_;
  // Changes one digit to another valid hex digit, so length and alphabet stay right and only the
  // comparison itself can refuse it.
  wrong_same_length[10] = wrong_same_length[10] == 'a' ? 'b' : 'a';
  // Besides a missing and a wrong token, these cover one that is a character short, one with a
  // character added, the token without a path after it, and the token as the second segment.
  for (std::string path : {std::string("/index.html"), std::string("/"), "/" + wrong_same_length + "/index.html",
                           "/" + token_.substr(1) + "/index.html", "/" + token_ + "x/index.html",
                           "/" + token_, "/x/" + token_ + "/index.html"}) {
    auto r = get(path);
    EXPECT_EQ(r.status, 403) << path;
    EXPECT_EQ(r.body.find(token_), std::string::npos);
  }
}

TEST_F(BrowserShell, refuses_hosts_that_are_not_loopback_before_anything_else) {
  std::string page = "/" + token_ + "/index.html";
  // The path holds the right token, so the refusal can come only from the host. The last entry
  // sends a Host header with an empty value.
  for (std::string host : {std::string("evil.example"), "evil.example:" + std::to_string(port_), std::string("192.168.0.10"), std::string()}) {
    auto r = http_exchange(port_, "GET " + page + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(r.status, 403) << host;
    EXPECT_EQ(r.body, "forbidden host");
  }
  auto no_host = http_exchange(port_, "GET " + page + " HTTP/1.1\r\n\r\n");
  EXPECT_EQ(no_host.status, 403);
  auto named = http_exchange(port_, "GET " + page + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) + "\r\n\r\n");
  EXPECT_EQ(named.status, 200);
}

TEST_F(BrowserShell, refuses_calls_from_other_origins) {
  // The page is connected first, so its calls are refused for their origin alone. An unknown page
  // would get a 200 with an error text instead of a 403.
  EventStream events(port_, host_, token_, std::string(32, 'a'));
  EXPECT_TRUE(std::regex_match(events.next("ready"), std::regex(R"(\{"instance":"[0-9a-f]{32}"\})")));
  std::string page(32, 'a');
  // The same address on another port is another origin.
  EXPECT_EQ(call(page, "echo", "{}", "http://127.0.0.1:4747").status, 403);
  // Browsers send the literal "null" for opaque origins, such as a sandboxed document.
  EXPECT_EQ(call(page, "echo", "{}", "null").status, 403);
  EXPECT_EQ(call(page, "echo", "{}", "http://evil.example").status, 403);
  std::string body = R"({"page":")" + page + R"(","cmd":"echo"})";
  // A call without an Origin header is refused, whereas a plain GET without one is served.
  auto no_origin = http_exchange(port_, "POST /" + token_ + "/__bridge/call HTTP/1.1\r\nHost: " + host_ +
                                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(no_origin.status, 403);
  EXPECT_EQ(get("/" + token_ + "/index.html", "Origin: http://evil.example\r\n").status, 403);
}

TEST_F(BrowserShell, a_page_call_gets_its_answer_or_its_rejection_text) {
  std::string page = "0123456789abcdef0123456789abcdef";
  EventStream events(port_, host_, token_, page);
  EXPECT_TRUE(std::regex_match(events.next("ready"), std::regex(R"(\{"instance":"[0-9a-f]{32}"\})")));

  auto ok = call(page, "echo", R"({"b":[1,2],"a":"x"})");
  ASSERT_EQ(ok.status, 200);
  // The keys went in as b, a and come back as a, b, so the expected text is in sorted order. The
  // call names no window; "main" is the one its event stream was opened with.
  EXPECT_EQ(ok.body, R"({"ok":{"args":{"a":"x","b":[1,2]},"window":"main"}})");
  EXPECT_EQ(call(page, "fails").body, R"({"err":"OBS is not running"})");
  EXPECT_EQ(call(page, "nope").body, R"({"err":"Command nope not found"})");
  // The test's handler knows no plugin command and would yield the "not found" text, so this
  // refusal and the answer below come from the shell itself.
  EXPECT_EQ(call(page, "plugin:window|close").body, R"({"err":"Command plugin:window|close not allowed by ACL"})");
  EXPECT_EQ(call(page, "plugin:app|version").body, R"({"ok":"0.1.76"})");
  // A page the server never saw connect cannot call.
  EXPECT_EQ(call(std::string(32, 'f'), "echo").body, R"({"err":"Command echo not allowed by ACL"})");
}

// A page's calls may all wait at once (behind a picker, say); none of them may hold a connection while it waits, or
// the browser's few connections to the server run out and the picker's upload never leaves.
TEST_F(BrowserShell, a_call_with_an_id_ends_at_once_and_is_answered_on_the_pages_stream) {
  std::string page = "0123456789abcdef0123456789abcdef";
  EventStream events(port_, host_, token_, page);
  EXPECT_TRUE(std::regex_match(events.next("ready"), std::regex(R"(\{"instance":"[0-9a-f]{32}"\})")));

  for (int i = 1; i <= 8; ++i) {
    // http_exchange returns once the connection has closed, so a 202 here means the call let go of
    // its connection while its reply is still pending.
    auto queued = call(page, "hold", R"({"n":)" + std::to_string(i) + "}", "", std::to_string(i));
    ASSERT_EQ(queued.status, 202) << i;
  }
  std::vector<Reply> held;
  // A 202 does not promise that the handler has run, so this polls for about a second. The sleep
  // comes before the lock, so the handler is not kept waiting by it.
  for (int i = 0; i < 200 && held.size() < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(held_mu_);
    held = held_;
  }
  ASSERT_EQ(held.size(), 8u);
  // Answered out of order on purpose: the id ties an answer to its call. Each call was sent after
  // the previous 202, so held[7] is expected to be id 8.
  held[7].resolve(json::Value{{"last", true}});
  EXPECT_EQ(events.next("answer"), R"({"id":8,"ok":{"last":true}})");
  held[0].reject("OBS is not running");
  EXPECT_EQ(events.next("answer"), R"({"id":1,"err":"OBS is not running"})");
  // held[1] to held[6] are ids 2 to 7; 8 and 1 have been answered above.
  for (std::size_t i = 1; i < 7; ++i) {
    held[i].resolve(json::Value(nullptr));
    EXPECT_EQ(events.next("answer"), R"({"id":)" + std::to_string(i + 1) + R"(,"ok":null})");
  }

  // A command that resolves at once still answers on the stream when the call has an id.
  EXPECT_EQ(call(page, "echo", "{}", "", "9").status, 202);
  EXPECT_EQ(events.next("answer"), R"({"id":9,"ok":{"args":{},"window":"main"}})");
  // Without a stream to answer on, the request itself carries the refusal.
  auto stranger = call(std::string(32, 'f'), "echo", "{}", "", "10");
  EXPECT_EQ(stranger.status, 200);
  EXPECT_EQ(stranger.body, R"({"err":"Command echo not allowed by ACL"})");
  // An id must be a number that is not negative; a string or -1 makes the whole request malformed.
  EXPECT_EQ(call(page, "echo", "{}", "", "\"x\"").status, 400);
  EXPECT_EQ(call(page, "echo", "{}", "", "-1").status, 400);
}

TEST_F(BrowserShell, events_from_a_worker_reach_the_listening_page_in_order) {
  std::string page = "aaaaaaaaaaaaaaaabbbbbbbbbbbbbbbb";
  EventStream events(port_, host_, token_, page);
  EXPECT_TRUE(std::regex_match(events.next("ready"), std::regex(R"(\{"instance":"[0-9a-f]{32}"\})")));
  // The listener is registered before the worker starts, so even its first event finds handler 4.
  ASSERT_EQ(call(page, "plugin:event|listen", R"({"event":"listener","target":{"kind":"Any"},"handler":4})").body,
            R"({"ok":4})");
  ASSERT_EQ(call(page, "emit_from_worker").body, R"({"ok":null})");
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(events.next("event"),
              R"({"event":"listener","handlers":[4],"payload":{"kind":"status","n":)" + std::to_string(i) + "}}");
}

TEST_F(BrowserShell, serves_local_files_for_previews_and_nothing_that_is_not_a_file) {
  gc::test::TempDir folder("gc-shell-asset");
  const std::filesystem::path& dir = folder.path();
  // Must come before the requests, since a file outside the root is refused unless it was picked.
  asset_grants().set_root(dir);
  // The space and the "#" must be percent-encoded in the address; a bare "#" would start a
  // fragment.
  auto file = dir / "clip one#.png";
  // The length is given because the data contains a zero byte: without it the string would stop
  // after 8 of the 10 bytes.
  std::string bytes("\x89PNG\r\n\x1a\n\0\x01", 10);
  std::ofstream(file, std::ios::binary) << bytes;

  // Slashes become %2F, so the absolute path travels as one segment: /tmp/x is asked for as
  // %2Ftmp%2Fx.
  auto r = get("/" + token_ + "/__asset/" + std::regex_replace(dir.string(), std::regex("/"), "%2F") +
               "%2Fclip%20one%23.png");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, bytes);
  EXPECT_TRUE(r.has_header("content-type: image/png"));
  EXPECT_TRUE(r.has_header("content-security-policy: sandbox"));
  EXPECT_EQ(get("/" + token_ + "/__asset/%2Fno%2Fsuch%2Ffile.png").status, 404);
  // A directory inside the root counts as not found, while the relative path below is refused
  // outright.
  EXPECT_EQ(get("/" + token_ + "/__asset/" + std::regex_replace(dir.string(), std::regex("/"), "%2F")).status, 404);
  EXPECT_EQ(get("/" + token_ + "/__asset/relative.png").status, 403);
}

TEST_F(BrowserShell, local_files_are_the_data_root_without_its_secrets_plus_picked_files) {
  gc::test::TempDir root("gc-shell-root");
  gc::test::TempDir elsewhere("gc-shell-elsewhere");
  asset_grants().set_root(root.path());
  auto write = [](const std::filesystem::path& p) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "bytes";
  };
  // The refused names really exist, so their 403 cannot be mistaken for a missing file.
  for (const char* rel : {"imported/clip.mp4", "gc-auth.json", "imported/spotify.json", "_keys/k", ".hidden/x.png",
                          ".browser-shell.json",
                          "profiles/p1/alerts.json", "obs.pass.bin", "crash.jsonl", "rules.json.bak",
                          "rules.json.corrupt-17"})
    write(root.path() / rel);
  write(elsewhere.path() / "picked.png");
  write(elsewhere.path() / "other.png");
  // The link lies inside the root but leads outside it, so a check of the requested path alone
  // would let it through.
  std::filesystem::create_symlink(elsewhere.path() / "other.png", root.path() / "imported" / "link-out.png");
  auto address = [&](const std::filesystem::path& p) {
    return "/" + token_ + "/__asset/" + std::regex_replace(p.string(), std::regex("/"), "%2F");
  };
  struct Case {
    std::filesystem::path path;
    int status;
  };
  // Refusal and absence differ: a missing file inside the root gives 404, an existing one outside
  // it gives 403. The second case shows that ".." is accepted when the path still ends inside the
  // root.
  const std::vector<Case> cases = {
      {root.path() / "imported/clip.mp4", 200},
      {root.path() / "imported/../imported/clip.mp4", 200},
      {root.path() / "gc-auth.json", 403},
      {root.path() / "imported/spotify.json", 403},
      {root.path() / "_keys/k", 403},
      {root.path() / ".hidden/x.png", 403},
      {root.path() / ".browser-shell.json", 403},
      {root.path() / "profiles/p1/alerts.json", 403},
      {root.path() / "obs.pass.bin", 403},
      {root.path() / "crash.jsonl", 403},
      {root.path() / "rules.json.bak", 403},
      {root.path() / "rules.json.corrupt-17", 403},
      {root.path() / "imported/link-out.png", 403},
      {root.path() / "imported/missing.png", 404},
      {"/etc/passwd", 403},
      {elsewhere.path() / "picked.png", 403},
  };
  for (const auto& c : cases) EXPECT_EQ(get(address(c.path)).status, c.status) << c.path;
  // A file the user picked in a dialog is served for the rest of the run; its neighbours are not.
  asset_grants().grant_picked(elsewhere.path() / "picked.png");
  EXPECT_EQ(get(address(elsewhere.path() / "picked.png")).status, 200);
  EXPECT_EQ(get(address(elsewhere.path() / "other.png")).status, 403);
}

TEST_F(BrowserShell, malformed_requests_get_their_status) {
  // This request has neither a Host nor a token, yet gets 505, so the version is judged before
  // both.
  EXPECT_EQ(http_exchange(port_, "BREW /x HTTP/3\r\n\r\n").status, 505);
  // There is no Origin here either, which would give 403, so the transfer encoding is judged
  // first.
  EXPECT_EQ(http_exchange(port_, "POST /" + token_ + "/__bridge/call HTTP/1.1\r\nHost: " + host_ +
                                "\r\nTransfer-Encoding: chunked\r\n\r\n")
                .status,
            501);
  EXPECT_EQ(http_exchange(port_, "DELETE /" + token_ + "/index.html HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n").status, 405);
  EXPECT_EQ(get("/" + token_ + "/__bridge/events?page=short&window=main").status, 400);
}

TEST(BrowserShellDeadlines, a_slow_head_gets_thirty_seconds_and_a_body_keeps_its_own_limit) {
  // Declared before the shell, which keeps a pointer to it, so that it is destroyed after the
  // shell.
  ManualClock time;
  BrowserOptions options;
  options.clock = &time;
  RunningShell running(std::move(options), [](Invocation) { return false; });
  ASSERT_EQ(running.error, "");
  const std::string host = "127.0.0.1:" + std::to_string(running.port);
  // A call of a page that never connected: answered with its refusal, once its body is in.
  const std::string body = R"({"page":"0123456789abcdef0123456789abcdef","cmd":"echo","args":{}})";
  test::Conn slow_head(running.port);
  test::Conn slow_body(running.port);
  // The blank line that would end the head is left out, so this request stays an unfinished head;
  // the other one has a complete head and 5 bytes of its body.
  ASSERT_TRUE(slow_head.send("GET /" + running.token + "/index.html HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: a"));
  ASSERT_TRUE(slow_body.send("POST /" + running.token + "/__bridge/call HTTP/1.1\r\nHost: " + host + "\r\nOrigin: http://" +
                             host + "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5)));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // lets the loop take both heads' bytes
  // 31 seconds is past the head's limit but well within the body's, so one jump must cut the first
  // connection and spare the second.
  time.advance(std::chrono::seconds(31));
  // Cut at the hub's 30 s, not the upload's 5 minutes.
  EXPECT_TRUE(slow_head.read_all().starts_with("HTTP/1.1 408")) << "a slow head was kept";
  ASSERT_TRUE(slow_body.send(body.substr(5)));
  const std::string answer = slow_body.read_all();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find(R"({"err":"Command echo not allowed by ACL"})"), std::string::npos) << answer;
  EXPECT_EQ(running.stop(), 0);
}

// ---- the address kept per data root ----

struct KeptRun {
  int port = 0;
  std::string token, instance;
  std::vector<std::string> opened;
};

// One run of a shell that keeps its address in `file`: what it served, and the addresses it asked to open.
KeptRun run_keeping(const std::filesystem::path& file, bool open_at_start = false) {
  KeptRun out;
  // Shared with the callback, which runs inside the shell; its contents are copied out only after
  // stop().
  auto opened = std::make_shared<std::vector<std::string>>();
  BrowserOptions options;
  options.address_file = file;
  options.open_at_start = open_at_start;
  options.open_address = [opened](const std::string& address) { opened->push_back(address); };
  RunningShell running(std::move(options), [](Invocation) { return false; });
  EXPECT_EQ(running.error, "");
  out.port = running.port;
  out.token = running.token;
  // The stream is still open when stop() is called, so the loop has to end with a page connected.
  EventStream events(running.port, "127.0.0.1:" + std::to_string(running.port), running.token,
                     "cccccccccccccccccccccccccccccccc");
  std::smatch m;
  const std::string ready = events.next("ready");
  // The custom delimiter is needed because the pattern itself contains )" which would end a plain
  // raw string. If nothing matches, instance stays empty.
  if (std::regex_match(ready, m, std::regex(R"re(\{"instance":"([0-9a-f]{32})"\})re"))) out.instance = m[1];
  EXPECT_EQ(running.stop(), 0);
  out.opened = *opened;
  return out;
}

std::string address_of(const KeptRun& run) {
  return "http://127.0.0.1:" + std::to_string(run.port) + "/" + run.token + "/index.html";
}

TEST(BrowserShellAddress, a_restart_serves_the_kept_port_and_token_and_opens_nothing_unasked) {
  gc::test::TempDir root("gc-shell-kept");
  const auto file = root.path() / ".browser-shell.json";
  const KeptRun first = run_keeping(file);
  ASSERT_NE(first.port, 0);
  // The file holds the token, so only its owner may read or write it. The mask drops bits other
  // than the nine permission bits.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const auto kept = read_kept_address(file);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->port, first.port);
  EXPECT_EQ(kept->token, first.token);

  // The first shell is gone by the time run_keeping returns, so its port is free to be taken
  // again.
  const KeptRun second = run_keeping(file);
  EXPECT_EQ(address_of(second), address_of(first));
  EXPECT_TRUE(first.opened.empty() && second.opened.empty());
  // The page learns that another run serves it now.
  EXPECT_EQ(first.instance.size(), 32u);
  EXPECT_NE(second.instance, first.instance);

  // An update's restart opens the dashboard, at the same address.
  EXPECT_EQ(run_keeping(file, true).opened, std::vector<std::string>{address_of(first)});
}

TEST(BrowserShellAddress, a_taken_port_moves_the_address_keeps_the_token_and_opens_the_dashboard) {
  gc::test::TempDir root("gc-shell-moved");
  const auto file = root.path() / ".browser-shell.json";
  const KeptRun first = run_keeping(file);
  // Another program holds the port now.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;  // the first run's closed connections may still linger on the port
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(first.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);

  // The holder stays open for the whole run, so the kept port cannot be bound.
  const KeptRun moved = run_keeping(file);
  ::close(holder);
  EXPECT_NE(moved.port, first.port);
  EXPECT_EQ(moved.token, first.token);
  // open_at_start was false; the dashboard opens because the address moved, and exactly once.
  EXPECT_EQ(moved.opened, std::vector<std::string>{address_of(moved)});
  const auto kept = read_kept_address(file);
  ASSERT_TRUE(kept);
  // The new port replaces the old one in the file, so the next run starts from the moved address.
  EXPECT_EQ(kept->port, moved.port);
}

TEST(BrowserShellAddress, a_kept_address_needs_a_port_and_a_token_of_the_right_form) {
  gc::test::TempDir root("gc-shell-kept-forms");
  const std::string token(64, 'a');
  struct Case {
    std::string text;
    bool kept;
  };
  // The rejected forms are ports outside 1 to 65535 or given as text, a token in capitals or one
  // digit short, a missing token, JSON that is not an object, and broken JSON.
  const std::vector<Case> cases = {
      {R"({"port": 41000, "token": ")" + token + R"("})", true},
      {R"({"port": 0, "token": ")" + token + R"("})", false},
      {R"({"port": 70000, "token": ")" + token + R"("})", false},
      {R"({"port": -1, "token": ")" + token + R"("})", false},
      {R"({"port": "41000", "token": ")" + token + R"("})", false},
      {R"({"port": 41000, "token": ")" + std::string(64, 'A') + R"("})", false},
      {R"({"port": 41000, "token": ")" + token.substr(1) + R"("})", false},
      {R"({"port": 41000})", false},
      {"[]", false},
      {"{", false},
  };
  const auto file = root.path() / "kept.json";
  for (const auto& c : cases) {
    // The temporary stream closes at the end of the statement, so the text is on file before it is
    // read back.
    std::ofstream(file, std::ios::trunc) << c.text;
    const auto kept = read_kept_address(file);
    EXPECT_EQ(kept.has_value(), c.kept) << c.text;
    if (kept) {
      EXPECT_EQ(kept->port, 41000);
    }
  }
  // A missing file is no error: it gives an empty result, just as an unusable one does.
  EXPECT_FALSE(read_kept_address(root.path() / "absent.json"));
}

}  // namespace
}  // namespace gc::shell_test
