// Now-playing frames: what each update of the two sources sends to the overlays, the meter and the dashboard, and
// how cover art, up to the largest inline picture, reaches the overlays with every reading and GET /nowplaying.
#include "media/nowplaying.hpp"

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "server/hub.hpp"

namespace gc::media {
namespace {

using json::Value;

// A publisher wired to outputs that keep everything in memory, so one publish can be compared as
// frame, meter targets and event. The publisher is declared last because its initialiser uses the
// address of frames and the shared targets, and members are built in declaration order. Its
// callback captures this, so a Recorder has to stay where it was made.
struct Recorder {
  server::CollectingFrameSink frames;
  std::vector<std::string> events;  // compact payloads of "nowplaying"
  MeterTargets targets = std::make_shared<app::Locked<std::vector<std::string>>>();
  NowPlayingPublisher publisher{NowPlayingOutputs{
      &frames,
      [this](std::string_view name, const Value& payload) {
        EXPECT_EQ(name, "nowplaying");
        events.push_back(json::write_json_compact(payload));
      },
      targets, {}}};
};

// The fields are filled by position and must agree with kTrackFrame below: duration 200000,
// progress 1500 and an empty art address.
MediaSessionTrack session_track(std::string source, bool playing) {
  return {"Song", "Band", "Record", "", std::move(source), 200000, 1500, playing};
}

TEST(NowPlayingUpdates, each_update_gives_its_frame_targets_and_event) {
  // Seeding the targets with a value of no player separates two outcomes: a case that expects
  // kBefore shows the update left the meter alone, and one that expects an empty list shows it
  // cleared it.
  const std::vector<std::string> kBefore = {"before"};
  const std::string kTrackFrame =
      R"({"album":"Record","art_url":"","artist":"Band","duration_ms":200000,"is_playing":true,"kind":"track",)"
      R"("progress_ms":1500,"source":"SOURCE","t":"nowplaying","title":"Song"})";
  // Builds the expected frame by text replacement. The search is case-sensitive, so the
  // placeholder SOURCE is found and the key "source" is not. The 6 and the 17 are the lengths of
  // the texts being replaced, quotes and colon included.
  const auto frame_for = [&](std::string source, bool playing) {
    std::string f = kTrackFrame;
    f.replace(f.find("SOURCE"), 6, source);
    if (!playing) f.replace(f.find("\"is_playing\":true"), 17, "\"is_playing\":false");
    return f;
  };
  const std::string kIdle = R"({"kind":"idle","t":"nowplaying"})";
  struct Case {
    const char* name;
    std::function<void(NowPlayingPublisher&)> publish;
    std::vector<std::string> frames;
    std::vector<std::string> targets;
    std::string event;
  };
  const SpotifyTrack spotify{"Song", "Band", "Record", "", 200000, 1500, true};
  SpotifyTrack paused = spotify;
  paused.is_playing = false;
  // A playing track from a known player sets the targets, while a paused or idle one empties them.
  // Fallback empties them too but sends no frame. Status, connected, stopped and error touch
  // neither overlays nor meter and show only in the event.
  const std::vector<Case> cases = {
      {"session track", [](auto& p) { p.publish(MediaSessionUpdate{session_track("apple", true)}); },
       {frame_for("apple", true)}, {"applemusic", "apple music", "music.ui", "itunes"},
       R"({"artist":"Band","kind":"track","playing":true,"source":"apple","title":"Song"})"},
      {"generic session track meters nothing", [](auto& p) { p.publish(MediaSessionUpdate{session_track("generic", true)}); },
       {frame_for("generic", true)}, {},
       R"({"artist":"Band","kind":"track","playing":true,"source":"generic","title":"Song"})"},
      {"paused web track", [](auto& p) { p.publish(MediaSessionUpdate{session_track("web", false)}); },
       {frame_for("web", false)}, {},
       R"({"artist":"Band","kind":"track","playing":false,"source":"web","title":"Song"})"},
      {"session idle", [](auto& p) { p.publish(MediaSessionUpdate{update::Idle{}}); }, {kIdle}, {}, R"({"kind":"idle"})"},
      {"session stopped", [](auto& p) { p.publish(MediaSessionUpdate{update::Stopped{}}); }, {}, kBefore,
       R"({"kind":"stopped"})"},
      {"session error", [](auto& p) { p.publish(MediaSessionUpdate{update::Error{"bus gone"}}); }, {}, kBefore,
       R"({"kind":"error","text":"bus gone"})"},
      {"spotify status", [](auto& p) { p.publish(SpotifyUpdate{update::Status{"approve in your browser\u2026"}}); }, {},
       kBefore, R"({"kind":"status","text":"approve in your browser…"})"},
      {"spotify connected", [](auto& p) { p.publish(SpotifyUpdate{update::Connected{}}); }, {}, kBefore,
       R"({"kind":"connected"})"},
      {"spotify track has no source in its event", [&](auto& p) { p.publish(SpotifyUpdate{spotify}); },
       {frame_for("spotify", true)}, {"spotify"}, R"({"artist":"Band","kind":"track","playing":true,"title":"Song"})"},
      {"paused spotify track", [&](auto& p) { p.publish(SpotifyUpdate{paused}); }, {frame_for("spotify", false)}, {},
       R"({"artist":"Band","kind":"track","playing":false,"title":"Song"})"},
      {"spotify idle", [](auto& p) { p.publish(SpotifyUpdate{update::Idle{}}); }, {kIdle}, {}, R"({"kind":"idle"})"},
      {"spotify fallback", [](auto& p) { p.publish(SpotifyUpdate{update::Fallback{"denied"}}); }, {}, {},
       R"({"kind":"fallback","text":"denied"})"},
      {"spotify stopped", [](auto& p) { p.publish(SpotifyUpdate{update::Stopped{}}); }, {}, kBefore,
       R"({"kind":"stopped"})"},
      {"spotify error", [](auto& p) { p.publish(SpotifyUpdate{update::Error{"spotify 500"}}); }, {}, kBefore,
       R"({"kind":"error","text":"spotify 500"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Recorder for each case keeps the frames and events of one update out of the next
    // comparison.
    Recorder r;
    r.targets->set(kBefore);
    c.publish(r.publisher);
    EXPECT_EQ(r.frames.frames(), c.frames);
    EXPECT_EQ(r.targets->copy(), c.targets);
    // Comparing with a list of one entry also proves that each update raises exactly one event.
    EXPECT_EQ(r.events, std::vector<std::string>{c.event});
  }
}

TEST(NowPlayingUpdates, fallback_clears_the_meter_before_the_dashboard_hears_of_it) {
  server::CollectingFrameSink frames;
  // Starts with a target in place, so an empty copy inside the callback can only come from the
  // publisher clearing it first.
  auto targets = std::make_shared<app::Locked<std::vector<std::string>>>(std::vector<std::string>{"spotify"});
  std::vector<std::string> seen_at_event;
  NowPlayingPublisher p{NowPlayingOutputs{
      &frames, [&](std::string_view, const Value&) { seen_at_event = targets->copy(); }, targets, {}}};
  // Without this value the final check would also pass if the callback had never run, because the
  // vector starts out empty.
  seen_at_event = {"unset"};
  p.publish(SpotifyUpdate{update::Fallback{"x"}});
  EXPECT_TRUE(seen_at_event.empty());
}

TEST(NowPlayingUpdates, texts_are_escaped_and_the_frame_is_one_line) {
  Recorder r;
  r.publisher.publish(SpotifyUpdate{SpotifyTrack{"a \"quoted\"\nline", "back\\slash", "tab\there", "", 0, 0, false}});
  ASSERT_EQ(r.frames.frames().size(), 1u);
  const std::string f = r.frames.frames()[0];
  // A raw line break would split the frame, so the title's newline has to arrive as the two
  // characters backslash and n.
  EXPECT_EQ(f.find('\n'), std::string::npos);
  EXPECT_NE(f.find(R"("title":"a \"quoted\"\nline")"), std::string::npos) << f;
  EXPECT_NE(f.find(R"("artist":"back\\slash")"), std::string::npos) << f;
  // Reading the frame back shows that escaping loses nothing: the album has its real tab again.
  EXPECT_EQ(json::json_from_text(f)->at("album"), "tab\there");
}

TEST(NowPlayingUpdates, without_app_state_frames_and_events_still_go_out) {
  server::CollectingFrameSink frames;
  int events = 0;
  // Only the targets pointer is null here, and publishing a playing track must then skip the meter
  // and still do the rest.
  NowPlayingPublisher p{NowPlayingOutputs{&frames, [&](std::string_view, const Value&) { ++events; }, nullptr, {}}};
  p.publish(SpotifyUpdate{SpotifyTrack{"t", "", "", "", 0, 0, true}});
  EXPECT_EQ(frames.frames().size(), 1u);
  EXPECT_EQ(events, 1);
}

// Puts a real hub behind the publisher, with a clock moved by hand. The order of the members
// matters: the hub takes the clock's address, and the overlay registers before anything is
// published, so it misses no frame.
struct HubRecorder {
  ManualClock clock{1'000'000};
  server::Hub hub{server::HubOptions{&clock, nullptr}};
  server::Hub::Registration overlay = hub.register_client();
  NowPlayingPublisher publisher{NowPlayingOutputs{&hub, nullptr, nullptr, {}}};

  // Takes what is queued without waiting and parses each line after dropping the six characters
  // ahead of the JSON. The queue is emptied by this, so a second call returns only what was sent
  // since the first.
  std::vector<Value> sent() {
    std::vector<std::shared_ptr<const std::string>> lines;
    (void)overlay.queue->take_all(lines, std::chrono::milliseconds(0));
    std::vector<Value> out;
    for (const auto& l : lines) out.push_back(*json::json_from_text(l->substr(6)));
    return out;
  }
  Value remembered() { return *json::json_from_text(hub.last_nowplaying_json()); }
};

MediaSessionTrack with_art(std::string title, std::string art) {
  MediaSessionTrack t = session_track("spotify", true);
  t.title = std::move(title);
  t.art_url = std::move(art);
  return t;
}

// Every reading carries its picture: an overlay that opens or reconnects mid-track has it with the next frame.
TEST(NowPlayingArt, every_reading_carries_its_art_and_nowplaying_keeps_the_last_frame) {
  HubRecorder h;
  const std::string art = "data:image/png;base64,iVBORw0KGgo=";
  h.publisher.publish(MediaSessionUpdate{with_art("One", art)});
  // Registers between the first and second reading, so it gets three of the four lines, and its
  // first one is a repeat of the same track.
  server::Hub::Registration late = h.hub.register_client();
  h.publisher.publish(MediaSessionUpdate{with_art("One", art)});
  h.publisher.publish(MediaSessionUpdate{update::Idle{}});
  h.publisher.publish(MediaSessionUpdate{with_art("Two", art)});
  const auto sent = h.sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0]["art_url"], art);
  EXPECT_EQ(sent[1]["art_url"], art) << "the same track again";
  EXPECT_EQ(sent[2], (Value{{"kind", "idle"}, {"t", "nowplaying"}}));
  EXPECT_EQ(sent[3]["art_url"], art);
  std::vector<std::shared_ptr<const std::string>> lines;
  (void)late.queue->take_all(lines, std::chrono::milliseconds(0));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ((*json::json_from_text(lines[0]->substr(6)))["art_url"], art) << "an overlay that opened mid-track";
  EXPECT_EQ(h.remembered()["art_url"], art);
  // Both tracks share one picture, so only the title tells that the last frame was kept and not
  // the first.
  EXPECT_EQ(h.remembered()["title"], "Two");
}

TEST(NowPlayingArt, a_picture_of_the_largest_size_reaches_the_overlays_whole) {
  HubRecorder h;
  // Base64 turns every started group of three bytes into four characters. The division rounds
  // down, hence the + 2: a limit of 4 bytes would give (4 + 2) / 3 * 4 = 8 characters.
  const std::string art = "data:image/jpeg;base64," + std::string((kArtImageLimit + 2) / 3 * 4, 'A');
  const std::string address = "https://i.example/cover.jpg";
  h.publisher.publish(MediaSessionUpdate{with_art("Big", art)});
  h.publisher.publish(MediaSessionUpdate{with_art("Big", art)});
  EXPECT_EQ(h.remembered()["art_url"], art);
  h.publisher.publish(SpotifyUpdate{SpotifyTrack{"Web", "", "", address, 0, 0, true}});
  const auto sent = h.sent();
  ASSERT_EQ(sent.size(), 3u) << "the overlay kept its stream";
  EXPECT_EQ(sent[0]["art_url"], art);
  EXPECT_EQ(sent[1]["art_url"], art);
  // A web address is passed on as it is, even right after inline pictures.
  EXPECT_EQ(sent[2]["art_url"], address);
}

TEST(NowPlayingArt, the_music_players_hold_drops_our_frames_and_leaves_nowplaying_alone) {
  HubRecorder h;
  const std::string art = "data:image/png;base64,iVBORw0KGgo=";
  // Goes straight to the hub, past the publisher, as another player's frame would. It starts the
  // hold that the next two updates run into.
  h.hub.publish_hub_frame(R"({"t":"nowplaying","kind":"track","source":"trackglow","title":"Theirs"})");
  const Value theirs = h.remembered();
  h.publisher.publish(MediaSessionUpdate{with_art("Ours", art)});
  h.publisher.publish(SpotifyUpdate{update::Idle{}});
  // Only the other player's frame got through; neither our track nor our idle did. Reading it here
  // also empties the queue for the count after the hold.
  EXPECT_EQ(h.sent().size(), 1u);
  EXPECT_EQ(h.remembered(), theirs);
  // Advancing by exactly the hold is enough, so a frame published at the moment it ends already
  // passes.
  h.clock.advance(static_cast<std::int64_t>(server::kNowplayingHoldMs));
  // The picture of a dropped frame never reached anyone: the next reading brings it.
  h.publisher.publish(MediaSessionUpdate{with_art("Ours", art)});
  const auto sent = h.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["art_url"], art);
  EXPECT_EQ(h.remembered()["title"], "Ours");
  EXPECT_EQ(h.remembered()["art_url"], art);
}

}  // namespace
}  // namespace gc::media
