// The media-session watcher above any back end: source words, the position arithmetic, which cover art reaches the
// overlays, and what each round publishes (through the fake media sessions).
#include "media/media_session_watcher.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "common/temp_dir.hpp"
#include "common/piece_state.hpp"
#include "media/media_state.hpp"

namespace gc::media {
namespace {

TEST(MediaSourceKind, identifiers_match_in_any_case_and_anywhere) {
  // An identifier that fits two words takes the first in rank: spotify-msedge is spotify, not web.
  // Whatever matches nothing, the empty identifier included, is generic.
  const std::pair<const char*, const char*> cases[] = {
      {"Spotify.exe", "spotify"},       {"SPOTIFY", "spotify"},
      {"AppleInc.AppleMusicWin_nzyj5cx40ttqa!App", "apple"}, {"ITunes", "apple"},
      {"com.apple.Music", "apple"},     {"soundcloud", "soundcloud"},
      {"WiMPMusic.TIDAL", "tidal"},     {"MSEdge", "web"},
      {"FireFox", "web"},               {"firefox.instance_1_23", "web"},
      {"chromium.instance4242", "web"}, {"308046B0AF4A39CB", "web"},
      {"spotify-msedge", "spotify"},    {"vlc", "generic"},
      {"", "generic"},
  };
  for (const auto& [id, word] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(media_source_kind(id), word);
  }
}

TEST(MediaSessionPosition, time_is_added_only_while_playing_and_under_an_hour) {
  // Large enough that an hour can be taken off and the report time stays positive: 10,000,000 -
  // 3,600,000 = 6,400,000.
  const std::int64_t now = 10'000'000;
  struct Case {
    const char* name;
    std::int64_t position, at, length;
    bool playing;
    std::uint64_t shown;
  };
  // The time since the report is added only if it is not negative and below 3,600,000 ms: 1000 +
  // 2500 gives 3500, while exactly one hour adds nothing. The sum is then held to the length, so
  // 199,000 + 5000 = 204,000 becomes 200,000. A length of 0 means no limit, and a position below
  // zero becomes 0 because the result is unsigned.
  const Case cases[] = {
      {"playing", 1000, now - 2500, 200'000, true, 3500},
      {"paused does not advance", 1000, now - 2500, 200'000, false, 1000},
      {"reported an hour ago", 1000, now - 3'600'000, 0, true, 1000},
      {"just under an hour", 0, now - 3'599'999, 0, true, 3'599'999},
      {"reported in the future", 1000, now + 5, 0, true, 1000},
      {"never reported", 1000, 0, 0, true, 1000},
      {"live stream: no length, no limit", 5'000'000, now - 1000, 0, true, 5'001'000},
      {"held at the end", 199'000, now - 5000, 200'000, true, 200'000},
      {"negative position", -50, now - 10, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_position_ms(c.position, c.at, c.length, now, c.playing), c.shown);
  }
}

TEST(MediaSessionArt, addresses_pass_and_only_small_image_files_are_embedded) {
  test::TempDir dir("gc-art");
  const auto write = [&](const char* name, std::string bytes) {
    EXPECT_TRUE(write_file_atomic(dir.path() / name, bytes));
    return "file://" + (dir.path() / name).string();
  };
  // The 8-byte PNG signature and 16 filler bytes make 24 bytes, which base64 turns into 32
  // characters without padding. Only the signature makes this a picture, as the rest is no valid
  // PNG data.
  const std::string png = "\x89PNG\r\n\x1a\n" + std::string(16, 'x');
  EXPECT_EQ(session_art_url(write("cover.png", png)), "data:image/png;base64,iVBORw0KGgp4eHh4eHh4eHh4eHh4eHh4");
  EXPECT_TRUE(session_art_url(write("a b.jpg", "\xFF\xD8\xFF\xE0jpeg")).starts_with("data:image/jpeg;base64,"));
  // Names the file written just above, whose real name holds a space; without decoding, no file
  // called a%20b.jpg would be found.
  const std::string spaced = "file://" + (dir.path() / "a%20b.jpg").string();
  EXPECT_TRUE(session_art_url(spaced).starts_with("data:image/jpeg;base64,")) << "percent-escapes are decoded";
  EXPECT_EQ(session_art_url(write("notes.png", "not a picture")), "") << "the content decides, not the name";
  // The filler brings the file to exactly kArtImageLimit bytes, signature included, so the limit
  // itself is still allowed. The next case is one byte longer and gives no art.
  EXPECT_TRUE(session_art_url(write("large.png", png + std::string(kArtImageLimit - png.size(), 'x')))
                  .starts_with("data:image/png;base64,"))
      << "up to the limit";
  EXPECT_EQ(session_art_url(write("big.png", png + std::string(kArtImageLimit - png.size() + 1, 'x'))), "");
  EXPECT_EQ(session_art_url(write("empty.png", "")), "");
  EXPECT_EQ(session_art_url("file://" + dir.path().string()), "") << "a folder";
  EXPECT_EQ(session_art_url("file:///nonexistent/cover.png"), "");
  // Web addresses are handed on unchanged and not fetched into a data address. A line break inside
  // one, another scheme or a file address without the // part gives an empty string, which stands
  // for no art.
  EXPECT_EQ(session_art_url("https://i.example/c.jpg"), "https://i.example/c.jpg");
  EXPECT_EQ(session_art_url("http://127.0.0.1:8080/c.jpg"), "http://127.0.0.1:8080/c.jpg");
  EXPECT_EQ(session_art_url("https://i.example/c\n.jpg"), "");
  EXPECT_EQ(session_art_url("ftp://i.example/c.jpg"), "");
  EXPECT_EQ(session_art_url("file:relative.png"), "");
}

// The player name decides the source word, so these readings appear as "spotify" in the expected
// lines. A title of blanks stands for a player that has nothing to show.
platform::MediaSessionReading reading(std::string title, bool playing = true, std::string art = "") {
  platform::MediaSessionReading r;
  r.player = "spotify";
  r.title = std::move(title);
  r.artist = "Band";
  r.art_url = std::move(art);
  r.playing = playing;
  r.length_ms = 100'000;
  r.position_ms = 1000;
  return r;
}

// Flattens an update to one line, so a test can compare the whole published sequence at once. The
// final std::get throws if the update is none of the four kinds handled here.
std::string describe(const MediaSessionUpdate& u) {
  if (const auto* t = std::get_if<MediaSessionTrack>(&u))
    return "track " + t->title + " " + t->source + " art=" + t->art_url + (t->is_playing ? " playing" : " paused");
  if (std::holds_alternative<update::Idle>(u)) return "idle";
  if (std::holds_alternative<update::Stopped>(u)) return "stopped";
  return "error " + std::get<update::Error>(u).text;
}

// Plays one reading per round from `script`, then stops the watcher.
struct WatcherRun {
  // A failed Result is a read that went wrong, an empty optional is no session, and a value is a
  // reading. It needs at least one entry, since run() takes the first before the watcher starts.
  std::vector<Result<std::optional<platform::MediaSessionReading>>> script;
  // Called once the round's reading is in place and before the watcher reads it, so a test can
  // change the surroundings for exactly that round.
  std::function<void(int round)> before_round;
  std::vector<std::string> published;
  std::vector<std::string> art_reads;
  std::vector<std::string> kept_errors;  // the kept error as each round ended
  std::vector<long> waits;  // the pause each round asked for, in ms
  std::vector<bool> woken;  // whether a change had ended that pause
  // How long a pause lasted before the next round (the clock moves by it); what it asked for by default.
  std::function<std::chrono::milliseconds(int round, std::chrono::milliseconds asked)> slept;
  platform::FakeMediaSessions sessions;

  // Runs the watcher on the calling thread with no real sleeping. The pause callback drives
  // everything: it notes how the round ended, moves the clock and lays out the next reading, so
  // rounds follow the script one by one.
  void run() {
    app::Flag stop;
    ManualClock clock(1'000'000);
    std::size_t round = 0;
    sessions.set(script.at(0));
    if (before_round) before_round(0);
    WatcherContext c;
    c.sessions = &sessions;
    c.publish = [&](const MediaSessionUpdate& u) { published.push_back(describe(u)); };
    c.clock = &clock;
    c.spotify_running = spotify;
    // Starts with an old text, so the first entry in kept_errors shows what the first round itself
    // stored.
    c.last_error = std::make_shared<app::Locked<std::string>>("from an earlier watcher");
    // The prefix shows which address a published picture was read from. An empty address is read
    // too and gives a bare "data:".
    c.art = [&](std::string_view url) {
      art_reads.emplace_back(url);
      return "data:" + std::string(url);
    };
    // The order matters: the clock moves and the slept hook runs before the change flag is read,
    // so a change raised by the hook is seen in this same pause. The hook gets the number of the
    // round that has just ended, as the count goes up only afterwards.
    c.pause = [&](const app::Flag&, const app::Flag& change, std::chrono::milliseconds asked) {
      kept_errors.push_back(c.last_error->copy());
      waits.push_back(static_cast<long>(asked.count()));
      clock.advance(slept ? slept(static_cast<int>(round), asked) : asked);
      woken.push_back(change.load());
      // Leaves before the script is indexed again, which would be past its end after the last
      // round.
      if (++round == script.size()) return stop.store(true);
      sessions.set(script[round]);
      if (before_round) before_round(static_cast<int>(round));
    };
    run_media_session_watcher(stop, c);
    // One read per round, even in rounds where the Spotify worker runs and nothing is published.
    EXPECT_EQ(sessions.reads(), static_cast<int>(script.size()));
  }
  app::RunningFlag spotify;
};

TEST(MediaSessionWatcher, each_track_round_publishes_its_reading_and_art_is_read_once_per_title) {
  WatcherRun w;
  // Round 1 keeps the title, so a2 is not read and the picture from a1 stays. The blank title and
  // the missing session both count as idle and publish it once. After that pause the same title is
  // read afresh from a3.
  w.script = {reading("One", true, "a1"), reading("One", false, "a2"), reading("   "),
              std::optional<platform::MediaSessionReading>(), reading("One", true, "a3"), reading("Two", true, "")};
  w.run();
  EXPECT_EQ(w.published, (std::vector<std::string>{"track One spotify art=data:a1 playing",
                                                    "track One spotify art=data:a1 paused", "idle",
                                                    "track One spotify art=data:a3 playing",
                                                    "track Two spotify art=data: playing", "stopped"}));
  EXPECT_EQ(w.art_reads, (std::vector<std::string>{"a1", "a3", ""}));
}

// A dashboard opened while the error lasts can ask for it at once, so the same error is said again only rarely.
TEST(MediaSessionWatcher, a_failed_round_reports_a_new_error_and_keeps_it_until_a_reading) {
  WatcherRun w;
  // The second failure repeats the first and is not published, while the third has a new text and
  // is. The reading in between makes the last "timed out" news again although its text was
  // reported before.
  w.script = {fail("media session: no bus"), fail("media session: no bus"), fail("media session: timed out"),
              reading("Song"), fail("media session: timed out"), std::optional<platform::MediaSessionReading>()};
  w.run();
  EXPECT_EQ(w.published, (std::vector<std::string>{"error media session: no bus", "error media session: timed out",
                                                    "track Song spotify art=data: playing",
                                                    "error media session: timed out", "idle", "stopped"}));
  // The kept error outlives the silent second round. It is emptied by a reading and also by a
  // successful read that finds no session.
  EXPECT_EQ(w.kept_errors, (std::vector<std::string>{"media session: no bus", "media session: no bus",
                                                     "media session: timed out", "", "media session: timed out", ""}));
}

TEST(MediaSessionWatcher, nothing_is_published_while_the_spotify_worker_runs_not_even_stopped) {
  WatcherRun w;
  w.script = {reading("Mine"), reading("Mine"), reading("Mine")};
  // The worker starts before round 1 is read and is still running at the end, so rounds 1 and 2
  // and the closing "stopped" are all held back.
  w.before_round = [&](int round) {
    if (round == 1) {
      ASSERT_TRUE(w.spotify.try_start());
    }
  };
  w.run();
  EXPECT_EQ(w.published, (std::vector<std::string>{"track Mine spotify art=data: playing"}));
}

// The dashboard card learns the current track only from these reports, and an overlay gets the watcher's track
// back after the Spotify worker or the music player's hold ends, so an unchanged reading goes out every round.
TEST(MediaSessionWatcher, an_unchanged_reading_goes_out_every_round_and_again_once_the_spotify_worker_ends) {
  WatcherRun w;
  w.script = {reading("Mine", false), reading("Mine", false), reading("Mine", false), reading("Mine", false)};
  // Only round 1 falls under the worker. Rounds 0, 2 and 3 publish the same paused track, which
  // gives three equal lines before "stopped".
  w.before_round = [&](int round) {
    if (round == 1) {
      ASSERT_TRUE(w.spotify.try_start());
    }
    if (round == 2) w.spotify.clear();
  };
  w.run();
  EXPECT_EQ(w.published, (std::vector<std::string>{"track Mine spotify art=data: paused",
                                                    "track Mine spotify art=data: paused",
                                                    "track Mine spotify art=data: paused", "stopped"}));
}

// Nothing playing: an unchanged idle goes out again only after kUnchangedRepeat; where the bus reports player
// changes the watcher sleeps until then or until a change, else it keeps looking once a second.
TEST(MediaSessionWatcher, an_unchanged_idle_publishes_nothing_more_until_its_repeat_is_due) {
  using Script = std::vector<Result<std::optional<platform::MediaSessionReading>>>;
  const std::optional<platform::MediaSessionReading> none;
  {
    SCOPED_TRACE("changes reported");
    WatcherRun w;
    w.sessions.set_reports_changes(true);
    // Round 0 publishes idle and asks for 15 s. The change ends that rest after 4 s, and the blank
    // title is still idle, so round 1 publishes nothing and asks for the remaining 11 s. Round 2
    // is then 15 s after the first idle and repeats it. The song brings the wait down to 1 s, and
    // the last two rounds start a new idle and its repeat.
    w.script = Script{none, reading("   "), none, reading("Song"), none, none};
    w.slept = [&](int round, std::chrono::milliseconds asked) {
      if (round != 0) return asked;
      w.sessions.change();  // a player without a title came 4 s into the rest
      return std::chrono::milliseconds(4000);
    };
    w.run();
    EXPECT_EQ(w.published, (std::vector<std::string>{"idle", "idle", "track Song spotify art=data: playing", "idle",
                                                      "idle", "stopped"}));
    EXPECT_EQ(w.waits, (std::vector<long>{15000, 11000, 15000, 1000, 15000, 15000}));
    // The second entry being false shows that the change flag is lowered again before the next
    // pause.
    EXPECT_EQ(w.woken, (std::vector<bool>{true, false, false, false, false, false}));
  }
  {
    SCOPED_TRACE("changes not reported");
    WatcherRun w;
    // Sixteen rounds one second apart start at 0 s to 15 s, so only the last one reaches the 15 s
    // repeat and publishes the second idle.
    w.script = Script(16, none);
    w.run();
    EXPECT_EQ(w.published, (std::vector<std::string>{"idle", "idle", "stopped"}));
    EXPECT_EQ(w.waits, std::vector<long>(16, 1000));
  }
}

TEST(MediaSessionWatcher, a_second_start_starts_nothing_and_leaves_the_stop_flag) {
  test::TempDir root("gc-smtc");
  gc::testing::PieceState<MediaState> state(app::AppPaths{root.path(), root.path() / "tts.py", root.path() / "helper.py"}, root.path());
  // Takes the running flag by hand to look like a live watcher that has already been told to stop.
  // If the second start lowered the stop flag, that watcher would miss its order and carry on.
  ASSERT_TRUE(state.smtc_running_flag.try_start());
  state.smtc_stop_flag.store(true);
  auto sessions = std::make_shared<platform::FakeMediaSessions>();
  smtc_start(state, sessions, [](const MediaSessionUpdate&) {});
  EXPECT_TRUE(state.smtc_stop_flag.load());
  EXPECT_EQ(sessions->reads(), 0);
  // Gives the flag back so that the next start is a real one; the stop flag is still up and must
  // be lowered by that start.
  state.smtc_running_flag.clear();
  state.smtc_last_error->set("an old watcher's error");
  EXPECT_EQ(smtc_last_error(state), "an old watcher's error");

  std::vector<std::string> seen;
  std::mutex mu;
  // Called from the watcher's thread, hence the lock. It refers to local variables, so the test
  // has to see the watcher end before it returns.
  smtc_start(state, sessions, [&](const MediaSessionUpdate& u) {
    std::lock_guard lock(mu);
    seen.push_back(describe(u));
  });
  EXPECT_TRUE(state.smtc_running_flag.is_running());
  EXPECT_FALSE(state.smtc_stop_flag.load());
  EXPECT_EQ(smtc_last_error(state), std::nullopt) << "a new watcher starts clean";
  while (sessions->reads() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  smtc_stop(state);
  // Stopping only asks: the flag falls when the thread has finished. The wait is bounded to 400
  // times 5 ms, about 2 s, so a stuck watcher fails the check below instead of hanging here.
  for (int i = 0; i < 400 && state.smtc_running_flag.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(state.smtc_running_flag.is_running());
  std::lock_guard lock(mu);
  // The fake was given no reading, so the first round finds nothing playing.
  EXPECT_EQ(seen.front(), "idle");
  EXPECT_EQ(seen.back(), "stopped");
}

}  // namespace
}  // namespace gc::media
