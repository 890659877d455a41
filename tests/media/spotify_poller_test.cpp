// The Spotify poller and connection against a loopback stand-in of the accounts service and the Web API: what each
// answer publishes, when tokens are refreshed and stored, the 403 hand-over, and stopping in a pause.
#include "media/spotify_poller.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "base/base64.hpp"
#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "media/spotify_link.hpp"
#include "media/spotify_settings.hpp"
#include "peers/scripted_peer.hpp"
#include "platform/http/endpoints.hpp"
#include "common/piece_state.hpp"
#include "media/media_state.hpp"

namespace gc::media {
namespace {

using json::Value;

// Turns an update into one line, so a test can compare a whole run as a list of strings.
// std::visit needs a matching overload for each alternative, so a new kind of update does not
// compile until it is given a text here.
std::string describe(const SpotifyUpdate& u) {
  struct V {
    std::string operator()(const update::Status& s) const { return "status " + s.text; }
    std::string operator()(const update::Connected&) const { return "connected"; }
    std::string operator()(const SpotifyTrack& t) const {
      return "track " + t.title + " / " + t.artist + " / " + t.album + " / " + t.art_url + " / " +
             std::to_string(t.progress_ms) + " of " + std::to_string(t.duration_ms) + (t.is_playing ? " playing" : "");
    }
    std::string operator()(const update::Idle&) const { return "idle"; }
    std::string operator()(const update::Fallback& f) const { return "fallback " + f.text; }
    std::string operator()(const update::Stopped&) const { return "stopped"; }
    std::string operator()(const update::Error& e) const { return "error " + e.text; }
  };
  return std::visit(V{}, u);
}

TEST(SpotifyCurrentlyPlaying, answers_give_a_track_or_none) {
  struct Case {
    const char* answer;
    std::string track;  // describe() of the track, or "none"
  };
  // Fields of the wrong type fall back one by one instead of spoiling the track: a negative
  // progress or fractional duration becomes 0, a text in is_playing counts as not playing, and
  // artists without a text name are skipped. The first image supplies the art. An item that is
  // null, absent or not an object means no track.
  const Case cases[] = {
      {R"({"is_playing":true,"progress_ms":5,"item":{"name":"T","duration_ms":9,"artists":[{"name":"A"},{"name":"B"},)"
       R"({"name":"C"}],"album":{"name":"Al","images":[{"url":"https://i/1"},{"url":"https://i/2"}]}}})",
       "track T / A, B, C / Al / https://i/1 / 5 of 9 playing"},
      {R"({"is_playing":true,"item":null})", "none"},
      {R"({"is_playing":true})", "none"},
      {R"({"item":[1]})", "none"},
      {R"({"item":{"name":"T","artists":[{"name":"A"},{"id":"x"},{"name":7}]}})", "track T / A /  /  / 0 of 0"},
      {R"({"is_playing":"yes","progress_ms":-4,"item":{"duration_ms":1.5,"album":{"images":[]}}})",
       "track  /  /  /  / 0 of 0"},
      {R"({"item":{"name":1,"artists":"A","album":{"name":"Al","images":[{"url":3}]}}})", "track  /  / Al /  / 0 of 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // The result is dereferenced unchecked, so each case must be valid JSON; what varies is its
    // shape.
    auto track = track_from_currently_playing(*json::json_from_text(c.answer));
    EXPECT_EQ(track ? describe(*track) : "none", c.track);
  }
}

// In seconds, like expires_at. The fixture's clock takes milliseconds, hence the factor of 1000
// there.
constexpr std::int64_t kNow = 1'700'000'000;

// One scripted process plays both the accounts service and the Web API, so paths() shows token
// requests and polls in their true order. The clock stands still and pauses are counted rather
// than slept, which lets minutes of waiting pass at once.
struct SpotifyFixture : ::testing::Test {
  void start(Value routes) {
    peer = peers::start_scripted_peer("http_peer.mjs", {{"routes", std::move(routes)}});
    ASSERT_TRUE(peer);
    http::Endpoints e = http::endpoints();
    e.spotify_accounts = peer->origin("http");
    e.spotify_api = peer->origin("http");
    endpoints.emplace(e);
  }
  // Takes requests off the queue until 200 ms pass without a new one. A second call therefore
  // lists only what came after the first.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    while (auto r = peer->wait_for("request", std::chrono::milliseconds(200))) out.push_back((*r)["path"]);
    return out;
  }
  // Publishes into `seen`; `on` may act on an update (stop, forget).
  PollerContext context() {
    // The context points at members of the fixture and its callbacks capture this, so a poller
    // using it must end before the fixture is destroyed.
    PollerContext c;
    c.client_id = "client-1";
    c.settings_path = root.path() / "imported" / "spotify.json";
    c.protection = &protection;
    // The hook runs while mu is held. It must not call published(), which would lock the same
    // mutex again from the same thread.
    c.publish = [this](const SpotifyUpdate& u) {
      std::lock_guard lock(mu);
      seen.push_back(describe(u));
      if (on) on(seen.back());
    };
    c.clock = &clock;
    // Stands in for one step of a pause. The counts in the tests match one step per second: 5
    // after an ordinary round, 12 when Retry-After says 12. The counter has no lock, so read it
    // once the poller has ended.
    c.step = [this] {
      ++steps;
      if (stop_after_steps && steps >= *stop_after_steps) stop.store(true);
    };
    return c;
  }
  // Returns a copy made under the lock, since a worker thread may still be publishing.
  std::vector<std::string> published() {
    std::lock_guard lock(mu);
    return seen;
  }

  test::TempDir root{"gc-spotify"};
  ManualClock clock{kNow * 1000};
  platform::FixedKeyProtection protection{platform::DataKey{7}};
  app::Flag stop;
  int steps = 0;
  // Left empty, the step count never raises the stop flag; the run must then end through the hook
  // or an answer that ends it.
  std::optional<int> stop_after_steps;
  std::function<void(const std::string&)> on;
  std::mutex mu;
  std::vector<std::string> seen;
  std::unique_ptr<peers::PeerProcess> peer;
  // Declared after the process, so the override is taken back before the process goes away.
  std::optional<http::ScopedEndpoints> endpoints;
};

const char* kPlaying = "/v1/me/player/currently-playing";
// A null body leaves out the json key, giving an answer that carries its status alone, such as a
// 204 or a plain 403.
Value answer(int status, Value body = nullptr) {
  Value a{{"status", status}};
  if (!body.is_null()) a["json"] = std::move(body);
  return a;
}
// Artist and album are left out, so describe() shows them as blanks between the slashes.
Value track_json(const char* name) {
  return {{"is_playing", true}, {"progress_ms", 1000}, {"item", {{"name", name}, {"duration_ms", 2000}}}};
}

TEST_F(SpotifyFixture, tokens_due_within_thirty_seconds_are_refreshed_and_stored_before_the_poll) {
  start({{{"path", "/api/token"}, {"answer", answer(200, {{"access_token", "fresh"}, {"expires_in", 3600}})}},
         {{"path", kPlaying}, {"answer", answer(204)}}});
  // The two values sit on either side of the 30 s limit: with 29 s left the token is refreshed
  // first, with 31 s left it is used as it is.
  for (const int left : {29, 31}) {
    SCOPED_TRACE(left);
    // The second round must start like the first. If the settings folder were left over, the final
    // check that nothing was stored would find the first round's file.
    seen.clear();
    steps = 0;
    stop.store(false);
    // Stopping at the first step of the first pause limits the run to a single poll.
    stop_after_steps = 1;
    std::error_code ec;
    std::filesystem::remove_all(root.path() / "imported", ec);
    model::SpotifyTokens tokens{"old", "r-old", static_cast<std::uint64_t>(kNow + left)};
    run_spotify_poller(tokens, stop, context());
    EXPECT_EQ(published(), (std::vector<std::string>{"connected", "idle", "stopped"}));
    if (left == 29) {
      EXPECT_EQ(paths(), (std::vector<std::string>{"/api/token", kPlaying}));
      // The answer has no refresh token, so the old one stays, and the new expiry is the standing
      // clock plus 3600 s. The caller's tokens are updated in place.
      EXPECT_EQ(tokens, (model::SpotifyTokens{"fresh", "r-old", kNow + 3600}));
      auto stored = load_spotify_settings(root.path() / "imported" / "spotify.json", protection);
      ASSERT_TRUE(stored && stored->tokens);
      EXPECT_EQ(*stored->tokens, tokens);
      auto text = read_file(root.path() / "imported" / "spotify.json");
      EXPECT_EQ(text->find("fresh"), std::string::npos) << "tokens are sealed in the file";
      EXPECT_EQ(text->find("r-old"), std::string::npos);
      // Masking with perms::all leaves the nine read, write and execute bits, which must come to
      // 0600: the owner alone may read and write the file.
      EXPECT_EQ(std::filesystem::status(root.path() / "imported" / "spotify.json").permissions() &
                    std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } else {
      EXPECT_EQ(paths(), (std::vector<std::string>{kPlaying}));
      EXPECT_FALSE(std::filesystem::exists(root.path() / "imported" / "spotify.json"));
    }
  }
}

// What the poller branches on: each of Spotify's failures carries its kind or its status, never only words.
TEST_F(SpotifyFixture, each_failure_carries_the_kind_or_status_the_poller_reads) {
  // The message is what sets this 403 apart from a plain one: it means that the account is not
  // admitted, so it gets its own kind and text.
  const Value unlisted = {{"error", {{"status", 403}, {"message", "the user may not be registered."}}}};
  const Value quota = {{"error", {{"status", 429}, {"message", "API rate limit exceeded"}, {"reason", "QUOTA_EXCEEDED"}}}};
  struct Case {
    Value response;
    std::string text;
    ErrorKind kind;
    int status;
  };
  // Failures with a kind of their own carry status 0, and the rest carry the kind other with the
  // HTTP status. A 403 therefore lands in either group, depending on its body.
  const std::vector<Case> cases = {
      {answer(401), "unauthorized", ErrorKind::other, 401},
      {answer(403, unlisted), std::string(kSpotifyUnlistedUserText), ErrorKind::sign_in_refused, 0},
      {answer(403), "spotify 403", ErrorKind::other, 403},
      {answer(429, quota), std::string(kSpotifyQuotaUsedUpText), ErrorKind::quota_used_up, 0},
      {answer(500), "spotify 500", ErrorKind::other, 500},
  };
  Value responses = Value::array();
  // The script is built from the same list that is checked below, so answers and expectations stay
  // in step when a case is added.
  for (const auto& c : cases) responses.push_back(c.response);
  start({{{"path", kPlaying}, {"responses", responses}}});
  for (const auto& c : cases) {
    auto got = spotify_currently_playing("a", nullptr, clock);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message, c.text);
    EXPECT_EQ(got.error().kind, c.kind) << c.text;
    EXPECT_EQ(got.error().status, c.status) << c.text;
  }
}

TEST_F(SpotifyFixture, a_401_forces_a_refresh_next_round_and_other_failures_are_reported) {
  // Round by round: the 401 makes the next round fetch a token before it polls and gets Song. The
  // 500 and the HTML page are each reported without ending the run, and the fifth poll gets Again.
  start({{{"path", "/api/token"}, {"answer", answer(200, {{"access_token", "fresh"}})}},
         {{"path", kPlaying},
          {"responses",
           {answer(401), answer(200, track_json("Song")), answer(500), {{"status", 200}, {"body", "<html>"}},
            answer(200, track_json("Again"))}}}});
  // Raises the flag from within publish, so the run ends after this track without another pause.
  on = [this](const std::string& u) {
    if (u.starts_with("track Again")) stop.store(true);
  };
  // The expiry is far off, so the token request seen below can only come from the 401.
  model::SpotifyTokens tokens{"old", "r", static_cast<std::uint64_t>(kNow + 100000)};
  run_spotify_poller(tokens, stop, context());
  const auto p = published();
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(p[0], "connected");
  EXPECT_EQ(p[1], "status re-authorizing\u2026");
  EXPECT_EQ(p[2], "track Song /  /  /  / 1000 of 2000 playing");
  EXPECT_EQ(p[3], "error spotify 500");
  // The parser's own wording follows the prefix and is not pinned.
  EXPECT_TRUE(p[4].starts_with("error np json: ")) << p[4];
  EXPECT_EQ(p[6], "stopped");
  EXPECT_EQ(paths(), (std::vector<std::string>{kPlaying, "/api/token", kPlaying, kPlaying, kPlaying, kPlaying}));
  // Four rounds are followed by a pause of 5 steps, the one after the 401 included. The fifth is
  // stopped before its pause begins.
  EXPECT_EQ(steps, 4 * 5);
}

TEST_F(SpotifyFixture, stopping_in_the_pause_after_a_failed_refresh_ends_at_the_next_step) {
  start({{{"path", "/api/token"}, {"answer", answer(500, {{"error", "server_error"}})}}});
  stop_after_steps = 3;
  // An expiry of 0 is long past, so the run starts with a refresh. When that fails there is no
  // poll, just the error and a pause.
  model::SpotifyTokens tokens{"old", "r", 0};
  run_spotify_poller(tokens, stop, context());
  EXPECT_EQ(published(), (std::vector<std::string>{"connected",
                                                   R"(error token refresh failed: spotify 500: {"error":"server_error"})",
                                                   "stopped"}));
  // The flag is looked at between steps: raised in the third, it lets no fourth one follow.
  EXPECT_EQ(steps, 3);
}

// Spotify's refresh tokens lapse; the accounts service then answers invalid_grant (RFC 6749 5.2) for good.
TEST_F(SpotifyFixture, a_refused_grant_forgets_the_link_and_hands_back_to_the_media_session) {
  start({{{"path", "/api/token"},
          {"answer", answer(400, {{"error", "invalid_grant"}, {"error_description", "Refresh token revoked"}})}}});
  const auto path = root.path() / "imported" / "spotify.json";
  // A stored link has to exist first, or the check that the poller deletes it would prove nothing.
  save_spotify_settings(path, "client-1", model::SpotifyTokens{"old", "r", 0}, protection);
  model::SpotifyTokens tokens{"old", "r", 0};
  run_spotify_poller(tokens, stop, context());
  // A fallback is the last update of such a run; no stopped follows it. The wording asks for a new
  // sign-in, as a retry with the same token could not work.
  EXPECT_EQ(published(), (std::vector<std::string>{"connected", "fallback Spotify sign-in expired: connect again"}));
  EXPECT_FALSE(std::filesystem::exists(path)) << "a restart must not load the dead token again";
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/token"})) << "refused once, not asked again every 10 s";
}

TEST_F(SpotifyFixture, an_account_the_app_does_not_admit_and_a_rate_limit_are_said_in_words) {
  const Value unlisted = {
      {"error",
       {{"status", 403}, {"message", "Check settings on developer.spotify.com/dashboard, the user may not be registered."}}}};
  // The three answers give three rounds: a rate limit with its own wait, nothing playing, then a
  // refusal that ends the run.
  start({{{"path", kPlaying},
          {"responses",
           {{{"status", 429}, {"headers", {{"Retry-After", "12"}}}}, answer(204), answer(403, unlisted)}}}});
  model::SpotifyTokens tokens{"a", "r", static_cast<std::uint64_t>(kNow + 100000)};
  run_spotify_poller(tokens, stop, context());
  EXPECT_EQ(published(),
            (std::vector<std::string>{"connected", "error Spotify asks glowcast to slow down (429); asking again in 12 s",
                                      "idle", "fallback " + std::string(kSpotifyUnlistedUserText)}));
  // 12 steps follow the 429 in place of the usual 5, then 5 follow the 204. The 403 ends the run
  // without a pause, which makes 17.
  EXPECT_EQ(steps, 12 + 5) << "the rate limit's wait is the next pause";
}

// A used-up quota is Spotify's 429 with reason QUOTA_EXCEEDED and no Retry-After: the poller backs off by minutes
// and says so, instead of asking again every 5 s.
TEST_F(SpotifyFixture, a_used_up_quota_is_asked_again_less_and_less_often) {
  const Value quota = {{"status", 429},
                       {"json", {{"error", {{"status", 429}, {"message", "API rate limit exceeded"},
                                             {"reason", "QUOTA_EXCEEDED"}}}}}};
  // The 204 in the middle shows that the growing wait is reset: the quota answer after it waits 1
  // minute again, not 4. The last 403 has no body, so it ends the run with the general fallback
  // text.
  start({{{"path", kPlaying}, {"responses", {quota, quota, answer(204), quota, answer(403, nullptr)}}}});
  model::SpotifyTokens tokens{"a", "r", static_cast<std::uint64_t>(kNow + 100000)};
  run_spotify_poller(tokens, stop, context());
  const std::string used_up(kSpotifyQuotaUsedUpText);
  EXPECT_EQ(published(), (std::vector<std::string>{"connected", "error " + used_up + "; asking again in 1 min",
                                                   "error " + used_up + "; asking again in 2 min", "idle",
                                                   "error " + used_up + "; asking again in 1 min",
                                                   "fallback " + std::string(kSpotifyFallbackText)}));
  // 1 and 2 minutes for the first two refusals, 5 s after the success and 1 minute for the third
  // refusal: 245 steps.
  EXPECT_EQ(steps, 60 + 120 + 5 + 60) << "a success starts the waits over";
  EXPECT_EQ(spotify_quota_wait(5), std::chrono::minutes(15));
  EXPECT_EQ(spotify_quota_wait(9), std::chrono::minutes(15)) << "capped";
}

TEST_F(SpotifyFixture, a_forget_during_a_refresh_keeps_the_tokens_off_the_disk) {
  // The process holds this answer back until it reads go, which keeps the poller inside its
  // refresh for as long as the test needs.
  start({{{"path", "/api/token"}, {"answer", {{"status", 200}, {"await_stdin", "go"},
                                               {"json", {{"access_token", "fresh"}}}}}},
         {{"path", kPlaying}, {"answer", answer(204)}}});
  gc::testing::PieceState<MediaState> state(app::AppPaths{root.path(), root.path() / "tts/server.py", root.path() / "chat/helper.py"},
                      root.path() / "voices");
  save_spotify_settings(spotify_settings_path(root.path()), "client-1", model::SpotifyTokens{"a", "r", 0}, protection);
  model::SpotifyTokens tokens{"a", "r", 0};
  // The poller watches the stop flag of the state, not the fixture's, because spotify_forget works
  // on the state.
  std::thread poller([&] { run_spotify_poller(tokens, state.spotify_stop_flag, context()); });
  // Waiting for the request makes sure that the refresh is under way before the link is forgotten.
  // Without it the forget could come before the poller starts.
  ASSERT_TRUE(peer->wait_for("request"));
  spotify_forget(state);
  EXPECT_FALSE(std::filesystem::exists(spotify_settings_path(root.path())));
  peer->send_line("go");
  // The poller writes to tokens without a lock, so they may be read only after the join.
  poller.join();
  // The fresh token did arrive, so the missing file comes from the store being skipped and not
  // from a failed refresh.
  EXPECT_EQ(tokens.access_token, "fresh");
  EXPECT_FALSE(std::filesystem::exists(spotify_settings_path(root.path())));
  EXPECT_EQ(published().back(), "stopped");
}

// Adds what spotify_connect needs. The worker it starts goes on after the call returns, so tests
// wait for its end before they look at the file, the updates or the opened addresses.
struct ConnectFixture : SpotifyFixture {
  gc::testing::PieceState<MediaState> state{app::AppPaths{root.path(), root.path() / "tts/server.py", root.path() / "chat/helper.py"},
                      root.path() / "voices"};
  std::filesystem::path file = spotify_settings_path(root.path());
  std::vector<std::string> opened;

  SpotifyEnvironment env() {
    SpotifyEnvironment e;
    // Notes the address and then fails, so a sign-in ends here with a known error instead of
    // waiting for a browser to call back.
    e.open_url = [this](const std::string& url) -> Result<void> {
      opened.push_back(url);
      return fail("no browser here");
    };
    // Publishing and stepping are borrowed from the poller's context, so published() and the step
    // count work for connected workers too.
    PollerContext c = context();
    e.publish = c.publish;
    e.protection = &protection;
    e.callback = CallbackOptions{0};
    e.clock = &clock;
    e.step = c.step;
    return e;
  }
  // Gives the worker up to 2000 times 10 ms, 20 s in all. It uses the fixture's clock, protection
  // and callbacks, so it must be over before the fixture is destroyed.
  void wait_until_ended() {
    for (int i = 0; i < 2000 && state.spotify_running_flag.is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(state.spotify_running_flag.is_running());
  }
};

TEST_F(ConnectFixture, blank_ids_are_refused_and_a_running_worker_is_left_alone) {
  EXPECT_EQ(spotify_connect(state, " \t ", env()).error().message, "enter your Spotify client ID");
  // Taking the flag by hand looks like a running worker. The connect then reports success but
  // leaves file and updates as they were, so the other id is not stored.
  ASSERT_TRUE(state.spotify_running_flag.try_start());
  (void)create_folders(file.parent_path());
  ASSERT_TRUE(write_file_atomic(file, R"({"client_id":"keep","tokens":null})"));
  EXPECT_TRUE(spotify_connect(state, "other", env()));
  EXPECT_EQ(*read_file(file), R"({"client_id":"keep","tokens":null})");
  EXPECT_TRUE(published().empty());
}

// A disconnect (or a profile switch) raised the stop flag, and the worker has not ended yet: the new client id is
// neither dropped nor answered as if it were taken.
TEST_F(ConnectFixture, a_connect_while_the_earlier_worker_stops_waits_for_it_or_says_why) {
  ASSERT_TRUE(state.spotify_running_flag.try_start());
  (void)create_folders(file.parent_path());
  ASSERT_TRUE(write_file_atomic(file, R"({"client_id":"old-id","tokens":null})"));
  // The raised stop flag is what differs from the test before: the worker counts as ending, so a
  // connect waits for it instead of answering that all is well.
  state.spotify_stop_flag.store(true);
  SpotifyEnvironment stuck = env();
  // Nobody clears the running flag during this call, so a short wait brings the refusal quickly.
  stuck.stopping_wait = std::chrono::milliseconds(20);
  auto refused = spotify_connect(state, "new-id", stuck);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, kSpotifyStillStoppingText);
  EXPECT_EQ(*read_file(file), R"({"client_id":"old-id","tokens":null})");

  // Now the flag is cleared from another thread while the connect may be waiting. It passes
  // whichever comes first.
  std::thread earlier_worker_ends([&] { state.spotify_running_flag.clear(); });
  EXPECT_TRUE(spotify_connect(state, "new-id", env()));
  earlier_worker_ends.join();
  wait_until_ended();
  auto stored = load_spotify_settings(file, protection);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->client_id, "new-id");
  // One address in total: the refused attempt opened no browser.
  ASSERT_EQ(opened.size(), 1u);
  // The ampersand closes the value, so a longer id that merely begins with new-id would not match.
  EXPECT_NE(opened[0].find("client_id=new-id&"), std::string::npos) << opened[0];
}

TEST_F(ConnectFixture, another_client_id_drops_the_stored_tokens_and_signs_in_again) {
  // These tokens are still good for 1000 s, so it is the change of id that makes them useless:
  // they were granted to the other client.
  save_spotify_settings(file, "old-id", model::SpotifyTokens{"a", "r", kNow + 1000}, protection);
  ASSERT_TRUE(spotify_connect(state, "  new-id  ", env()));
  wait_until_ended();
  auto stored = load_spotify_settings(file, protection);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->client_id, "new-id");
  // The new id is kept although the sign-in failed, and the old tokens are gone with the old id.
  EXPECT_FALSE(stored->tokens);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("client_id=new-id&"), std::string::npos) << opened[0];
  EXPECT_EQ(published(), (std::vector<std::string>{"error no browser here"}));
}

TEST_F(ConnectFixture, stored_tokens_reconnect_and_a_403_hands_back_to_the_media_session) {
  start({{{"path", kPlaying}, {"answer", answer(403)}}});
  // With 1000 s left no refresh is due, which is why the script needs no token route.
  save_spotify_settings(file, "client-1", model::SpotifyTokens{"a", "r", kNow + 1000}, protection);
  ASSERT_TRUE(spotify_connect(state, "client-1", env()));
  wait_until_ended();
  EXPECT_EQ(published(), (std::vector<std::string>{"status reconnecting\u2026", "connected",
                                                   "fallback " + std::string(kSpotifyFallbackText)}));
  EXPECT_TRUE(opened.empty());
  // A 403 ends the worker but keeps the link, unlike a refused grant: the tokens themselves are
  // still valid.
  EXPECT_EQ(load_spotify_settings(file, protection)->tokens, (model::SpotifyTokens{"a", "r", kNow + 1000}));
}

TEST_F(ConnectFixture, the_cached_client_id_follows_what_the_file_holds) {
  struct Case {
    std::string file;
    std::optional<std::string> id;
  };
  // Sealed under key 9 while the fixture opens with key 7. It is proper base64, yet its content
  // cannot be read back.
  const std::string sealed_elsewhere = base64_encode(
      *platform::FixedKeyProtection(platform::DataKey{9}).protect(R"({"access_token":"a","refresh_token":"r","expires_at":1})"));
  // The tokens key must be present, and a plain token object must be complete, or the file counts
  // as unreadable. A sealed text that cannot be opened costs just the tokens: the client id beside
  // it survives, so the user need not type it again.
  const std::vector<Case> cases = {
      {R"({"client_id":"abc","tokens":null})", "abc"},
      {R"({"client_id":"abc"})", std::nullopt},
      {R"({"client_id":5,"tokens":null})", std::nullopt},
      {R"({"client_id":"abc","tokens":{"access_token":"a","refresh_token":"r","expires_at":1}})", "abc"},
      {R"({"client_id":"abc","tokens":{"access_token":"a"}})", std::nullopt},
      {R"({"client_id":"abc","tokens":")" + sealed_elsewhere + R"("})", "abc"},
      {R"({"client_id":"abc","tokens":"not base64!"})", "abc"},
      {"not json", std::nullopt},
  };
  (void)create_folders(file.parent_path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(write_file_atomic(file, c.file));
    EXPECT_EQ(spotify_cached_client_id(state, protection), c.id);
  }
  // Once the file is gone the id must be gone too, so an id remembered from the cases above may
  // not outlive it.
  spotify_forget(state);
  EXPECT_EQ(spotify_cached_client_id(state, protection), std::nullopt);
  spotify_forget(state);  // nothing there: still fine
  EXPECT_EQ(spotify_default_client_id(), "a7d3e91c40f86b25d7c1e03a9f5b2486");
}

}  // namespace
}  // namespace gc::media
