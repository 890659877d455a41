/*
 * Tests how the Twitch sign-in is stored, checked, renewed and first obtained. Tokens live in a
 * private file with a backup copy. A session is made by validating the saved access token; if
 * Twitch refuses it, the pair is refreshed, saved and validated again. device_login tries that
 * saved sign-in first and turns to the code-and-poll flow when there is none or Twitch refuses the
 * refresh. Requests go to a fake whose script lists the accepted tokens and the poll answers, or
 * to a port that refuses connections; either must be set up before the call under test, because it
 * redirects the endpoints.
 */
#include "listener/twitch_auth.hpp"
#include "listener/sign_in_holder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <thread>

#include "base/files.hpp"
#include "base/clock.hpp"
#include "common/temp_dir.hpp"
#include "listener/twitch_fake.hpp"
#include "platform/http/form_encoding.hpp"
#include "peers/loopback_ports.hpp"

namespace gc::listener {
namespace {

using json::Value;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// Gives the permission bits without the file type. A failed stat gives 0, so a missing file fails
// the comparisons with 0600 instead of passing by chance.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string text_of(const fs::path& p) { return read_file(p).value_or("<missing>"); }

TEST(TwitchTokenFile, ReaderTakesExactlyTheTwoStringMembers) {
  struct Case {
    const char* name;
    const char* text;
    bool readable;
  };
  // Both members must be there, each once and as a string, and only white space may follow the
  // object. A repeated access_token is refused instead of letting the first or last value win.
  const std::vector<Case> cases = {
      {"the file as written", "{\n  \"access_token\": \"a\",\n  \"refresh_token\": \"r\"\n}", true},
      {"a third member is ignored", R"({"access_token":"a","login":"x","refresh_token":"r"})", true},
      {"white space after the object", "{\"access_token\":\"a\",\"refresh_token\":\"r\"}\n\n ", true},
      {"no refresh token", R"({"access_token":"a"})", false},
      {"a repeated member", R"({"access_token":"a","access_token":"b","refresh_token":"r"})", false},
      {"a token that is not a string", R"({"access_token":1,"refresh_token":"r"})", false},
      {"text after the object", R"({"access_token":"a","refresh_token":"r"} x)", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto read = tokens_from_text(c.text);
    EXPECT_EQ(read.has_value(), c.readable) << c.name;
    if (read) {
      EXPECT_EQ(*read, (Tokens{"a", "r"})) << c.name;
    }
  }
}

TEST(TwitchTokenFile, SaveWritesThePrivateFileAndKeepsThePreviousAsPrivateCopy) {
  test::TempDir dir("gc-twitch-tokens");
  const fs::path file = token_file_path(dir.path());
  ASSERT_TRUE(save_twitch_tokens(file, {"a1", "r1"}));
  EXPECT_EQ(text_of(file), "{\n  \"access_token\": \"a1\",\n  \"refresh_token\": \"r1\"\n}");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(dir / "gc-auth.json.bak"));

  ::chmod(file.c_str(), 0644);  // an old file left readable by others must not leak into the copy
  // The second save puts a1 and r1 into the copy. The copy must get mode 0600 in spite of the 0644
  // just set on the file it came from.
  ASSERT_TRUE(save_twitch_tokens(file, {"a2", "r2"}));
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"a2", "r2"}));
  EXPECT_EQ(tokens_from_text(text_of(dir / "gc-auth.json.bak")), (Tokens{"a1", "r1"}));
  EXPECT_EQ(mode_of(dir / "gc-auth.json.bak"), 0600u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_FALSE(fs::exists(dir / "gc-auth.json.tmp"));
}

TEST(TwitchTokenFile, LoadFallsBackToTheCopyAndSignOutRemovesBoth) {
  test::TempDir dir("gc-twitch-tokens");
  const fs::path file = token_file_path(dir.path());
  ASSERT_TRUE(write_file_atomic(dir / "gc-auth.json.bak", R"({"access_token":"old","refresh_token":"r"})"));
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"old", "r"})) << "no file: the copy";
  // This is valid JSON but lacks the refresh token, so it does not count as a token pair and the
  // load turns to the copy.
  ASSERT_TRUE(write_file_atomic(file, R"({"access_token":"new"})"));
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"old", "r"})) << "unreadable file: the copy";
  ASSERT_TRUE(write_file_atomic(dir / "gc-auth.json.tmp", "half"));
  // Temporaries of saves a crash cut short, of the file and of its copy; neighbours that are not ours stay.
  const std::vector<const char*> stray = {"gc-auth.json.0a1b2c3d4e5f.tmp", "gc-auth.json.bak.00aa11bb22cc.tmp"};
  // Near misses: another extension, a longer base name and another file's temporary. Removing
  // everything that starts with gc-auth.json would take the first two as well.
  const std::vector<const char*> others = {"gc-auth.json.txt", "gc-auth.jsonx.0a1b2c3d4e5f.tmp", "sync.json.tmp"};
  // The strays hold complete token pairs, so one left behind would keep a sign-in on disk after
  // sign-out.
  for (const char* name : stray) ASSERT_TRUE(write_file_atomic(dir / name, R"({"access_token":"a","refresh_token":"r"})"));
  for (const char* name : others) ASSERT_TRUE(write_file_atomic(dir / name, "x"));

  ASSERT_TRUE(remove_twitch_tokens(file));
  EXPECT_EQ(load_twitch_tokens(file), std::nullopt) << "a signed-out program reads no old tokens back";
  for (const char* name : {"gc-auth.json", "gc-auth.json.bak", "gc-auth.json.tmp"})
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const char* name : stray) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const char* name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(remove_twitch_tokens(file)) << "nothing to remove is success";
}

TEST(TwitchTokenFile, SignOutReportsAFileThatCannotBeRemoved) {
  test::TempDir dir("gc-twitch-tokens");
  const fs::path file = token_file_path(dir.path());
  fs::create_directories(file / "inside");  // a folder with content cannot be removed as a file
  auto removed = remove_twitch_tokens(file);
  ASSERT_FALSE(removed);
  EXPECT_THAT(removed.error().message, StartsWith("could not remove gc-auth.json: "));
}

// The OAuth host on a port that refuses every connection: the network is gone.
struct OfflineOAuth {
  // Declared before scoped, whose initializer asks it for its origin. Members are destroyed in
  // reverse order, so the port outlasts the redirected endpoints.
  peers::RefusingPort refusing;
  http::ScopedEndpoints scoped{[this] {
    http::Endpoints e = http::endpoints();
    e.twitch_oauth = refusing.origin("http");
    return e;
  }()};
};

// dir comes before file because file is computed from it. EnsureTwitchSession is another name for
// this fixture, and DeviceLogin extends it.
struct SessionFixture : ::testing::Test {
  test::TempDir dir{"gc-twitch-session"};
  fs::path file = token_file_path(dir.path());
};

using EnsureTwitchSession = SessionFixture;

TEST_F(EnsureTwitchSession, NoTokensIsNotConnected) {
  TwitchFake fake(Value::object());
  ASSERT_TRUE(fake.ok());
  auto session = ensure_twitch_session("cid", file);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, "not connected to Twitch");
  EXPECT_TRUE(fake.unclaimed_requests().empty()) << "nothing is asked without tokens";
}

TEST_F(EnsureTwitchSession, AcceptedTokenGivesTheSessionWithoutAnyWrite) {
  TwitchFake fake(Value{{"access_tokens", {"good"}}});
  ASSERT_TRUE(fake.ok());
  // Written without the line breaks that save_twitch_tokens adds, so even a rewrite with the same
  // tokens would change the text.
  const std::string text = R"({"access_token":"good","refresh_token":"r"})";
  ASSERT_TRUE(write_file_atomic(file, text));
  auto session = ensure_twitch_session("cid", file);
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(*session, (TwitchSession{"cid", "good", "141981764", "streamer"}));
  EXPECT_EQ(text_of(file), text);
  EXPECT_FALSE(fs::exists(dir / "gc-auth.json.bak"));
  auto validate = fake.request("/oauth2/validate");
  ASSERT_TRUE(validate);
  EXPECT_EQ((*validate)["headers"]["authorization"], "OAuth good");
  EXPECT_FALSE((*validate)["headers"].contains("client-id"));
}

TEST_F(EnsureTwitchSession, RefusedTokenIsRefreshedSavedAndValidatedAgain) {
  TwitchFake fake(Value{{"refresh_tokens", {"r0"}}});
  ASSERT_TRUE(fake.ok());
  ASSERT_TRUE(save_twitch_tokens(file, {"stale", "r0"}));
  auto session = ensure_twitch_session("cid", file);
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(*session, (TwitchSession{"cid", "access-1", "141981764", "streamer"}));
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"access-1", "refresh-1"}));
  EXPECT_EQ(mode_of(file), 0600u);
  // Each call claims a request that no earlier call returned. Taking the first validation here
  // lets the later call on the same path find the one made after the refresh.
  ASSERT_TRUE(fake.request("/oauth2/validate"));
  auto refresh = fake.request("/oauth2/token");
  ASSERT_TRUE(refresh);
  EXPECT_EQ((*refresh)["body"], "client_id=cid&grant_type=refresh_token&refresh_token=r0");
  auto again = fake.request("/oauth2/validate");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["headers"]["authorization"], "OAuth access-1");
}

TEST_F(EnsureTwitchSession, RefusedRefreshIsTheErrorAndLeavesTheFile) {
  TwitchFake fake(Value::object());
  ASSERT_TRUE(fake.ok());
  // The script lists neither token, so the validation fails and then the refresh. The saved pair
  // must stay, since no new one has come to replace it.
  ASSERT_TRUE(save_twitch_tokens(file, {"stale", "spent"}));
  auto session = ensure_twitch_session("cid", file);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, fake.origin() + ": status code 400");
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"stale", "spent"}));
}

TEST_F(EnsureTwitchSession, NetworkLossIsTheRefreshTransportErrorWithoutSecrets) {
  OfflineOAuth offline;
  const peers::RefusingPort& refusing = offline.refusing;
  // Both tokens contain the word secret, so the one substring check below covers them both.
  ASSERT_TRUE(save_twitch_tokens(file, {"secret-access", "secret-refresh"}));
  auto session = ensure_twitch_session("cid", file);
  ASSERT_FALSE(session);
  EXPECT_THAT(session.error().message, StartsWith(refusing.origin("http") + ": Connection Failed"));
  EXPECT_THAT(session.error().message, Not(HasSubstr("secret")));
}

// Twitch ties each token to the application it was issued to: the session carries that application's id, and a
// refresh of a pair this process has validated is made with it, whatever id the caller passes.
TEST_F(EnsureTwitchSession, SessionAndRefreshUseTheApplicationTheTokenBelongsTo) {
  TwitchFake fake(Value{{"client_id", "streamer-app"}, {"access_tokens", {"tok"}}, {"refresh_tokens", {"r"}}});
  ASSERT_TRUE(fake.ok());
  ASSERT_TRUE(save_twitch_tokens(file, {"tok", "r"}));
  // This validation tells the process which application the pair belongs to. Without it the
  // refresh would carry the caller's id, as the test after this one shows.
  auto first = ensure_twitch_session(kBuiltinTwitchClientId, file);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->client_id, "streamer-app");

  // Twitch stops taking the token; the next call that meets the 401 renews the shared sign-in.
  ASSERT_TRUE(fake.command({{"expire", true}}));
  auto renewed = twitch_sign_in(file).renew(kBuiltinTwitchClientId, "tok");
  ASSERT_TRUE(renewed) << renewed.error().message;
  EXPECT_EQ(*renewed, (TwitchSession{"streamer-app", "access-1", "141981764", "streamer"}));
  auto refresh = fake.request("/oauth2/token");
  ASSERT_TRUE(refresh);
  EXPECT_EQ((*refresh)["body"], "client_id=streamer-app&grant_type=refresh_token&refresh_token=r");
  auto again = ensure_twitch_session("another-app", file);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->client_id, "streamer-app") << "the renewed pair belongs to the same application";
}

// A pair never validated by this process (read back after a restart, already expired) can only be refreshed with
// the caller's id; Twitch refuses another application's, and the pair is left as it was.
TEST_F(EnsureTwitchSession, UnknownPairIsRefreshedWithTheCallersId) {
  struct Case {
    const char* caller;
    bool renewed;
  };
  // Both cases get a new folder and a new fake, so neither a sign-in remembered from the first
  // case nor its spent refresh token affects the second.
  for (const Case& c : {Case{"streamer-app", true}, Case{"another-app", false}}) {
    test::TempDir root("gc-twitch-restart");
    const fs::path path = token_file_path(root.path());
    TwitchFake fake(Value{{"client_id", "streamer-app"}, {"refresh_tokens", {"r"}}});
    ASSERT_TRUE(fake.ok());
    ASSERT_TRUE(save_twitch_tokens(path, {"stale", "r"}));
    auto session = ensure_twitch_session(c.caller, path);
    EXPECT_EQ(session.has_value(), c.renewed) << c.caller;
    if (session) {
      EXPECT_EQ(session->client_id, "streamer-app");
    } else {
      EXPECT_EQ(load_twitch_tokens(path), (Tokens{"stale", "r"})) << c.caller;
    }
  }
}

// Refresh tokens are single-use: parallel callers with an expired token must not both spend it.
TEST_F(EnsureTwitchSession, ParallelCallersShareOneRefresh) {
  TwitchFake fake(Value{{"refresh_tokens", {"once"}}});
  ASSERT_TRUE(fake.ok());
  ASSERT_TRUE(save_twitch_tokens(file, {"stale", "once"}));
  // Sized before the threads start, so the references they hold stay valid. Each thread writes
  // only its own element, and the results are read after the joins.
  std::vector<Result<TwitchSession>> results(6);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&r, this] { r = ensure_twitch_session("cid", file); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->access_token, "access-1");
  }
  int refreshes = 0;
  // Claims the refresh requests one by one until none arrives for 300 ms; the six callers together
  // must have made one.
  while (fake.peer().wait_for([](const Value& e) { return e.value("path", "") == "/oauth2/token"; },
                              std::chrono::milliseconds(300)))
    ++refreshes;
  EXPECT_EQ(refreshes, 1);
}

// The device flow with its polls counted and its sleeps recorded instead of waited.
struct DeviceLogin : SessionFixture {
  std::vector<ListenerEvent> reports;
  std::vector<std::int64_t> sleeps;
  std::vector<std::string> opened;
  app::Flag stop;
  ListenerCallback report = [this](ListenerEvent e) { reports.push_back(std::move(e)); };

  // sleep is the pause before a poll, wait the back-off between tries of the saved sign-in.
  // Neither takes real time here: sleep records its seconds for the interval checks, and wait does
  // nothing unless a test replaces it.
  DeviceLoginOptions options() {
    DeviceLoginOptions o;
    o.sleep = [this](std::chrono::seconds s, const app::Flag&) { sleeps.push_back(s.count()); };
    o.open_url = [this](const std::string& url) { opened.push_back(url); };
    o.wait = [](std::chrono::milliseconds, const app::Flag&) {};
    return o;
  }
  // Keeps only the status texts, in order, so a device code among the reports does not disturb the
  // comparison.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& e : reports)
      if (auto* s = std::get_if<Status>(&e)) out.push_back(s->text);
    return out;
  }
};

TEST_F(DeviceLogin, PollsWithTheIntervalAndSlowsDownCumulatively) {
  TwitchFake fake(Value{{"device", {{"interval", 5}, {"polls", {"pending", "slow_down", "slow_down", "pending", "approve"}}}}});
  ASSERT_TRUE(fake.ok());
  auto session = device_login("cid", file, stop, report, options());
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(*session, (TwitchSession{"cid", "access-1", "141981764", "streamer"}));
  // There is a sleep before each of the five polls. The slow_down on poll 2 raises the interval
  // from 5 to 7 and the one on poll 3 to 9; the pending after them does not lower it again.
  EXPECT_THAT(sleeps, ElementsAre(5, 5, 7, 9, 9));
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"access-1", "refresh-1"}));
  ASSERT_EQ(reports.size(), 1u) << "no status without cached tokens";
  auto* code = std::get_if<DeviceCode>(&reports[0]);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->code, "ABCD-EFGH");
  EXPECT_EQ(code->uri, fake.origin() + "/activate?x=1");
  EXPECT_THAT(opened, ElementsAre(code->uri));

  auto start = fake.request("/oauth2/device");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["body"], "client_id=cid&scopes=" + http::form_encode_component(kTwitchScopes));
  auto poll = fake.request("/oauth2/token");
  ASSERT_TRUE(poll);
  // The device code's value comes from the fake, so the body is checked before and after it. In
  // the grant type each colon must be sent as %3A.
  const std::string body = (*poll)["body"];
  EXPECT_THAT(body, StartsWith("client_id=cid&scopes=" + http::form_encode_component(kTwitchScopes) + "&device_code="));
  EXPECT_THAT(body, HasSubstr("&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code"));
}

TEST_F(DeviceLogin, AnIntervalOfZeroPollsEverySecond) {
  TwitchFake fake(Value{{"device", {{"interval", 0}, {"polls", {"pending", "approve"}}}}});
  ASSERT_TRUE(fake.ok());
  ASSERT_TRUE(device_login("cid", file, stop, report, options()));
  // The zero is raised to 1; taken as given, it would send polls with no pause between them.
  EXPECT_THAT(sleeps, ElementsAre(1, 1));
}

TEST_F(DeviceLogin, RefusalsEndTheSignIn) {
  struct Case {
    const char* poll;
    std::string expect;
    ErrorKind kind;  // sign_in_refused ends the listener for good; others are retried
  };
  // A denial and an invalid code carry sign_in_refused; expired_token and an unreadable answer
  // carry other. Each comes on the second poll, after a pending, so the refusal is met inside the
  // polling loop.
  const std::vector<Case> cases = {
      {"denied", R"(authorization failed: {"status":400,"message":"access_denied"})", ErrorKind::sign_in_refused},
      {"expired", R"(authorization failed: {"status":400,"message":"expired_token"})", ErrorKind::other},
      {"garbage", "bad token response: ", ErrorKind::other},
      {"invalid", std::string(kDeviceCodeExpiredText), ErrorKind::sign_in_refused},
  };
  for (const auto& c : cases) {
    TwitchFake fake(Value{{"device", {{"interval", 1}, {"polls", {"pending", c.poll}}}}});
    ASSERT_TRUE(fake.ok());
    auto session = device_login("cid", file, stop, report, options());
    ASSERT_FALSE(session) << c.poll;
    EXPECT_THAT(session.error().message, StartsWith(c.expect)) << c.poll;
    EXPECT_EQ(session.error().kind, c.kind) << c.poll;
    // The next case depends on this too: a pair saved here would be tried before a new device
    // sign-in.
    EXPECT_FALSE(fs::exists(file)) << c.poll;
  }
}

TEST_F(DeviceLogin, StopWhilePendingCancels) {
  TwitchFake fake(Value{{"device", {{"interval", 1}}}});
  ASSERT_TRUE(fake.ok());
  int polls = 0;
  DeviceLoginOptions o = options();
  // Runs once before each poll, so the third call raises the flag in the middle of the sign-in.
  // The script holds no answer that would end it otherwise.
  o.sleep = [&](std::chrono::seconds, const app::Flag&) {
    if (++polls == 3) stop.store(true);
  };
  auto session = device_login("cid", file, stop, report, o);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, "authorization cancelled");
  EXPECT_EQ(polls, 3);
}

// The program's clocks as a test holds them: time moves only while someone waits on it, so how far it went is what
// the program waited.
struct SteppedTime final : Clock {
  // mutable because the Clock methods are const, atomic because a program-wide clock can be read
  // from several threads.
  mutable std::atomic<std::int64_t> ms{0};
  [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load()));
  }
  // Reads the same counter as steady_now, so both clocks move together; the constant is only a
  // fixed start.
  [[nodiscard]] std::int64_t unix_ms() const override { return 1'800'000'000'000 + ms.load(); }
  void sleep_for(std::chrono::milliseconds d) const override { ms += d.count(); }
};

// A whole-program test that moves the program's clock moves the first sign-in's polls too.
TEST_F(DeviceLogin, TheProgramsOwnPollsWaitOnItsClock) {
  TwitchFake fake(Value{{"device", {{"interval", 5}, {"polls", {"pending", "slow_down", "approve"}}}}});
  ASSERT_TRUE(fake.ok());
  auto owned = std::make_unique<SteppedTime>();
  // The move below hands over only the pointer. The object stays where it is, so this reference
  // can still read the counter.
  const SteppedTime& time = *owned;
  install_program_clock(std::move(owned));
  // The default options keep the program's own sleep, which is what is tested here. Only the
  // browser call is replaced.
  DeviceLoginOptions o = default_device_login_options();
  o.open_url = [this](const std::string& url) { opened.push_back(url); };
  auto session = device_login("cid", file, stop, report, o);
  // Done before the assertions, because a failed ASSERT leaves the test at once and the stepped
  // clock would stay installed for later tests.
  install_program_clock(nullptr);
  // Takes the clock back so that it is freed when the test ends. This must follow the nullptr
  // install, which ends its use as the program's clock.
  const std::unique_ptr<const Clock> back(&time);
  ASSERT_TRUE(session) << session.error().message;
  // The slow_down on the second poll makes the third wait 7 seconds, so the counter stands at
  // 17000 ms.
  EXPECT_EQ(time.ms.load(), (5 + 5 + 7) * 1000);
}

TEST_F(DeviceLogin, CachedTokenIsUsedOrRefreshedWithStatusLines) {
  {
    TwitchFake fake(Value{{"access_tokens", {"good"}}});
    ASSERT_TRUE(fake.ok());
    ASSERT_TRUE(save_twitch_tokens(file, {"good", "r"}));
    auto session = device_login("cid", file, stop, report, options());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->access_token, "good");
    EXPECT_THAT(statuses(), ElementsAre("using cached login: streamer"));
  }
  reports.clear();
  {
    // No access token is listed this time, so the token left in the file by the first block is
    // refused and then refreshed with r.
    TwitchFake fake(Value{{"refresh_tokens", {"r"}}});
    ASSERT_TRUE(fake.ok());
    auto session = device_login("cid", file, stop, report, options());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->access_token, "access-1");
    EXPECT_THAT(statuses(), ElementsAre("cached token expired, refreshing…", "refreshed login: streamer"));
    EXPECT_TRUE(sleeps.empty()) << "no device sign-in";
  }
}

TEST_F(DeviceLogin, FailedRefreshFallsBackToADeviceSignIn) {
  // The script lists no refresh token, so the saved one is refused. That answer leads to a new
  // device sign-in, while a lost network keeps the saved pair in use.
  TwitchFake fake(Value{{"device", {{"interval", 2}, {"polls", {"approve"}}}}});
  ASSERT_TRUE(fake.ok());
  ASSERT_TRUE(save_twitch_tokens(file, {"stale", "spent"}));
  auto session = device_login("cid", file, stop, report, options());
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_THAT(statuses(), ElementsAre("cached token expired, refreshing…", "refresh failed, re-authorizing…"));
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"access-1", "refresh-1"}));
}

// Without a network the saved sign-in may still be good: it is asked again after the back-off's waits instead of
// being replaced by a new device sign-in, until Twitch answers or the listener is stopped.
TEST_F(DeviceLogin, NetworkLossRetriesTheSavedSignInWithTheBackOff) {
  OfflineOAuth offline;
  const peers::RefusingPort& refusing = offline.refusing;
  ASSERT_TRUE(save_twitch_tokens(file, {"stale", "r"}));
  std::vector<std::int64_t> waits;
  DeviceLoginOptions o = options();
  o.wait = [&](std::chrono::milliseconds wait, const app::Flag&) {
    waits.push_back(wait.count());
    // The port refuses every try, so only the stop ends the loop.
    if (waits.size() == 3) stop.store(true);
  };
  auto session = device_login("cid", file, stop, report, o);
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().message, "authorization cancelled");
  ASSERT_EQ(waits.size(), 3u);
  for (std::size_t i = 0; i < waits.size(); ++i) {
    // Tries are counted from 1, so index 0 is checked against nominal(1). A wait may lie anywhere
    // from half the nominal value up to all of it, so bounds are compared instead of exact
    // numbers.
    const std::int64_t nominal = Backoff::nominal(static_cast<int>(i) + 1).count();
    EXPECT_GE(waits[i], nominal / 2) << i;
    EXPECT_LE(waits[i], nominal) << i;
  }
  // One line for each wait. None may speak of re-authorizing, since Twitch has not refused the
  // saved sign-in.
  const auto lines = statuses();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_THAT(line, StartsWith("Twitch is not answering (" + refusing.origin("http") + ": Connection Failed"));
    EXPECT_THAT(line, Not(HasSubstr("re-authorizing")));
  }
  EXPECT_TRUE(sleeps.empty()) << "no device sign-in was started";
}

}  // namespace
}  // namespace gc::listener
