// Shell events: delivered only to pages listening for the name, nothing kept for later, one thread's events in
// the order emitted, from any thread.
#include <thread>

#include "app/dashboard_events.hpp"
#include "shell_test_support.hpp"

namespace gc::shell_test {
namespace {

// Two pages are loaded, but handlers 7 and 8 both sit on main under different names, so a delivery
// to the pop-out or to handler 8 would show as a wrong window or a wrong id list.
TEST(ShellEvents, reach_only_the_pages_listening_for_the_name) {
  FakeShell s;
  s.start();
  s.fake->load_page("chat-popout");
  s.listen("main", "listener", 7);
  s.listen("main", "hub", 8);
  ASSERT_TRUE(s.shell->emit("listener", R"({"kind":"status","text":"hi"})"));
  ASSERT_TRUE(s.shell->emit("shoutout", R"({"login":"x"})"));  // nobody listens: dropped, not an error
  // Emitted events wait in the main thread's queue; nothing is in delivered until drain() runs
  // that queue.
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 1u);
  const auto& d = s.fake->delivered[0];
  EXPECT_EQ(d.window, "main");
  EXPECT_EQ(d.name, "listener");
  EXPECT_EQ(d.handlers, (std::vector<std::int64_t>{7}));
  EXPECT_EQ(d.payload, R"({"kind":"status","text":"hi"})");
}

// A delivery carries a list of handler ids, so three listens with ids 1, 2 and 2 end as one
// delivery with {1, 2}.
TEST(ShellEvents, every_handler_of_the_name_is_named_in_one_delivery) {
  FakeShell s;
  s.start();
  s.listen("main", "chat", 1);
  s.listen("main", "chat", 2);
  s.listen("main", "chat", 2);  // the same handler twice still runs once
  ASSERT_TRUE(s.shell->emit("chat", "{}"));
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 1u);
  EXPECT_EQ(s.fake->delivered[0].handlers, (std::vector<std::int64_t>{1, 2}));
}

// The first drain() spends the event with n 1 while no handler exists; the second, after the
// listen, proves it was not kept. The event with n 2 shows that the late handler works.
TEST(ShellEvents, an_event_before_the_page_listens_is_lost_not_queued) {
  FakeShell s;
  s.start();
  ASSERT_TRUE(s.shell->emit("listener", R"({"n":1})"));
  s.fake->drain();
  s.listen("main", "listener", 1);
  s.fake->drain();
  EXPECT_TRUE(s.fake->delivered.empty());
  ASSERT_TRUE(s.shell->emit("listener", R"({"n":2})"));
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 1u);
  EXPECT_EQ(s.fake->delivered[0].payload, R"({"n":2})");
}

TEST(ShellEvents, an_event_emitted_before_the_listen_call_is_handled_is_lost) {
  // Both wait on the main thread; the emit came first, so at its turn nobody listens.
  FakeShell s;
  s.start();
  ASSERT_TRUE(s.shell->emit("listener", R"({"n":1})"));
  auto r = s.fake->call("main", "plugin:event|listen",
                        json::Value{{"event", "listener"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  s.fake->drain();
  // The listen itself succeeded, so the empty list comes from the order in the queue and not from
  // a refused call.
  EXPECT_TRUE(r->get().has_value());
  EXPECT_TRUE(s.fake->delivered.empty());
}

// Loading main again stands for a reload and clears handler 1. Without that, the last delivery
// would name {1, 5}, with an id that belonged to the old page.
TEST(ShellEvents, a_reloaded_page_gets_only_what_it_listens_for_again) {
  FakeShell s;
  s.start();
  s.listen("main", "listener", 1);
  s.fake->load_page("main");
  ASSERT_TRUE(s.shell->emit("listener", "{}"));
  s.fake->drain();
  EXPECT_TRUE(s.fake->delivered.empty());
  s.listen("main", "listener", 5);
  ASSERT_TRUE(s.shell->emit("listener", "{}"));
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 1u);
  EXPECT_EQ(s.fake->delivered[0].handlers, (std::vector<std::int64_t>{5}));
}

TEST(ShellEvents, unlisten_stops_delivery_to_that_handler) {
  FakeShell s;
  s.start();
  s.listen("main", "bot", 1);
  s.listen("main", "bot", 2);
  // The eventId given here is the number passed as handler to listen, so 1 leaves and 2 stays.
  auto a = s.call("main", "plugin:event|unlisten", json::Value{{"event", "bot"}, {"eventId", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  ASSERT_TRUE(s.shell->emit("bot", "{}"));
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 1u);
  EXPECT_EQ(s.fake->delivered[0].handlers, (std::vector<std::int64_t>{2}));
}

TEST(ShellEvents, listen_refuses_a_name_the_shell_could_never_emit) {
  FakeShell s;
  s.start();
  auto a = s.call("main", "plugin:event|listen",
                  json::Value{{"event", "bad name"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, kInvalidEventNameText);
}

// With a handler on "listener", a shell that stripped the "!" and sent the event anyway would
// leave a delivery behind.
TEST(ShellEvents, emit_refuses_a_bad_name_and_sends_nothing) {
  FakeShell s;
  s.start();
  s.listen("main", "listener", 1);
  auto r = s.shell->emit("listener!", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, kInvalidEventNameText);
  s.fake->drain();
  EXPECT_TRUE(s.fake->delivered.empty());
}

// Threads may interleave freely: the test checks 4 x 300 = 1200 deliveries in total and, for each
// t, that n runs 0, 1, 2 and on with no gap or swap.
TEST(ShellEvents, each_threads_events_arrive_in_the_order_it_emitted_them) {
  constexpr int kThreads = 4;
  constexpr int kEach = 300;
  FakeShell s;
  s.start();
  // Declared after the shell, so it is destroyed first and the sink built on the shell does not
  // outlast it.
  app::ScopedDashboardSink to_pages(app::shell_dashboard_sink(*s.shell));
  s.listen("main", "counter", 1);
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n)
        (void)app::emit_dashboard_event("counter", json::Value{{"t", t}, {"n", n}});
    });
  }
  // All producers must be done before drain(), or events emitted later would still be queued when
  // the count is checked.
  for (auto& p : producers) p.join();
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& d : s.fake->delivered) {
    auto v = json::Value::parse(d.payload);
    int t = v["t"], n = v["n"];
    ASSERT_EQ(n, next[t]) << "thread " << t << " out of order";
    ++next[t];
  }
}

// A Value is written with its keys sorted, so kind, given first, comes after detail; the text form
// goes through unchanged.
TEST(ShellEvents, dashboard_event_payloads_are_written_compact_once) {
  FakeShell s;
  s.start();
  app::ScopedDashboardSink to_pages(app::shell_dashboard_sink(*s.shell));
  s.listen("main", "listener", 1);
  json::Value progress{{"kind", "tts_setup_progress"}, {"stage", "download"}, {"detail", "model 2/3"}, {"pct", 40},
                       {"ratio", 0.5}};
  ASSERT_TRUE(app::emit_dashboard_event("listener", progress));
  ASSERT_TRUE(app::emit_dashboard_event_text("listener", R"({"state":"armed","trigger":"hotkey"})"));
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 2u);
  EXPECT_EQ(s.fake->delivered[0].payload,
            R"({"detail":"model 2/3","kind":"tts_setup_progress","pct":40,"ratio":0.5,"stage":"download"})");
  EXPECT_EQ(s.fake->delivered[1].payload, R"({"state":"armed","trigger":"hotkey"})");
}

struct Capture {
  std::string state;
  std::uint32_t retry_count = 0;
};
// The fields are listed with state first, while sorted keys would put retry_count first, so the
// expected text can tell the two orders apart.
GC_RECORD(Capture, "Capture", GC_FIELD(state), GC_FIELD(retry_count))

TEST(ShellEvents, a_record_payload_keeps_its_field_order) {
  FakeShell s;
  s.start();
  app::ScopedDashboardSink to_pages(app::shell_dashboard_sink(*s.shell));
  s.listen("main", "capture", 1);
  ASSERT_TRUE(app::emit_dashboard_event("capture", Capture{"saving", 2}));
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 1u);
  EXPECT_EQ(s.fake->delivered[0].payload, R"({"state":"saving","retry_count":2})");
}

TEST(ShellEvents, a_payload_with_bad_text_still_reaches_the_page_as_json) {
  // Payload text becomes page script; it must always be valid JSON.
  FakeShell s;
  s.start();
  app::ScopedDashboardSink to_pages(app::shell_dashboard_sink(*s.shell));
  s.listen("main", "chat", 1);
  // \xc3 opens a two-byte UTF-8 character, but \x28 is "(" and cannot continue it. Only the \xc3
  // is replaced, by U+FFFD (\xef\xbf\xbd), and the bracket stays.
  ASSERT_TRUE(app::emit_dashboard_event("chat", json::Value{{"text", std::string("hi \xc3\x28")}}));
  auto bad_name = app::emit_dashboard_event("chat log", json::Value::object());
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().message, kInvalidEventNameText);
  s.fake->drain();
  ASSERT_EQ(s.fake->delivered.size(), 1u);
  auto v = json::json_from_text(s.fake->delivered[0].payload);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["text"], "hi \xef\xbf\xbd(");
}

}  // namespace
}  // namespace gc::shell_test
