#include "listener/sign_in_holder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "listener/twitch_fake.hpp"

namespace gc::listener {
namespace {

using json::Value;
using namespace std::chrono_literals;

struct SignIn : ::testing::Test {
  test::TempDir dir{"gc-sign-in"};
  std::filesystem::path file = token_file_path(dir.path());
  ManualClock time{1'700'000'000'000};  // both clocks moved by hand
  std::unique_ptr<TwitchFake> fake;
  void TearDown() override { twitch_sign_in(file).set_time(nullptr); }

  TwitchSignIn& start(Value script, Tokens saved = {"tok", "r"}) {
    fake.reset();  // its endpoints are put back before the next fake's are set
    fake = std::make_unique<TwitchFake>(script);
    EXPECT_TRUE(fake->ok());
    EXPECT_TRUE(save_twitch_tokens(file, saved));
    TwitchSignIn& holder = twitch_sign_in(file);
    holder.set_time(&time);
    return holder;
  }
  // The requests to the token host not waited for yet, as "<METHOD> <path>", after the peer said `done` to a
  // keepalive sent after them.
  std::vector<std::string> oauth_requests() {
    EXPECT_TRUE(fake->command({{"keepalive", true}}));
    std::vector<std::string> out;
    for (const auto& r : fake->unclaimed_requests())
      if (r.find("/oauth2/") != std::string::npos) out.push_back(r);
    for (std::size_t i = 0; i < out.size(); ++i)
      (void)fake->peer().wait_for([](const Value& e) { return e.value("event", "") == "request"; });
    return out;
  }
};

TEST(Backoff, DoublesFromTwoToSixtySecondsWithJitterBelowEachStep) {
  const std::vector<std::int64_t> nominal = {2'000, 4'000, 8'000, 16'000, 32'000, 60'000, 60'000, 60'000};
  for (std::size_t i = 0; i < nominal.size(); ++i)
    EXPECT_EQ(Backoff::nominal(static_cast<int>(i) + 1).count(), nominal[i]) << i;
  SeededRandom random(7);
  std::set<std::int64_t> drawn;
  for (int round = 0; round < 50; ++round) {
    Backoff backoff(&random);
    for (std::size_t i = 0; i < nominal.size(); ++i) {
      const auto wait = backoff.next().count();
      EXPECT_GE(wait, nominal[i] / 2);
      EXPECT_LE(wait, nominal[i]);
      if (i == 0) drawn.insert(wait);
    }
    backoff.reset();
    EXPECT_LE(backoff.next().count(), 2'000) << "a success starts the sequence again";
  }
  EXPECT_GT(drawn.size(), 10u) << "the waits are spread, not in step";
}

TEST_F(SignIn, ARenewalByOneCallerIsSeenByAllAndMadeOnce) {
  TwitchSignIn& holder = start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r"}}});
  auto first = holder.current("cid");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->access_token, "tok");
  ASSERT_TRUE(fake->command({{"expire", true}}));

  // Several callers meet the 401 with the same token at once: one refresh, every one gets its token.
  std::vector<Result<TwitchSession>> renewed(4);
  std::vector<std::thread> callers;
  for (auto& r : renewed) callers.emplace_back([&r, &holder] { r = holder.renew("cid", "tok"); });
  for (auto& t : callers) t.join();
  for (const auto& r : renewed) {
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->access_token, "access-1");
  }
  EXPECT_EQ(holder.current("cid")->access_token, "access-1");
  EXPECT_EQ(ensure_twitch_session("other", file)->access_token, "access-1") << "every caller shares the holder";
  EXPECT_EQ(load_twitch_tokens(file), (Tokens{"access-1", "refresh-1"}));
  const auto requests = oauth_requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "POST /oauth2/token"), 1);
}

TEST_F(SignIn, ValidatesHourlyWhateverTheCallersDo) {
  TwitchSignIn& holder = start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r"}}});
  ASSERT_TRUE(holder.current("cid"));
  EXPECT_EQ(oauth_requests(), (std::vector<std::string>{"GET /oauth2/validate"}));
  time.advance(59min);
  holder.maintain("cid");
  ASSERT_TRUE(holder.current("cid"));
  EXPECT_TRUE(oauth_requests().empty()) << "nothing before the hour";
  time.advance(1min);
  holder.maintain("cid");
  EXPECT_EQ(oauth_requests(), (std::vector<std::string>{"GET /oauth2/validate"}));
  time.advance(60min);
  ASSERT_TRUE(holder.current("cid"));
  EXPECT_EQ(oauth_requests(), (std::vector<std::string>{"GET /oauth2/validate"})) << "a caller alone keeps the hour too";
}

// Tokens of 30 minutes on the peer's clock: the validate answer's expires_in sets the renewal five minutes before.
TEST_F(SignIn, RenewsBeforeTheExpiryTwitchGave) {
  const std::filesystem::path clock = dir.path() / "clock";
  auto write_clock = [&] {
    ASSERT_TRUE(write_file_atomic(clock, std::to_string(time.unix_ms()) + " " + std::to_string(time.steady_ms())));
  };
  write_clock();
  TwitchSignIn& holder = start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r"}}, {"clock_file", clock.string()},
                                {"token_seconds", 1800}});
  ASSERT_TRUE(holder.current("cid"));
  EXPECT_EQ(oauth_requests(), (std::vector<std::string>{"GET /oauth2/validate"}));
  time.advance(25min - 1s);
  write_clock();
  holder.maintain("cid");
  EXPECT_TRUE(oauth_requests().empty());
  time.advance(1s);
  write_clock();
  holder.maintain("cid");
  EXPECT_EQ(oauth_requests(), (std::vector<std::string>{"POST /oauth2/token"}));
  EXPECT_EQ(holder.access_token(), "access-1");
  // The new token's own answer (30 minutes again) sets the next renewal.
  time.advance(25min - 1s);
  write_clock();
  holder.maintain("cid");
  EXPECT_TRUE(oauth_requests().empty());
  time.advance(1s);
  write_clock();
  holder.maintain("cid");
  EXPECT_EQ(oauth_requests(), (std::vector<std::string>{"POST /oauth2/token"}));
  EXPECT_EQ(holder.state(), SignInState::signed_in);
}

TEST_F(SignIn, AnOutageIsRetriedWithTheBackOffWhileTheHeldTokenServes) {
  TwitchSignIn& holder = start({{"access_tokens", {"tok"}}, {"refresh_tokens", {"r"}}});
  ASSERT_TRUE(holder.current("cid"));
  (void)oauth_requests();
  ASSERT_TRUE(fake->command({{"outage", 3}}));
  time.advance(60min);
  for (int failure = 1; failure <= 3; ++failure) {
    holder.maintain("cid");
    ASSERT_EQ(oauth_requests(), (std::vector<std::string>{"GET /oauth2/validate"})) << failure;
    EXPECT_EQ(holder.state(), SignInState::retrying);
    EXPECT_THAT(holder.last_error(), ::testing::HasSubstr("status code 503"));
    auto held = holder.current("cid");
    ASSERT_TRUE(held) << "the held token serves during the outage";
    EXPECT_EQ(held->access_token, "tok");
    // Nothing is asked before the back-off's wait (at least half its step) has run out.
    const auto half = Backoff::nominal(failure) / 2;
    time.advance(half - 1ms);
    holder.maintain("cid");
    EXPECT_TRUE(oauth_requests().empty()) << failure;
    time.advance(Backoff::nominal(failure) - half + 1ms);
  }
  holder.maintain("cid");
  EXPECT_EQ(oauth_requests(), (std::vector<std::string>{"GET /oauth2/validate"}));
  EXPECT_EQ(holder.state(), SignInState::signed_in);
}

// Only Twitch's refusal of the refresh token ends the sign-in; an outage of the token host never does.
TEST_F(SignIn, OnlyARefusedRefreshTokenMeansSignInAgain) {
  struct Case {
    const char* name;
    int outage;  // token-host requests answered 503
    SignInState state;
  };
  for (const Case& c : {Case{"refresh answered 503", 2, SignInState::retrying},
                        Case{"refresh token refused", 0, SignInState::refused}}) {
    test::TempDir root("gc-sign-in-refused");
    file = token_file_path(root.path());
    // The token is refused; the refresh token is known only in the first case.
    TwitchSignIn& holder = start(c.outage ? Value{{"refresh_tokens", {"r"}}} : Value::object(), {"stale", "r"});
    if (c.outage) {
      ASSERT_TRUE(fake->command({{"outage", c.outage}}));
    }
    auto first = holder.current("cid");
    ASSERT_FALSE(first) << c.name;
    if (c.outage) {
      EXPECT_THAT(first.error().message, ::testing::HasSubstr("status code 503")) << c.name;
      // The validate got the first 503, the refresh after the back-off the second; then it goes through.
      time.advance(Backoff::nominal(1));
      EXPECT_FALSE(holder.renew("cid", "stale")) << c.name;
      EXPECT_EQ(holder.state(), SignInState::retrying) << c.name;
      time.advance(Backoff::nominal(2));
      EXPECT_EQ(holder.renew("cid", "stale")->access_token, "access-1") << c.name;
      EXPECT_EQ(holder.state(), SignInState::signed_in) << c.name;
    } else {
      EXPECT_EQ(first.error().message, fake->origin() + ": status code 400") << c.name;
      EXPECT_EQ(holder.state(), c.state) << c.name;
      EXPECT_FALSE(holder.renew("cid", "stale")) << c.name;
      EXPECT_EQ(load_twitch_tokens(file), (Tokens{"stale", "r"})) << "the file is left for a new sign-in";
    }
  }
}

}  // namespace
}  // namespace gc::listener
