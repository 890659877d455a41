/*
 * Drives the loop that runs the hub's server, reports its failures and waits before each new try.
 * The scripted tests replace the server run with a function that fails in a chosen order, call
 * hub_supervisor on the test's own thread and compare delays and reports once it returns. The
 * others let it bind real sockets, two of them on a second thread while a HeldPort occupies the
 * port. Recorder collects the reports and can hold each wait until the test lets it go.
 */
#include "server/hub_supervisor.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <stdexcept>

#include "test_support.hpp"

namespace gc::server {
namespace {

using support::eventually;
using support::http_exchange;
using support::request;
using support::TempDir;

// What the supervisor reported, and a sleep that the test releases one step at a time.
struct Recorder {
  // Guards the lists and the release count, which the supervisor's thread writes while the test
  // polls them. Tests read the lists without it only after the supervisor has returned or been
  // joined.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> crash_lines;
  std::vector<std::string> events;
  std::vector<long long> sleeps;
  int released = 0;
  bool hold_sleeps = false;

  // The callbacks capture this recorder, so it must outlive the supervisor that uses the options.
  // A test that wants its own callback sets it after this call.
  void wire(HubSupervisorOptions& o) {
    o.crash_log = [this](std::string_view source, std::string_view msg) {
      std::lock_guard lock(mu);
      crash_lines.push_back(std::string(source) + ": " + std::string(msg));
    };
    o.emit_event = [this](std::string_view name, const json::Value& payload) {
      std::lock_guard lock(mu);
      events.push_back(std::string(name) + " " + json::write_json_compact(payload));
    };
    o.sleep = [this](std::chrono::milliseconds d, std::stop_token stop) {
      std::unique_lock lock(mu);
      sleeps.push_back(d.count());
      cv.notify_all();
      // The number of this sleep, counted from 1: sleep n returns once released has reached n, so
      // a release given early is not lost.
      const std::size_t mine = sleeps.size();
      // The short timed wait lets a stop request end a held sleep, since nothing notifies cv when
      // one is made.
      if (hold_sleeps) {
        while (released < static_cast<int>(mine) && !stop.stop_requested()) cv.wait_for(lock, std::chrono::milliseconds(5));
      }
    };
  }
  std::size_t sleep_count() {
    std::lock_guard lock(mu);
    return sleeps.size();
  }
  void release_one() {
    std::lock_guard lock(mu);
    ++released;
    cv.notify_all();
  }
};

TEST(HubSupervisor, ReportsATakenPortOnceAndOtherFailuresEachTimeWithTheirDelays) {
  Recorder rec;
  HubSupervisorOptions o;
  rec.wire(o);
  const std::string in_use = "Address already in use (os error 98)";
  const std::string other = "Cannot assign requested address (os error 99)";
  enum Step { kInUse, kOther, kPanic, kOk };
  // The last step must be kOk: a clean run is what ends the supervisor, and another failure would
  // make it call front() on an empty script.
  std::deque<Step> script = {kInUse, kInUse, kInUse, kOther, kInUse, kPanic, kOther, kOther, kOther, kOther, kOk};
  o.run_server = [&](const ServerOptions&, std::stop_token) -> Result<void> {
    const Step s = script.front();
    script.pop_front();
    if (s == kInUse) return fail(ErrorKind::address_in_use, in_use);
    if (s == kOther) return fail(other);
    if (s == kPanic) throw std::runtime_error("boom");
    return {};
  };
  int panics_seen = 0;
  o.on_panic = [&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
      panics_seen += std::string_view(e.what()) == "boom";
    }
  };
  hub_supervisor(o);

  EXPECT_TRUE(script.empty());
  EXPECT_EQ(panics_seen, 1);
  // A taken port waits 2000 and sets the back-off to its start, so the failure after it waits
  // 4000. Other failures and panics double the delay up to 30000: 4000, 8000, 16000, then 30000
  // instead of 32000.
  EXPECT_EQ(rec.sleeps, (std::vector<long long>{2000, 2000, 2000, 4000, 2000, 4000, 8000, 16000, 30000, 30000}));
  const std::string waiting = R"(hub {"addrInUse":true,"kind":"waiting","msg":")" + in_use + R"("})";
  const std::string error = R"(hub {"addrInUse":false,"kind":"error","msg":")" + other + R"("})";
  // Three taken ports in a row give one waiting event. The error in between ends that stretch, so
  // the fifth step reports waiting again.
  EXPECT_EQ(rec.events, (std::vector<std::string>{waiting, error, waiting, R"(hub {"kind":"panic"})", error, error,
                                                  error, error}));
  EXPECT_EQ(rec.crash_lines, (std::vector<std::string>{
                                 "hub: hub waiting for port 4747: " + in_use, "hub: hub run error: " + other,
                                 "hub: hub waiting for port 4747: " + in_use, "hub: hub thread panicked - restarting",
                                 "hub: hub run error: " + other, "hub: hub run error: " + other,
                                 "hub: hub run error: " + other, "hub: hub run error: " + other}));
}

TEST(HubSupervisor, TheBackOffStartsOverAfterAMinuteOfHealthyRunning) {
  Recorder rec;
  HubSupervisorOptions o;
  rec.wire(o);
  ManualClock clock;
  o.clock = &clock;
  // How long each run stays up before it fails, in milliseconds.
  std::deque<std::uint64_t> lifetimes = {10, 10, 10, 60'000, 59'999, 10, 120'000};
  o.run_server = [&](const ServerOptions&, std::stop_token) -> Result<void> {
    if (lifetimes.empty()) return {};
    // Moving the clock inside the run makes the supervisor see this much uptime.
    clock.advance(static_cast<std::int64_t>(lifetimes.front()));
    lifetimes.pop_front();
    return fail("Cannot assign requested address (os error 99)");
  };
  hub_supervisor(o);
  // The fourth run lasts exactly 60000 and brings the delay back to 2000; the fifth, one
  // millisecond shorter, still doubles it to 4000.
  EXPECT_EQ(rec.sleeps, (std::vector<long long>{2000, 4000, 8000, 2000, 4000, 8000, 2000}));
}

TEST(HubSupervisor, KeepsRetryingWhenItsReportsFail) {
  HubSupervisorOptions o;
  std::vector<long long> sleeps;
  o.sleep = [&](std::chrono::milliseconds d, std::stop_token) { sleeps.push_back(d.count()); };
  int reports = 0;
  o.crash_log = [&](std::string_view, std::string_view) {
    // Counted before the throw, so the six are calls made: a log line and an event for each of
    // three failures.
    ++reports;
    throw std::runtime_error("crash log not writable");
  };
  o.emit_event = [&](std::string_view, const json::Value&) {
    ++reports;
    throw std::runtime_error("no dashboard");
  };
  std::deque<int> script = {1, 2, 3, 0};  // bind error, panic, address in use, then a clean run
  o.run_server = [&](const ServerOptions&, std::stop_token) -> Result<void> {
    const int s = script.front();
    script.pop_front();
    if (s == 1) return fail("Permission denied (os error 13)");
    if (s == 2) throw std::runtime_error("boom");
    if (s == 3) return fail(ErrorKind::address_in_use, "Address already in use (os error 98)");
    return {};
  };
  hub_supervisor(o);
  EXPECT_TRUE(script.empty());
  EXPECT_EQ(reports, 6);
  EXPECT_EQ(sleeps, (std::vector<long long>{2000, 4000, 2000}));
}

// The error's kind decides, never its words: a text that reads like a taken port is an error like any other.
TEST(HubSupervisor, ATakenPortIsKnownByItsKind) {
  struct Case {
    Error error;
    bool waiting;
  };
  const std::vector<Case> cases = {
      {Error(ErrorKind::address_in_use, "Address already in use (os error 98)"), true},
      {Error(ErrorKind::address_in_use, "os error 10048"), true},
      {Error("Address already in use (os error 98)"), false},
      {Error(ErrorKind::unreachable, "port in use"), false},
  };
  for (const auto& c : cases) {
    Recorder rec;
    HubSupervisorOptions o;
    rec.wire(o);
    int runs = 0;
    o.run_server = [&](const ServerOptions&, std::stop_token) -> Result<void> {
      // Only the first run fails, so each case yields exactly one event to inspect.
      if (runs++ == 0) return std::unexpected(c.error);
      return {};
    };
    hub_supervisor(o);
    ASSERT_EQ(rec.events.size(), 1u) << c.error.message;
    EXPECT_EQ(rec.events[0].find(c.waiting ? R"("kind":"waiting")" : R"("kind":"error")") != std::string::npos, true)
        << rec.events[0];
  }
}

// A listening socket on a free loopback port, held until release().
struct HeldPort {
  int fd = -1;
  std::uint16_t port = 0;
  // Binding to port 0 lets the system pick a free port, which getsockname then reads back.
  HeldPort() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // Setting fd to -1 keeps the destructor from closing the descriptor twice. The port number
  // stays, so a test can still connect to it.
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~HeldPort() { release(); }
};

// The options hold a pointer to the hub, so the caller's hub must outlive the supervisor.
HubSupervisorOptions options_for(const TempDir& root, Hub& hub, std::uint16_t port) {
  HubSupervisorOptions o;
  o.server.data_root = root.path();
  o.server.port = port;
  o.server.routes.hub = &hub;
  o.server.routes.print = nullptr;
  return o;
}

TEST(HubSupervisor, WithThePortHeldReportsOnceThenServesOnTheNextTryAfterRelease) {
  TempDir root;
  Hub hub(HubOptions{&system_clock(), nullptr});
  HeldPort held;
  Recorder rec;
  rec.hold_sleeps = true;
  HubSupervisorOptions o = options_for(root, hub, held.port);
  rec.wire(o);
  // Declared after all that its thread uses: if an assertion returns early, the jthread's
  // destructor requests a stop and joins before those objects go.
  std::jthread supervisor = spawn_hub_supervisor(std::move(o));

  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(eventually([&] { return rec.sleep_count() == attempt; }));
    rec.release_one();
  }
  // The fourth try has failed and its sleep is held, so the port is freed between two tries and
  // the fifth binds it.
  ASSERT_TRUE(eventually([&] { return rec.sleep_count() == 4; }));
  held.release();
  rec.release_one();  // the wait after the port is freed is one 2 s step at most

  ASSERT_TRUE(eventually([&] { return http_exchange(held.port, request("GET", "/hub-status")).status == 200; }));
  supervisor.request_stop();
  supervisor.join();

  EXPECT_EQ(rec.sleeps, (std::vector<long long>{2000, 2000, 2000, 2000}));
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_TRUE(rec.events[0].starts_with(R"(hub {"addrInUse":true,"kind":"waiting","msg":"Address already in use)"))
      << rec.events[0];
  ASSERT_EQ(rec.crash_lines.size(), 1u);
  EXPECT_TRUE(rec.crash_lines[0].starts_with("hub: hub waiting for port 4747: Address already in use"));
}

TEST(HubSupervisor, RealWaitsPickThePortUpAfterItIsFreed) {
  TempDir root;
  Hub hub(HubOptions{&system_clock(), nullptr});
  HeldPort held;
  Recorder rec;
  HubSupervisorOptions o = options_for(root, hub, held.port);
  rec.wire(o);
  o.sleep = nullptr;  // the program's own wait
  std::mutex mu;
  int reports = 0;
  o.emit_event = [&](std::string_view, const json::Value&) {
    std::lock_guard lock(mu);
    ++reports;
  };
  std::jthread supervisor = spawn_hub_supervisor(std::move(o));
  // The first report proves that a try failed while the port was still held; releasing earlier
  // could let the first bind succeed.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return reports == 1;
  }));
  held.release();
  ASSERT_TRUE(eventually([&] { return http_exchange(held.port, request("GET", "/hub-status")).status == 200; }));
  supervisor.request_stop();
  supervisor.join();
  // Still one after the join: later tries that found the port taken added no event.
  EXPECT_EQ(reports, 1);
}

TEST(HubSupervisor, ABindErrorOfAnotherKindIsReportedAsAnError) {
  TempDir root;
  Hub hub(HubOptions{&system_clock(), nullptr});
  Recorder rec;
  HubSupervisorOptions o = options_for(root, hub, 0);
  o.server.bind_address = "192.0.2.1";  // not an address of this machine: binding fails, nothing is sent
  rec.wire(o);
  std::stop_source stop;
  // Binding would fail on every try, so the first wait requests the stop that lets hub_supervisor
  // return.
  o.sleep = [&](std::chrono::milliseconds, std::stop_token) { stop.request_stop(); };
  hub_supervisor(o, stop.get_token());
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_TRUE(rec.events[0].starts_with(R"(hub {"addrInUse":false,"kind":"error","msg":"Cannot assign requested address)"))
      << rec.events[0];
}

}  // namespace
}  // namespace gc::server
