/*
 * Drives a Dispatcher over a FakeHost, with the real command table or small hand-built ones, to
 * pin down name matching, answer texts, threading and closing. A call goes in through start_call,
 * which ties a Resolver to a promise and a counter, and its answer comes out through await, which
 * turns a missing answer into a rejection after sixty seconds. Tests that hold a body blocked keep
 * one order: start the call, wait until the body reports that it is inside, probe the dispatcher,
 * then release. Whatever the command bodies capture by reference is declared before the
 * dispatcher, so it is destroyed after it.
 */
#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "fake_host.hpp"

namespace gc::commands {
namespace {

using testing::await;
using testing::call_and_wait;
using testing::FakeHost;
using testing::start_call;

TEST(NameMatching, only_the_exact_name_reaches_a_command) {
  FakeHost host;
  Dispatcher d(build_command_table(), host);
  // The last entry is built with an explicit length of 8, so its trailing NUL belongs to the name.
  // From the plain literal it would shrink to "hub_url" and match.
  std::vector<std::string> near_misses = {"Hub_url",  "HUB_URL", " hub_url", "hub_url ", "hub_ur",  "hub_urlx",
                                          "hub-url",  "hub_url\n", "",       "hub_url_", "bot_stop!", "Bot_stop",
                                          std::string("hub_url\0", 8)};
  for (const auto& name : near_misses) {
    SCOPED_TRACE(name);
    int answered = 0;
    // The counter is declared before the invocation that refers to it, so the reference still
    // holds if the callback runs while the invocation is being destroyed.
    Invocation inv{name, json::Value::object(), Resolver([&](Answer) { ++answered; })};
    // std::move is only a cast; the checks below read inv again, so they hold only while
    // invoke_handler moves nothing out of an invocation whose name it does not know.
    EXPECT_FALSE(d.invoke_handler(std::move(inv)));
    // Left to the shell untouched: still named, still answerable.
    EXPECT_EQ(inv.name, name);
    EXPECT_TRUE(inv.resolver.armed());
    EXPECT_EQ(answered, 0);
  }
  // The same dispatcher must still answer the exact name; otherwise an empty table would pass the
  // loop above.
  Answer a = call_and_wait(d, "hub_url", json::Value::object());
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.json, R"("http://127.0.0.1:4747/overlay/overlay.html")");
}

TEST(Answers, a_body_error_is_passed_on_unchanged_and_a_throwing_body_still_answers_once) {
  FakeHost host;
  std::vector<std::string> reported;
  std::vector<Command> t;
  t.push_back(command("fails_plainly", []() -> Result<std::string> { return fail("no live alert to replay yet"); }));
  t.push_back(command("throws_runtime", []() -> std::string { throw std::runtime_error("disk on fire"); }));
  // An int has no what(), so the answer and the report both fall back to "unknown exception".
  t.push_back(command("throws_other", []() -> std::string { throw 42; }));
  t.push_back(command("returns_nothing", []() -> Result<void> { return {}; }));
  // The trailing state argument supplies the AppState parameter, so this row covers a throw from a
  // body that takes something from the host.
  t.push_back(command("needs_state", [](app::AppState&) -> std::string { throw std::logic_error("bad"); }, state));
  DispatcherOptions options;
  // Runs for thrown exceptions only. It appends without a lock, so the list is read after
  // shutdown.
  options.on_body_exception = [&](std::string_view name, std::string_view what) {
    reported.push_back(std::string(name) + ": " + std::string(what));
  };
  Dispatcher d(std::move(t), host, options);

  struct Case {
    std::string name;
    bool ok;
    std::string text;
  };
  std::vector<Case> cases = {
      {"fails_plainly", false, "no live alert to replay yet"},
      {"throws_runtime", false, "command throws_runtime failed: disk on fire"},
      {"throws_other", false, "command throws_other failed: unknown exception"},
      {"returns_nothing", true, "null"},
      {"needs_state", false, "command needs_state failed: bad"},
  };
  std::vector<testing::PendingCall> calls;
  // All five calls are started before the first is awaited, so a body that throws must leave the
  // dispatcher able to run the ones behind it.
  for (const auto& c : cases) calls.push_back(start_call(d, c.name, json::Value::object()));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Answer a = await(calls[i]);
    EXPECT_EQ(a.ok, cases[i].ok);
    EXPECT_EQ(a.ok ? a.json : a.error, cases[i].text);
  }
  d.shutdown();
  // start_call fulfils its promise on the first answer only but counts each one, so a second
  // answer shows up here as 2 instead of throwing from the promise.
  for (auto& c : calls) EXPECT_EQ(*c.answers, 1);
  // "fails_plainly" is absent: an error returned as a Result is an ordinary answer and is not
  // reported.
  EXPECT_EQ(reported, (std::vector<std::string>{"throws_runtime: disk on fire", "throws_other: unknown exception",
                                                "needs_state: bad"}));
}

TEST(Ordering, ordinary_commands_run_one_at_a_time_in_arrival_order_on_one_command_thread) {
  FakeHost host;
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<Command> t;
  t.push_back(command(
      "record_call",
      [&](std::int64_t n) {
        // fetch_add returns the count before the addition, so anything but 0 means that another
        // body has entered and not yet left.
        if (inside.fetch_add(1) != 0) overlapped = true;
        {
          // The lock keeps the vectors intact even if bodies do overlap, so a broken dispatcher
          // fails the checks below rather than corrupting them.
          std::lock_guard lock(m);
          order.push_back(static_cast<int>(n));
          threads.push_back(std::this_thread::get_id());
        }
        // Giving up the processor while still counted as inside widens the window in which an
        // overlap would be seen.
        std::this_thread::yield();
        inside.fetch_sub(1);
      },
      arg<std::int64_t>("n")));
  Dispatcher d(std::move(t), host);

  constexpr int kCalls = 300;
  std::vector<testing::PendingCall> calls;
  // One thread starts all the calls, so arrival order is the loop index and the expected record is
  // 0, 1, 2 up to 299.
  for (int i = 0; i < kCalls; ++i) calls.push_back(start_call(d, "record_call", json::Value{{"n", i}}));
  // Each answer follows its body, so once all have arrived the vectors can be read without the
  // lock.
  for (auto& c : calls) EXPECT_TRUE(await(c).ok);

  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(overlapped);
  // Has to stop the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(threads.empty());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  for (auto id : threads) EXPECT_EQ(id, threads.front());
}

TEST(Ordering, an_async_command_waiting_does_not_hold_up_the_ordinary_queue) {
  FakeHost host;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> async_started;
  std::vector<Command> t;
  // This body can run only once per test: a second set_value on the same promise throws.
  t.push_back(async_command("check_update", [&] {
    async_started.set_value();
    released.wait();
    return std::string("done waiting");
  }));
  t.push_back(command("app_version", [] { return std::string("0.1.76"); }));
  Dispatcher d(std::move(t), host);

  auto slow = start_call(d, "check_update", json::Value::object());
  // Without this wait the ordinary call could finish before the async body had begun, and the test
  // would prove nothing.
  async_started.get_future().wait();
  // The async body is still blocked here; the ordinary command answers regardless.
  Answer quick = call_and_wait(d, "app_version", json::Value::object());
  EXPECT_TRUE(quick.ok);
  EXPECT_EQ(quick.json, R"("0.1.76")");
  // A wait of zero seconds only polls: timeout means that the slow call has no answer yet.
  EXPECT_EQ(slow.answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  release.set_value();
  Answer late = await(slow);
  EXPECT_EQ(late.json, R"("done waiting")");
}

// A picker left open for the streamer holds up neither the ordinary queue nor an asynchronous task; a second picker
// waits for the first, so two are never open at once.
TEST(Ordering, a_picker_waiting_for_the_streamer_holds_up_only_the_next_picker) {
  FakeHost host;
  std::promise<void> close_first;
  std::shared_future<void> closed = close_first.get_future().share();
  std::promise<void> first_open;
  std::atomic<int> open_pickers{0};
  std::atomic<bool> overlapped{false};
  std::vector<Command> t;
  t.push_back(picker_command(
      "pick_media_file",
      [&](std::int64_t n) {
        if (open_pickers.fetch_add(1) != 0) overlapped = true;
        // Only the call with n = 1 blocks. The second skips this branch, which also keeps
        // first_open from being set twice.
        if (n == 1) {
          first_open.set_value();
          closed.wait();
        }
        open_pickers.fetch_sub(1);
        return n;
      },
      arg<std::int64_t>("n")));
  t.push_back(command("app_version", [] { return std::string("0.1.76"); }));
  t.push_back(async_command("check_update", [] { return true; }));
  Dispatcher d(std::move(t), host);

  auto first = start_call(d, "pick_media_file", json::Value{{"n", 1}});
  first_open.get_future().wait();
  // Started while the first picker is known to be open. If it were let in now, fetch_add would
  // return 1 and set overlapped.
  auto second = start_call(d, "pick_media_file", json::Value{{"n", 2}});
  EXPECT_EQ(call_and_wait(d, "app_version", json::Value::object()).json, R"("0.1.76")");
  EXPECT_TRUE(call_and_wait(d, "check_update", json::Value::object()).ok);
  // By now an ordinary and an async command have both been answered, yet neither picker has.
  EXPECT_EQ(first.answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(second.answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  close_first.set_value();
  EXPECT_EQ(await(first).json, "1");
  EXPECT_EQ(await(second).json, "2");
  EXPECT_FALSE(overlapped);
}

TEST(Ordering, two_async_calls_of_the_same_command_run_side_by_side_and_both_answer) {
  FakeHost host;
  // Run one after the other, the first call would stay at the latch, await would give up and its
  // rejection would fail the check on ok.
  std::latch both_inside(2);
  std::vector<Command> t;
  // Each call waits until the other is inside too: only concurrent tasks get past the latch.
  t.push_back(async_command("check_update", [&] {
    both_inside.arrive_and_wait();
    return true;
  }));
  Dispatcher d(std::move(t), host);
  auto first = start_call(d, "check_update", json::Value::object());
  auto second = start_call(d, "check_update", json::Value::object());
  EXPECT_TRUE(await(first).ok);
  EXPECT_TRUE(await(second).ok);
}

// A table whose "blocker" runs until released, with "queued" waiting behind it on the command thread.
struct HeldTable {
  // Must stay ahead of released: members are initialised in declaration order, and released takes
  // its future from this promise.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  // The blocker captures this, so the HeldTable must stay in place and outlive the dispatcher.
  // Start "blocker" once per instance, because started can be set only once.
  std::vector<Command> table() {
    std::vector<Command> t;
    t.push_back(command("blocker", [this] {
      started.set_value();
      released.wait();
      return std::string("finished");
    }));
    t.push_back(command("queued", [] { return std::string("ran"); }));
    return t;
  }
};

TEST(Shutdown, calls_still_queued_are_answered_with_the_closing_text_and_the_running_one_finishes) {
  FakeHost host;
  HeldTable held;
  auto& release = held.release;
  Dispatcher d(held.table(), host);

  auto running = start_call(d, "blocker", json::Value::object());
  held.started.get_future().wait();
  auto waiting1 = start_call(d, "queued", json::Value::object());
  auto waiting2 = start_call(d, "queued", json::Value::object());

  // Shutdown gets its own thread because the blocker is released only further down; if it waits
  // for the running body, calling it here would never return.
  std::thread closer([&] { d.shutdown(); });
  // The blocker is still held at this point, so these answers cannot come from the queue having
  // moved on.
  EXPECT_EQ(await(waiting1).error, kClosingText);
  EXPECT_EQ(await(waiting2).error, kClosingText);
  release.set_value();
  closer.join();
  EXPECT_EQ(await(running).json, R"("finished")");

  bool handled = false;
  // A known name still counts as handled after shutdown: the call is answered with the closing
  // text, not left to the shell.
  auto after = start_call(d, "queued", json::Value::object(), &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(await(after).error, kClosingText);
  for (auto* c : {&running, &waiting1, &waiting2, &after}) EXPECT_EQ(*c->answers, 1);
}

TEST(Shutdown, close_answers_the_queue_at_once_while_a_command_still_runs) {
  // The program closes the dispatcher when its window loop ends; a command stuck on the network must not hold the
  // exit, and nothing queued behind it may be left without an answer.
  FakeHost host;
  HeldTable held;
  Dispatcher d(held.table(), host);

  auto running = start_call(d, "blocker", json::Value::object());
  held.started.get_future().wait();
  auto waiting = start_call(d, "queued", json::Value::object());
  d.close();  // returns although the blocker is still running
  EXPECT_EQ(await(waiting).error, kClosingText);
  auto late = start_call(d, "queued", json::Value::object());
  EXPECT_EQ(await(late).error, kClosingText);
  // Closing leaves the running call alone: it has no answer yet and gets its real one after the
  // release.
  EXPECT_EQ(*running.answers, 0);
  held.release.set_value();
  EXPECT_EQ(await(running).json, R"("finished")");
}

TEST(LayerCommands, flag_commands_store_their_flag_and_answer_null_every_time) {
  FakeHost host;
  Dispatcher d(build_command_table(), host);
  // The second round finds the flag already set, so a command that toggled it or refused a repeat
  // would fail.
  for (int i = 0; i < 2; ++i) {
    Answer a = call_and_wait(d, "bot_stop", json::Value::object());
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, "null");
    EXPECT_TRUE(host.state.bot_stop_flag.load());
  }
  EXPECT_FALSE(host.state.valorant_refresh_flag.load());
  EXPECT_EQ(call_and_wait(d, "valorant_provider_refresh", json::Value::object()).json, "null");
  EXPECT_TRUE(host.state.valorant_refresh_flag.load());

  // app_state() now returns null. The dispatcher was built while the state was registered, so the
  // refusal shows that the host is asked again for a later call.
  host.state_registered = false;
  Answer early = call_and_wait(d, "bot_stop", json::Value::object());
  EXPECT_EQ(early.error,
            "state not managed for field `state` on command `bot_stop`. You must call `.manage()` before using this "
            "command");
}

TEST(LayerCommands, hub_addresses_are_fixed_loopback_texts) {
  FakeHost host;
  Dispatcher d(build_command_table(), host);
  struct Case {
    std::string name, json;
  };
  std::vector<Case> cases = {
      {"hub_url", R"("http://127.0.0.1:4747/overlay/overlay.html")"},
      {"overlay_control_url", R"("http://127.0.0.1:4747/overlay/overlay.html?control=1")"},
      {"chat_overlay_url", R"("http://127.0.0.1:4747/overlay/chat.html")"},
  };
  // The extra key matches no parameter and must not cause a refusal.
  for (const auto& c : cases) EXPECT_EQ(call_and_wait(d, c.name, json::Value{{"ignored", 1}}).json, c.json);
}

}  // namespace
}  // namespace gc::commands
