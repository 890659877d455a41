/*
 * Carries out the OAuth authorization-code flow with PKCE against the accounts service. A caller
 * opens the loopback listener, sends the browser to the authorize address, waits for the code,
 * then exchanges it with the same verifier and port that built the address. Exchange and refresh
 * share one POST helper and one parser that turns the JSON answer into tokens with an absolute
 * expiry. The listener's handler and the waiting thread meet in a shared Outcome guarded by a
 * mutex, which the first callback with the right state fills once.
 */
#include "media/spotify_auth.hpp"

#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/base64.hpp"
#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/form_encoding.hpp"
#include "platform/http/retry_after.hpp"
#include "platform/local_http/request.hpp"
#include "platform/local_http/server.hpp"
#include "platform/protect/pkce.hpp"

namespace gc::media {

namespace {

namespace lh = platform::local_http;

constexpr std::string_view kPage =
    "<!doctype html><html><body style='font-family:system-ui,sans-serif;background:#0d0820;color:#eee;"
    "text-align:center;padding-top:64px'><h2 style='color:#22d3a0'>glowcast connected \u2713</h2><p>Spotify is "
    "linked. You can close this tab.</p></body></html>";

// Both time limits and the 1 MiB cap on the body keep a slow or oversized answer from holding up
// the sign-in or refresh.
http::Client token_client() {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.total_timeout = std::chrono::seconds(30);
  options.max_body_bytes = 1 << 20;
  return http::Client(options);
}

// Whole seconds, rounded down. A clock before the epoch gives 0, since casting a negative value to
// unsigned would yield a huge time.
std::uint64_t unix_seconds(const Clock& clock) {
  const std::int64_t ms = clock.unix_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
}

// OAuth's refusal of the grant itself (RFC 6749 5.2): a refresh token that expired or was revoked.
bool is_invalid_grant(const http::HttpError& error) {
  if (error.status() != 400) return false;
  auto body = json::json_from_text(error.response->body);
  if (!body || !body->is_object()) return false;
  auto code = body->find("error");
  return code != body->end() && code->is_string() && code->get<std::string>() == "invalid_grant";
}

// Sends the form and parses the answer. json_error is the prefix for an unreadable body. Only a
// caller that passes grant_refused gets the sign_in_refused kind for invalid_grant; for the others
// it is an ordinary request error.
Result<model::SpotifyTokens> post_token(const http::FormFields& fields, std::string_view json_error,
                                        const Clock& clock, std::optional<std::string_view> grant_refused = {}) {
  auto answer = http::send_with_retry(
      token_client(), http::Request::post(http::endpoints().spotify_accounts + "/api/token").with_form(fields));
  if (!answer) {
    if (grant_refused && is_invalid_grant(answer.error()))
      return fail(ErrorKind::sign_in_refused, std::string(*grant_refused));
    return fail(describe_request_error(answer.error()));
  }
  auto body = json::json_from_text(answer->body);
  if (!body) return fail(std::string(json_error) + body.error().message);
  return tokens_from_token_response(*body, clock);
}

// What the loop thread hands the waiting sign-in.
struct Outcome {
  std::mutex mu;
  std::condition_variable ready;
  std::optional<std::optional<std::string>> code;  // set once: the code, or none (declined)
};

// The waiting side of the listener. The outcome is shared with the server's handler, so it stays
// alive as long as either side holds it. Destroying this object stops the server.
class LoopbackCallback final : public SpotifyCallback {
 public:
  LoopbackCallback(std::unique_ptr<lh::LocalServer> server, std::shared_ptr<Outcome> outcome,
                   CallbackOptions options)
      : server_(std::move(server)), outcome_(std::move(outcome)), options_(options) {}
  ~LoopbackCallback() override { server_->stop(); }

  std::uint16_t port() const override { return server_->port(); }

  Result<std::string> wait(const app::Flag& stop) override {
    std::optional<std::string> code;
    {
      std::unique_lock lock(outcome_->mu);
      // The code is looked for before the stop flag, so one that has already arrived wins over a
      // cancel. The loop also absorbs spurious wake-ups.
      while (!outcome_->code) {
        if (stop.load()) return fail("cancelled");
        // Raising the stop flag does not signal the condition variable, so the wait is cut into
        // slices of stop_check. With the default of 200 ms, a cancel is noticed within about that
        // time.
        outcome_->ready.wait_for(lock, options_.stop_check);
      }
      code = *outcome_->code;
    }
    // The listener stays until this object goes, so the browser's page is not cut off.
    if (!code) return fail("Spotify returned no code (declined?)");
    return *code;
  }

 private:
  std::unique_ptr<lh::LocalServer> server_;
  std::shared_ptr<Outcome> outcome_;
  CallbackOptions options_;
};

}  // namespace

std::string pkce_verifier(RandomSource& random) { return platform::random_url_token(random, 64); }

// OAuth requires the redirect address in the token request to equal the one in the authorize
// request, so both are built here from the same port.
std::string spotify_redirect_uri(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::string callback_state(RandomSource& random) { return platform::random_url_token(random, 24); }

// Only the challenge derived from the verifier goes into the address; the verifier itself is first
// sent with the token request. The challenge is Base64url, whose characters need no
// percent-encoding.
std::string authorize_address(std::string_view client_id, std::uint16_t port, std::string_view verifier,
                              std::string_view state) {
  return http::endpoints().spotify_accounts + "/authorize?client_id=" + percent_encode(client_id) +
         "&response_type=code&redirect_uri=" + percent_encode(spotify_redirect_uri(port)) +
         "&scope=" + percent_encode(kSpotifyScopes) +
         "&code_challenge_method=S256&code_challenge=" + platform::pkce_challenge(verifier) +
         "&state=" + percent_encode(state);
}

AuthorizeRequest spotify_authorize_url(std::string_view client_id, std::uint16_t port, RandomSource& random) {
  AuthorizeRequest r;
  r.verifier = pkce_verifier(random);
  r.state = callback_state(random);
  r.url = authorize_address(client_id, port, r.verifier, r.state);
  return r;
}

// For "GET /callback?code=ab&state=x HTTP/1.1" the second word is the target, the query is
// "code=ab&state=x" and the result is "ab". A request line of fewer than two words, or a target
// without a query, gives none.
std::optional<std::string> parse_callback_code(std::string_view request) {
  const std::vector<std::string_view> words = lh::request_line_words(request);
  if (words.size() < 2) return std::nullopt;
  const std::string_view target = words[1];
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  // Without a second "?" find returns npos and the whole query stays; "code=a?b" is cut to
  // "code=a".
  query = query.substr(0, query.find('?'));
  for (const auto& [key, value] : lh::query_pairs(query))
    if (key == "code") return value ? std::optional(form_decode_component(*value)) : std::nullopt;
  return std::nullopt;
}

Result<model::SpotifyTokens> tokens_from_token_response(const json::Value& answer, const Clock& clock) {
  // Gives a pointer into answer, or null when answer is no object or the field is missing or not a
  // string. A non-null access token therefore proves that answer is an object, which the
  // expires_in lookup below relies on.
  const auto text = [&](const char* key) -> const json::Value* {
    if (!answer.is_object()) return nullptr;
    auto it = answer.find(key);
    return it != answer.end() && it->is_string() ? &*it : nullptr;
  };
  const json::Value* access = text("access_token");
  if (!access) {
    if (const json::Value* d = text("error_description")) return fail(d->get<std::string>());
    return fail("no access_token in response");
  }
  model::SpotifyTokens t;
  t.access_token = access->get<std::string>();
  if (const json::Value* refresh = text("refresh_token")) t.refresh_token = refresh->get<std::string>();
  // A missing, negative, fractional or textual expires_in leaves this default in force.
  std::uint64_t expires_in = 3600;
  if (answer.contains("expires_in")) {
    const json::Value& e = answer["expires_in"];
    if (e.is_number_unsigned() || (e.is_number_integer() && e.get<std::int64_t>() >= 0))
      expires_in = e.get<std::uint64_t>();
  }
  // Stored as a point in time rather than a duration: a clock at 10,500 ms gives 10 s, and 3600
  // more gives 3610.
  t.expires_at = unix_seconds(clock) + expires_in;
  return t;
}

std::string describe_request_error(const http::HttpError& error) {
  if (error.is_status()) return "spotify " + std::to_string(error.status()) + ": " + error.response->body;
  return error.message;
}

Result<model::SpotifyTokens> spotify_exchange_code(std::string_view client_id, std::string_view code,
                                                   std::string_view verifier, std::uint16_t port,
                                                   const Clock& clock) {
  return post_token({{"grant_type", "authorization_code"},
                     {"code", std::string(code)},
                     {"redirect_uri", spotify_redirect_uri(port)},
                     {"client_id", std::string(client_id)},
                     {"code_verifier", std::string(verifier)}},
                    "token json: ", clock);
}

Result<model::SpotifyTokens> spotify_refresh(std::string_view client_id, std::string_view refresh_token,
                                             const Clock& clock) {
  auto tokens = GC_TRY(post_token({{"grant_type", "refresh_token"},
                                   {"refresh_token", std::string(refresh_token)},
                                   {"client_id", std::string(client_id)}},
                                  "refresh json: ", clock, kSpotifySignInExpired));
  // The parser leaves the field empty when the answer has no refresh token. Without this line the
  // caller would lose the one that still works.
  if (tokens.refresh_token.empty()) tokens.refresh_token = refresh_token;
  return tokens;
}

std::string_view spotify_connected_page() { return kPage; }

// Starts the server with a handler that fills the outcome, then hands server and outcome to the
// returned object. With port 0 the real number is known only afterwards, through port().
Result<std::unique_ptr<SpotifyCallback>> SpotifyCallback::open(std::string state, CallbackOptions options) {
  auto outcome = std::make_shared<Outcome>();
  lh::ServerConfig config;
  config.port = options.port;
  config.make_reader = [] {
    // A callback is a bare GET, so no body is allowed and the head is kept small.
    return std::make_unique<lh::StrictHeadReader>(
        lh::HttpLimits{.request_line = 4096, .header_block = 16 * 1024, .header_count = 100, .body = 0});
  };
  config.request_timeout = options.request_timeout;
  config.send_timeout = options.request_timeout;
  config.max_connections = 64;
  config.loop_threads = 1;
  // With no workers the handler runs on the single loop thread, so it must stay short and never
  // block.
  config.worker_threads = 0;
  config.handler = [outcome, state = std::move(state)](std::shared_ptr<lh::Exchange> ex) {
    const lh::HttpRequest& req = ex->head_as<lh::StrictHeadReader>().request();
    // Browsers also ask for things such as /favicon.ico; those get a 404 and leave the outcome
    // untouched.
    if (req.method != "GET" || req.path != "/callback")
      return ex->respond(lh::simple_response(404, "text/plain; charset=utf-8", "not found"));
    // Checked before anything is stored, so a callback from another sign-in can neither deliver a
    // code nor end the wait.
    if (req.query_value("state") != state)
      return ex->respond(lh::simple_response(400, "text/plain; charset=utf-8",
                                             "This sign-in link is not the one glowcast opened."));
    ex->respond(lh::simple_response(200, "text/html", kPage));
    {
      std::lock_guard lock(outcome->mu);
      // The parser expects a request line, so one is rebuilt from the parsed parts. A missing code
      // still sets the outer optional, which ends the wait as declined; later visits do not
      // overwrite the first result.
      if (!outcome->code) outcome->code = parse_callback_code(req.method + " " + req.target + " HTTP/1.1");
    }
    outcome->ready.notify_all();
  };
  auto server = lh::LocalServer::start(std::move(config));
  if (!server)
    return fail("couldn't open callback port " + std::to_string(options.port) + ": " + server.error().message);
  return std::unique_ptr<SpotifyCallback>(new LoopbackCallback(std::move(*server), std::move(outcome), options));
}

}  // namespace gc::media
