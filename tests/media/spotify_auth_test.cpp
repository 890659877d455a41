// The Spotify sign-in: PKCE, the authorize address, the callback's request parsing and its loopback server, the
// token answers, and the token requests against a loopback stand-in of the accounts service.
#include "media/spotify_auth.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/loopback_conn.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/protect/pkce.hpp"

namespace gc::media {
namespace {

using json::Value;

// The RFC 7636 example pins the digest and encoding to known text. The lengths follow from
// unpadded base64url: a 32-byte SHA-256 digest takes 43 characters, and 86 is what 64 bytes would
// take, inside the 43 to 128 that PKCE allows a verifier.
TEST(SpotifyPkce, verifier_and_challenge_have_their_lengths_and_the_rfc_example_holds) {
  EXPECT_EQ(platform::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  SeededRandom random(7);
  const std::string verifier = pkce_verifier(random);
  EXPECT_EQ(verifier.size(), 86u);
  EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(platform::pkce_challenge(verifier).size(), 43u);
  // The generator moves on between calls, so one seed still gives two different verifiers in a
  // row.
  EXPECT_NE(pkce_verifier(random), verifier);
}

TEST(SpotifyPkce, the_authorize_address_names_the_client_redirect_scopes_challenge_and_state) {
  http::Endpoints e = http::endpoints();
  // The address is just text for the URL builder. Nothing connects to it, but the override must be
  // in place before the URL is built.
  e.spotify_accounts = "http://127.0.0.1:9";
  http::ScopedEndpoints scoped(e);
  SeededRandom random(1);
  const AuthorizeRequest r = spotify_authorize_url("my client", 4749, random);
  // The challenge is recomputed from the verifier handed back, which ties the two together: a
  // later exchange can only succeed with the verifier whose digest went into this URL. Spaces are
  // written as %20 here, whereas the token request's form body writes them as +.
  EXPECT_EQ(r.url, "http://127.0.0.1:9/authorize?client_id=my%20client&response_type=code&redirect_uri="
                   "http%3A%2F%2F127.0.0.1%3A4749%2Fcallback&scope=user-read-currently-playing%20"
                   "user-read-playback-state&code_challenge_method=S256&code_challenge=" +
                       platform::pkce_challenge(r.verifier) + "&state=" + r.state);
  EXPECT_GE(r.state.size(), 32u);
}

// The parser looks at the query of the request line and leaves the path alone, so /other still
// yields its code. Checking path, method, host and state is left to the callback server, tested
// further down.
TEST(SpotifyCallbackCode, request_lines_give_their_code) {
  struct Case {
    const char* request;
    std::optional<std::string> code;
  };
  // Decoding turns %2B into + and a bare + into a space. A second question mark belongs to the
  // value, so a=1?code=2 is one pair named a. The first code wins even when its escapes are
  // malformed, and those stay as written. A byte that is not UTF-8, such as %ff, becomes U+FFFD.
  const Case cases[] = {
      {"GET /callback?code=AbC%2Bx+y&state=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "AbC+x y"},
      {"GET /callback?error=access_denied HTTP/1.1", std::nullopt},
      {"GET /other?code=1 HTTP/1.1", "1"},
      {"GET /callback?a=1?code=2 HTTP/1.1", std::nullopt},
      {"GET /callback?code HTTP/1.1", std::nullopt},
      {"GET /callback?x=1&code=%zz%4&code=2 HTTP/1.1", "%zz%4"},
      {"GET /callback?code=%ff HTTP/1.1", "\xEF\xBF\xBD"},
      {"GET /callback HTTP/1.1", std::nullopt},
      {"GET", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(parse_callback_code(c.request), c.code);
  }
}

TEST(SpotifyTokenAnswer, answers_give_tokens_or_their_reason) {
  // The clock counts milliseconds while expires_at counts whole seconds, so the extra 500 ms must
  // vanish: 120 s of life gives 1'700'000'120.
  const ManualClock clock(1'700'000'000'500);
  const std::uint64_t now = 1'700'000'000;
  struct Case {
    Value answer;
    std::string result;  // "access|refresh|expires_at" or the error
  };
  // A lifetime that is missing, negative or fractional falls back to 3600 s, and a refresh token
  // of the wrong type counts as empty. Without a usable access token the error_description is the
  // message, even when it is empty. A bare error field does not replace the general text.
  const std::vector<Case> cases = {
      {{{"access_token", "A"}, {"refresh_token", "R"}, {"expires_in", 120}}, "A|R|" + std::to_string(now + 120)},
      {{{"access_token", "A"}}, "A||" + std::to_string(now + 3600)},
      {{{"access_token", "A"}, {"expires_in", -5}}, "A||" + std::to_string(now + 3600)},
      {{{"access_token", "A"}, {"expires_in", 1.5}, {"refresh_token", 7}}, "A||" + std::to_string(now + 3600)},
      {{{"error_description", "Invalid authorization code"}}, "Invalid authorization code"},
      {{{"access_token", 1}, {"error_description", ""}}, ""},
      {{{"error", "invalid_grant"}}, "no access_token in response"},
      {Value::array(), "no access_token in response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    auto t = tokens_from_token_response(c.answer, clock);
    // Tokens and errors are flattened to one string, so a single comparison covers both outcomes.
    EXPECT_EQ(t ? t->access_token + "|" + t->refresh_token + "|" + std::to_string(t->expires_at) : t.error().message,
              c.result);
  }
}

// Runs the token requests against a scripted local process. A test calls start() with its routes
// before the first request, since that is what points the accounts address at the process.
struct AccountsFixture : ::testing::Test {
  void start(Value routes) {
    accounts = peers::start_scripted_peer("http_peer.mjs", {{"routes", std::move(routes)}});
    ASSERT_TRUE(accounts);
    http::Endpoints e = http::endpoints();
    e.spotify_accounts = accounts->origin("http");
    endpoints.emplace(e);
  }
  // Skips events that are not token requests. Calls in turn give the requests in turn, and a null
  // value comes back when none arrived, so the field checks after it fail.
  Value next_token_request() {
    auto r = accounts->wait_for([](const Value& e) { return e["event"] == "request" && e["path"] == "/api/token"; });
    return r ? *r : Value();
  }
  ManualClock clock{1'700'000'000'000};
  std::unique_ptr<peers::PeerProcess> accounts;
  // Declared after the process so that it is destroyed first: the override is gone before the
  // process it points to.
  std::optional<http::ScopedEndpoints> endpoints;
};

Value ok(Value body) { return {{"status", 200}, {"json", std::move(body)}}; }

TEST_F(AccountsFixture, the_code_exchange_and_the_refresh_send_their_fields_in_order) {
  // The answers are handed out in this order: the first to the code exchange, the other two to the
  // refreshes.
  start({{{"path", "/api/token"},
          {"responses",
           {ok({{"access_token", "a1"}, {"refresh_token", "r1"}, {"expires_in", 3600}}), ok({{"access_token", "a2"}}),
            ok({{"access_token", "a3"}, {"refresh_token", "r3"}})}}}});
  auto exchanged = spotify_exchange_code("client 1", "the code", "ver", 4749, clock);
  ASSERT_TRUE(exchanged) << exchanged.error().message;
  EXPECT_EQ(*exchanged, (model::SpotifyTokens{"a1", "r1", 1'700'003'600}));
  Value req = next_token_request();
  EXPECT_EQ(req["method"], "POST");
  EXPECT_EQ(req["headers"]["content-type"], "application/x-www-form-urlencoded");
  // The whole body is compared, so the field order counts too. OAuth asks for the same
  // redirect_uri as in the authorize request, hence the port is passed to both calls.
  EXPECT_EQ(req["body"], "grant_type=authorization_code&code=the+code&redirect_uri=http%3A%2F%2F127.0.0.1%3A4749%2F"
                         "callback&client_id=client+1&code_verifier=ver");

  auto refreshed = spotify_refresh("client 1", "r1", clock);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->refresh_token, "r1") << "an answer without a refresh token keeps the one sent";
  EXPECT_EQ(next_token_request()["body"], "grant_type=refresh_token&refresh_token=r1&client_id=client+1");
  // The third answer brings its own refresh token, which replaces the one sent.
  EXPECT_EQ(spotify_refresh("client 1", "r1", clock)->refresh_token, "r3");
}

TEST_F(AccountsFixture, failures_name_the_status_and_body_or_the_bad_json) {
  // One answer per call below: a refusal with its status, then two 200 answers that are not JSON.
  // The prefix of the message tells whether the exchange or the refresh could not read its answer.
  start({{{"path", "/api/token"},
          {"responses",
           {{{"status", 400}, {"body", R"({"error":"invalid_grant"})"}},
            {{"status", 200}, {"body", "not json"}},
            {{"status", 200}, {"body", "{"}}}}}});
  auto refused = spotify_exchange_code("c", "x", "v", 4749, clock);
  EXPECT_EQ(refused.error().message, R"(spotify 400: {"error":"invalid_grant"})");
  // The same invalid_grant on a refresh makes the poller drop the stored link. On a code exchange
  // it must stay an ordinary failure.
  EXPECT_EQ(refused.error().kind, ErrorKind::other) << "a refused code is no expired sign-in";
  EXPECT_TRUE(spotify_exchange_code("c", "x", "v", 4749, clock).error().message.starts_with("token json: "));
  EXPECT_TRUE(spotify_refresh("c", "r", clock).error().message.starts_with("refresh json: "));
}

TEST(SpotifyAccounts, an_unreachable_service_gives_the_clients_description) {
  http::Endpoints e = http::endpoints();
  // The test relies on nothing listening on port 1. The message should name the service's base
  // address and leave out the request path.
  e.spotify_accounts = "http://127.0.0.1:1";
  http::ScopedEndpoints scoped(e);
  const std::string error = spotify_refresh("c", "r").error().message;
  EXPECT_TRUE(error.starts_with("http://127.0.0.1:1: Connection Failed")) << error;
  EXPECT_EQ(error.find("/api/token"), std::string::npos);
}

// The browser's side of the callback.
struct Browser {
  // Sends one GET and returns the raw reply, status line and headers included. The Host header
  // must name the loopback address, because the server answers other hosts with 403.
  static std::string visit(std::uint16_t port, std::string_view target) {
    test::Conn c(port);
    EXPECT_TRUE(c.connected());
    c.send("GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
    return c.read_all();
  }
};

// Port 0 lets the system pick a free port, so tests ask port() for the real number and can run
// beside each other.
CallbackOptions any_port() { return CallbackOptions{0, std::chrono::milliseconds(10'000), std::chrono::milliseconds(20)}; }

TEST(SpotifyCallbackServer, only_the_callback_with_its_state_decides_and_silence_holds_nothing) {
  auto callback = SpotifyCallback::open("S1", any_port());
  ASSERT_TRUE(callback) << callback.error().message;
  const std::uint16_t port = (*callback)->port();
  app::Flag stop;
  // wait() blocks until the callback is decided, so it needs its own thread while this one plays
  // the browser.
  auto waiting = std::async(std::launch::async, [&] { return (*callback)->wait(stop); });

  test::Conn silent(port);  // connects and never says anything
  // This connection stays open to the end of the test. A server that read one client to its end
  // before taking the next would never answer the visits below.
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(Browser::visit(port, "/favicon.ico").starts_with("HTTP/1.1 404"));
  // A wrong state and a missing one are both refused, and the wait goes on, so a stray callback
  // can neither deliver its code nor end the sign-in.
  EXPECT_TRUE(Browser::visit(port, "/callback?code=stolen&state=S2").starts_with("HTTP/1.1 400"));
  EXPECT_TRUE(Browser::visit(port, "/callback?code=stolen").starts_with("HTTP/1.1 400"));
  {
    // Path, code and state are right here; the method alone makes it a 404.
    test::Conn post(port);
    post.send("POST /callback?code=x&state=S1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(post.read_all().starts_with("HTTP/1.1 404"));
  }
  {
    // Even the right state does not help a request whose Host is not the loopback address.
    test::Conn foreign(port);
    foreign.send("GET /callback?code=x&state=S1 HTTP/1.1\r\nHost: evil.example\r\n\r\n");
    EXPECT_TRUE(foreign.read_all().starts_with("HTTP/1.1 403"));
  }
  // Five requests have been turned away by now, and the future must still be open: none of them
  // may settle the wait.
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

  const std::string page = Browser::visit(port, "/callback?code=AbC%2Bx+y&state=S1");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page;
  EXPECT_NE(page.find("Content-Type: text/html\r\n"), std::string::npos);
  EXPECT_TRUE(page.ends_with(spotify_connected_page()));
  auto code = waiting.get();
  ASSERT_TRUE(code) << code.error().message;
  // The code arrives decoded by the same rules as in parse_callback_code.
  EXPECT_EQ(*code, "AbC+x y");
}

TEST(SpotifyCallbackServer, a_declined_approval_and_a_cancel_end_the_wait_with_their_texts) {
  {
    auto callback = SpotifyCallback::open("S", any_port());
    ASSERT_TRUE(callback);
    app::Flag stop;
    auto waiting = std::async(std::launch::async, [&] { return (*callback)->wait(stop); });
    // A refusal with the right state does settle the wait. The browser gets the same closing page
    // as after a success, and the caller alone learns that no code came.
    const std::string page = Browser::visit((*callback)->port(), "/callback?error=access_denied&state=S");
    EXPECT_TRUE(page.ends_with(spotify_connected_page()));
    EXPECT_EQ(waiting.get().error().message, "Spotify returned no code (declined?)");
  }
  {
    auto callback = SpotifyCallback::open("S", any_port());
    ASSERT_TRUE(callback);
    app::Flag stop;
    auto waiting = std::async(std::launch::async, [&] { return (*callback)->wait(stop); });
    stop.store(true);
    EXPECT_EQ(waiting.get().error().message, "cancelled");
  }
}

TEST(SpotifyCallbackServer, a_taken_port_is_reported_with_its_number) {
  auto first = SpotifyCallback::open("S", any_port());
  ASSERT_TRUE(first);
  const std::uint16_t port = (*first)->port();
  // The first server is still alive and holds the port. The system's own wording follows the
  // colon, so the check stops there.
  auto second = SpotifyCallback::open("S", CallbackOptions{port});
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message.starts_with("couldn't open callback port " + std::to_string(port) + ": "))
      << second.error().message;
}

}  // namespace
}  // namespace gc::media
