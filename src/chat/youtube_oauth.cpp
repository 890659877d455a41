/*
 * Obtains, renews and discards the Google tokens for a YouTube link. The sign-in makes a PKCE
 * verifier and a state, starts a loopback listener, opens the consent page, and sleeps until the
 * listener's handler stores an outcome; the code is then exchanged together with the same verifier
 * and port. The handler and the waiting thread share one outcome object, guarded by its mutex. The
 * channel lookup needs the fresh access token, so it runs after the exchange. Exchange and refresh
 * go through the same form post and answer parser, and a refresh carries over the values that the
 * parser does not fill.
 */
#include "chat/youtube_oauth.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "chat/json_fields.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/local_http/request.hpp"
#include "platform/local_http/server.hpp"
#include "platform/protect/pkce.hpp"

#ifndef GC_YOUTUBE_CLIENT_ID
#define GC_YOUTUBE_CLIENT_ID ""
#endif
#ifndef GC_YOUTUBE_CLIENT_SECRET
#define GC_YOUTUBE_CLIENT_SECRET ""
#endif

namespace gc::chat {

namespace {

namespace lh = platform::local_http;

constexpr std::string_view kScope = "https://www.googleapis.com/auth/youtube.readonly";
// Leaves the body and html elements open; both page bodies below close them, so a page is this
// head followed by exactly one of the two.
constexpr std::string_view kPageHead =
    "<!doctype html><html><body style='font-family:system-ui,sans-serif;background:#0d0820;color:#eee;"
    "text-align:center;padding-top:64px'>";
constexpr std::string_view kSuccessBody =
    "<h2 style='color:#22d3a0'>Glowcast connected</h2><p>YouTube is linked. You can close this tab.</p></body></html>";
constexpr std::string_view kFailureBody =
    "<h2 style='color:#ff6680'>YouTube connection failed</h2><p>Return to Glowcast for the error.</p></body></html>";
// Applied to the request line and to the header block separately, so each may reach 8192 bytes.
constexpr std::size_t kMaxCallbackBytes = 8192;
constexpr auto kCallbackReadLimit = std::chrono::seconds(5);

// The fields of a callback's query that the sign-in reads; a later occurrence replaces an earlier one.
struct CallbackFields {
  // An unset field means the key was absent, while a key without a value gives an empty string.
  // The parser relies on this: a bare "error" still counts as a refusal.
  std::optional<std::string> code, state, error;
};

// The built-in value wins over the environment variable, and a value of white space alone counts
// as absent in both places. The variable is read again on each call.
std::optional<std::string> configured(std::string_view built_in, const char* variable) {
  std::string value = unicode::trim_white_space(built_in);
  if (!value.empty()) return value;
  if (const char* env = std::getenv(variable)) {
    value = unicode::trim_white_space(env);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

// Clamps a clock set before 1970 to 0, because the cast to unsigned would otherwise turn a
// negative time into a huge one. Milliseconds are cut off, not rounded: 1700000000999 ms gives
// 1700000000 s.
std::uint64_t unix_seconds(const Clock& clock) {
  const std::int64_t ms = clock.unix_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
}

// The consent URL and the code exchange must both send exactly this text, since OAuth compares the
// two; build it here in both places.
std::string redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/callback"; }

TokenError google_token_error(const http::HttpError& error) {
  // Without a status there is no answer to read, so this return must come before the response body
  // is used below.
  if (!error.is_status()) return {"Google token exchange failed: " + error.message, false};
  std::string why = "HTTP " + std::to_string(error.status());
  bool refused = false;
  if (auto body = json::json_from_text(error.response->body)) {
    auto code = string_member(*body, "error");
    // Only this code marks the grant as refused; a 500 or an unreadable body leaves it false. For
    // {"error": "invalid_grant", "error_description": "Token revoked"} the message ends in "Token
    // revoked" and refused is true; without the description it ends in "invalid_grant", and
    // without either in the HTTP status.
    refused = code == "invalid_grant";
    if (auto d = string_member(*body, "error_description"))
      why = *d;
    else if (code)
      why = *code;
  }
  return {"Google token exchange failed: " + why, refused};
}

// The prefix in `what` is used just for an answer whose body isn't JSON; failed requests get their
// text from google_token_error. An unreadable body says nothing about the grant, so it is not
// reported as refused.
std::expected<json::Value, TokenError> post_token_form(const http::FormFields& fields, std::string_view what) {
  const http::Client client;
  auto answer = client.post_form(http::endpoints().google_oauth + "/token", fields);
  if (!answer) return std::unexpected(google_token_error(answer.error()));
  auto body = json::json_from_text(answer->body);
  if (!body) return std::unexpected(TokenError{std::string(what) + body.error().message, false});
  return std::move(*body);
}

void add_secret(http::FormFields& fields, const GoogleClient& client) {
  // A blank secret leaves the field out instead of sending it empty. Trimming serves the test
  // alone; the secret is sent as given.
  if (client.secret && !unicode::trim_white_space(*client.secret).empty())
    fields.emplace_back("client_secret", *client.secret);
}

std::string result_page(bool ok) {
  std::string page(kPageHead);
  page.append(ok ? kSuccessBody : kFailureBody);
  return lh::simple_response(200, "text/html; charset=utf-8", page);
}

CallbackFields callback_fields(std::string_view query) {
  CallbackFields out;
  for (const auto& [key, raw] : lh::query_pairs(query)) {
    const std::string value = raw ? form_decode_component(*raw) : std::string();
    if (key == "code") out.code = value;
    else if (key == "state") out.state = value;
    else if (key == "error") out.error = value;
  }
  return out;
}

// What the callback server hands the waiting sign-in: the outcome of the one request that counted.
struct CallbackOutcome {
  // Guards `code`; the handler holds it while storing the outcome, the sign-in while checking for
  // it.
  std::mutex mu;
  std::condition_variable ready;
  // The outer optional is empty until a request has counted; the inner Result then holds either
  // the authorization code or the reason there is none.
  std::optional<Result<std::string>> code;
};

}  // namespace

std::optional<std::string> youtube_client_id() {
  return configured(GC_YOUTUBE_CLIENT_ID, "GLOWCAST_YOUTUBE_CLIENT_ID");
}

std::optional<std::string> youtube_client_secret() {
  return configured(GC_YOUTUBE_CLIENT_SECRET, "GLOWCAST_YOUTUBE_CLIENT_SECRET");
}

// Works on the request line: "GET /callback?code=abc&state=s1 HTTP/1.1" with the expected state
// "s1" gives "abc". The method is checked before the word count, so a lone "POST" is reported as
// non-GET, not as malformed. A target without a query is reported as carrying no code, whatever
// its path.
Result<std::string> parse_youtube_callback(std::string_view request, std::string_view expected_state) {
  if (request.empty()) return fail("YouTube returned an empty callback");
  const std::vector<std::string_view> words = lh::request_line_words(request);
  if (words.empty()) return fail("YouTube returned a malformed callback");
  if (words[0] != "GET") return fail("YouTube returned a non-GET callback");
  if (words.size() < 2) return fail("YouTube returned a malformed callback");
  const std::string_view target = words[1];
  const auto q = target.find('?');
  if (q == std::string_view::npos) return fail("YouTube returned no authorization code");
  if (target.substr(0, q) != "/callback") return fail("YouTube returned an unexpected callback path");
  const auto [code, state, error] = callback_fields(target.substr(q + 1));
  if (error) return fail("Google authorization declined: " + *error);
  if (!state || *state != expected_state) return fail("Google authorization security check failed");
  if (!code || code->empty()) return fail("Google returned no authorization code");
  return *code;
}

Result<model::YoutubeTokens> parse_google_tokens(const json::Value& answer,
                                                 const std::optional<std::string>& previous_refresh,
                                                 const Clock& clock) {
  model::YoutubeTokens t;
  auto access = string_member(answer, "access_token");
  if (!access) return fail(string_member(answer, "error_description").value_or("Google returned no access token"));
  t.access_token = *access;
  // A refresh answer may leave the refresh token out, in which case the previous one stays in use.
  // The first exchange has no previous one, so there a missing token is an error.
  t.refresh_token = string_member(answer, "refresh_token").value_or(previous_refresh.value_or(""));
  if (t.refresh_token.empty()) return fail("Google returned no refresh token - disconnect and approve again");
  // Stored as an absolute Unix second, so it can be compared with the clock later: at 1700000000
  // an expires_in of 3599 gives 1700003599. A lifetime that is absent counts as one hour.
  t.expires_at = unix_seconds(clock) + unsigned_member(answer, "expires_in").value_or(3600);
  return t;
}

// `port` must be the listener's port from the consent URL, and `verifier` the one whose challenge
// was sent there; Google checks both against the authorization request.
Result<model::YoutubeTokens> exchange_youtube_code(const GoogleClient& client, std::string_view code,
                                                   std::string_view verifier, std::uint16_t port, const Clock& clock) {
  http::FormFields fields = {{"code", std::string(code)},
                             {"client_id", client.id},
                             {"redirect_uri", redirect_uri(port)},
                             {"grant_type", "authorization_code"},
                             {"code_verifier", std::string(verifier)}};
  add_secret(fields, client);
  auto answer = post_token_form(fields, "YouTube token response: ");
  if (!answer) return fail(answer.error().message);
  return parse_google_tokens(*answer, std::nullopt, clock);
}

std::expected<bool, TokenError> refresh_youtube_token(const GoogleClient& client, model::YoutubeTokens& tokens,
                                                      const Clock& clock) {
  // With expires_at 1000, a call at second 909 keeps the token (999 is below 1000) and a call at
  // 910 refreshes it. An empty access token is refreshed whatever its expiry.
  if (!tokens.access_token.empty() && tokens.expires_at > unix_seconds(clock) + 90) return false;
  http::FormFields fields = {
      {"client_id", client.id}, {"refresh_token", tokens.refresh_token}, {"grant_type", "refresh_token"}};
  add_secret(fields, client);
  auto answer = post_token_form(fields, "YouTube refresh response: ");
  if (!answer) return std::unexpected(answer.error());
  auto fresh = parse_google_tokens(*answer, tokens.refresh_token, clock);
  if (!fresh) return std::unexpected(TokenError{fresh.error().message, false});
  // The parser fills no channel fields, so they move over from the old record before it is
  // replaced. Every failure returns above this point, leaving the caller's record untouched.
  fresh->channel_id = std::move(tokens.channel_id);
  fresh->channel_title = std::move(tokens.channel_title);
  tokens = std::move(*fresh);
  return true;
}

// Best effort: the result is dropped, so a failed revocation doesn't keep the caller from deleting
// its local copy.
void revoke_youtube_token(std::string_view token) {
  if (unicode::trim_white_space(token).empty()) return;
  const http::Client client;
  (void)client.post_form(http::endpoints().google_oauth + "/revoke", {{"token", std::string(token)}});
}

Result<void> lookup_youtube_channel(model::YoutubeTokens& tokens) {
  const http::Client client;
  auto answer = client.get(http::endpoints().google_apis + "/youtube/v3/channels?part=id,snippet&mine=true",
                           {{"Authorization", "Bearer " + tokens.access_token}});
  if (!answer) {
    if (!answer.error().is_status()) return fail("YouTube API: " + answer.error().message);
    // A 401 gets its own error kind so that callers can tell a refused token from other API
    // failures.
    if (answer.error().status() == 401)
      return fail(ErrorKind::sign_in_refused, "YouTube authorization expired - reconnect Google");
    std::string why = "HTTP " + std::to_string(answer.error().status());
    if (auto body = json::json_from_text(answer.error().response->body))
      if (const json::Value* e = member(*body, "error"))
        if (auto m = string_member(*e, "message")) why = *m;
    return fail("YouTube API: " + why);
  }
  auto body = json::json_from_text(answer->body);
  if (!body) return fail("YouTube channel response: " + body.error().message);
  const json::Value* items = member(*body, "items");
  // This check must precede the access to the first element below; an account without a channel
  // ends here.
  if (!items || !items->is_array() || items->empty()) return fail("That Google account has no YouTube channel");
  const json::Value& item = (*items)[0];
  tokens.channel_id = string_member(item, "id").value_or("");
  const json::Value* snippet = member(item, "snippet");
  tokens.channel_title = (snippet ? string_member(*snippet, "title") : std::nullopt).value_or("YouTube channel");
  return {};
}

Result<model::YoutubeTokens> wait_youtube_callback(const GoogleClient& client, const app::Flag& cancel,
                                                   const SigninSeams& seams) {
  // The verifier stays in this function until the exchange; the browser sees just the challenge
  // derived from it.
  const std::string verifier = platform::random_url_token(*seams.random, 64);
  const std::string challenge = platform::pkce_challenge(verifier);
  const std::string state = platform::random_url_token(*seams.random, 64);

  // Any page in the browser can send a request to a loopback port, and the browser itself asks for a favicon: only
  // GET /callback with this sign-in's state ends the wait. The server core refuses a foreign Host (a rebound name).
  auto outcome = std::make_shared<CallbackOutcome>();
  lh::ServerConfig config;
  // Port 0 lets the system pick a free port, so the redirect address can be built only once the
  // server has started.
  config.port = 0;
  config.make_reader = [] {
    return std::make_unique<lh::StrictHeadReader>(
        lh::HttpLimits{.request_line = kMaxCallbackBytes, .header_block = kMaxCallbackBytes, .header_count = 100, .body = 0});
  };
  config.request_timeout = kCallbackReadLimit;
  config.send_timeout = kCallbackReadLimit;
  config.max_connections = 64;
  config.loop_threads = 1;
  config.worker_threads = 0;
  // Captures by value: the handler runs on the server's thread, and the shared pointer keeps the
  // outcome alive for as long as the handler exists.
  config.handler = [outcome, state](std::shared_ptr<lh::Exchange> ex) {
    const lh::HttpRequest& req = ex->head_as<lh::StrictHeadReader>().request();
    if (req.method != "GET" || req.path != "/callback")
      return ex->respond(lh::simple_response(404, "text/plain; charset=utf-8", "not found"));
    // A request without a state fails here too, because an empty optional never equals a string.
    if (callback_fields(req.query).state != state)
      return ex->respond(lh::simple_response(400, "text/plain; charset=utf-8",
                                             "This sign-in link is not the one glowcast opened."));
    std::lock_guard lock(outcome->mu);
    // The first request that counted decides. A reload of the tab gets the same page again and
    // can't replace the stored outcome.
    if (outcome->code) return ex->respond(result_page(outcome->code->has_value()));
    // The parser takes a raw request, so its first line is rebuilt from the parsed target. An
    // outcome may quote Google's error value, which is why the text is made valid UTF-8 first.
    outcome->code = parse_youtube_callback(unicode::to_valid_utf8("GET " + req.target + " HTTP/1.1"), state);
    ex->respond(result_page(outcome->code->has_value()));
    outcome->ready.notify_all();
  };
  auto server = lh::LocalServer::start(std::move(config));
  if (!server) return fail("couldn't open the YouTube callback listener: " + server.error().message);
  // The listener stays open until the code is exchanged, so the browser's page is never cut off.
  const std::unique_ptr<lh::LocalServer> listener = std::move(*server);
  const std::uint16_t port = listener->port();

  // access_type=offline together with prompt=consent asks Google for a refresh token even when the
  // account has approved before; parse_google_tokens fails without one.
  const std::string url = http::endpoints().google_accounts + "/o/oauth2/v2/auth?client_id=" + percent_encode(client.id) +
                          "&response_type=code&redirect_uri=" + percent_encode(redirect_uri(port)) +
                          "&scope=" + percent_encode(kScope) +
                          "&access_type=offline&prompt=consent&code_challenge_method=S256&code_challenge=" +
                          percent_encode(challenge) + "&state=" + percent_encode(state);
  // The listener is already accepting at this point, so even an immediate redirect finds it.
  GC_TRY_VOID(seams.open_url(url));

  const std::int64_t deadline = seams.clock->unix_ms() + seams.timeout.count();
  std::optional<Result<std::string>> code;
  {
    std::unique_lock lock(outcome->mu);
    // The outcome is tested before the cancel flag and the deadline, so a code that has arrived
    // still wins. Each wait releases the mutex, letting the handler store its result, and lasts at
    // most accept_step, which bounds how late a cancel is noticed.
    while (!outcome->code) {
      if (cancel.load()) return fail("YouTube connection cancelled");
      if (seams.clock->unix_ms() >= deadline)
        return fail("YouTube connection timed out. Return to Glowcast and try Connect again.");
      outcome->ready.wait_for(lock, seams.accept_step);
    }
    // Copied under the lock, which is released before the exchange; a late request can then be
    // answered while the network call runs.
    code = *outcome->code;
  }
  if (!*code) return std::unexpected(code->error());
  return exchange_youtube_code(client, **code, verifier, port, *seams.clock);
}

Result<model::YoutubeTokens> youtube_oauth_signin(const EventSink& emit, const GoogleClient& client,
                                                  const app::Flag& cancel, const SigninSeams& seams) {
  emit_youtube_chat_event(emit, "status", "Choose your YouTube channel in the browser...");
  auto tokens = GC_TRY(wait_youtube_callback(client, cancel, seams));
  GC_TRY_VOID(lookup_youtube_channel(tokens));
  return tokens;
}

model::YoutubeLinkStatus youtube_oauth_status(const std::filesystem::path& data_root,
                                              platform::DataProtection& protection) {
  return model::youtube_link_status(data_root, youtube_client_id().has_value(), protection);
}

// Stops the feed first, then revokes, then deletes. The order matters for the last two, as the
// refresh token to revoke is read from the file being removed.
Result<void> youtube_oauth_forget(ChatState& state, platform::DataProtection& protection, const FeedSeams& seams) {
  if (auto feed = state.chat_feeds.find("youtube")) {
    feed->stop.store(true);
    // Waits at most 30 × 100 ms = 3 s for the feed to stop, then goes on either way.
    for (int i = 0; i < 30 && feed->running.is_running(); ++i) {
      if (seams.sleep)
        seams.sleep(std::chrono::milliseconds(100));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const std::filesystem::path path = model::youtube_token_path(state.data_root);
  if (auto tokens = model::load_youtube_tokens(path, protection)) revoke_youtube_token(tokens->refresh_token);
  // Covers the token file and its .bak and .tmp siblings. One that doesn't exist is skipped; the
  // first that can't be removed ends the call with its error.
  for (const std::string suffix : {"", ".bak", ".tmp"}) {
    std::filesystem::path file = path;
    file += suffix;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) continue;
    std::filesystem::remove(file, ec);
    if (ec) return fail("forget YouTube: " + ec.message());
  }
  return {};
}

}  // namespace gc::chat
