/*
 * Drives the WebSocket client against peer processes on the loopback address and checks what a
 * caller sees: the kind and data of a read, the error texts, and what the peer received. The usual
 * test hands a peer a JSON script of steps, opens a Connection to its origin, then reads, with
 * peer->wait_for reporting the peer's side. A read has three outcomes to keep apart: a message,
 * control frame or close; nothing_yet when time runs out; and an error. Error texts name the
 * origin, so a token in the address must not appear in them.
 */
#include "platform/websocket/websocket_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/loopback_ports.hpp"
#include "peers/peer_process.hpp"
#include "peers/scripted_peer.hpp"
#include "peers/test_pki.hpp"

namespace gc::websocket {
namespace {

using json::Value;
using peers::PeerProcess;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Generous bounds: they only stop a broken client from hanging the suite.
constexpr auto kPatience = 20s;

// With tls the server certificate arguments go in front of extra. A test that needs another
// certificate leaves tls false and passes its own tls_args in extra, as the wrong-host peer does;
// that peer then serves TLS all the same.
std::unique_ptr<PeerProcess> start_ws_peer(const Value& script, bool tls = false, std::vector<std::string> extra = {}) {
  if (tls) {
    const auto& pki = peers::test_pki();
    auto t = peers::tls_args(pki.server_cert, pki.server_key);
    extra.insert(extra.begin(), t.begin(), t.end());
  }
  return peers::start_scripted_peer("ws_peer.mjs", script, std::move(extra));
}

ConnectOptions trusting_test_ca() {
  ConnectOptions o;
  o.ca_file = peers::test_pki().ca_file;
  return o;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // The bytes must be unsigned: a frame can start with a byte such as 0x81, which as a signed char
  // would shift to a negative index. 0x81 gives 8 and 1, so "81".
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// An unmasked server frame with a payload shorter than 126 bytes.
std::string frame(unsigned opcode, bool fin, std::string_view payload) {
  std::string out;
  // The top bit marks the last frame of a message. Text that continues is 0x01, its final
  // continuation 0x80, and a ping 0x89.
  out.push_back(static_cast<char>((fin ? 0x80 : 0x00) | opcode));
  // Below 126 this byte is the length itself, and its clear top bit says unmasked. 126 and 127
  // would announce a longer length field, which is not written here.
  out.push_back(static_cast<char>(payload.size()));
  out.append(payload);
  return out;
}

// Each pass starts the timeout afresh, so it limits the silence between frames and not the whole
// wait. nothing_yet and errors go back to the caller.
Result<ReadResult> read_skipping_control(Connection& c, std::chrono::milliseconds timeout = kPatience) {
  while (true) {
    auto r = c.read(timeout);
    if (!r || (r->kind != ReadKind::ping && r->kind != ReadKind::pong)) return r;
  }
}

TEST(WebSocket, EchoesTextAndBinaryOverPlainAndTls) {
  // The length is given because the data starts with a zero byte, which would otherwise end the
  // string before its first character.
  const std::string binary("\x00\x01\xfe\xff rest", 8);
  const std::string big(1 << 20, 'x');
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    auto peer = start_ws_peer({{"steps", {{{"echo", true}}}}}, tls);
    ASSERT_TRUE(peer);
    auto conn = Connection::open(peer->origin(tls ? "wss" : "ws") + "/echo", trusting_test_ca());
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_TRUE(conn->is_open());

    ASSERT_TRUE(conn->send_text("héllo"));
    auto text = conn->read(kPatience);
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(text->kind, ReadKind::text);
    EXPECT_EQ(text->data, "héllo");

    ASSERT_TRUE(conn->send_binary(binary));
    auto bin = conn->read(kPatience);
    ASSERT_TRUE(bin) << bin.error().message;
    EXPECT_EQ(bin->kind, ReadKind::binary);
    EXPECT_EQ(bin->data, binary);

    ASSERT_TRUE(conn->send_text(big));
    auto large = conn->read();
    ASSERT_TRUE(large) << large.error().message;
    EXPECT_EQ(large->data.size(), big.size());
    EXPECT_EQ(large->data, big);
  }
}

TEST(WebSocket, RefusesCertificatesItCannotVerify) {
  const auto& pki = peers::test_pki();
  auto good = start_ws_peer({{"steps", Value::array()}}, true);
  auto wrong_host = start_ws_peer({{"steps", Value::array()}}, false,
                                  peers::tls_args(pki.wrong_host_cert, pki.wrong_host_key));
  ASSERT_TRUE(good && wrong_host);
  ConnectOptions other_ca;
  other_ca.ca_file = pki.other_ca_file;
  ConnectOptions system_store;
  system_store.ca_file = "";
  struct Case {
    std::string name, url;
    ConnectOptions options;
    std::string detail;
  };
  // The wrong-host peer is tried by address and by name, because the two checks give different
  // details: an IP address mismatch for the first and a hostname mismatch for the second. The
  // other two cases use the good peer and fail only because its issuer is not trusted.
  const std::vector<Case> cases = {
      {"another CA", good->origin("wss") + "/", other_ca, "unable to get local issuer certificate"},
      {"system store", good->origin("wss") + "/", system_store, "unable to get local issuer certificate"},
      {"certificate for another host", wrong_host->origin("wss") + "/", trusting_test_ca(), "IP address mismatch"},
      {"certificate for another name", "wss://localhost:" + std::to_string(wrong_host->port()) + "/",
       trusting_test_ca(), "hostname mismatch"},
  };
  for (const auto& c : cases) {
    auto conn = Connection::open(c.url, c.options);
    ASSERT_FALSE(conn) << c.name;
    EXPECT_THAT(conn.error().message, HasSubstr(": Connection Failed: certificate refused: " + c.detail)) << c.name;
  }
  // The same peer is fine with the right trust and name.
  auto ok = Connection::open("wss://localhost:" + std::to_string(good->port()) + "/", trusting_test_ca());
  EXPECT_TRUE(ok) << ok.error().message;
}

// The peer writes a message in pieces and waits for the test between them; the reads in between run out of time
// while the client holds part of a frame, and the message still arrives whole.
TEST(WebSocket, ReadTimeOutKeepsAPartlyReceivedMessage) {
  // Each header is 2 bytes, so "hello " ends at offset 8 and "world" at 15. A cut at 8 falls
  // between the fragments; one at 11 falls after the second header and one byte of its payload.
  const std::string fragmented = frame(0x1, false, "hello ") + frame(0x0, true, "world");
  // The ping takes 3 bytes, offsets 8 to 10, so cuts at 8 and 11 send it as a piece of its own.
  const std::string with_ping = frame(0x1, false, "hello ") + frame(0x9, true, "p") + frame(0x0, true, "world");
  struct Case {
    std::string name, bytes;
    std::vector<std::size_t> cuts;  // offsets where the peer pauses
    bool ping_inside;
  };
  // The unfragmented message is 2 + 11 = 13 bytes: cut 1 splits the header, cut 7 comes after 5
  // payload bytes, and cut 12 holds back just the last byte.
  const std::vector<Case> cases = {
      {"cut inside the header", frame(0x1, true, "hello world"), {1}, false},
      {"cut inside the payload", frame(0x1, true, "hello world"), {7}, false},
      {"cut everywhere", frame(0x1, true, "hello world"), {1, 2, 3, 8, 12}, false},
      {"cut between fragments", fragmented, {8}, false},
      {"cut inside the last fragment", fragmented, {11}, false},
      {"ping between fragments", with_ping, {8, 11}, true},
  };
  for (bool tls : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (tls ? " (wss)" : " (ws)"));
      Value steps = Value::array();
      std::size_t from = 0;
      // One more piece than there are cuts. For cuts {8, 11} of 18 bytes the pieces are 0-8, 8-11
      // and 11-18; each but the last is followed by a log step and a wait for the test's word.
      for (std::size_t i = 0; i <= c.cuts.size(); ++i) {
        std::size_t to = i < c.cuts.size() ? c.cuts[i] : c.bytes.size();
        steps.push_back({{"raw", hex(c.bytes.substr(from, to - from))}});
        if (i < c.cuts.size()) {
          steps.push_back({{"log", "piece" + std::to_string(i)}});
          steps.push_back({{"await_stdin", "next" + std::to_string(i)}});
        }
        from = to;
      }
      auto peer = start_ws_peer({{"steps", steps}}, tls);
      ASSERT_TRUE(peer);
      auto conn = Connection::open(peer->origin(tls ? "wss" : "ws") + "/", trusting_test_ca());
      ASSERT_TRUE(conn) << conn.error().message;
      bool saw_ping = false;
      for (std::size_t i = 0; i < c.cuts.size(); ++i) {
        // The log step follows the write, so the read below starts with this piece sent and the
        // next one still held back.
        ASSERT_TRUE(peer->wait_for([&](const Value& e) { return e.value("name", "") == "piece" + std::to_string(i); }));
        auto r = conn->read(50ms);
        ASSERT_TRUE(r) << r.error().message;
        // A control frame may arrive between fragments and is returned at once, ahead of the
        // unfinished text. The read after it must then find nothing complete.
        if (r->kind == ReadKind::ping) {
          saw_ping = true;
          r = conn->read(50ms);
          ASSERT_TRUE(r) << r.error().message;
        }
        EXPECT_EQ(r->kind, ReadKind::nothing_yet);
        // Sent only after the read has run out, otherwise the message could be complete too early
        // and the nothing_yet check would fail.
        ASSERT_TRUE(peer->send_line("next" + std::to_string(i)));
      }
      auto r = conn->read(kPatience);
      ASSERT_TRUE(r) << r.error().message;
      // On a slow machine the ping may miss the 50 ms reads and turn up here instead, so both
      // places count towards saw_ping.
      if (r->kind == ReadKind::ping) {
        saw_ping = true;
        EXPECT_EQ(r->data, "p");
        r = conn->read(kPatience);
        ASSERT_TRUE(r) << r.error().message;
      }
      EXPECT_EQ(r->kind, ReadKind::text);
      EXPECT_EQ(r->data, "hello world");
      EXPECT_EQ(saw_ping, c.ping_inside);
    }
  }
}

// The test never sends a pong: the client answers by itself and also hands the ping to the caller.
// The peer sends its text only after the pong, with the payload in place of ${last}, so "p-123"
// comes back as "pong carried [p-123]".
TEST(WebSocket, AnswersPingsWithTheSamePayload) {
  for (std::string payload : {"p-123", "", "🎉 payload"}) {
    SCOPED_TRACE(payload);
    auto peer = start_ws_peer(
        {{"steps", {{{"ping", payload}}, {{"await", "pong"}}, {{"send", "pong carried [${last}]"}}}}});
    ASSERT_TRUE(peer);
    auto conn = Connection::open(peer->origin("ws") + "/");
    ASSERT_TRUE(conn) << conn.error().message;
    auto ping = conn->read(kPatience);
    ASSERT_TRUE(ping) << ping.error().message;
    EXPECT_EQ(ping->kind, ReadKind::ping);
    EXPECT_EQ(ping->data, payload);
    auto reply = conn->read(kPatience);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->kind, ReadKind::text);
    EXPECT_EQ(reply->data, "pong carried [" + payload + "]");
  }
}

TEST(WebSocket, TellsAServerCloseFromADroppedConnection) {
  struct Case {
    std::string name;
    Value step;
    bool closed;
    std::uint16_t code;
    std::string reason;
  };
  // A close is a normal result with a code, a lost connection is an error. 1005 is the reserved
  // code for a close frame that held none; the client reports it, and it does not travel in the
  // frame.
  const std::vector<Case> cases = {
      {"close with code and reason", {{"close", 4001}, {"reason", "session ended"}}, true, 4001, "session ended"},
      {"close with a normal code", {{"close", 1000}}, true, 1000, ""},
      {"close frame without a code", {{"close", nullptr}}, true, 1005, ""},
      {"TCP dropped", {{"drop", true}}, false, 0, ""},
  };
  for (bool tls : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (tls ? " (wss)" : " (ws)"));
      auto peer = start_ws_peer({{"steps", {{{"send", "before"}}, c.step}}}, tls);
      ASSERT_TRUE(peer);
      auto conn = Connection::open(peer->origin(tls ? "wss" : "ws") + "/x?token=SECRET", trusting_test_ca());
      ASSERT_TRUE(conn) << conn.error().message;
      auto first = conn->read(kPatience);
      ASSERT_TRUE(first) << first.error().message;
      EXPECT_EQ(first->data, "before");
      auto end = conn->read(kPatience);
      if (c.closed) {
        ASSERT_TRUE(end) << end.error().message;
        EXPECT_EQ(end->kind, ReadKind::closed);
        EXPECT_EQ(end->close_code, c.code);
        EXPECT_EQ(end->close_reason, c.reason);
        // The close is answered, so the server sees a clean close.
        auto seen = peer->wait_for("close");
        ASSERT_TRUE(seen);
      } else {
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error().message, peer->origin(tls ? "wss" : "ws") +
                                           ": Network Error: connection closed without a close frame");
      }
      EXPECT_FALSE(conn->is_open());
      auto after = conn->read(10ms);
      ASSERT_FALSE(after);
      EXPECT_THAT(after.error().message, HasSubstr("connection is closed"));
      EXPECT_THAT(after.error().message, Not(HasSubstr("SECRET")));
      EXPECT_FALSE(conn->send_text("late"));
    }
  }
}

TEST(WebSocket, ClientCloseSendsCodeAndReason) {
  auto peer = start_ws_peer({{"steps", Value::array()}});
  ASSERT_TRUE(peer);
  auto conn = Connection::open(peer->origin("ws") + "/");
  ASSERT_TRUE(conn) << conn.error().message;
  // A read left pending by a time-out must not stand in the way of the close.
  auto idle = conn->read(20ms);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->kind, ReadKind::nothing_yet);
  EXPECT_TRUE(conn->close(1000, "stopping"));
  EXPECT_FALSE(conn->is_open());
  auto seen = peer->wait_for("close");
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["code"], 1000);
  EXPECT_EQ((*seen)["reason"], "stopping");
  EXPECT_TRUE(conn->close()) << "closing twice is harmless";
}

TEST(WebSocket, ServerThatNeverAnswersEndsInATimeOut) {
  // Normally the wait ends in the phase named here; on a starved machine an earlier phase may time out instead,
  // which is as clear an answer.
  struct Case {
    std::string scheme, phase;
  };
  const std::vector<Case> cases = {
      {"ws", "timed out waiting for the handshake answer"},
      {"wss", "timed out in the TLS handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    // In silent mode the peer accepts the TCP connection but answers neither the TLS handshake nor
    // the upgrade, so ws stalls in the upgrade and wss one step earlier.
    auto peer = start_ws_peer(Value::object(), false, {"--mode", "silent"});
    ASSERT_TRUE(peer);
    ConnectOptions options = trusting_test_ca();
    options.connect_timeout = 300ms;
    auto started = std::chrono::steady_clock::now();
    auto conn = Connection::open(peer->origin(c.scheme) + "/?token=SECRET", options);
    ASSERT_FALSE(conn);
    const std::string& text = conn.error().message;
    EXPECT_THAT(text, StartsWith(peer->origin(c.scheme) + ": Connection Failed: timed out"));
    // Only a text that says "connecting" skips the exact check, the case of a machine too slow to
    // connect within 300 ms.
    if (text.find("connecting") == std::string::npos) {
      EXPECT_EQ(text, peer->origin(c.scheme) + ": Connection Failed: " + c.phase);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, kPatience);
    EXPECT_TRUE(peer->wait_for("connection")) << "the TCP connection was made";
  }
}

TEST(WebSocket, SilenceAfterTheUpgradeIsNothingYetNotAnError) {
  auto peer = start_ws_peer({{"steps", Value::array()}});
  ASSERT_TRUE(peer);
  auto conn = Connection::open(peer->origin("ws") + "/");
  ASSERT_TRUE(conn) << conn.error().message;
  for (int i = 0; i < 3; ++i) {
    auto r = conn->read(30ms);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->kind, ReadKind::nothing_yet);
  }
  EXPECT_TRUE(conn->is_open());
  // And the connection still works afterwards.
  ASSERT_TRUE(conn->send_text("still here"));
  auto seen = peer->wait_for("message");
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["data"], "still here");
}

TEST(WebSocket, SendsHeadersAndAgreesOnASubprotocol) {
  auto peer = start_ws_peer({{"protocols", {"obswebsocket.json"}}, {"steps", Value::array()}});
  ASSERT_TRUE(peer);
  struct Case {
    std::vector<std::string> offered;
    std::string agreed;
  };
  // The peer knows only obswebsocket.json. It is picked even when offered second; when nothing
  // matches, the connection still opens and subprotocol() is empty, so a caller that needs one has
  // to check.
  const std::vector<Case> cases = {
      {{"obswebsocket.msgpack", "obswebsocket.json"}, "obswebsocket.json"},
      {{"obswebsocket.json"}, "obswebsocket.json"},
      {{"something.else"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    ConnectOptions options;
    options.subprotocols = c.offered;
    options.headers = {{"Client-Id", "abc"}, {"Authorization", "Bearer tok"}};
    auto conn = Connection::open(peer->origin("ws") + "/path?x=1", options);
    ASSERT_TRUE(conn) << conn.error().message;
    EXPECT_EQ(conn->subprotocol(), c.agreed);
    auto seen = peer->wait_for("connection");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["path"], "/path?x=1");
    EXPECT_EQ((*seen)["protocol"], c.agreed);
    const Value& headers = (*seen)["headers"];
    EXPECT_EQ(headers.value("client-id", ""), "abc");
    EXPECT_EQ(headers.value("authorization", ""), "Bearer tok");
    EXPECT_EQ(headers.value("host", ""), "127.0.0.1:" + std::to_string(peer->port()));
    EXPECT_EQ(headers.value("user-agent", ""), "glowcast");
    std::string offered;
    for (const auto& p : c.offered) offered += (offered.empty() ? "" : ", ") + p;
    if (!c.offered.empty())
      EXPECT_EQ(headers.value("sec-websocket-protocol", ""), offered);
    else
      EXPECT_FALSE(headers.contains("sec-websocket-protocol"));
  }
  ConnectOptions injected;
  // The line break in the value would end X-A and start a second header, X-Injected; the open is
  // refused instead.
  injected.headers = {{"X-A", "v\r\nX-Injected: 1"}};
  auto refused = Connection::open(peer->origin("ws") + "/", injected);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message, HasSubstr(": Bad Header: "));
}

TEST(WebSocket, FollowsRedirectsWithinTheLimit) {
  auto elsewhere = start_ws_peer({{"steps", {{{"send", "elsewhere"}}}}});
  ASSERT_TRUE(elsewhere);
  auto peer = start_ws_peer({{"redirects",
                              {{"/a", "/b"},
                               {"/b", "/c"},
                               {"/c", "/end"},
                               {"/loop", "/loop"},
                               {"/away", elsewhere->origin("ws") + "/there"}}},
                             {"reject", {{"/missing", 404}}},
                             {"steps", {{{"send", "arrived"}}}}});
  ASSERT_TRUE(peer);
  const std::string here = peer->origin("ws");
  struct Case {
    std::string path;
    int max_redirects;
    std::string outcome;  // the first message, or the error text
    bool ok;
  };
  // /a needs three hops, to /b, /c and /end, so a limit of 3 arrives and 2 does not. A limit of 0
  // still allows a direct answer, as /end shows, and /loop ends only because hops are counted.
  // Errors name the origin, not the path.
  const std::vector<Case> cases = {
      {"/a", 3, "arrived", true},
      {"/a", 2, here + ": Too Many Redirects: more than 2", false},
      {"/a", 0, here + ": Too Many Redirects: more than 0", false},
      {"/end", 0, "arrived", true},
      {"/away", 1, "elsewhere", true},
      {"/loop", 3, here + ": Too Many Redirects: more than 3", false},
      {"/missing", 3, here + ": Bad Status: the upgrade was answered with status code 404", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " with " + std::to_string(c.max_redirects));
    ConnectOptions options;
    options.max_redirects = c.max_redirects;
    auto conn = Connection::open(here + c.path, options);
    ASSERT_EQ(conn.has_value(), c.ok) << (conn ? conn->url() : conn.error().message);
    if (!c.ok) {
      EXPECT_EQ(conn.error().message, c.outcome);
      continue;
    }
    auto first = conn->read(kPatience);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->data, c.outcome);
  }
}

// Following this redirect would carry a request made over TLS on in clear text. The limit of 3
// leaves room for the hop, so the refusal comes from the scheme alone.
TEST(WebSocket, RedirectNeverLeavesTls) {
  auto plain = start_ws_peer({{"steps", Value::array()}});
  ASSERT_TRUE(plain);
  auto secure = start_ws_peer({{"redirects", {{"/a", plain->origin("ws") + "/b"}}}}, true);
  ASSERT_TRUE(secure);
  ConnectOptions options = trusting_test_ca();
  options.max_redirects = 3;
  auto conn = Connection::open(secure->origin("wss") + "/a", options);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().message, secure->origin("wss") + ": Bad Redirect: refused to leave wss for ws");
  EXPECT_FALSE(plain->wait_for("connection", 200ms));
}

TEST(WebSocket, FailedConnectionAttemptsNameTheOriginOnly) {
  peers::RefusingPort refusing;
  peers::UnansweredPort unanswered;
  struct Case {
    std::string name, origin, error;
  };
  const std::vector<Case> cases = {
      {"refused", refusing.origin("ws"), refusing.origin("ws") + ": Connection Failed: Connection refused"},
      {"refused over TLS", refusing.origin("wss"), refusing.origin("wss") + ": Connection Failed: Connection refused"},
      {"SYN never answered", unanswered.origin("ws"), unanswered.origin("ws") + ": Connection Failed: timed out connecting"},
  };
  for (const auto& c : cases) {
    ConnectOptions options;
    // Only the unanswered port has to wait for the timeout, so only it gets a short one; a refused
    // port answers by itself.
    if (c.origin == unanswered.origin("ws")) options.connect_timeout = 300ms;
    auto conn = Connection::open(c.origin + "/socket.io/?token=SECRET", options);
    ASSERT_FALSE(conn) << c.name;
    EXPECT_EQ(conn.error().message, c.error) << c.name;
  }
}

// The limit applies to received messages, not to the handshake: open succeeds, and the read of
// 2000 bytes fails against 1024.
TEST(WebSocket, MessageOverTheSizeLimitIsAnError) {
  auto peer = start_ws_peer({{"steps", {{{"send", std::string(2000, 'y')}}}}});
  ASSERT_TRUE(peer);
  ConnectOptions options;
  options.max_message_bytes = 1024;
  auto conn = Connection::open(peer->origin("ws") + "/", options);
  ASSERT_TRUE(conn) << conn.error().message;
  auto r = conn->read(kPatience);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, peer->origin("ws") + ": Network Error: message too big");
}

// Engine.IO 4 over a real Socket.IO server: open packet, namespace join, an event, and the server's heartbeat.
TEST(WebSocket, SpeaksToASocketIoServer) {
  auto peer = peers::start_scripted_peer(
      "socketio_peer.mjs",
      {{"options", {{"pingInterval", 100}, {"pingTimeout", 5000}}},
       {"on_connect", {{{"emit", "event"}, {"data", {{"type", "donation"}, {"message", {{{"amount", 5}}}}}}}}},
       {"on", {{"authenticate", {{{"emit", "authenticated"}}}}}}});
  ASSERT_TRUE(peer);
  auto conn = Connection::open(peer->origin("ws") + "/socket.io/?EIO=4&transport=websocket");
  ASSERT_TRUE(conn) << conn.error().message;

  auto open = read_skipping_control(*conn);
  ASSERT_TRUE(open) << open.error().message;
  // Engine.IO puts a type digit first: 0 is the open packet, 2 a ping, 3 a pong and 4 a message.
  // Socket.IO adds its own digit after the 4, so 40 joins a namespace and 42 carries an event.
  ASSERT_THAT(open->data, StartsWith("0{"));
  EXPECT_THAT(open->data, HasSubstr("\"pingInterval\":100"));
  ASSERT_TRUE(conn->send_text("40"));

  // The loop relies on no order between the join, the event and the first heartbeat; it runs until
  // it has seen all three.
  bool joined = false, got_event = false, got_ping = false;
  while (!(joined && got_event && got_ping)) {
    auto r = read_skipping_control(*conn);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->kind, ReadKind::text);
    if (r->data.starts_with("40")) joined = true;
    if (r->data.starts_with("42")) {
      EXPECT_EQ(r->data, R"(42["event",{"message":[{"amount":5}],"type":"donation"}])");
      got_event = true;
    }
    // This heartbeat is ordinary text, not a WebSocket ping, so read_skipping_control lets it
    // through and the test has to answer it. Unanswered, the server would drop the connection
    // after the 5000 ms pingTimeout.
    if (r->data == "2") {
      got_ping = true;
      ASSERT_TRUE(conn->send_text("3"));
    }
  }
  ASSERT_TRUE(conn->send_text(R"(42["authenticate",{"method":"jwt","token":"t"}])"));
  auto seen = peer->wait_for("sio_event");
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["name"], "authenticate");
  // At a 100 ms interval a heartbeat can come before the answer, so each one is answered and
  // skipped until the event arrives.
  while (true) {
    auto r = read_skipping_control(*conn);
    ASSERT_TRUE(r) << r.error().message;
    if (r->data == "2") {
      ASSERT_TRUE(conn->send_text("3"));
      continue;
    }
    EXPECT_EQ(r->data, R"(42["authenticated"])");
    break;
  }
}

}  // namespace
}  // namespace gc::websocket
