// The OBS WebSocket 5 session against scripted loopback peers: handshake, authentication, requests and the
// failure texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "obs/obs_client.hpp"
#include "obs_test_support.hpp"
#include "peers/loopback_ports.hpp"

namespace gc::obs {
namespace {

using json::Value;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// In the OBS protocol op 0 is Hello, 1 Identify, 2 Identified, 5 an event, 6 a request and 7 its
// response. This Hello has no authentication object, so a client that receives it identifies
// without a password.
const std::string kHello = R"({"op":0,"d":{"obsWebSocketVersion":"5.1.0","rpcVersion":1}})";
const std::string kIdentified = R"({"op":2,"d":{"negotiatedRpcVersion":1}})";

// Each step is an object with one key that names the action: send and close act on the connection,
// await holds the script until the named event. The order of the steps is therefore the order of
// the conversation.
std::unique_ptr<peers::PeerProcess> scripted(std::vector<Value> steps) {
  return peers::start_scripted_peer("ws_peer.mjs", Value{{"steps", std::move(steps)}});
}

// The peer's handshake steps followed by `then`.
std::vector<Value> after_handshake(std::vector<Value> then) {
  // The await between the two sends holds Identified back until the client's Identify has come in.
  // Steps in `then` start on an established session.
  std::vector<Value> steps = {{{"send", kHello}}, {{"await", "message"}}, {{"send", kIdentified}}};
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

// Takes the next message the client sent, so repeated calls walk through them in order: Identify
// first, then the requests. A missing message or one that is not JSON comes back as null after a
// recorded failure or as a plain null, and the caller's comparison then fails instead of crashing.
Value message_from(peers::PeerProcess& peer) {
  auto m = peer.wait_for("message");
  EXPECT_TRUE(m);
  if (!m) return nullptr;
  auto v = json::json_from_text((*m)["data"].get<std::string>());
  return v ? *v : Value(nullptr);
}

// The read timeout is a parameter so that a test about silence need not wait for the full default.
Result<ObsClient> connect_to(peers::PeerProcess& peer, std::string_view password = "",
                             std::chrono::milliseconds read_timeout = kObsReadTimeout) {
  return connect_obs("127.0.0.1", peer.port(), password, {.read_timeout = read_timeout});
}

// The extra text is placed inside d, right after requestStatus, so it has to begin with its own
// comma. The code stays 100 even when ok is false.
std::string response(std::string_view id, bool ok, std::string_view extra = "") {
  return std::string(R"({"op":7,"d":{"requestType":"GetVersion","requestId":")") + std::string(id) +
         R"(","requestStatus":{"result":)" + (ok ? "true" : "false") + R"(,"code":100})" + std::string(extra) + "}}";
}

// The first round hashes the password followed by the salt. Its base64 text followed by the
// challenge goes through the second round, and the base64 of that is the answer. Empty salts and
// challenges take the same path, as the last two rows show.
TEST(ObsAuth, matches_the_protocols_two_rounds_of_sha256_in_base64) {
  struct Case {
    const char* password;
    const char* salt;
    const char* challenge;
    const char* expected;
  };
  // Expected values computed independently (Python hashlib + base64).
  const Case cases[] = {
      {"supersecretpassword", "lM9RmkmwWYqJr7tG9kvCKsEZdYmVMj+PJamthpSG2bg=",
       "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=", "AUol2LXCGiZ3+lStfZ9mQJL+bnVAs+0JH6vEFruo/UY="},
      {"pässwörd", "", "", "AWTV6SYJlRuSmoUXgZWfTDfPhDtWj5n1FhRcVO97NmM="},
      {"pw", "", "ch", "lRT8TD1Ao1IVxCh3jahgI1b+2Y3PK4pFib3IPLMBHoY="},
  };
  for (const auto& c : cases) EXPECT_EQ(obs_auth_response(c.password, c.salt, c.challenge), c.expected) << c.password;
}

TEST(ObsHandshake, identifies_without_authentication_when_hello_asks_for_none_even_with_a_password) {
  // The extra await keeps the script waiting after Identified, so the session stays open while the
  // client is inspected.
  auto peer = scripted(after_handshake({{{"await", "message"}}}));
  ASSERT_TRUE(peer);
  auto client = connect_to(*peer, "configured-but-unused");
  ASSERT_TRUE(client) << client.error().message;
  // Numbering starts at 1, which makes the first request gc-1, the id the scripted replies rely
  // on.
  EXPECT_EQ(client->request_counter(), 1u);
  Value identify = message_from(*peer);
  // Comparing the whole object also proves that no authentication key was sent. An
  // eventSubscriptions value of 0 asks OBS for no events.
  EXPECT_EQ(identify, (Value{{"op", 1}, {"d", {{"rpcVersion", 1}, {"eventSubscriptions", 0}}}}));
}

TEST(ObsHandshake, sends_the_authentication_string_the_hello_asks_for) {
  auto peer = scripted({{{"send", R"({"op":0,"d":{"authentication":{"challenge":"ch","salt":"s"},"rpcVersion":1}})"}},
                        {{"await", "message"}},
                        {{"send", kIdentified}},
                        {{"await", "message"}}});
  ASSERT_TRUE(peer);
  auto client = connect_to(*peer, "pw");
  ASSERT_TRUE(client) << client.error().message;
  Value identify = message_from(*peer);
  // ObsAuth pins the hash itself against fixed values. Here it is enough that password, salt and
  // challenge from the Hello reach it in the right places.
  EXPECT_EQ(identify["d"]["authentication"], obs_auth_response("pw", "s", "ch"));
}

TEST(ObsHandshake, counts_missing_or_non_string_salt_and_challenge_as_empty) {
  // The challenge is a number and the salt is absent; both have to count as empty strings and not
  // stop the handshake.
  auto peer = scripted({{{"send", R"({"op":0,"d":{"authentication":{"challenge":7}}})"}},
                        {{"await", "message"}},
                        {{"send", kIdentified}},
                        {{"await", "message"}}});
  ASSERT_TRUE(peer);
  // The client is a temporary and is gone after this statement. Its Identify can still be fetched
  // from the peer below.
  ASSERT_TRUE(connect_to(*peer, "pw"));
  EXPECT_EQ(message_from(*peer)["d"]["authentication"], obs_auth_response("pw", "", ""));
}

TEST(ObsHandshake, refuses_an_empty_password_when_asked_for_one_without_sending_identify) {
  auto peer = scripted({{{"send", R"({"op":0,"d":{"authentication":{"challenge":"c","salt":"s"}}})"}},
                        {{"await", "message"}},
                        {{"log", "got-identify"}}});
  ASSERT_TRUE(peer);
  auto client = connect_to(*peer, "");
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message, "OBS requires a WebSocket password — set it in the OBS card");
  // Waiting for the close first means that whatever the client sent has reached the peer.
  // Searching the unclaimed events earlier could miss an Identify still on its way.
  EXPECT_TRUE(peer->wait_for("close"));
  for (const auto& e : peer->unclaimed()) EXPECT_NE(e["event"], "message") << json::write_json_compact(e);
}

// The kind says what a caller does next: a broken session (connection_lost) is opened again, a refusal is not.
TEST(ObsHandshake, failure_texts_and_kinds_of_each_step) {
  struct Case {
    const char* name;
    std::vector<Value> steps;
    std::string expected;
    ErrorKind kind = ErrorKind::other;
  };
  // Rows without a kind expect ErrorKind::other. A wrong password (4009) or protocol version
  // (4010) would fail again on a new connection, so these are not connection_lost, while 4011 and
  // 4000 are. The op has to be an integer: the string "2" is not Identified, and 0.5 must not be
  // cut down to 0 and pass for a Hello.
  const std::vector<Case> cases = {
      {"first message is not a hello", {{{"send", kIdentified}}}, "OBS didn't send the expected Hello"},
      // OBS's own close codes, said in words.
      {"close in answer to identify", {{{"send", kHello}}, {{"await", "message"}}, {{"close", 4009}}},
       "OBS refused the password"},
      {"unsupported protocol version", {{{"send", kHello}}, {{"await", "message"}}, {{"close", 4010}}},
       "OBS refused glowcast's version of its WebSocket protocol: OBS 28 or later is needed"},
      {"session invalidated", {{{"send", kHello}}, {{"await", "message"}}, {{"close", 4011}}},
       "OBS closed the connection: the session was ended in OBS (its WebSocket server was stopped or this client "
       "was disconnected)",
       ErrorKind::connection_lost},
      {"any other close", {{{"send", kHello}}, {{"await", "message"}}, {{"close", 4000}}}, "OBS closed the connection",
       ErrorKind::connection_lost},
      {"other message after identify",
       {{{"send", kHello}}, {{"await", "message"}}, {{"send", R"({"op":5,"d":{}})"}}},
       "OBS rejected the connection (bad password?)"},
      {"op as a string is not identified",
       {{{"send", kHello}}, {{"await", "message"}}, {{"send", R"({"op":"2","d":{}})"}}},
       "OBS rejected the connection (bad password?)"},
      {"op as a float is not a hello", {{{"send", R"({"op":0.5,"d":{}})"}}}, "OBS didn't send the expected Hello"},
  };
  for (const auto& c : cases) {
    // Each row has its own peer, as each needs a different script.
    auto peer = scripted(c.steps);
    ASSERT_TRUE(peer);
    auto client = connect_to(*peer, "pw");
    ASSERT_FALSE(client) << c.name;
    EXPECT_EQ(client.error().message, c.expected) << c.name;
    EXPECT_EQ(client.error().kind, c.kind) << c.name;
  }
}

TEST(ObsHandshake, unreachable_obs_names_the_address_and_never_the_password) {
  peers::RefusingPort port;
  auto client = connect_obs("127.0.0.1", port.port(), "hunter2-secret");
  ASSERT_FALSE(client);
  std::string url = "ws://127.0.0.1:" + std::to_string(port.port());
  // The text goes on after the bracket with the reason for the failure, which depends on the
  // system, so only the part before it is compared.
  EXPECT_THAT(client.error().message,
              StartsWith("can't reach OBS at " + url + " — is OBS open with WebSocket server enabled? ("));
  EXPECT_THAT(client.error().message, ::testing::Not(HasSubstr("hunter2")));
  EXPECT_EQ(client.error().kind, ErrorKind::unreachable);
}

TEST(ObsHandshake, a_peer_that_accepts_and_never_answers_ends_in_an_error) {
  peers::UnansweredPort port;
  // No answer comes from this port, so the shortened limit of 300 ms is what ends the attempt.
  auto client = connect_obs("127.0.0.1", port.port(), "", {.connect_timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(client);
  EXPECT_THAT(client.error().message, StartsWith("can't reach OBS at "));
}

TEST(ObsRequest, answers_response_data_skipping_pings_late_answers_and_events) {
  // Before the real answer the client has to get past a ping, an event and a response with the id
  // gc-0, which no request of this session carries because numbering starts at 1. Taking the first
  // op 7 message would return the late data.
  auto peer = scripted(after_handshake({
      {{"await", "message"}},
      {{"ping", "keep"}},
      {{"send", R"({"op":5,"d":{"eventType":"SceneChanged"}})"}},
      {{"send", response("gc-0", true, R"(,"responseData":{"late":true})")}},
      {{"send", response("gc-1", true, R"(,"responseData":{"obsVersion":"29.0.2"})")}},
      {{"await", "pong"}},
  }));
  ASSERT_TRUE(peer);
  auto client = connect_to(*peer);
  ASSERT_TRUE(client) << client.error().message;
  auto data = obs_request(*client, "GetVersion", Value::object());
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(*data, (Value{{"obsVersion", "29.0.2"}}));
  // The pong has to carry the payload of the ping, here "keep".
  auto pong = peer->wait_for("pong");
  ASSERT_TRUE(pong);
  EXPECT_EQ((*pong)["data"], "keep");

  message_from(*peer);  // the identify
  Value request = message_from(*peer);
  // requestData is sent even when it is an empty object.
  EXPECT_EQ(request, (Value{{"op", 6},
                            {"d", {{"requestType", "GetVersion"}, {"requestId", "gc-1"}, {"requestData", Value::object()}}}}));
}

TEST(ObsRequest, result_texts_and_missing_response_data) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<Value> data;
    std::string error;
    int status = 0;  // OBS's request status, carried on the error
  };
  // Only the boolean true counts as success, so a result of 1 is a refusal. A code given as the
  // string "601" leaves the status at 0, and a missing comment gives the general text. Success
  // without responseData yields an empty object, so callers need not treat it as a special case.
  const std::vector<Case> cases = {
      {"refused with comment",
       R"({"op":7,"d":{"requestId":"gc-1","requestStatus":{"result":false,"code":600,"comment":"No scene was found"}}})",
       std::nullopt, "OBS: No scene was found", 600},
      {"already exists",
       R"({"op":7,"d":{"requestId":"gc-1","requestStatus":{"result":false,"code":601,"comment":"exists"}}})",
       std::nullopt, "OBS: exists", 601},
      {"status that is no integer",
       R"({"op":7,"d":{"requestId":"gc-1","requestStatus":{"result":false,"code":"601"}}})", std::nullopt,
       "OBS: request failed"},
      {"refused without comment", R"({"op":7,"d":{"requestId":"gc-1","requestStatus":{"result":false}}})",
       std::nullopt, "OBS: request failed"},
      {"result that is not the boolean true", R"({"op":7,"d":{"requestId":"gc-1","requestStatus":{"result":1}}})",
       std::nullopt, "OBS: request failed"},
      {"success without responseData", R"({"op":7,"d":{"requestId":"gc-1","requestStatus":{"result":true}}})",
       Value::object(), ""},
      {"bad json", "{not json", std::nullopt, "OBS sent bad JSON: "},
  };
  for (const auto& c : cases) {
    // The last await keeps the peer connected after its reply, so an error comes from the reply
    // and not from a lost connection.
    auto peer = scripted(after_handshake({{{"await", "message"}}, {{"send", c.reply}}, {{"await", "close"}}}));
    ASSERT_TRUE(peer);
    auto client = connect_to(*peer);
    ASSERT_TRUE(client) << c.name;
    auto got = obs_request(*client, "GetVersion", Value::object());
    if (c.data) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, *c.data) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      // A prefix is enough because the bad JSON text continues with the parser's own words.
      EXPECT_THAT(got.error().message, StartsWith(c.error)) << c.name;
      EXPECT_EQ(got.error().status, c.status) << c.name;
      // A refusal or an unreadable reply is not reported as connection_lost, so a caller has no
      // cause to open the session again.
      EXPECT_EQ(got.error().kind, ErrorKind::other) << c.name;
    }
  }
}

TEST(ObsRequest, gives_up_after_twenty_messages_without_its_response) {
  std::vector<Value> then = {{{"await", "message"}}};
  // The twenty events use up the allowance, and the matching answer comes as message 21. It has to
  // go unread, which shows that the limit counts messages and not only waiting time.
  for (int i = 0; i < 20; ++i) then.push_back({{"send", R"({"op":5,"d":{"eventType":"Noise"}})"}});
  then.push_back({{"send", response("gc-1", true)}});
  then.push_back({{"await", "close"}});
  auto peer = scripted(after_handshake(then));
  ASSERT_TRUE(peer);
  auto client = connect_to(*peer);
  ASSERT_TRUE(client);
  auto got = obs_request(*client, "GetVersion", Value::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "OBS: no response to request");
  // Running out of messages has the same kind as running out of time, although the peer was busy
  // throughout.
  EXPECT_EQ(got.error().kind, ErrorKind::timed_out);
}

TEST(ObsRequest, numbers_run_on_after_a_failed_request_and_restart_on_a_new_connection) {
  // The script plays once for each connection, so both clients get a refusal for gc-1 and a
  // success for gc-2.
  auto peer = scripted(after_handshake({
      {{"await", "message"}},
      {{"send", R"({"op":7,"d":{"requestId":"gc-1","requestStatus":{"result":false}}})"}},
      {{"await", "message"}},
      {{"send", response("gc-2", true)}},
      {{"await", "close"}},
  }));
  ASSERT_TRUE(peer);
  for (int connection = 0; connection < 2; ++connection) {
    auto client = connect_to(*peer);
    ASSERT_TRUE(client);
    // The refused request uses up its number; if it did not, the next one would be gc-1 again and
    // never match the scripted gc-2.
    EXPECT_FALSE(obs_request(*client, "GetVersion", Value::object()));
    EXPECT_TRUE(obs_request(*client, "GetVersion", Value::object()));
    // Starting from 1, two requests bring the counter to 3.
    EXPECT_EQ(client->request_counter(), 3u);
  }
  std::vector<std::string> ids;
  // Collects until 500 ms pass without another message. The test on op 6 leaves out the Identify
  // that each connection sends first.
  while (auto m = peer->wait_for("message", std::chrono::milliseconds(500))) {
    auto v = json::json_from_text((*m)["data"].get<std::string>());
    if (v && (*v)["op"] == 6) ids.push_back((*v)["d"]["requestId"].get<std::string>());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"gc-1", "gc-2", "gc-1", "gc-2"}));
}

TEST(ObsRequest, silence_past_the_read_timeout_and_a_dropped_connection_are_read_failures) {
  // The peer takes the request and then only waits for the close, so the 200 ms read limit is what
  // ends the call.
  auto silent = scripted(after_handshake({{{"await", "message"}}, {{"await", "close"}}}));
  ASSERT_TRUE(silent);
  auto client = connect_to(*silent, "", std::chrono::milliseconds(200));
  ASSERT_TRUE(client);
  auto got = obs_request(*client, "GetVersion", Value::object());
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().message, StartsWith("OBS read failed: "));

  // Here the peer drops the connection once the request has arrived. The caller sees the same
  // prefix as for silence.
  auto dropping = scripted(after_handshake({{{"await", "message"}}, {{"drop", true}}}));
  ASSERT_TRUE(dropping);
  auto dropped = connect_to(*dropping);
  ASSERT_TRUE(dropped);
  auto lost = obs_request(*dropped, "GetVersion", Value::object());
  ASSERT_FALSE(lost);
  EXPECT_THAT(lost.error().message, StartsWith("OBS read failed: "));
}

}  // namespace
}  // namespace gc::obs
