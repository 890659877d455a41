/*
 * Speaks the client side of the obs-websocket protocol. Connecting opens the socket, reads Hello,
 * answers with Identify and hands out a client only after Identified arrives; the functions that
 * build and check these messages work on JSON alone, without a socket. A request then goes out
 * under its own id, and messages are read and dropped until the one answering that id turns up.
 * The socket and the request counter are used without a lock here, so calls on one client must not
 * overlap.
 */
#include "obs/obs_client.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <string>

namespace gc::obs {

namespace {

bool op_is(const json::Value& message, std::int64_t op) {
  if (!message.is_object()) return false;
  auto it = message.find("op");
  if (it == message.end() || !it->is_number_integer()) return false;
  // An unsigned value is compared as unsigned, and a negative `op` is ruled out first: -1 would
  // otherwise convert to 18446744073709551615 and match a message holding that number.
  if (it->is_number_unsigned()) return op >= 0 && it->get<std::uint64_t>() == static_cast<std::uint64_t>(op);
  return it->get<std::int64_t>() == op;
}

// The pointer leads into `message`, so it is valid only while that value lives unchanged. Null
// covers both a missing "d" and one that is not an object.
const json::Value* data_of(const json::Value& message) {
  if (!message.is_object()) return nullptr;
  auto it = message.find("d");
  return it == message.end() || !it->is_object() ? nullptr : &*it;
}

std::string string_member(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string base64_of_sha256(std::string_view text) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  // Base64 turns the 32 digest bytes into 4 * ((32 + 2) / 3) = 44 characters, and EVP_EncodeBlock
  // also writes a terminating zero, hence 45 bytes. Its return value of 44 leaves that zero out of
  // the string.
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> encoded{};
  int n = EVP_EncodeBlock(encoded.data(), digest.data(), static_cast<int>(digest.size()));
  return std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(n));
}

}  // namespace

std::string obs_auth_response(std::string_view password, std::string_view salt, std::string_view challenge) {
  // The order is fixed by the protocol: password then salt are hashed first, and the challenge is
  // appended to the base64 text of that digest, not to its raw bytes.
  std::string secret = base64_of_sha256(std::string(password) + std::string(salt));
  return base64_of_sha256(secret + std::string(challenge));
}

Result<json::Value> identify_for_hello(const json::Value& hello, std::string_view password) {
  if (!op_is(hello, 0)) return fail("OBS didn't send the expected Hello");
  // Subscribing to no events keeps event messages from using up the limited number of reads
  // obs_request allows itself.
  json::Value identify_data = {{"rpcVersion", 1}, {"eventSubscriptions", 0}};
  const json::Value* hello_data = data_of(hello);
  if (hello_data && hello_data->contains("authentication")) {
    const json::Value& auth = (*hello_data)["authentication"];
    std::string salt = auth.is_object() ? string_member(auth, "salt") : std::string();
    std::string challenge = auth.is_object() ? string_member(auth, "challenge") : std::string();
    // Fails before anything is sent, as OBS would refuse an empty password anyway. When Hello
    // carries no "authentication", a password that was given is simply not used.
    if (password.empty()) return fail("OBS requires a WebSocket password — set it in the OBS card");
    identify_data["authentication"] = obs_auth_response(password, salt, challenge);
  }
  return json::Value{{"op", 1}, {"d", std::move(identify_data)}};
}

bool is_identified(const json::Value& message) { return op_is(message, 2); }

// Has three outcomes: nothing when the message is not the answer to `id`, so the caller reads on;
// a value when OBS accepted the request; an error when it refused.
std::optional<Result<json::Value>> response_to(const json::Value& message, std::string_view id) {
  if (!op_is(message, 7)) return std::nullopt;
  const json::Value* d = data_of(message);
  if (!d) return std::nullopt;
  auto rid = d->find("requestId");
  if (rid == d->end() || !rid->is_string() || rid->get_ref<const std::string&>() != id) return std::nullopt;

  const json::Value* status = nullptr;
  if (auto s = d->find("requestStatus"); s != d->end() && s->is_object()) status = &*s;
  // Only a boolean true counts as success. A missing status or a result of 1 is a refusal,
  // reported with "request failed" and code 0 unless the status says more.
  bool ok = false;
  if (status) {
    auto r = status->find("result");
    ok = r != status->end() && r->is_boolean() && r->get<bool>();
  }
  if (ok) {
    auto data = d->find("responseData");
    // An accepted request without response data yields an empty object, so callers can look up
    // members either way.
    return Result<json::Value>(data == d->end() ? json::Value::object() : *data);
  }
  std::string comment = "request failed";
  int code = 0;
  if (status) {
    auto c = status->find("comment");
    if (c != status->end() && c->is_string()) comment = c->get<std::string>();
    // obs-websocket's RequestStatus number: callers tell "already exists" (601) from other refusals by it.
    auto n = status->find("code");
    if (n != status->end() && n->is_number_integer()) code = n->get<int>();
  }
  Error refused("OBS: " + comment);
  refused.status = code;
  return Result<json::Value>(std::unexpected(std::move(refused)));
}

Result<void> obs_send_message(ObsClient& client, const json::Value& message) {
  auto sent = client.socket_.send_text(json::write_json_compact(message));
  if (!sent) {
    // A timeout keeps its own kind and other send failures become a lost connection, so callers
    // can tell a slow OBS from a broken session.
    const bool slow = sent.error().kind == ErrorKind::timed_out;
    return fail(slow ? ErrorKind::timed_out : ErrorKind::connection_lost, "OBS send failed: " + sent.error().message);
  }
  return {};
}

namespace {

// OBS says why it closed with its WebSocket close codes (obs-websocket's WebSocketCloseCode); the ones a streamer
// can act on are said in words.
std::string close_text(std::uint16_t code) {
  switch (code) {
    case 4009: return "OBS refused the password";
    case 4010: return "OBS refused glowcast's version of its WebSocket protocol: OBS 28 or later is needed";
    case 4011: return "OBS closed the connection: the session was ended in OBS (its WebSocket server was stopped or "
                      "this client was disconnected)";
    default: return "OBS closed the connection";
  }
}

// A refused password or protocol version stays refused on a new connection; any other close is a broken session.
ErrorKind close_kind(std::uint16_t code) {
  return code == 4009 || code == 4010 ? ErrorKind::other : ErrorKind::connection_lost;
}

}  // namespace

Result<json::Value> obs_read_message(ObsClient& client) {
  for (;;) {
    // The full timeout applies to each read, so a ping, pong or binary message starts the wait
    // afresh.
    auto got = client.socket_.read(client.read_timeout_);
    if (!got) return fail(ErrorKind::connection_lost, "OBS read failed: " + got.error().message);
    switch (got->kind) {
      case websocket::ReadKind::nothing_yet:
        return fail(ErrorKind::timed_out, "OBS read failed: no data from OBS within " +
                                              std::to_string(client.read_timeout_.count()) + " ms (timed out)");
      case websocket::ReadKind::closed:
        return fail(close_kind(got->close_code), close_text(got->close_code));
      case websocket::ReadKind::text: {
        auto value = json::json_from_text(got->data);
        if (!value) return fail("OBS sent bad JSON: " + value.error().message);
        return std::move(*value);
      }
      case websocket::ReadKind::ping:  // already answered with a pong of the same payload
      case websocket::ReadKind::pong:
      case websocket::ReadKind::binary:
        continue;
    }
  }
}

Result<ObsClient> connect_obs(std::string_view host, std::uint16_t port, std::string_view password,
                              const ObsConnectOptions& options) {
  std::string url = "ws://" + std::string(host) + ":" + std::to_string(port);
  websocket::ConnectOptions ws;
  ws.connect_timeout = options.connect_timeout;
  ws.max_redirects = 3;
  auto socket = websocket::Connection::open(url + "/", ws);
  if (!socket) {
    return fail(ErrorKind::unreachable, "can't reach OBS at " + url +
                                            " — is OBS open with WebSocket server enabled? (" + socket.error().message +
                                            ")");
  }
  ObsClient client(std::move(*socket), options.read_timeout);

  // The handshake order matters: Hello carries the salt and challenge that Identify must answer.
  // The first step that fails ends the connect with its own error.
  auto hello = GC_TRY(obs_read_message(client));
  auto identify = GC_TRY(identify_for_hello(hello, password));
  GC_TRY_VOID(obs_send_message(client, identify));

  auto identified = GC_TRY(obs_read_message(client));
  // If OBS closes the socket over a wrong password, the read above already returned that error;
  // this one is for a message that arrives but is not Identified.
  if (!is_identified(identified)) return fail("OBS rejected the connection (bad password?)");
  client.request_counter_ = 1;
  return client;
}

Result<json::Value> obs_request(ObsClient& client, std::string_view request_type, const json::Value& request_data) {
  // Ids run "gc-1", "gc-2" and so on. The counter moves on before the send, so an id is not reused
  // after a failure and a late answer to an abandoned request is skipped instead of being taken
  // for the next one's.
  std::string id = "gc-" + std::to_string(client.request_counter_);
  ++client.request_counter_;
  json::Value message = {
      {"op", 6},
      {"d", {{"requestType", request_type}, {"requestId", id}, {"requestData", request_data}}},
  };
  GC_TRY_VOID(obs_send_message(client, message));

  // The cap stops a stream of unrelated messages from holding the caller forever. A read error,
  // including a timeout, ends the loop at once, and running out of reads is reported as a timeout
  // too.
  for (int read = 0; read < kObsMaxMessagesPerRequest; ++read) {
    auto incoming = GC_TRY(obs_read_message(client));
    if (auto answer = response_to(incoming, id)) return std::move(*answer);
  }
  return fail(ErrorKind::timed_out, "OBS: no response to request");
}

}  // namespace gc::obs
