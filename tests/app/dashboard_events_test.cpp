// One way to the dashboard: every producer's event goes through the process's sink, checked and written once.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dashboard_events.hpp"

namespace gc::app {
namespace {

// Record payloads keep their field order: tests/platform/shell/shell_events_test.cpp, through the shell's sink.
TEST(DashboardEvents, every_form_of_payload_reaches_the_sink_as_compact_json) {
  // Constructing the recorder makes it the current sink; the emit calls below do not name it.
  RecordingDashboardSink sink;
  ASSERT_TRUE(emit_dashboard_event("listener", json::Value{{"kind", "status"}, {"a", 1}}));
  ASSERT_TRUE(emit_dashboard_event_text("hub", R"({"kind":"listening"})"));
  auto events = sink.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "listener");
  // The value form comes out with sorted keys: "a" was given after "kind" but is written first.
  EXPECT_EQ(events[0].payload_json, R"({"a":1,"kind":"status"})");
  EXPECT_EQ(events[1].name, "hub");
  EXPECT_EQ(events[1].payload_json, R"({"kind":"listening"})");
}

TEST(DashboardEvents, a_refused_name_sends_nothing_through_any_entry_point) {
  RecordingDashboardSink sink;
  // A space, a dot, an exclamation mark, a trailing newline and a byte outside ASCII each make a
  // name invalid.
  for (std::string_view name : {"chat log", "a.b", "x!", "hub\n", "\xff"}) {
    auto value = emit_dashboard_event(name, json::Value::object());
    auto text = emit_dashboard_event_text(name, "{}");
    ASSERT_FALSE(value) << name;
    ASSERT_FALSE(text) << name;
    EXPECT_EQ(value.error().message, text.error().message);
  }
  EXPECT_TRUE(emit_dashboard_event("chest-auto-status", json::Value::object()));
  EXPECT_TRUE(emit_dashboard_event("a/b:c_d", json::Value::object()));
  // Just the two valid events arrived, so none of the ten refused calls above reached the sink.
  EXPECT_EQ(sink.events().size(), 2u);
}

TEST(DashboardEvents, sinks_nest_and_the_previous_one_comes_back) {
  RecordingDashboardSink outer;
  (void)emit_dashboard_event("bot", json::Value{{"n", 1}});
  {
    RecordingDashboardSink inner;
    (void)emit_dashboard_event("bot", json::Value{{"n", 2}});
    // The inner recorder takes the event alone; the outer one does not see it, as its list of 1
    // and 3 shows.
    EXPECT_EQ(inner.payloads("bot"), (std::vector<json::Value>{json::Value{{"n", 2}}}));
  }
  (void)emit_dashboard_event("bot", json::Value{{"n", 3}});
  EXPECT_EQ(outer.payloads("bot"), (std::vector<json::Value>{json::Value{{"n", 1}}, json::Value{{"n", 3}}}));
}

TEST(DashboardEvents, without_a_sink_an_event_is_dropped_without_error) {
  // Setting a sink returns the one before it, which is put back at the end so that other tests are
  // unaffected.
  auto saved = set_dashboard_sink({});
  EXPECT_TRUE(emit_dashboard_event("listener", json::Value{{"kind", "status"}}));
  // The name is checked even when there is no sink to receive the event.
  EXPECT_FALSE(emit_dashboard_event("bad name", json::Value::object()));
  set_dashboard_sink(std::move(saved));
}

TEST(DashboardEvents, a_sink_error_is_the_producers_result) {
  ScopedDashboardSink failing([](std::string_view, std::string) -> Result<void> { return fail("page gone"); });
  auto r = emit_dashboard_event("chat", json::Value::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "page gone");
}

TEST(DashboardEvents, producers_on_many_threads_each_keep_their_order) {
  RecordingDashboardSink sink;
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([t] {
      for (int n = 0; n < 200; ++n) (void)emit_dashboard_event("counter", json::Value{{"t", t}, {"n", n}});
    });
  // Joining first means all events are recorded before they are read.
  for (auto& p : producers) p.join();
  // Holds the number expected next from each thread. Events of different threads may mix freely,
  // but within one thread n must run 0, 1, 2 and so on; the total of 4 × 200 = 800 rules out
  // losses.
  std::vector<int> next(4, 0);
  auto payloads = sink.payloads("counter");
  ASSERT_EQ(payloads.size(), 800u);
  for (const auto& p : payloads) {
    int t = p["t"], n = p["n"];
    ASSERT_EQ(n, next[t]++);
  }
}

}  // namespace
}  // namespace gc::app
