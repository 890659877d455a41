#pragma once
// Blocking HTTP(S) client on the calling thread.
//
// A status of 400 or above is an error that still carries the whole response (status, headers, body). Error texts
// name the address by scheme, host and explicit port only, never its path or query:
//   refused status:     "<origin>: status code <N>"  (+ " (redirected from <first origin>)" after a redirect)
//   transport failure:  "<origin>: <kind>: <detail>"  kind: "Dns Failed", "Connection Failed", "Network Error",
//                       "Too Many Redirects", "Bad Status", "Bad Header", "Bad URL", "Unknown Scheme",
//                       "Too Large" (ClientOptions::max_body_bytes; the error's kind is too_large), "Body Refused"
//                       (a streaming sink said stop), "Address Refused" (ClientOptions::peer_check), "Cancelled"
//                       (ClientOptions::keep_going said stop)
// Certificates and host names are always verified; the trusted authorities come from `trusted_ca_file()` unless
// the options name a file. Proxies from the environment are not used: most requests go to 127.0.0.1.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/http/form_encoding.hpp"
#include "platform/http/peer_address.hpp"

namespace gc::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

struct Response {
  int status = 0;
  Headers headers;   // of the final response, in arrival order
  std::string body;  // raw bytes as received
  std::string url;   // the address that answered (after redirects)

  // First header of that name (compared without regard to ASCII case).
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

// A failed request. `response` is there when the server answered with a status of 400 or above.
struct HttpError : Error {
  std::optional<Response> response;

  HttpError() = default;
  explicit HttpError(std::string msg, std::optional<Response> resp = std::nullopt)
      : Error(std::move(msg)), response(std::move(resp)) {}
  [[nodiscard]] bool is_status() const { return response.has_value(); }
  [[nodiscard]] int status() const { return response ? response->status : 0; }
};

// Converts to Result<T> of the rest of the program (GC_TRY works on it), dropping the response.
template <class T>
using HttpResult = std::expected<T, HttpError>;

struct Request {
  std::string method = "GET";  // GET, POST, PUT, PATCH, DELETE (any token is passed on)
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // nothing: no body

  [[nodiscard]] static Request get(std::string url);
  [[nodiscard]] static Request post(std::string url);
  [[nodiscard]] static Request put(std::string url);
  [[nodiscard]] static Request patch(std::string url);
  [[nodiscard]] static Request del(std::string url);

  Request& with_header(std::string name, std::string value);
  // Compact JSON with Content-Type "application/json".
  Request& with_json(const json::Value& value);
  // URL-encoded pairs in order, Content-Type "application/x-www-form-urlencoded".
  Request& with_form(const FormFields& fields);
  Request& with_body(std::string bytes, std::string content_type);
};

// Takes the body of a successful (2xx) final response piece by piece, in place of `Response::body`; `head` holds
// that response's status and headers. Returning false ends the transfer. See `Client::send(request, sink)`.
using BodySink = std::function<bool(const Response& head, std::string_view bytes)>;

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds total_timeout{0};  // whole request; 0 = none
  // A transfer that moves no byte for this long fails, so a hung peer cannot block forever; 0 = none.
  std::chrono::seconds idle_timeout{60};
  int max_redirects = 5;            // 0 follows none (a 3xx is then the answer)
  std::optional<std::string> ca_file;  // PEM bundle; nothing = trusted_ca_file()
  std::string user_agent = "glowcast";
  // A response body beyond this many bytes fails ("Too Large"), before it is read when its Content-Length says
  // so, else as soon as it passes the limit; 0 = none.
  std::uint64_t max_body_bytes = 0;
  // When set, this replaces the trust store and the host-name check: the server's certificate (DER) is handed to it
  // during the handshake, which goes on only when it answers true (a pinned self-signed server on loopback).
  std::function<bool(std::string_view der)> server_certificate_check{};
  // Signature schemes offered in the handshake, in OpenSSL's list form ("ECDSA+SHA256:ed25519"); empty: defaults.
  std::string signature_algorithms{};
  // Judges every address a connection is about to be opened to (after name resolution, for each redirect too); a
  // refusal opens no socket and ends the request: "<origin>: Address Refused: <its text>". Unset: any address.
  PeerCheck peer_check{};
  // Asked while the transfer runs, about once a second even when no byte moves; false ends it ("Cancelled"), so a
  // long-lived answer (a server stream) ends soon after its reader is told to stop. Unset: never asked.
  std::function<bool()> keep_going{};
  // With a sink, a final response outside 2xx keeps up to this many bytes of its body in the error's response (an
  // API's reason for the refusal); a longer one is cut at its first byte as without it. 0: none kept.
  std::uint64_t kept_error_bytes = 0;
};

class Client {
 public:
  Client() = default;
  explicit Client(ClientOptions options) : options_(std::move(options)) {}

  [[nodiscard]] HttpResult<Response> send(const Request& request) const;
  // The same, with the body streamed to `sink` (downloads) and `Response::body` left empty. A final response outside
  // 2xx ends the transfer at its first body byte, unread (ClientOptions::kept_error_bytes keeps a short one), and is
  // answered as without a sink (an error at 400 and above, else the response). When the sink refuses: "<origin>: Body
  // Refused: the receiver ended the transfer".
  [[nodiscard]] HttpResult<Response> send(const Request& request, const BodySink& sink) const;

  [[nodiscard]] HttpResult<Response> get(std::string url, Headers headers = {}) const;
  [[nodiscard]] HttpResult<Response> post_form(std::string url, const FormFields& fields, Headers headers = {}) const;
  [[nodiscard]] HttpResult<Response> post_json(std::string url, const json::Value& body, Headers headers = {}) const;

  [[nodiscard]] const ClientOptions& options() const { return options_; }

 private:
  [[nodiscard]] HttpResult<Response> perform(const Request& request, const BodySink* sink) const;

  ClientOptions options_;
};

}  // namespace gc::http
