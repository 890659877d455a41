// The YouTube sign-in: callback parsing, token requests against a Google fake, the loopback callback, and the
// signed-in chat thread with a protected token file.
#include "chat/youtube_oauth.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>

#include "base/files.hpp"
#include "base/base64.hpp"
#include "base/percent_encoding.hpp"
#include "chat/youtube_signed_in.hpp"
#include "chat_test_support.hpp"
#include "common/temp_dir.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::chat {
namespace {

using namespace test;
using json::Value;

// The expected state is "S" for each row. The rows also pin the order of the checks: a POST is
// rejected although its code and state are right, a request with no query is reported as having no
// code before its path is judged, and an error parameter is reported even when the state is wrong.
TEST(YoutubeCallback, requests_give_a_code_or_the_reason) {
  struct Case {
    const char* request;
    const char* result;  // the code, or the error text
  };
  // In the first row %2F becomes a slash and the plus a space, so 4%2F0Ab+c gives "4/0Ab c". In
  // the second the code appears twice and the last one wins. An empty code and a code without an
  // equals sign give the same error.
  const Case cases[] = {
      {"GET /callback?state=S&code=4%2F0Ab+c HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "4/0Ab c"},
      {"GET /callback?code=x&state=S&code=y HTTP/1.1\r\n", "y"},
      {"", "YouTube returned an empty callback"},
      {"   \r\n", "YouTube returned a malformed callback"},
      {"POST /callback?code=x&state=S HTTP/1.1\r\n", "YouTube returned a non-GET callback"},
      {"GET\r\n", "YouTube returned a malformed callback"},
      {"GET /favicon.ico HTTP/1.1\r\n", "YouTube returned no authorization code"},
      {"GET /favicon.ico?x=1 HTTP/1.1\r\n", "YouTube returned an unexpected callback path"},
      {"GET /callback?error=access_denied&state=wrong HTTP/1.1\r\n", "Google authorization declined: access_denied"},
      {"GET /callback?code=x&state=T HTTP/1.1\r\n", "Google authorization security check failed"},
      {"GET /callback?code=x HTTP/1.1\r\n", "Google authorization security check failed"},
      {"GET /callback?code=&state=S HTTP/1.1\r\n", "Google returned no authorization code"},
      {"GET /callback?code&state=S HTTP/1.1\r\n", "Google returned no authorization code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = parse_youtube_callback(c.request, "S");
    // Code and error text share one column, so a row that fails where it should succeed shows its
    // message in the mismatch.
    EXPECT_EQ(r ? *r : r.error().message, c.result);
  }
  // Broken escapes are kept as they stand: %zz has no hex digits and %4 is cut short, while + and
  // %2F around them are still decoded.
  EXPECT_EQ(form_decode_component("a+b%2Fc%zz%4"), "a b/c%zz%4");
  // A lone 0xFF byte is not valid UTF-8, so it comes out as U+FFFD, whose three bytes are EF BF
  // BD.
  EXPECT_EQ(form_decode_component("%ff"), "\xEF\xBF\xBD");
}

// Runs one scripted peer in place of the three Google hosts. Members are destroyed in reverse
// order, so the endpoint override goes away before the peer it points to.
struct GoogleFixture : ::testing::Test {
  // Must run before any call that sends a request. Each route is a path with either one fixed
  // answer or a list of responses that successive requests use up in order.
  void start(Value routes) {
    google = peers::start_scripted_peer("http_peer.mjs", {{"routes", std::move(routes)}});
    ASSERT_TRUE(google);
    // Starts from the current endpoints and changes only the three Google ones, so the others keep
    // their values.
    http::Endpoints e = http::endpoints();
    e.google_oauth = google->origin("http");
    e.google_accounts = google->origin("http");
    e.google_apis = google->origin("http");
    endpoints.emplace(e);
  }
  // Waits for a request event on this path. If none comes it gives a default Value, so the
  // caller's comparison fails instead of an empty result being dereferenced.
  Value next_request(const char* path) {
    auto r = google->wait_for([&](const Value& e) { return e["event"] == "request" && e["path"] == path; });
    return r ? *r : Value();
  }
  // The clock counts milliseconds while token expiry is in seconds, so "now" is 1,700,000,000 in
  // the expiry values below.
  ManualClock clock{1'700'000'000'000};
  GoogleClient client{"client-1.apps.example", std::string("secret-1")};
  std::unique_ptr<peers::PeerProcess> google;
  std::optional<http::ScopedEndpoints> endpoints;
};

Value ok(Value body) { return {{"status", 200}, {"json", std::move(body)}}; }

// The four answers are consumed one per request, so the order of the calls below matters. The
// early call must send nothing, or it would use up the answer meant for the call after it.
TEST_F(GoogleFixture, refresh_only_when_due_keeping_the_old_refresh_token_and_the_channel) {
  start({{{"path", "/token"},
          {"responses",
           {ok({{"access_token", "new-access"}, {"expires_in", 100}}),
            ok({{"access_token", "newer"}}),
            {{"status", 400}, {"json", {{"error", "invalid_grant"}, {"error_description", "Token has been expired or revoked."}}}},
            {{"status", 500}, {"body", "oops"}}}}}});
  model::YoutubeTokens t{"old-access", "refresh-1", 1'700'000'091, "UC1", "Me"};
  auto early = refresh_youtube_token(client, t, clock);
  ASSERT_TRUE(early);
  EXPECT_FALSE(*early) << "91 s left: nothing sent";
  // With exactly 90 s left the token already counts as due; with 91 s it did not.
  t.expires_at = 1'700'000'090;
  auto due = refresh_youtube_token(client, t, clock);
  ASSERT_TRUE(due);
  EXPECT_TRUE(*due);
  // The new expiry is 1,700,000,000 + 100. The answer holds no refresh token, so the old one
  // stays, and the channel id and title are untouched.
  EXPECT_EQ(t, (model::YoutubeTokens{"new-access", "refresh-1", 1'700'000'100, "UC1", "Me"}));
  auto req = next_request("/token");
  EXPECT_EQ(req["body"], "client_id=client-1.apps.example&refresh_token=refresh-1&grant_type=refresh_token&client_secret=secret-1");

  // The token still has 100 s left, which is over the 90 s limit. Clearing the access token is
  // what makes the refresh due here.
  t.access_token.clear();
  ASSERT_TRUE(refresh_youtube_token(client, t, clock));
  EXPECT_EQ(t.expires_at, 1'700'003'600u) << "no expires_in: an hour";
  t.access_token.clear();
  auto refused = refresh_youtube_token(client, t, clock);
  ASSERT_FALSE(refused);
  // Google's error_description is preferred to the bare code invalid_grant when both are present.
  EXPECT_EQ(refused.error().message, "Google token exchange failed: Token has been expired or revoked.");
  // The refused mark separates a grant Google has rejected from a failure that may pass, such as
  // the HTTP 500 below. The chat thread's tests further down show what hangs on it: a refusal
  // deletes the saved token file, a network failure does not.
  EXPECT_TRUE(refused.error().refused);
  auto broken = refresh_youtube_token(client, t, clock);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "Google token exchange failed: HTTP 500");
  EXPECT_FALSE(broken.error().refused);
}

// An access token alone is not enough for a first sign-in, as nothing could renew it later. The
// second scripted answer has status 200 but a body that is not JSON, which covers the parsing
// error.
TEST_F(GoogleFixture, exchange_needs_a_refresh_token) {
  start({{{"path", "/token"}, {"responses", {ok({{"access_token", "a"}}), {{"status", 200}, {"body", "{bad"}}}}}});
  auto missing = exchange_youtube_code({"cid", std::nullopt}, "code-1", "verifier-1", 5555, clock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Google returned no refresh token - disconnect and approve again");
  // This client has no secret, so the body has no client_secret field at all. The port argument
  // 5555 reappears inside the percent-encoded redirect address.
  EXPECT_EQ(next_request("/token")["body"],
            "code=code-1&client_id=cid&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback&grant_type="
            "authorization_code&code_verifier=verifier-1");
  auto bad = exchange_youtube_code({"cid", std::nullopt}, "code-1", "verifier-1", 5555, clock);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("YouTube token response: ")) << bad.error().message;
}

// Each lookup takes the next of the four answers: a channel, an empty list, a 401 and a 403.
// Reordering the calls would pair them with the wrong expectations.
TEST_F(GoogleFixture, channel_lookup_fills_the_record) {
  start({{{"path", "/youtube/v3/channels"},
          {"responses",
           {ok({{"items", {{{"id", "UC9"}, {"snippet", {{"description", "x"}}}}}}}),
            ok({{"items", Value::array()}}),
            {{"status", 401}},
            {{"status", 403}, {"json", {{"error", {{"message", "forbidden!"}}}}}}}}}});
  model::YoutubeTokens t{"acc", "ref", 0, "", ""};
  ASSERT_TRUE(lookup_youtube_channel(t));
  EXPECT_EQ(t.channel_id, "UC9");
  // The scripted snippet has a description but no title, so the fallback title is used.
  EXPECT_EQ(t.channel_title, "YouTube channel");
  EXPECT_EQ(next_request("/youtube/v3/channels")["headers"]["authorization"], "Bearer acc");
  EXPECT_EQ(lookup_youtube_channel(t).error().message, "That Google account has no YouTube channel");
  EXPECT_EQ(lookup_youtube_channel(t).error().message, "YouTube authorization expired - reconnect Google");
  // For a 403 the text comes from error.message in the JSON body, whereas the 401 has its own
  // fixed message telling the user to reconnect.
  EXPECT_EQ(lookup_youtube_channel(t).error().message, "YouTube API: forbidden!");
}

// The browser's part of a sign-in: reads the authorization address and calls the callback with `target`.
struct FakeBrowser {
  // One request the browser (or another page on the machine) sends to the callback address.
  struct Visit {
    std::string method = "GET";
    std::string target;
    http::Headers headers = {};
  };
  std::string url;
  std::string state;
  std::string challenge;
  std::string redirect;
  std::string page;                              // the last answer's body
  std::vector<std::pair<int, std::string>> answers;  // status and body of each visit, in order
  // This thread writes `page` and `answers` without a lock, so a test must join it before reading
  // either.
  std::thread visit;
  // Looks for the key together with the separator before it, so a longer name that merely ends in
  // the key does not match. Gives an empty string when the key is absent.
  static std::string query_value(const std::string& url, const std::string& key) {
    auto at = url.find("&" + key + "=");
    if (at == std::string::npos) at = url.find("?" + key + "=");
    if (at == std::string::npos) return {};
    // The 2 skips the separator and the equals sign. In "?code=x&state=S" the match for state is
    // at 7, so the value starts at 7 + 5 + 2 = 14. With no further & the length becomes very large
    // and substr takes the rest.
    auto start = at + key.size() + 2;
    return form_decode_component(url.substr(start, url.find('&', start) - start));
  }
  // `make_visits(state)` gives the requests sent, one after the other, once the authorization page is opened.
  SigninSeams visiting(std::function<std::vector<Visit>(const std::string&)> make_visits) {
    SigninSeams s;
    // The returned seams hold a pointer to this object, so the FakeBrowser must outlive the
    // sign-in that uses them.
    s.open_url = [this, make_visits](const std::string& address) -> Result<void> {
      url = address;
      state = query_value(address, "state");
      challenge = query_value(address, "code_challenge");
      redirect = query_value(address, "redirect_uri");
      const std::string base = redirect.substr(0, redirect.find("/callback"));
      // The visits run on their own thread so that this call can return and the sign-in can go on
      // to answer them. Base and visits are captured by value because the locals here are gone by
      // then.
      visit = std::thread([this, base, visits = make_visits(state)] {
        for (const Visit& v : visits) {
          http::Request request{v.method, base + v.target, v.headers, std::nullopt};
          // Every outcome adds exactly one entry: a success, an error status with its body, or a
          // transport failure stored as status 0 with its message. That keeps `answers` in step
          // with the visits and makes back() valid below.
          auto answer = http::Client().send(request);
          if (answer)
            answers.emplace_back(answer->status, answer->body);
          else if (answer.error().is_status())
            answers.emplace_back(answer.error().status(), answer.error().response->body);
          else
            answers.emplace_back(0, answer.error().message);
          page = answers.back().second;
        }
      });
      return {};
    };
    s.accept_step = std::chrono::milliseconds(10);
    return s;
  }
  // `make_target(state)` gives the callback's target after the port.
  SigninSeams seams(std::function<std::string(const std::string&)> make_target) {
    return visiting([make_target](const std::string& state) { return std::vector<Visit>{{"GET", make_target(state)}}; });
  }
  // Destroying a thread that is still joinable ends the program, so a test that leaves early on a
  // failed ASSERT is covered here. The check lets through a thread already joined or never
  // started.
  ~FakeBrowser() {
    if (visit.joinable()) visit.join();
  }
};

// Computes a PKCE S256 challenge independently of the code under test: the SHA-256 digest in
// base64url without padding.
std::string sha256_base64url(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return base64url_encode_no_padding(std::string_view(reinterpret_cast<const char*>(digest), length));
}

TEST_F(GoogleFixture, browser_sign_in_with_pkce_through_the_loopback_callback) {
  start({{{"path", "/token"}, {"answer", ok({{"access_token", "acc"}, {"refresh_token", "ref"}, {"expires_in", 3599}})}}});
  FakeBrowser browser;
  app::Flag cancel;
  auto seams = browser.seams([](const std::string& state) { return "/callback?state=" + percent_encode(state) + "&code=the-code"; });
  // The manual clock makes the expiry exact: 1,700,000,000 + 3599 in the record below. The channel
  // fields stay empty because the sign-in itself does not look the channel up.
  seams.clock = &clock;
  auto tokens = wait_youtube_callback(client, cancel, seams);
  ASSERT_TRUE(tokens) << tokens.error().message;
  EXPECT_EQ(*tokens, (model::YoutubeTokens{"acc", "ref", 1'700'003'599, "", ""}));
  // The tokens can be ready before the browser thread has stored its answer, so the join has to
  // come before `page` is read.
  browser.visit.join();
  EXPECT_NE(browser.page.find("Glowcast connected"), std::string::npos);

  EXPECT_TRUE(browser.url.starts_with(google->origin("http") + "/o/oauth2/v2/auth?client_id=client-1.apps.example"
                                      "&response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A"));
  EXPECT_NE(browser.url.find("&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fyoutube.readonly&access_type=offline"
                             "&prompt=consent&code_challenge_method=S256&code_challenge="),
            std::string::npos);
  EXPECT_EQ(browser.state.size(), 86u);
  // A 32-byte SHA-256 digest takes 43 characters in unpadded base64url: 40 for the first 30 bytes
  // and 3 for the last 2.
  EXPECT_EQ(browser.challenge.size(), 43u);
  auto exchange = next_request("/token");
  const std::string body = exchange["body"].get<std::string>();
  // The added question mark makes the form body look like a query string, since query_value needs
  // a separator before a key.
  const std::string verifier = FakeBrowser::query_value("?" + body, "code_verifier");
  // PKCE allows verifiers of 43 to 128 characters, so this length is within its range.
  EXPECT_EQ(verifier.size(), 86u);
  EXPECT_EQ(sha256_base64url(verifier), browser.challenge) << "the challenge is the verifier's SHA-256";
  // OAuth requires the redirect address in the exchange to equal the one in the authorization
  // request, port included, so it is compared with what the browser was given.
  EXPECT_NE(body.find("code=the-code&client_id=client-1.apps.example&redirect_uri=" + percent_encode(browser.redirect)),
            std::string::npos);
}

// Only the browser's GET /callback with the state of this sign-in counts: a favicon request, another page's
// request with a foreign Host, a POST or a wrong state is answered and the sign-in goes on waiting.
TEST_F(GoogleFixture, only_the_callback_with_its_state_ends_the_sign_in) {
  start({{{"path", "/token"}, {"answer", ok({{"access_token", "acc"}, {"refresh_token", "ref"}, {"expires_in", 60}})}}});
  FakeBrowser browser;
  app::Flag cancel;
  auto seams = browser.visiting([](const std::string& state) {
    // The same good target is sent with a foreign Host, by POST and finally as it should be, so in
    // the first two only the Host or the method can be the reason for the refusal.
    const std::string right = "/callback?state=" + percent_encode(state) + "&code=the-code";
    return std::vector<FakeBrowser::Visit>{
        {"GET", "/favicon.ico"},
        {"GET", "/favicon.ico?x=1"},
        {"GET", right, {{"Host", "rebound.example"}}},
        {"POST", right},
        {"GET", "/callback?state=not-this-one&code=forged"},
        {"GET", "/callback?error=access_denied"},
        {"GET", right},
    };
  });
  seams.clock = &clock;
  auto tokens = wait_youtube_callback(client, cancel, seams);
  ASSERT_TRUE(tokens) << tokens.error().message;
  EXPECT_EQ(tokens->access_token, "acc");
  browser.visit.join();
  std::vector<int> statuses;
  for (const auto& [status, body] : browser.answers) statuses.push_back(status);
  // One status per visit, in order. The sixth visit is a decline without a state and gets 400:
  // parse_youtube_callback alone would report the decline, yet the wait does not let it end the
  // sign-in.
  EXPECT_EQ(statuses, (std::vector<int>{404, 404, 403, 404, 400, 400, 200}));
  EXPECT_NE(browser.page.find("Glowcast connected"), std::string::npos);
  // The exchange used the code from the last visit and not the forged one sent with the wrong
  // state.
  EXPECT_NE(next_request("/token")["body"].get<std::string>().find("code=the-code&"), std::string::npos);
}

// Google's refusal carries the state of the sign-in: it ends the wait with the failure page.
TEST_F(GoogleFixture, a_declined_sign_in_with_its_state_ends_with_the_failure_page) {
  // No routes are scripted, because a declined sign-in ends before any token request.
  start(Value::array());
  FakeBrowser browser;
  app::Flag cancel;
  auto tokens = wait_youtube_callback(client, cancel, browser.seams([](const std::string& state) {
    return "/callback?error=access_denied&state=" + percent_encode(state);
  }));
  ASSERT_FALSE(tokens);
  EXPECT_EQ(tokens.error().message, "Google authorization declined: access_denied");
  browser.visit.join();
  EXPECT_NE(browser.page.find("YouTube connection failed"), std::string::npos);
}

// A clock that moves 100 s on at every reading: the 300 s wait runs out after a few looks, whatever the machine's load.
class SteppingClock final : public Clock {
 public:
  // fetch_add returns the value before the step, so the first reading is the start time and the
  // fourth is 300 s later. The counter is mutable because reading the clock is a const operation.
  [[nodiscard]] int64_t unix_ms() const override { return now_.fetch_add(100'000); }

 private:
  mutable std::atomic<int64_t> now_{1'700'000'000'000};
};

TEST_F(GoogleFixture, cancel_and_time_out_end_the_wait) {
  start(Value::array());
  SteppingClock stepping;
  SigninSeams seams;
  // The opener reports success but nobody ever visits the callback, so only the clock or the
  // cancel flag can end the wait.
  seams.open_url = [](const std::string&) -> Result<void> { return {}; };
  seams.clock = &stepping;
  seams.accept_step = std::chrono::milliseconds(1);
  app::Flag cancel;
  auto timed_out = wait_youtube_callback(client, cancel, seams);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "YouTube connection timed out. Return to Glowcast and try Connect again.");
  cancel.store(true);
  EXPECT_EQ(wait_youtube_callback(client, cancel, seams).error().message, "YouTube connection cancelled");
  seams.open_url = [](const std::string&) -> Result<void> { return fail("only http(s) URLs can be opened"); };
  // Lowered again so that a cancelled result cannot take the place of the opener's own error,
  // which must come back unchanged.
  cancel.store(false);
  EXPECT_EQ(wait_youtube_callback(client, cancel, seams).error().message, "only http(s) URLs can be opened");
}

// The signed-in feed with a token file protected by a test key.
struct SignedInFixture : GoogleFixture {
  // The feed holds raw pointers to the hub and the protection, so it must not outlive the fixture.
  // Its opener fails on purpose: a thread that falls back to a browser sign-in ends with a known
  // error instead of opening anything.
  SignedInFeed feed() {
    SignedInFeed f;
    f.env.emit = events.sink();
    f.env.frames = &hub;
    f.env.seams = seams.seams();
    f.client = client;
    f.token_path = model::youtube_token_path(root.path());
    f.protection = &protection;
    f.signin.open_url = [](const std::string&) -> Result<void> { return fail("no browser in this test"); };
    return f;
  }
  // Flattens the next event to "kind: text", or just the kind when it has no text, so a test can
  // check the sequence line by line. "(nothing)" means no event came.
  std::string next() {
    auto e = events.next();
    if (!e) return "(nothing)";
    const Value& p = (*e)["payload"];
    return p["kind"].get<std::string>() + (p.contains("text") ? ": " + p["text"].get<std::string>() : "");
  }
  HubFake hub;
  EventLog events;
  TestSeams seams;
  gc::test::TempDir root{"gc-youtube"};
  platform::FixedKeyProtection protection{platform::DataKey{7, 7, 7}};
};

// The third broadcast list starts with an item that has no liveChatId, which must be passed over
// for the second one. The 401 after two message pages is what lets the thread end.
TEST_F(SignedInFixture, saved_token_waits_offline_then_reads_the_live_chat_and_ends_on_expiry) {
  const Value line = {{"id", "y1"},
                      {"snippet", {{"type", "textMessageEvent"}, {"displayMessage", "hey"}}},
                      {"authorDetails", {{"displayName", "Viewer"}}}};
  start({{{"path", "/youtube/v3/liveBroadcasts"},
          {"responses",
           {ok({{"items", Value::array()}}), ok({{"items", Value::array()}}),
            ok({{"items", {{{"snippet", {{"title", "no chat"}}}}, {{"snippet", {{"liveChatId", "live-1"}}}}}}})}}},
         {{"path", "/youtube/v3/liveChat/messages"},
          {"responses", {ok({{"items", {line}}}), ok({{"items", {line}}}), {{"status", 401}}}}}});
  // The expiry lies decades ahead, so no refresh is due and the peer needs no /token route.
  ASSERT_TRUE(model::save_youtube_tokens(model::youtube_token_path(root.path()),
                                         {"acc", "ref", 4'000'000'000, "UC1", "My Channel"}, protection));
  app::FeedFlags flags;
  (void)flags.running.try_start();
  // The thread works on copies of the feed and the flags. Copied flags share their state, which is
  // why the check after the join sees the running flag cleared.
  std::thread t([f = feed(), flags] { youtube_chat_thread(f, flags); });
  EXPECT_EQ(next(), "status: Reconnecting YouTube...");
  EXPECT_EQ(next(), "account: Connected as My Channel");
  EXPECT_EQ(next(), "status: YouTube is offline - go LIVE and Glowcast will connect automatically.");
  EXPECT_EQ(next(), "connected") << "the second offline round stays silent";
  auto post = hub.next_post();
  ASSERT_TRUE(post) << "the page after the first posts";
  EXPECT_NE(post->body.find("\"user\":\"Viewer\""), std::string::npos);
  EXPECT_EQ(next(), "error: YouTube authorization expired - reconnect Google");
  t.join();
  EXPECT_FALSE(flags.running.is_running());
  EXPECT_EQ(next_request("/youtube/v3/liveBroadcasts")["headers"]["authorization"], "Bearer acc");
}

// Signed in, the broadcast list is asked every 10 s while offline, not with the key mode's growing back-off.
TEST_F(SignedInFixture, offline_rounds_wait_ten_seconds_each) {
  const Value offline = ok({{"items", Value::array()}});
  start({{{"path", "/youtube/v3/liveBroadcasts"},
          {"responses", {offline, offline, offline, offline, ok({{"items", {{{"snippet", {{"liveChatId", "c"}}}}}}})}}},
         {{"path", "/youtube/v3/liveChat/messages"}, {"responses", {{{"status", 401}}}}}});
  ASSERT_TRUE(model::save_youtube_tokens(model::youtube_token_path(root.path()),
                                         {"acc", "ref", 4'000'000'000, "UC1", "My Channel"}, protection));
  // Counts sleep calls instead of sleeping, so forty seconds of waiting take no real time. The -1
  // below remains if the feed never connects.
  std::atomic<int> steps{0};
  std::atomic<int> steps_at_connected{-1};
  SignedInFeed f = feed();
  f.env.seams.sleep = [&](std::chrono::milliseconds) { ++steps; };
  // Notes the count at the moment of connecting, since sleeps after that would spoil it, and still
  // passes each event on to the log.
  f.env.emit = [&](std::string_view name, const Value& payload) {
    if (payload.value("kind", std::string()) == "connected") steps_at_connected = steps.load();
    events.add(name, payload);
  };
  app::FeedFlags flags;
  (void)flags.running.try_start();
  // Runs on the test's own thread and returns because the first message request gets a 401.
  youtube_chat_thread(f, flags);
  EXPECT_EQ(steps_at_connected.load(), 4 * 100) << "four offline rounds of 100 steps of 100 ms";
}

TEST_F(SignedInFixture, refused_refresh_removes_the_link_network_failure_keeps_it) {
  // The first answer is a refusal by Google; the second closes the connection without a reply,
  // which stands for a network failure.
  start({{{"path", "/token"},
          {"responses", {{{"status", 400}, {"json", {{"error", "invalid_grant"}}}}, {{"close", true}}}}}});
  const auto path = model::youtube_token_path(root.path());
  // An expiry of 0 makes the refresh due as soon as the thread starts.
  ASSERT_TRUE(model::save_youtube_tokens(path, {"", "ref", 0, "UC1", "Me"}, protection));
  app::FeedFlags flags;
  (void)flags.running.try_start();
  youtube_chat_thread(feed(), flags);
  EXPECT_EQ(next(), "status: Reconnecting YouTube...");
  // After the refusal the thread goes straight on to a new browser sign-in, which the fixture's
  // opener then fails.
  EXPECT_EQ(next(), "status: Choose your YouTube channel in the browser...");
  EXPECT_EQ(next(), "error: no browser in this test");
  EXPECT_FALSE(std::filesystem::exists(path)) << "Google refused the grant: the link is gone";

  // The first run deleted the file, so it is saved afresh for the second case.
  ASSERT_TRUE(model::save_youtube_tokens(path, {"", "ref", 0, "UC1", "Me"}, protection));
  (void)flags.running.try_start();
  youtube_chat_thread(feed(), flags);
  EXPECT_EQ(next(), "status: Reconnecting YouTube...");
  const std::string failed = next();
  EXPECT_TRUE(failed.starts_with("error: Google token exchange failed: ")) << failed;
  EXPECT_TRUE(std::filesystem::exists(path)) << "a network failure keeps the link for the next try";
}

TEST_F(SignedInFixture, connect_without_client_id_and_forget_removes_every_file) {
  ChatTestState state{app::AppPaths{root.path(), root / "tts.py", root / "tiktok.py"}, root / "voices"};
  SignedInFeed f = feed();
  f.client.id.clear();
  auto r = youtube_oauth_connect(state, f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Glowcast's YouTube sign-in is waiting on its production Google client ID. Use Advanced API key mode for "
            "now.");
  // The missing client id is caught before a feed is registered, so the failed connect leaves
  // nothing to stop.
  EXPECT_FALSE(state.chat_feeds.find("youtube"));

  start({{{"path", "/revoke"}, {"answer", {{"status", 200}}}}});
  EXPECT_TRUE(youtube_oauth_forget(state, protection)) << "nothing to forget is fine";
  const auto path = model::youtube_token_path(root.path());
  ASSERT_TRUE(model::save_youtube_tokens(path, {"acc", "ref-9", 0, "UC1", "Me"}, protection));
  // Plants a leftover temporary file beside the token, to show that forgetting removes the side
  // files as well as the main one.
  ASSERT_TRUE(write_file_atomic(path.string() + ".tmp", "x"));
  EXPECT_TRUE(youtube_oauth_status(root.path(), protection).linked);
  EXPECT_TRUE(youtube_oauth_forget(state, protection));
  // The refresh token is the one sent for revoking, not the access token "acc".
  EXPECT_EQ(next_request("/revoke")["body"], "token=ref-9");
  for (const char* suffix : {"", ".bak", ".tmp"}) EXPECT_FALSE(std::filesystem::exists(path.string() + suffix)) << suffix;
  EXPECT_FALSE(youtube_oauth_status(root.path(), protection).linked);
}

}  // namespace
}  // namespace gc::chat
