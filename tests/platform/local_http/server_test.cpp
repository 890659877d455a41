// The local server core over real loopback sockets: the Host rule before the handler, one deadline per request,
// the connection cap, answers from other threads, and event streams that end when their reader goes.
#include "platform/local_http/server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_conn.hpp"
#include "platform/local_http/request.hpp"

namespace gc::platform::local_http {
namespace {

using namespace std::chrono_literals;

template <class F>
bool eventually(F&& done, std::chrono::milliseconds bound = 20s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

using Client = gc::test::Conn;

std::string get(std::string_view target, std::string_view host = "127.0.0.1") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n";
}

// A small server: "/hello" answers at once, "/later" from another thread, "/echo" reads its body, "/stream" opens a
// stream fed by the test, "/throw" fails in the handler.
struct Fixture : ::testing::Test {
  ManualClock time;  // the deadlines' clock, moved by hand
  std::atomic<int> handled{0};
  std::mutex mu;
  std::vector<std::string> panics;
  std::shared_ptr<StreamQueue> queue = std::make_shared<StreamQueue>(64, 1 << 20);
  std::atomic<int> stream_ends{0};
  std::vector<std::shared_ptr<StreamQueue>> own_queues;  // in the order their streams opened
  std::vector<std::thread> helpers;
  std::unique_ptr<LocalServer> server;

  void start(std::function<void(ServerConfig&)> adjust = {}) {
    ServerConfig c;
    c.clock = &time;
    c.make_reader = [] { return std::make_unique<StrictHeadReader>(HttpLimits{.body = 1000}); };
    c.on_panic = [this](std::exception_ptr e) {
      std::lock_guard lock(mu);
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        panics.emplace_back(x.what());
      }
    };
    c.handler = [this](std::shared_ptr<Exchange> ex) {
      ++handled;
      const std::string path = ex->head_as<StrictHeadReader>().request().path;
      if (path == "/hello") {
        ex->respond(simple_response(200, "text/plain", "hi"));
      } else if (path == "/later") {
        std::lock_guard lock(mu);
        helpers.emplace_back([ex] {
          std::this_thread::sleep_for(5ms);
          ex->respond(simple_response(200, "text/plain", "later"));
        });
      } else if (path == "/echo") {
        ex->read_body([](const std::shared_ptr<Exchange>& ex) {
          ex->respond(simple_response(200, "text/plain", "got " + ex->body()));
        });
      } else if (path == "/stream") {
        StreamOptions o;
        o.ping_interval = 1h;
        o.on_end = [this] { ++stream_ends; };
        ex->open_stream("HTTP/1.1 200 OK\r\n\r\n", queue, std::move(o));
      } else if (path == "/own-stream") {  // a queue of its own for each stream
        auto own = std::make_shared<StreamQueue>(64, 1 << 20);
        {
          std::lock_guard lock(mu);
          own_queues.push_back(own);
        }
        StreamOptions o;
        o.ping_interval = 1h;
        o.on_end = [this] { ++stream_ends; };
        ex->open_stream("HTTP/1.1 200 OK\r\n\r\n", own, std::move(o));
      } else if (path == "/quick-ping") {  // pings after 40 ms of silence
        StreamOptions o;
        o.ping_interval = 40ms;
        o.ping = ": p\n";
        ex->open_stream("HTTP/1.1 200 OK\r\n\r\n", std::make_shared<StreamQueue>(64, 1 << 20), std::move(o));
      } else if (path == "/throw") {
        throw std::runtime_error("handler broke");
      }
      // Anything else: dropped without an answer.
    };
    if (adjust) adjust(c);
    auto s = LocalServer::start(std::move(c));
    ASSERT_TRUE(s) << s.error().message;
    server = std::move(*s);
  }
  void TearDown() override {
    std::lock_guard lock(mu);
    for (auto& t : helpers) t.join();
    if (server) server->stop();
  }
  std::string exchange(std::string_view request) {
    Client c(server->port());
    c.send(request);
    return c.read_all();
  }
  void push(std::string text) {
    if (queue->try_push(std::make_shared<const std::string>(std::move(text))) == StreamQueue::Push::queued_wake)
      queue->wake();
  }
};

std::string status_line(const std::string& raw) { return raw.substr(0, raw.find("\r\n")); }

TEST_F(Fixture, the_host_is_checked_on_the_head_before_the_handler) {
  start();
  EXPECT_EQ(status_line(exchange(get("/hello"))), "HTTP/1.1 200 OK");
  EXPECT_EQ(handled.load(), 1);
  for (std::string_view host : {"evil.example", "localhost:99999", "a_b.localhost"}) {
    const std::string raw = exchange(get("/hello", host));
    EXPECT_EQ(status_line(raw), "HTTP/1.1 403 Forbidden") << host;
    EXPECT_TRUE(raw.ends_with("host not allowed")) << host;
  }
  // A body declared behind a foreign Host is never waited for.
  EXPECT_EQ(status_line(exchange("POST /echo HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 900\r\n\r\n")),
            "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(handled.load(), 1);
}

TEST_F(Fixture, answers_a_head_sent_one_byte_at_a_time_and_bodies_that_arrive_in_pieces) {
  start();
  Client c(server->port());
  for (char ch : get("/hello")) ASSERT_TRUE(c.send(std::string_view(&ch, 1)));
  EXPECT_TRUE(c.read_all().ends_with("hi"));

  Client b(server->port());
  b.send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 6\r\n\r\nab");
  std::this_thread::sleep_for(5ms);
  b.send("cd");
  b.send("ef");
  EXPECT_TRUE(b.read_all().ends_with("got abcdef"));
}

TEST_F(Fixture, one_deadline_holds_for_the_whole_request_not_each_read) {
  start([](ServerConfig& c) { c.request_timeout = 30s; });
  Client idle(server->port());
  Client slow(server->port());
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 2; }));
  const std::string head = get("/hello");
  // A byte every 20 (injected) seconds: each gap is inside the time-out, the request as a whole is not.
  for (int i = 0; i < 2; ++i) {
    slow.send(head.substr(static_cast<std::size_t>(i), 1));
    time.advance(20'000);
    std::this_thread::sleep_for(60ms);  // lets a tick see the clock; nothing depends on its exact time
  }
  // The strict reader answers a request whose time ran out with 408; one that sent nothing gets the same.
  EXPECT_EQ(status_line(slow.read_all()), "HTTP/1.1 408 Request Timeout");
  EXPECT_TRUE(slow.closed());
  EXPECT_EQ(status_line(idle.read_all()), "HTTP/1.1 408 Request Timeout");
  EXPECT_TRUE(eventually([&] { return server->open_connections() == 0; }));
  EXPECT_EQ(handled.load(), 0);
}

TEST_F(Fixture, a_head_deadline_cuts_a_slow_head_while_a_body_keeps_the_request_deadline) {
  // The browser shell's form: uploads may take minutes, a head gets 30 s.
  start([](ServerConfig& c) {
    c.request_timeout = 300s;
    c.head_timeout = 30s;
  });
  Client slow_head(server->port());
  Client slow_body(server->port());
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 2; }));
  slow_head.send("GET /hel");
  slow_body.send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nab");
  ASSERT_TRUE(eventually([&] { return handled.load() == 1; }));  // the body's head is in
  time.advance(31'000);
  EXPECT_EQ(status_line(slow_head.read_all()), "HTTP/1.1 408 Request Timeout");
  EXPECT_TRUE(eventually([&] { return server->open_connections() == 1; }));
  // Well past the head's 30 s, the body still arrives inside its own limit and is answered.
  time.advance(200'000);
  std::this_thread::sleep_for(60ms);  // lets a tick see the clock; nothing depends on its exact time
  ASSERT_TRUE(slow_body.send("cd"));
  EXPECT_TRUE(slow_body.read_all().ends_with("got abcd"));

  // A body that stalls is still cut at the request's deadline.
  Client stalled(server->port());
  stalled.send("POST /echo HTTP/1.1\r\nHost: localhost\r\nContent-Length: 4\r\n\r\nab");
  ASSERT_TRUE(eventually([&] { return handled.load() == 2; }));
  time.advance(301'000);
  EXPECT_EQ(status_line(stalled.read_all()), "HTTP/1.1 408 Request Timeout");
}

// On the steady clock an idle loop sleeps until its next deadline instead of ticking: each kind of deadline must
// still wake it, and so must a new connection after a long sleep with none.
TEST_F(Fixture, on_the_real_clock_an_idle_loop_still_wakes_for_every_deadline) {
  start([](ServerConfig& c) {
    c.clock = &system_clock();
    c.request_timeout = 150ms;
    c.loop_threads = 1;
  });
  Client silent(server->port());
  EXPECT_EQ(status_line(silent.read_all()), "HTTP/1.1 408 Request Timeout");
  Client pinged(server->port());
  pinged.send(get("/quick-ping"));
  std::string got;
  ASSERT_TRUE(pinged.read_until(got, ": p\n: p\n: p\n"));
  pinged.close();
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 0; }));
  EXPECT_EQ(status_line(exchange(get("/hello"))), "HTTP/1.1 200 OK");
}

TEST_F(Fixture, over_the_cap_the_oldest_connection_still_reading_is_shed_first) {
  start([](ServerConfig& c) { c.max_connections = 3; });
  Client stream(server->port());
  stream.send(get("/stream"));
  ASSERT_TRUE(eventually([&] { return server->open_streams() == 1; }));
  Client first(server->port());
  first.send("GET /hel");
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 2; }));  // counted, so in line before the next
  Client second(server->port());
  second.send("GET /hel");
  ASSERT_TRUE(eventually([&] { return server->open_connections() == 3; }));
  // The fourth connection is served; the oldest idle one (not the stream) made room for it.
  EXPECT_TRUE(exchange(get("/hello")).ends_with("hi"));
  std::string got;
  EXPECT_FALSE(first.read_some(got));
  EXPECT_TRUE(first.closed());
  EXPECT_EQ(server->open_streams(), 1u);
  second.send("lo HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_TRUE(second.read_all().ends_with("hi"));
}

TEST_F(Fixture, answers_from_other_threads_and_handlers_that_fail) {
  start();
  EXPECT_TRUE(exchange(get("/later")).ends_with("later"));
  EXPECT_EQ(exchange(get("/dropped")), "");
  EXPECT_EQ(exchange(get("/throw")), "");
  EXPECT_TRUE(exchange(get("/hello")).ends_with("hi"));
  std::lock_guard lock(mu);
  EXPECT_EQ(panics, std::vector<std::string>{"handler broke"});
}

TEST_F(Fixture, many_clients_at_once_are_all_answered) {
  start();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 200; ++i)
    clients.emplace_back([&, i] {
      if (exchange(get(i % 2 ? "/hello" : "/later")).ends_with(i % 2 ? "hi" : "later")) ++ok;
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok.load(), 200);
}

TEST_F(Fixture, a_stream_writes_what_is_queued_in_order) {
  start();
  Client c(server->port());
  c.send(get("/stream"));
  ASSERT_TRUE(eventually([&] { return server->open_streams() == 1; }));
  for (int i = 0; i < 50; ++i) push("frame " + std::to_string(i) + "\n");
  std::string got;
  ASSERT_TRUE(c.read_until(got, "frame 49\n"));
  std::string expected = "HTTP/1.1 200 OK\r\n\r\n";
  for (int i = 0; i < 50; ++i) expected += "frame " + std::to_string(i) + "\n";
  EXPECT_EQ(got, expected);
  // The producer closes: what is queued goes out, then the stream ends.
  push("last\n");
  queue->close_producer();
  got.clear();
  EXPECT_EQ(c.read_all(), "last\n");
  EXPECT_TRUE(eventually([&] { return stream_ends.load() == 1; }));
}

TEST_F(Fixture, a_stream_ends_at_once_when_its_reader_closes_resets_or_half_closes) {
  start();
  for (int how = 0; how < 3; ++how) {
    auto c = std::make_unique<Client>(server->port());
    c->send(get("/stream"));
    ASSERT_TRUE(eventually([&] { return server->open_streams() == 1; })) << how;
    if (how == 0) c->close();
    if (how == 1) c->reset();
    if (how == 2) c->shutdown_write();
    // Nothing is written to the stream: only its read side can tell.
    EXPECT_TRUE(eventually([&] { return server->open_streams() == 0; })) << how;
    EXPECT_TRUE(eventually([&] { return stream_ends.load() == how + 1; })) << how;
    queue = std::make_shared<StreamQueue>(64, 1 << 20);
  }
}

// Streams are spread over the loops whichever loop accepted them; one that changed loops is written, noticed when
// its reader leaves and ended at stop like any other.
TEST_F(Fixture, streams_on_every_loop_are_written_and_ended) {
  start([](ServerConfig& c) { c.loop_threads = 3; });
  std::vector<std::unique_ptr<Client>> readers;
  for (int i = 0; i < 9; ++i) {
    readers.push_back(std::make_unique<Client>(server->port()));
    readers.back()->send(get("/own-stream"));
    ASSERT_TRUE(eventually([&] { return server->open_streams() == static_cast<std::size_t>(i + 1); })) << i;
  }
  // A frame for each stream, then each reader finds its own.
  auto push_each = [&](const std::string& word) {
    for (std::size_t i = 0; i < own_queues.size(); ++i)
      if (own_queues[i]->try_push(std::make_shared<const std::string>(word + std::to_string(i) + "\n")) ==
          StreamQueue::Push::queued_wake)
        own_queues[i]->wake();
  };
  auto each_reads = [&](const std::string& word) {
    for (std::size_t i = 0; i < readers.size(); ++i) {
      std::string got;
      EXPECT_TRUE(readers[i]->read_until(got, word + std::to_string(i) + "\n")) << word << i;
    }
  };
  {
    std::lock_guard lock(mu);
    push_each("frame ");
  }
  each_reads("frame ");
  // The same woken under a (nested) batch, as the hub's fan-out does: each loop is woken once, at its end, and
  // every stream is still written.
  {
    std::lock_guard lock(mu);
    WakeBatch outer;
    {
      WakeBatch inner;
      push_each("again ");
    }
  }
  each_reads("again ");
  for (int i = 0; i < 3; ++i) readers[static_cast<std::size_t>(i)]->close();
  EXPECT_TRUE(eventually([&] { return server->open_streams() == 6 && stream_ends.load() == 3; }));
  server->stop();
  EXPECT_EQ(stream_ends.load(), 9);
  for (std::size_t i = 3; i < readers.size(); ++i) EXPECT_EQ(readers[i]->read_all(), "") << i;
}

TEST_F(Fixture, a_stream_whose_reader_stops_reading_is_cut_after_the_send_time_out) {
  start([](ServerConfig& c) { c.send_timeout = 60s; });
  queue = std::make_shared<StreamQueue>(100'000, 64u << 20);
  Client c(server->port());
  c.set_receive_buffer(4096);
  c.send(get("/stream"));
  ASSERT_TRUE(eventually([&] { return server->open_streams() == 1; }));
  // Enough to fill both sockets' buffers, so the server's write waits.
  const std::string big(64 * 1024, 'x');
  for (int i = 0; i < 200; ++i) push(big);
  std::this_thread::sleep_for(100ms);
  time.advance(59'000);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(server->open_streams(), 1u);  // stalled, but not for long enough
  time.advance(2'000);
  EXPECT_TRUE(eventually([&] { return server->open_streams() == 0; }));
  EXPECT_TRUE(eventually([&] { return stream_ends.load() == 1; }));
}

TEST(StreamQueue, bounded_by_count_and_by_bytes) {
  StreamQueue q(3, 10);
  auto line = [](std::size_t n) { return std::make_shared<const std::string>(n, 'a'); };
  EXPECT_EQ(q.try_push(line(4)), StreamQueue::Push::queued_wake);
  EXPECT_EQ(q.try_push(line(4)), StreamQueue::Push::queued);
  EXPECT_EQ(q.try_push(line(4)), StreamQueue::Push::full);  // 12 bytes > 10
  EXPECT_EQ(q.try_push(line(1)), StreamQueue::Push::queued);
  EXPECT_EQ(q.try_push(line(1)), StreamQueue::Push::full);  // 4 elements > 3
  std::vector<Line> out;
  EXPECT_EQ(q.take_ready(out), StreamQueue::Wait::items);
  EXPECT_EQ(out.size(), 3u);
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_EQ(q.take_ready(out), StreamQueue::Wait::timed_out);  // empty: the consumer is idle again
  EXPECT_EQ(q.try_push(line(1)), StreamQueue::Push::queued_wake);
  q.close_consumer();
  EXPECT_EQ(q.try_push(line(1)), StreamQueue::Push::closed);
}

TEST(StreamQueue, a_bounded_take_leaves_the_rest_queued_and_frees_only_what_it_took) {
  StreamQueue q(10, 10);
  for (std::size_t n : {4u, 3u, 2u}) (void)q.try_push(std::make_shared<const std::string>(n, 'a'));
  std::vector<Line> out;
  EXPECT_EQ(q.take_ready(out, 2), StreamQueue::Wait::items);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]->size(), 4u);
  EXPECT_EQ(q.size(), 1u);
  EXPECT_EQ(q.bytes(), 2u);
  // Not idle while something is left: a push does not ask for another wake.
  EXPECT_EQ(q.try_push(std::make_shared<const std::string>(8, 'a')), StreamQueue::Push::queued);
  EXPECT_EQ(q.take_ready(out, 5), StreamQueue::Wait::items);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(q.bytes(), 0u);
}

}  // namespace
}  // namespace gc::platform::local_http
