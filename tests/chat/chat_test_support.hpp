#pragma once
// What the chat tests share: a stand-in hub that logs every frame, a feed run on its own thread with its reports
// collected, and commands to the feed fakes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "chat/chat_state.hpp"
#include "chat/feed_contract.hpp"
#include "common/frame_log.hpp"
#include "common/piece_state.hpp"
#include "peers/peer_process.hpp"
#include "peers/scripted_peer.hpp"

namespace gc::chat::test {

using namespace std::chrono_literals;

// What the feed and donation controls take of the application state.
using ChatTestState = gc::testing::PieceState<ChatState>;
inline constexpr auto kPatience = 20s;

// Where a feed under test publishes: each frame with the route an outside program would post it to ("/chat",
// "/fire"), in arrival order (`next_post`).
using HubFake = gc::test::FrameLog;

// Reports of a feed, kept in order; any thread may add, the test waits.
class Reports {
 public:
  void add(const ChatStatus& s) {
    std::lock_guard lock(mutex_);
    items_.push_back(s);
    changed_.notify_all();
  }
  StatusCallback callback() {
    return [this](const ChatStatus& s) { add(s); };
  }
  // Waits for the next report after the ones already taken.
  std::optional<ChatStatus> next(std::chrono::milliseconds timeout = kPatience) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return taken_ < items_.size(); })) return std::nullopt;
    return items_[taken_++];
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ChatStatus> items_;
  std::size_t taken_ = 0;
};

inline std::string describe(const ChatStatus& s) {
  if (auto* r = std::get_if<StatusReport>(&s)) return "status: " + r->text;
  if (auto* r = std::get_if<ErrorReport>(&s)) return "error: " + r->text;
  return "connected";
}

// Dashboard events sent through an EventSink, kept in order.
class EventLog {
 public:
  void add(std::string_view name, const json::Value& payload) {
    std::lock_guard lock(mutex_);
    items_.push_back({{"name", name}, {"payload", payload}});
    changed_.notify_all();
  }
  std::function<void(std::string_view, const json::Value&)> sink() {
    return [this](std::string_view name, const json::Value& payload) { add(name, payload); };
  }
  // The payload of the next event after the ones already taken.
  std::optional<json::Value> next(std::chrono::milliseconds timeout = kPatience) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return taken_ < items_.size(); })) return std::nullopt;
    return items_[taken_++];
  }
  // The next payload whose kind is `kind` (earlier ones are passed over).
  std::optional<json::Value> next_kind(std::string_view kind, std::chrono::milliseconds timeout = kPatience) {
    while (auto e = next(timeout))
      if ((*e)["payload"].value("kind", std::string()) == kind) return (*e)["payload"];
    return std::nullopt;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json::Value> items_;
  std::size_t taken_ = 0;
};

// A feed call on its own thread; stopping raises the flag and joins.
class FeedThread {
 public:
  using Body = std::function<Result<void>(const app::Flag&, const StatusCallback&)>;
  explicit FeedThread(Body body) {
    thread_ = std::thread([this, body = std::move(body)] { outcome_ = body(stop_, reports.callback()); });
  }
  // A test that checks how the feed ended calls stop() itself.
  ~FeedThread() { (void)stop(); }
  Result<void> stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return outcome_;
  }
  Reports reports;

 private:
  app::Flag stop_;
  Result<void> outcome_;
  std::thread thread_;
};

// Seams for tests: a manual clock, reconnect waits that do not sleep, short reads.
// A clock the test moves on, which counts how often it is read. A feed's loop reads it on every pass (a few times:
// its keep-alive, its wake-up and its silence check), so once it has been read `times` more times after a move, the
// loop has acted on the new time and anything it reports for it has been reported.
class CountedClock final : public Clock {
 public:
  explicit CountedClock(std::int64_t unix_ms) : now_(unix_ms) {}
  [[nodiscard]] std::int64_t unix_ms() const override {
    reads_.fetch_add(1);
    return now_.load();
  }
  void advance(std::int64_t ms) {
    reads_at_move_.store(reads_.load());
    now_.fetch_add(ms);
  }
  // Two whole passes of a loop that reads it up to three times each, after the last move.
  [[nodiscard]] bool seen_by_loop(int times = 8) const {
    for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;) {
      if (reads_.load() - reads_at_move_.load() >= times) return true;
      std::this_thread::yield();
    }
    return false;
  }

 private:
  std::atomic<std::int64_t> now_;
  mutable std::atomic<std::int64_t> reads_{0};
  std::atomic<std::int64_t> reads_at_move_{0};
};

struct TestSeams {
  CountedClock clock{1'700'000'000'000};
  FeedSeams seams() {
    FeedSeams s;
    s.clock = &clock;
    s.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); };
    s.read_timeout = 50ms;
    return s;
  }
};

// Writes one JSON command to a feed fake and waits until the fake has written it out.
inline void command(peers::PeerProcess& peer, const json::Value& c) {
  ASSERT_TRUE(peer.send_line(json::write_json_compact(c)));
  auto done = peer.wait_for("done", kPatience);
  ASSERT_TRUE(done) << "the fake did not carry out " << json::write_json_compact(c);
}

}  // namespace gc::chat::test
