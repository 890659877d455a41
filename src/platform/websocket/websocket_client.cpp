/*
 * Wraps Boost.Beast's asynchronous WebSocket stream in calls that block. A public call starts an
 * asynchronous operation, then runs the connection's own io_context on the calling thread until
 * the shared Step is marked done or a deadline passes. Opening goes through connect_hop once per
 * address, following redirects until a hop yields a connected Impl, which Connection then owns and
 * forwards to. Reads, sends and closes share that one io_context, so a read left pending by one
 * call can advance or finish while a later send or close is being driven. Failures and closes
 * clear `open`, after which further traffic is refused.
 */
#include "platform/websocket/websocket_client.hpp"

// Asio in Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <deque>
#include <string>
#include <vector>
#include <functional>

#include "platform/http/endpoints.hpp"
#include "platform/websocket/ws_url.hpp"

namespace gc::websocket {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace bws = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

// Completion of one asynchronous step. Shared with its handler, so a handler that runs late (after the step was
// given up on) writes into live memory.
struct Step {
  // Set last by the handlers; `ec` means something only once this is true.
  bool done = false;
  ErrorCode ec;
};
using StepPtr = std::shared_ptr<Step>;

// Builds a handler that records the outcome in the step. The trailing pack swallows whatever else
// an operation reports, such as a byte count or the connected endpoint, so one handler fits reads,
// connects, handshakes and closes.
auto completes(const StepPtr& step) {
  return [step](ErrorCode ec, auto&&...) {
    step->ec = ec;
    step->done = true;
  };
}

// Gives the common ways a connection ends a fixed wording. A plain TCP end, a TLS stream cut short
// and Beast's `closed` all read the same to the caller; other codes fall through to the library's
// text.
std::string describe(const ErrorCode& ec) {
  if (ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == bws::error::closed)
    return "connection closed without a close frame";
  if (ec == asio::error::connection_reset) return "connection reset by peer";
  if (ec == bws::error::message_too_big) return "message too big";
  if (ec == asio::error::operation_aborted) return "connection dropped";
  return ec.message();
}

// Refuses header text that would break the line structure of the handshake request. A name may
// hold only visible ASCII without a colon, so "X Id" and "X:Id" fail; a value may be empty or
// contain spaces, but not CR, LF or NUL, since a line break would start another header.
bool header_is_clean(const std::pair<std::string, std::string>& h) {
  if (h.first.empty()) return false;
  for (unsigned char c : h.first)
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  for (unsigned char c : h.second)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Other 3xx codes, such as 300 or 304, are not followed and end up as "Bad Status".
bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// State shared by the plain and the TLS connection; the stream-specific steps are the virtual hooks.
struct Connection::Impl {
  // Declared first, so it is destroyed after the other members, and after the stream in the
  // derived class, which needs it until its own destruction. The hint of 1 says that a single
  // thread runs it.
  asio::io_context ioc{1};
  // A copy held for the connection's whole life: the handshake decorator points into it, and
  // send() and close() take their time limits from it.
  ConnectOptions options;
  WsUrl where;
  std::string url_text;
  std::string subprotocol;
  // True only after the upgrade and the subprotocol check have passed; once cleared it is not set
  // again.
  bool open = false;

  // The one read in flight; it survives read() calls that run out of time, so a half-received frame is kept.
  beast::flat_buffer buffer;
  // Non-null from the start of a read until its outcome is collected, even if it completed during
  // a send. It keeps read() from starting a second read on the same stream.
  StepPtr read_step;
  // Pings and pongs in arrival order, handed out by read() ahead of messages.
  std::deque<ReadResult> controls;

  virtual ~Impl() = default;
  virtual void start_read(StepPtr step) = 0;
  // `data` is shared so that the bytes outlive the caller's frame if the write finishes late.
  virtual void start_write(std::shared_ptr<std::string> data, bool text, StepPtr step) = 0;
  virtual void start_close(std::uint16_t code, std::string reason, StepPtr step) = 0;
  virtual bool got_text() const = 0;
  virtual bws::close_reason reason() const = 0;
  // Closes the socket; every pending step then completes with an error.
  virtual void drop() = 0;

  // Runs handlers on this thread until `done` or the deadline. False when the time ran out (or nothing was left to
  // wait for).
  bool drive(const std::function<bool()>& done, std::optional<SteadyClock::time_point> deadline) {
    // The condition is tested before any handler runs, so a step that is already done returns at
    // once, even with an expired deadline.
    while (!done()) {
      // An io_context that runs out of work stops itself, and a stopped one returns 0 immediately;
      // without the restart, operations started later would never run.
      if (ioc.stopped()) ioc.restart();
      std::size_t ran = deadline ? ioc.run_one_until(*deadline) : ioc.run_one();
      // Past the deadline, handlers that are already due still run, so a zero time-out makes progress too.
      if (ran == 0 && deadline) ran = ioc.poll_one();
      // Zero handlers means that the deadline passed with nothing ready, or that no work is left.
      // Without a deadline only the second case applies.
      if (ran == 0 && !done()) return false;
    }
    return true;
  }

  // Drops the connection and lets the aborted steps finish.
  void abandon() {
    // The condition below is never true, so the loop ends when no work remains, or when 500 ms
    // have passed and nothing more is ready.
    open = false;
    drop();
    drive([] { return false; }, SteadyClock::now() + std::chrono::milliseconds(500));
  }

  // Like abandon(), but runs only the handlers that are ready now and never waits, which suits the
  // destructor and a connection the server has already closed.
  void settle() {
    ErrorCode ignored;
    drop();
    ioc.restart();
    ioc.poll(ignored);
  }

  // Uses the origin alone, so the path and query, which may hold tokens, stay out of error
  // messages.
  std::string error_text(std::string_view kind, std::string_view detail) const {
    return where.origin + ": " + std::string(kind) + ": " + std::string(detail);
  }

  // Called by Beast from within a read, so frames are queued here while drive() runs, and its
  // condition then sees them. Close frames are not queued: they surface as the read completing
  // with `closed`.
  void on_control(bws::frame_type kind, beast::string_view payload) {
    if (kind == bws::frame_type::ping)
      controls.push_back({ReadKind::ping, std::string(payload), 0, {}});
    else if (kind == bws::frame_type::pong)
      controls.push_back({ReadKind::pong, std::string(payload), 0, {}});
  }

  // Returns one event per call: a queued control frame first, then the outcome of the pending
  // read. A timeout leaves `read_step` in place, which is how the next call resumes the same read.
  Result<ReadResult> read(std::optional<std::chrono::milliseconds> timeout) {
    // Checked before `open`, so frames queued before a failure can still be collected afterwards.
    if (!controls.empty()) {
      ReadResult r = std::move(controls.front());
      controls.pop_front();
      return r;
    }
    if (!open) return fail(error_text("Network Error", "connection is closed"));
    if (!read_step) {
      read_step = std::make_shared<Step>();
      start_read(read_step);
    }
    std::optional<SteadyClock::time_point> deadline;
    if (timeout) deadline = SteadyClock::now() + *timeout;
    StepPtr step = read_step;
    drive([&] { return step->done || !controls.empty(); }, deadline);
    // A control frame may have arrived together with a finished message. The frame goes out first
    // and the completed step stays in `read_step`, so the next call finds the message without
    // waiting.
    if (!controls.empty()) {
      ReadResult r = std::move(controls.front());
      controls.pop_front();
      return r;
    }
    if (!step->done) return ReadResult{};
    // The outcome is now taken; the next call may start a new read. The local `step` keeps the
    // result alive.
    read_step.reset();
    if (step->ec == bws::error::closed) {
      open = false;
      bws::close_reason why = reason();
      ReadResult r;
      r.kind = ReadKind::closed;
      // 1005 is the protocol's reserved "no status received" code. A close frame without a code
      // gives `none` here and is reported as 1005, while one carrying 1001 is passed on as 1001.
      r.close_code = why.code == bws::close_code::none ? 1005 : static_cast<std::uint16_t>(why.code);
      r.close_reason = std::string(why.reason.data(), why.reason.size());
      settle();
      return r;
    }
    // Any other error, including a message over the size limit, ends the connection, because the
    // stream cannot be read further.
    if (step->ec) {
      abandon();
      return fail(error_text("Network Error", describe(step->ec)));
    }
    ReadResult r;
    r.kind = got_text() ? ReadKind::text : ReadKind::binary;
    r.data = beast::buffers_to_string(buffer.data());
    // Beast appends to the buffer, so without this the next message would begin with the bytes of
    // the previous one.
    buffer.consume(buffer.size());
    return r;
  }

  // Returns only when the write has completed or the connection was dropped, so two writes never
  // overlap on the stream. A pending read may progress meanwhile; its result waits in `read_step`.
  Result<void> send(std::string_view data, bool text) {
    if (!open) return fail(error_text("Network Error", "connection is closed"));
    auto step = std::make_shared<Step>();
    start_write(std::make_shared<std::string>(data), text, step);
    // On a timeout part of the frame may already be on the wire. Another frame could not follow it
    // sensibly, so the connection is given up.
    if (!drive([&] { return step->done; }, SteadyClock::now() + options.write_timeout)) {
      abandon();
      return fail(ErrorKind::timed_out, error_text("Network Error", "timed out sending"));
    }
    if (step->ec) {
      abandon();
      return fail(error_text("Network Error", describe(step->ec)));
    }
    return {};
  }

  Result<void> close(std::uint16_t code, std::string_view why) {
    if (!open) return {};
    auto step = std::make_shared<Step>();
    start_close(code, std::string(why), step);
    // A read left over from an earlier timed-out read() is still using the stream and the buffer,
    // so the wait covers both it and the close.
    StepPtr reading = read_step;
    bool finished = drive([&] { return step->done && (!reading || reading->done); },
                          SteadyClock::now() + options.close_timeout);
    read_step.reset();
    controls.clear();
    // Runs whatever the outcome: even after a failed or late close the socket is shut and `open`
    // is false.
    abandon();
    if (!finished) return fail(error_text("Network Error", "timed out closing"));
    // `closed` and `eof` mean that the peer ended the connection first, which is what the caller
    // wanted, so they count as success.
    if (step->ec && step->ec != bws::error::closed && step->ec != asio::error::eof)
      return fail(error_text("Network Error", describe(step->ec)));
    return {};
  }
};

namespace {

using PlainStream = bws::stream<tcp::socket>;
using TlsStream = bws::stream<ssl::stream<tcp::socket>>;

// Supplies the hooks for either stream type. `tls_context` stays null for the plain one, and `ws`
// is null until connect_hop creates it.
template <class Stream>
struct StreamImpl final : Connection::Impl {
  // The TLS context must outlive the stream that uses it.
  std::unique_ptr<ssl::context> tls_context;
  std::unique_ptr<Stream> ws;

  // Must happen here and not in the base: pending operations refer to `ws`, which is gone by the
  // time the base destructor runs, and drop() is this class's override.
  ~StreamImpl() override { settle(); }

  // Reaches the TCP socket beneath both the WebSocket and the optional TLS layer.
  tcp::socket& socket() { return beast::get_lowest_layer(*ws); }

  void start_read(StepPtr step) override { ws->async_read(buffer, completes(step)); }
  void start_write(std::shared_ptr<std::string> data, bool text, StepPtr step) override {
    ws->text(text);
    // Capturing `data` keeps the buffer alive until the write completes; asio::buffer only refers
    // to the bytes.
    ws->async_write(asio::buffer(*data), [data, step](ErrorCode ec, std::size_t) {
      step->ec = ec;
      step->done = true;
    });
  }
  void start_close(std::uint16_t code, std::string why, StepPtr step) override {
    bws::close_reason frame;
    frame.code = code;
    // A close frame's reason is at most 123 bytes.
    frame.reason = why.substr(0, frame.reason.max_size());
    ws->async_close(frame, completes(step));
  }
  bool got_text() const override { return ws->got_text(); }
  bws::close_reason reason() const override { return ws->reason(); }
  void drop() override {
    ErrorCode ignored;
    // `ws` is still null when an attempt fails before the stream is made, for example on an
    // unreadable certificate file, and the destructor comes through here then too.
    if (ws) socket().close(ignored);
  }
};

// How one connection attempt ended: connected, sent elsewhere, or failed.
struct Hop {
  // Set only on success. open() tests `error`, then `impl`, and takes whatever is left as a
  // redirect.
  std::unique_ptr<Connection::Impl> impl;
  std::string redirect_to;
  std::optional<std::string> error;
};

// Makes one attempt in a fixed order: TLS setup, name lookup, TCP connect, TLS handshake,
// WebSocket upgrade. Each stage uses what remains of the caller's deadline. An early return
// destroys `impl`, which closes the socket.
template <class Stream>
Hop connect_hop(const WsUrl& where, const ConnectOptions& options, SteadyClock::time_point deadline) {
  auto impl = std::make_unique<StreamImpl<Stream>>();
  impl->options = options;
  impl->where = where;
  auto failed = [&](std::string_view kind, std::string_view detail) {
    Hop h;
    h.error = impl->error_text(kind, detail);
    return h;
  };
  // Runs one step against the shared deadline; on time-out the socket is closed and the step drained.
  auto wait = [&](const StepPtr& step) {
    if (impl->drive([&] { return step->done; }, deadline)) return true;
    impl->drop();
    impl->drive([&] { return step->done; }, SteadyClock::now() + std::chrono::milliseconds(500));
    return false;
  };

  if constexpr (std::is_same_v<Stream, TlsStream>) {
    impl->tls_context = std::make_unique<ssl::context>(ssl::context::tls_client);
    auto& ctx = *impl->tls_context;
    // Leaves TLS 1.2 and later.
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    ErrorCode ec;
    // The order is the caller's file, then the shared setting, then OpenSSL's default locations
    // when that setting is empty.
    std::string ca_file = options.ca_file ? *options.ca_file : http::trusted_ca_file();
    if (ca_file.empty())
      ctx.set_default_verify_paths(ec);
    else
      ctx.load_verify_file(ca_file, ec);
    if (ec) return failed("Connection Failed", "cannot load the trusted certificates: " + ec.message());
    // Has to precede the creation of the stream, because OpenSSL copies the context's settings
    // into each new SSL object. Without it a client handshake would accept an unverified
    // certificate.
    ctx.set_verify_mode(ssl::verify_peer);
    impl->ws = std::make_unique<Stream>(impl->ioc, ctx);
    SSL* native = impl->ws->next_layer().native_handle();
    // Name for SNI (never for an address), and the name or address the certificate must carry.
    if (!where.host_is_ip) SSL_set_tlsext_host_name(native, where.host.c_str());
    // These settings make the host check part of chain verification, so a certificate issued for
    // another host fails the handshake itself. The flag rejects wildcards inside a label, such as
    // "w*.example.com", while "*.example.com" still matches.
    X509_VERIFY_PARAM* param = SSL_get0_param(native);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int set = where.host_is_ip ? X509_VERIFY_PARAM_set1_ip_asc(param, where.host.c_str())
                               : X509_VERIFY_PARAM_set1_host(param, where.host.c_str(), where.host.size());
    if (set != 1) return failed("Connection Failed", "cannot check the certificate for this host");
  } else {
    impl->ws = std::make_unique<Stream>(impl->ioc);
  }
  Stream& ws = *impl->ws;

  // An address needs no lookup (and no resolver thread); a name is resolved within the same deadline.
  struct Resolved : Step {
    std::vector<tcp::endpoint> endpoints;
  };
  auto resolved = std::make_shared<Resolved>();
  if (where.host_is_ip) {
    ErrorCode ec;
    auto address = asio::ip::make_address(where.host, ec);
    if (ec) return failed("Bad URL", "invalid address");
    // parse_ws_url has already limited the port to digits between 1 and 65535, so stoi cannot
    // throw and the cast loses nothing.
    resolved->endpoints.emplace_back(address, static_cast<unsigned short>(std::stoi(where.port)));
  } else {
    tcp::resolver resolver(impl->ioc);
    // The handler owns `resolved`, so an answer arriving after the timeout still has somewhere to
    // go. On error the result range is empty and no endpoints are added.
    resolver.async_resolve(where.host, where.port, [resolved](ErrorCode ec, tcp::resolver::results_type r) {
      resolved->ec = ec;
      resolved->done = true;
      for (const auto& entry : r) resolved->endpoints.push_back(entry.endpoint());
    });
    if (!impl->drive([&] { return resolved->done; }, deadline)) {
      resolver.cancel();
      impl->drive([&] { return resolved->done; }, SteadyClock::now() + std::chrono::milliseconds(500));
      return failed("Dns Failed", "timed out resolving the host");
    }
    if (resolved->ec) return failed("Dns Failed", resolved->ec.message());
  }

  auto connected = std::make_shared<Step>();
  // Tries the endpoints in turn until one accepts, so the deadline covers all of them together.
  asio::async_connect(impl->socket(), resolved->endpoints, completes(connected));
  if (!wait(connected)) return failed("Connection Failed", "timed out connecting");
  if (connected->ec) return failed("Connection Failed", connected->ec.message());
  ErrorCode ignored;
  // Sends small frames at once instead of holding them back to be merged. Failure only costs
  // latency, so it is ignored.
  impl->socket().set_option(tcp::no_delay(true), ignored);

  if constexpr (std::is_same_v<Stream, TlsStream>) {
    auto shaken = std::make_shared<Step>();
    ws.next_layer().async_handshake(ssl::stream_base::client, completes(shaken));
    if (!wait(shaken)) return failed("Connection Failed", "timed out in the TLS handshake");
    if (shaken->ec) {
      // The handshake error alone does not say why a certificate was rejected; the verify result
      // does. X509_V_OK means that the failure had another cause.
      long verdict = SSL_get_verify_result(ws.next_layer().native_handle());
      if (verdict != X509_V_OK)
        return failed("Connection Failed", std::string("certificate refused: ") + X509_verify_cert_error_string(verdict));
      return failed("Connection Failed", "TLS handshake failed: " + shaken->ec.message());
    }
  }

  // Beast's own handshake and idle timers and its keep-alive pings are off; drive()'s deadlines do
  // the timing. An idle connection therefore stays open between calls.
  ws.set_option(bws::stream_base::timeout{bws::stream_base::none(), bws::stream_base::none(), false});
  ws.read_message_max(options.max_message_bytes);
  // Each send goes out as a single frame, whatever its size.
  ws.auto_fragment(false);
  // Runs while the handshake request is being built. Subprotocols "a" and "b" become "a, b". The
  // caller's headers are set last, so one named User-Agent replaces the default.
  ws.set_option(bws::stream_base::decorator([opts = &impl->options](bws::request_type& req) {
    req.set(bhttp::field::user_agent, opts->user_agent);
    if (!opts->subprotocols.empty()) {
      std::string offered;
      for (const auto& p : opts->subprotocols) offered += (offered.empty() ? "" : ", ") + p;
      req.set(bhttp::field::sec_websocket_protocol, offered);
    }
    for (const auto& [name, value] : opts->headers) req.set(name, value);
  }));
  // The callback outlives this function. The plain pointer stays valid because moving the
  // unique_ptr later does not move the object it owns.
  Connection::Impl* raw = impl.get();
  ws.control_callback([raw](bws::frame_type kind, beast::string_view payload) { raw->on_control(kind, payload); });

  bws::response_type answer;
  auto upgraded = std::make_shared<Step>();
  ws.async_handshake(answer, where.host_header, where.target, completes(upgraded));
  if (!wait(upgraded)) return failed("Connection Failed", "timed out waiting for the handshake answer");
  // The server sent a proper HTTP answer that did not accept the upgrade, so `answer` holds a
  // usable status and headers.
  if (upgraded->ec == bws::error::upgrade_declined) {
    unsigned status = answer.result_int();
    auto location = answer.find(bhttp::field::location);
    // A redirect status without a Location header is reported as "Bad Status".
    if (is_redirect(status) && location != answer.end()) {
      Hop h;
      h.redirect_to = std::string(location->value());
      return h;
    }
    return failed("Bad Status", "the upgrade was answered with status code " + std::to_string(status));
  }
  if (upgraded->ec) return failed("Connection Failed", "handshake failed: " + describe(upgraded->ec));

  // Empty when the server named none, which is accepted even if some were offered. A named one
  // must equal an offered one exactly, including case.
  std::string chosen(answer[bhttp::field::sec_websocket_protocol]);
  if (!chosen.empty()) {
    bool offered = false;
    for (const auto& p : options.subprotocols) offered = offered || p == chosen;
    if (!offered) return failed("Connection Failed", "the server chose a subprotocol that was not offered");
  }
  impl->subprotocol = chosen;
  impl->open = true;
  Hop h;
  h.impl = std::move(impl);
  return h;
}

}  // namespace

// Follows redirects in a loop, with a new stream and socket for each hop.
Result<Connection> Connection::open(std::string_view url, const ConnectOptions& options) {
  WsUrl where = GC_TRY(parse_ws_url(url));
  const std::string first_origin = where.origin;
  for (const auto& header : options.headers)
    if (!header_is_clean(header)) return fail(where.origin + ": Bad Header: invalid header " + header.first);

  // Taken once, before the loop, so redirects do not extend the total connect time.
  auto deadline = SteadyClock::now() + options.connect_timeout;
  for (int redirects = 0;; ++redirects) {
    Hop hop = where.tls ? connect_hop<TlsStream>(where, options, deadline)
                        : connect_hop<PlainStream>(where, options, deadline);
    if (hop.error) return fail(*hop.error);
    if (hop.impl) {
      hop.impl->url_text = where.text();
      return Connection(std::move(hop.impl));
    }
    // With the default of 3, the answers seen at counts 0, 1 and 2 are followed and a fourth
    // redirect fails, so at most four connections are attempted.
    if (redirects >= options.max_redirects)
      return fail(first_origin + ": Too Many Redirects: more than " + std::to_string(options.max_redirects));
    auto next = parse_ws_url(resolve_location(where, hop.redirect_to));
    if (!next) return fail(where.origin + ": Bad Redirect: the new address is not usable");
    // Headers and the first messages may carry credentials: a redirect never leaves TLS.
    if (where.tls && !next->tls) return fail(where.origin + ": Bad Redirect: refused to leave wss for ws");
    where = std::move(*next);
  }
}

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move operations and the destructor are defaulted here because the header only declares Impl,
// and unique_ptr needs the complete type to delete it.
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

// `impl_` is null only in a moved-from Connection, which this and the calls below treat as closed.
Result<ReadResult> Connection::read(std::optional<std::chrono::milliseconds> timeout) {
  if (!impl_) return fail("WebSocket: connection is closed");
  return impl_->read(timeout);
}

Result<void> Connection::send_text(std::string_view text) {
  if (!impl_) return fail("WebSocket: connection is closed");
  return impl_->send(text, true);
}

Result<void> Connection::send_binary(std::string_view bytes) {
  if (!impl_) return fail("WebSocket: connection is closed");
  return impl_->send(bytes, false);
}

Result<void> Connection::close(std::uint16_t code, std::string_view reason) {
  if (!impl_) return {};
  return impl_->close(code, reason);
}

bool Connection::is_open() const { return impl_ && impl_->open; }

// The static empty string gives the returned reference something lasting to refer to when there is
// no Impl.
const std::string& Connection::subprotocol() const {
  static const std::string none;
  return impl_ ? impl_->subprotocol : none;
}

const std::string& Connection::url() const {
  static const std::string none;
  return impl_ ? impl_->url_text : none;
}

}  // namespace gc::websocket
