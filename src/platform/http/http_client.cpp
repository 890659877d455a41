/*
 * Runs one HTTP transfer per call on a fresh libcurl easy handle. The convenience calls build a
 * Request and go through send to perform, which sets the options and then blocks in
 * curl_easy_perform while curl calls back for sockets, headers, body bytes and progress. The body
 * and socket callbacks can stop a transfer only through their return value, so they leave the
 * reason in BodyState or PeerGate, and perform reads it afterwards to choose the error. A status
 * of 400 or more comes back as an HttpError that carries the response.
 */
#include "platform/http/http_client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/ascii_case.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/pinned_tls.hpp"
#include "platform/http/url_origin.hpp"

namespace gc::http {
namespace {

// Threads that send their first requests together wait here until one of them has finished the
// global set-up.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns a view into the caller's bytes. Line ends are cut only at the back, where curl leaves
// the CRLF of a header line.
std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Where the body of one transfer goes: into `Response::body`, or to a sink, which gets only a 2xx final response
// (bodies of followed redirects are never delivered by curl). `limit` bounds the bytes taken (0: none).
struct BodyState {
  // Null when the body is collected in the response.
  const BodySink* sink = nullptr;
  CURL* curl = nullptr;
  Response* response = nullptr;
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  // For a sink transfer, the largest non-2xx body that is kept for the caller; 0 cuts such a
  // response at its first body byte.
  std::uint64_t kept_error_bytes = 0;
  bool started = false;
  // curl reports the same CURLE_WRITE_ERROR whenever on_body stops a transfer, so these three
  // flags record which rule did it.
  bool status_cut = false;
  bool refused = false;
  bool too_large = false;
};

// Returning `n` tells curl to go on; returning 0 for a non-empty chunk ends the transfer with
// CURLE_WRITE_ERROR.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<BodyState*>(user);
  const std::size_t n = size * count;
  state->received += n;
  // With a limit of 10, two chunks of 6 bytes make 12: the first has already been taken when the
  // second ends the transfer. A body of exactly 10 bytes passes.
  if (state->limit > 0 && state->received > state->limit) {
    state->too_large = true;
    return 0;
  }
  if (!state->sink) {
    state->response->body.append(data, n);
    return n;
  }
  // perform fills in the status only after the transfer, but the sink and the 2xx test need it
  // now, so it is fetched at the first chunk.
  if (!state->started) {
    state->started = true;
    long status = 0;
    curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
    state->response->status = static_cast<int>(status);
  }
  if (state->response->status < 200 || state->response->status > 299) {
    // An error body is kept whole or not at all. With room for 100 bytes, chunks of 60 and 50
    // would make 110, so the first 60 are cleared again and the transfer is cut.
    if (state->response->body.size() + n <= state->kept_error_bytes) {
      state->response->body.append(data, n);
      return n;
    }
    state->response->body.clear();
    state->status_cut = true;
    return 0;
  }
  // The sink sees the status and headers of the response, but its url is set only after the
  // transfer ends.
  if (!(*state->sink)(*state->response, std::string_view(data, n))) {
    state->refused = true;
    return 0;
  }
  return n;
}

// Keeps the headers of the last response only: each status line (1xx, redirects) starts the list afresh.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* headers = static_cast<Headers*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers->clear();
    return size * count;
  }
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // Obsolete line folding continues the previous value.
    if (!headers->empty()) {
      // "X-Note: one" followed by " two" is stored as "one two"; a continuation with no text adds
      // nothing.
      auto more = trim_ows(line);
      if (!more.empty()) headers->back().value.append(" ").append(more);
    }
    return size * count;
  }
  line = trim_ows(line);
  auto colon = line.find(':');
  // The blank line that ends the headers has no colon and is skipped here. The full size is still
  // returned, because a shorter count would make curl abort.
  if (colon == std::string_view::npos || colon == 0) return size * count;
  headers->push_back({std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
  return size * count;
}

// The characters allowed in an HTTP token: visible ASCII without the separators.
bool is_token_char(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={}";
  return kSeparators.find(static_cast<char>(c)) == std::string_view::npos;
}

// Header names and values go onto the wire as written: a line break would start a header of the caller's data.
std::optional<std::string> header_problem(const Header& h) {
  if (h.name.empty()) return "empty header name";
  for (unsigned char c : h.name)
    if (!is_token_char(c)) return "invalid header name";
  // A NUL counts as a break too, because the line is handed to curl as a C string and would end
  // there. The name can be quoted in the message, having passed its own check just above.
  for (unsigned char c : h.value)
    if (c == '\r' || c == '\n' || c == '\0') return "value of header " + h.name + " holds a line break";
  return std::nullopt;
}

// Between curl and ClientOptions::peer_check: the first refusal of a transfer, kept for its error text.
struct PeerGate {
  // Borrowed from the client's options, which must outlive the transfer.
  const PeerCheck* check = nullptr;
  std::optional<std::string> refusal;
};

// Copies the address into a typed struct before reading it, since curl hands over a generic
// sockaddr. An IPv4 address fills only the first 4 of the peer's bytes; ports are turned from
// network to host order. Another family, or an address too short for its family, gives nullopt.
std::optional<PeerAddress> peer_of(const curl_sockaddr& address) {
  PeerAddress peer;
  if (address.family == AF_INET && address.addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, &address.addr, sizeof in);
    std::memcpy(peer.bytes.data(), &in.sin_addr, 4);
    peer.port = ntohs(in.sin_port);
    return peer;
  }
  if (address.family == AF_INET6 && address.addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address.addr, sizeof in6);
    peer.ipv6 = true;
    std::memcpy(peer.bytes.data(), &in6.sin6_addr, 16);
    peer.port = ntohs(in6.sin6_port);
    return peer;
  }
  return std::nullopt;
}

// curl asks for each connection's socket here, with the very address it will connect to.
curl_socket_t open_checked_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* gate = static_cast<PeerGate*>(user);
  const auto peer = peer_of(*address);
  // An address that peer_of cannot read is refused without asking the check.
  std::optional<std::string> refusal = peer ? (*gate->check)(*peer) : std::optional<std::string>("not an internet address");
  if (refusal) {
    // A name can resolve to several addresses, so several refusals may arrive; the first is the
    // one reported.
    if (!gate->refusal) gate->refusal = std::move(refusal);
    return CURL_SOCKET_BAD;
  }
  // SOCK_CLOEXEC keeps the descriptor out of programs this process starts. curl owns the socket
  // from here on and closes it.
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// These deleters free the handle and the header list on every return path of perform.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// `user` is the keep_going function of the client's options. A non-zero answer makes curl stop
// with CURLE_ABORTED_BY_CALLBACK, which failure_kind words as "Cancelled".
int ask_keep_going(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const std::function<bool()>*>(user))() ? 0 : 1;
}

// Some codes mean different things before and after the connection stands: a timeout is
// "Connection Failed" while connecting and "Network Error" later.
const char* failure_kind(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Once connected, this is an answer that is not HTTP/1.x or 2 (no status line worth the name).
      return connected ? "Bad Status" : "Unknown Scheme";
    case CURLE_URL_MALFORMAT:
      return "Bad URL";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Dns Failed";
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
      return "Connection Failed";
    // This code covers the connect, total and idle limits alike; transport_error words the detail
    // for each.
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? "Network Error" : "Connection Failed";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Too Many Redirects";
    case CURLE_WEIRD_SERVER_REPLY:
      return "Bad Status";
    case CURLE_ABORTED_BY_CALLBACK:
      return "Cancelled";
    default:
      return "Network Error";
  }
}

// The parts of an address after its origin, which may hold secrets; a detail that repeats any of them is not used.
bool mentions_private_parts(std::string_view detail, std::string_view url) {
  auto sep = url.find("://");
  std::string_view rest = sep == std::string_view::npos ? url : url.substr(sep + 3);
  auto auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  // The last "@" ends the user info, so a password that contains one is still covered whole. Empty
  // user info is skipped, because an empty text is found in any detail.
  if (auto at = authority.rfind('@'); at != std::string_view::npos && at > 0) {
    if (detail.find(authority.substr(0, at)) != std::string_view::npos) return true;
  }
  if (auth_end == std::string_view::npos) return false;
  std::string_view tail = rest.substr(auth_end);
  auto q = tail.find_first_of("?#");
  std::string_view path = tail.substr(0, q);
  // A path of just "/" is not looked for, as it would match any detail that contains a slash.
  if (path.size() > 1 && detail.find(path) != std::string_view::npos) return true;
  // For "/a/b?t=1" the path searched for is "/a/b" and the query is "t=1", without its question
  // mark.
  if (q != std::string_view::npos && tail.size() > q + 1 && detail.find(tail.substr(q + 1)) != std::string_view::npos)
    return true;
  return false;
}

HttpError transport_error(std::string_view url, CURLcode code, bool connected, std::string_view errbuf,
                          const ClientOptions& options) {
  // Replaced below for timeouts, where the configured limit says more than curl's text.
  std::string detail(trim_ows(errbuf));
  // The idle and total limits share one code, and only the start of curl's message tells them
  // apart. An idle_timeout of 30 reads "timed out: no data for 30 s", while a total_timeout of
  // 5000 reads "timed out after 5000 ms".
  if (code == CURLE_OPERATION_TIMEDOUT) {
    if (!connected)
      detail = "timed out connecting";
    else if (detail.starts_with("Operation too slow"))
      detail = "timed out: no data for " + std::to_string(options.idle_timeout.count()) + " s";
    else
      detail = "timed out after " + std::to_string(options.total_timeout.count()) + " ms";
  }
  // curl's general text for the code does not depend on the request, so it stands in when the
  // specific one is empty or repeats part of the address.
  if (detail.empty() || mentions_private_parts(detail, url)) detail = curl_easy_strerror(code);
  return HttpError(url_origin(url) + ": " + failure_kind(code, connected) + ": " + detail);
}

}  // namespace

// Returns the first match only; a header that was sent several times must be read from `headers`.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (equals_ignore_ascii_case(h.name, name)) return h.value;
  return std::nullopt;
}

// A nullopt body differs from an empty one for GET and DELETE, which then send none. POST, PUT and
// PATCH send a body of length 0 in either case.
Request Request::get(std::string url) { return Request{"GET", std::move(url), {}, std::nullopt}; }
Request Request::post(std::string url) { return Request{"POST", std::move(url), {}, std::nullopt}; }
Request Request::put(std::string url) { return Request{"PUT", std::move(url), {}, std::nullopt}; }
Request Request::patch(std::string url) { return Request{"PATCH", std::move(url), {}, std::nullopt}; }
Request Request::del(std::string url) { return Request{"DELETE", std::move(url), {}, std::nullopt}; }

// Appends without looking for an earlier header of that name, so setting one twice sends it twice.
// That holds for the Content-Type added by with_body, with_json and with_form too.
Request& Request::with_header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::with_body(std::string bytes, std::string content_type) {
  body = std::move(bytes);
  if (!content_type.empty()) with_header("Content-Type", std::move(content_type));
  return *this;
}

Request& Request::with_json(const json::Value& value) {
  return with_body(json::write_json_compact(value), "application/json");
}

Request& Request::with_form(const FormFields& fields) {
  return with_body(form_encode(fields), "application/x-www-form-urlencoded");
}

HttpResult<Response> Client::send(const Request& request) const { return perform(request, nullptr); }

// The sink is only borrowed: perform blocks until the transfer is over and keeps no pointer to it.
HttpResult<Response> Client::send(const Request& request, const BodySink& sink) const { return perform(request, &sink); }

// curl is given bare pointers to several locals below (the error buffer, header list, body state,
// peer gate and certificate hook), so these must stay in scope until curl_easy_perform has
// returned.
HttpResult<Response> Client::perform(const Request& request, const BodySink* sink) const {
  global_init_once();
  // Runs before a handle exists, so a bad header fails without any network traffic.
  for (const auto& h : request.headers) {
    if (auto problem = header_problem(h)) return std::unexpected(HttpError(url_origin(request.url) + ": Bad Header: " + *problem));
  }
  // A new handle for each call means that no option, cookie or connection carries over from an
  // earlier request. The result is also null when libcurl itself could not be opened.
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(HttpError(url_origin(request.url) + ": Network Error: could not start a transfer"));
  CURL* c = curl.get();

  Response response;
  char errbuf[CURL_ERROR_SIZE] = {};
  // Options are variadic, so numbers must have the exact type curl reads: hence the L suffixes and
  // the casts to long and curl_off_t.
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Any other scheme ends in CURLE_UNSUPPORTED_PROTOCOL, reported as "Unknown Scheme".
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves https for http: a 307/308 would resend a form with a refresh token or client secret
  // in the clear.
  const bool secure = request.url.starts_with("https://");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const CertificateCheckHook check_hook{&options_.server_certificate_check, &options_.signature_algorithms};
  // A path in the client's options wins over the process-wide one, even when it is empty; an empty
  // result leaves curl's default authorities in place.
  std::string ca_file = options_.ca_file ? *options_.ca_file : trusted_ca_file();
  if (options_.server_certificate_check) {
    // The check is the server's identity: a certificate no authority signed, for an address rather than a name.
    if (auto ready = prepare_certificate_check(); !ready)
      return std::unexpected(HttpError(url_origin(request.url) + ": Connection Failed: " + ready.error().message));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    // A resumed TLS session sends no certificate, which would leave the check nothing to look at.
    curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // These results are tested because a libcurl whose TLS backend lacks the hook says so here,
    // and the transfer must not start without its check.
    if (curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &install_certificate_check) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &check_hook) != CURLE_OK)
      return std::unexpected(
          HttpError(url_origin(request.url) + ": Connection Failed: this libcurl cannot check certificates itself"));
  } else if (!ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
    // Clears the default directory of authorities, which would otherwise be trusted alongside the
    // bundle.
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  // Set in every case; a 0 here selects curl's own default limit, not an endless wait.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  if (options_.total_timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  if (options_.idle_timeout.count() > 0) {
    // Gives up when the speed stays below 1 byte per second for idle_timeout seconds, so a slow
    // but moving download goes on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.idle_timeout.count()));
  }
  // With 0 redirects allowed, a 302 is returned as an ordinary response, since only statuses from
  // 400 up become errors.
  if (options_.max_redirects > 0) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
  }

  const std::string& method = request.method;
  bool body_method = method == "POST" || method == "PUT" || method == "PATCH";
  // A GET that has a body takes the last branch instead and is sent as a custom method with the
  // body attached.
  if (method == "GET" && !request.body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    // Tells curl not to wait for a body, which a plain custom method named HEAD would not do.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // curl turns a real POST into a GET after a 301, 302 or 303, whereas a custom method is
    // repeated on each redirect.
    if (method == "POST")
      curl_easy_setopt(c, CURLOPT_POST, 1L);
    else
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (request.body || body_method) {
      // Sizes are given so that bodies with NUL bytes and empty bodies (Content-Length: 0) go out as they are.
      static const std::string kNoBody;
      const std::string& bytes = request.body ? *request.body : kNoBody;
      // The size must come before the copy: without it curl would measure the body with strlen and
      // stop at the first NUL.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
      curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, bytes.c_str());
    }
  }

  curl_slist* raw_list = nullptr;
  auto append = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(raw_list, line.c_str());
    // A failed append returns null and leaves the old list intact; storing that null would lose
    // the entries already made.
    if (next) raw_list = next;
  };
  // No "Expect: 100-continue" round trip before larger bodies.
  append("Expect:");
  // A body without a stated type goes without one, rather than as a form.
  bool has_type = false;
  for (const auto& h : request.headers) has_type = has_type || equals_ignore_ascii_case(h.name, "Content-Type");
  if (!has_type) append("Content-Type:");
  // "Name;" is curl's notation for a header with an empty value, while "Name:" would remove the
  // header instead.
  for (const auto& h : request.headers) append(h.value.empty() ? h.name + ";" : h.name + ": " + h.value);
  // Ownership is taken only after the last append, when the head of the list is final. curl does
  // not copy the list.
  std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_list);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());

  // Filled by position, so the order must match the fields of BodyState; the 0 is `received`.
  BodyState body_state{sink, c, &response, options_.max_body_bytes, 0, options_.kept_error_bytes};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body_state);
  // A declared Content-Length beyond the limit ends the transfer before its body.
  if (options_.max_body_bytes > 0)
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.max_body_bytes));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);

  if (options_.keep_going) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &ask_keep_going);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &options_.keep_going);
    // curl calls the progress function only when this is switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  PeerGate gate{&options_.peer_check, std::nullopt};
  if (options_.peer_check) {
    // Installed only when a check is set, because open_checked_socket calls it without testing for
    // an empty function.
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &gate);
  }

  CURLcode code = curl_easy_perform(c);
  // An oversized body shows up in two ways: curl sees a declared length over the limit, or on_body
  // counts past it. Both get the kind too_large, so callers need not parse the text.
  if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && body_state.too_large)) {
    HttpError too_large(url_origin(request.url) + ": Too Large: the body is over " +
                        std::to_string(options_.max_body_bytes) + " bytes");
    too_large.kind = ErrorKind::too_large;
    return std::unexpected(std::move(too_large));
  }
  if (code == CURLE_WRITE_ERROR && body_state.refused)
    return std::unexpected(HttpError(url_origin(request.url) + ": Body Refused: the receiver ended the transfer"));
  // A response outside 2xx was cut at its first body byte: it is answered below like any other.
  if (code == CURLE_WRITE_ERROR && body_state.status_cut) code = CURLE_OK;
  // A refusal alone is not a failure: curl may have gone on to another address of the same name
  // and succeeded.
  if (code != CURLE_OK && gate.refusal) {
    char* at = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &at);
    long hops = 0;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &hops);
    // The effective address is the hop that was refused, which after a redirect is not the one
    // requested. The pointer belongs to the handle, so the text is copied.
    const std::string where = at ? at : request.url;
    std::string message = url_origin(where) + ": Address Refused: " + *gate.refusal;
    if (hops > 0) message += " (redirected from " + url_origin(request.url) + ")";
    return std::unexpected(HttpError(std::move(message)));
  }
  if (code != CURLE_OK) {
    // A forbidden redirect target gives the same code as a bad scheme in the request; a 3xx status
    // already received tells the two apart.
    long last_status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &last_status);
    if (secure && code == CURLE_UNSUPPORTED_PROTOCOL && last_status >= 300 && last_status < 400)
      return std::unexpected(
          HttpError(url_origin(request.url) + ": Insecure Redirect: a redirect from https to http was refused"));
    // Stays 0 until a connection has been made, which is how the error text knows whether the
    // failure came before or after it.
    curl_off_t connect_time = 0;
    curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect_time);
    return std::unexpected(transport_error(request.url, code, connect_time > 0, errbuf, options_));
  }

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Set again for sink transfers, and for the first time for collected bodies and for responses
  // without a body.
  response.status = static_cast<int>(status);
  char* effective = nullptr;
  curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
  response.url = effective ? effective : request.url;
  long redirects = 0;
  curl_easy_getinfo(c, CURLINFO_REDIRECT_COUNT, &redirects);

  if (response.status >= 400) {
    // Built before the response is moved into the error below, because it still reads the url and
    // status.
    std::string message = url_origin(response.url) + ": status code " + std::to_string(response.status);
    if (redirects > 0) message += " (redirected from " + url_origin(request.url) + ")";
    return std::unexpected(HttpError(std::move(message), std::move(response)));
  }
  return response;
}

HttpResult<Response> Client::get(std::string url, Headers headers) const {
  Request r = Request::get(std::move(url));
  r.headers = std::move(headers);
  return send(r);
}

HttpResult<Response> Client::post_form(std::string url, const FormFields& fields, Headers headers) const {
  Request r = Request::post(std::move(url));
  // The headers must be assigned before with_form, which appends Content-Type to the list; the
  // other order would wipe it out.
  r.headers = std::move(headers);
  r.with_form(fields);
  return send(r);
}

HttpResult<Response> Client::post_json(std::string url, const json::Value& body, Headers headers) const {
  Request r = Request::post(std::move(url));
  // The same order as in post_form, for the Content-Type that with_json adds.
  r.headers = std::move(headers);
  r.with_json(body);
  return send(r);
}

}  // namespace gc::http
