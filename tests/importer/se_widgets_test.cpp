// Reading alert widgets out of StreamElements overlay documents, whose walk order (keys in ascending byte order)
// decides every tie.
#include "importer/se_widgets.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gc::importer {
namespace {

using json::Value;

// Feeds small JSON documents to the widget reader and compares the widgets that come out. The
// helpers for event keys and volumes are pinned first, then collect_se_widgets as a whole, then
// parse_se_widget on nesting too deep to write as text. parse_se_widget walks a document and
// appends what it finds to the caller's vector; collect_se_widgets returns one widget per event,
// sorted by event. Expected widgets start from defaults, so a case also proves that fields it does
// not name stay unset.
Value doc(const char* text) { return json::json_from_text(text).value(); }

// Sets only the event and the key as written; the other members keep their defaults.
SeWidget widget(std::string event, std::string key) {
  SeWidget w;
  w.event = std::move(event);
  w.source_key = std::move(key);
  return w;
}

TEST(SeWidgets, event_keys_are_matched_whole_after_trimming_and_lower_casing) {
  struct Case {
    std::string key;
    std::optional<std::string> event;
  };
  // The whole key has to match: subscriber-gifted is known while subscriber-gift and followers are
  // not. Trimming takes Unicode blanks too: the bytes around tip are an em space before it and a
  // no-break space after it. Several keys share one event, which is what later makes widgets
  // compete.
  const std::vector<Case> cases = {
      {"follow", "follow"},      {" Follower\t", "follow"},       {"SUBSCRIBER", "subscription"},
      {"subscription", "subscription"}, {"resub", "subscription"}, {"tip", "tip"},
      {"Donation", "tip"},       {"cheer", "bits"},                {"bits", "bits"},
      {"raid", "raid"},          {"host", "host"},                 {"gift", "gift_sub"},
      {"subgift", "gift_sub"},   {"subbomb", "gift_sub"},          {"subscriber-gifted", "gift_sub"},
      {"communityGiftPurchase", "gift_sub"}, {"\xE2\x80\x83tip\xC2\xA0", "tip"},
      {"subscriber-gift", std::nullopt}, {"followers", std::nullopt}, {"tipping", std::nullopt},
      {"", std::nullopt},        {"variables", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(se_event_for_key(c.key), c.event) << c.key;
}

TEST(SeWidgets, volumes_in_percent) {
  struct Case {
    double value;
    std::int64_t percent;
  };
  // Values up to 1 are fractions and are multiplied by 100; larger ones are percentages already.
  // So 1 means 100, while 1.5 is rounded to 2. Rounding is to the nearest: 0.005 gives 0.5 and
  // then 1, 0.004 gives 0.4 and then 0. Negative input counts as a fraction, so -2.5 gives -250,
  // and what does not fit into 64 bits stops at the nearest limit.
  const std::vector<Case> cases = {{0.5, 50},  {1, 100}, {1.5, 2},   {80, 80},   {0, 0},   {-0.2, -20},
                                   {0.01, 1},  {0.005, 1}, {0.004, 0}, {2.5, 3}, {-2.5, -250}, {1e300, INT64_MAX},
                                   {-1e300, INT64_MIN}};
  for (const auto& c : cases) EXPECT_EQ(se_volume_percent(c.value), c.percent) << c.value;
}

TEST(SeWidgets, fields_are_read_by_their_precedence) {
  struct Case {
    std::string name, document;
    std::vector<SeWidget> widgets;
  };
  auto with = [](SeWidget w, auto&& f) {
    f(w);
    return w;
  };
  // A field takes its value from the first usable key in its precedence, but what counts as usable
  // differs. Blank or "none" pictures and blank messages are passed over, while soundVolume hides
  // volume even when it holds a string, so that row expects the default volume. Other rows pin
  // what makes a widget at all: img alone does not, whereas a message, even an empty one, or a
  // null video does. Rows with several widgets list them by event, not as written.
  const std::vector<Case> cases = {
      {"a capitalised key with spaces keeps them", R"({" Follower ":{"image":"https://x/f.png"}})",
       {with(widget("follow", " Follower "), [](SeWidget& w) { w.image_url = "https://x/f.png"; })}},
      {"none and blanks are no URL; an object's src is", R"({"tip":{"image":"none","imageHref":"  ","img":{"src":"https://x/t.gif"}}})",
       {with(widget("tip", "tip"), [](SeWidget& w) { w.image_url = "https://x/t.gif"; })}},
      {"href before url before src", R"({"tip":{"sound":{"src":"s","url":"u","href":"h"}}})",
       {with(widget("tip", "tip"), [](SeWidget& w) { w.sound_url = "h"; })}},
      {"None in capitals is a URL", R"({"tip":{"image":"None"}})",
       {with(widget("tip", "tip"), [](SeWidget& w) { w.image_url = "None"; })}},
      {"img alone makes no widget", R"({"tip":{"img":"https://x/a.png"}})", {}},
      {"img with an empty message does", R"({"tip":{"img":"https://x/a.png","message":""}})",
       {with(widget("tip", "tip"), [](SeWidget& w) { w.image_url = "https://x/a.png"; })}},
      {"a widget key with null counts", R"({"raid":{"video":null}})", {widget("raid", "raid")}},
      {"blank message falls back to text", R"({"raid":{"message":"   ","text":"{name} raids!"}})",
       {with(widget("raid", "raid"), [](SeWidget& w) { w.message = "{name} raids!"; })}},
      {"message kept as written", R"({"raid":{"alertMessage":" hi ","messageTemplate":7}})",
       {with(widget("raid", "raid"), [](SeWidget& w) { w.message = " hi "; })}},
      {"enabled only as a boolean", R"({"tip":{"sound":"s","enabled":"false"},"raid":{"sound":"r","enabled":false}})",
       {with(widget("raid", "raid"), [](SeWidget& w) { w.sound_url = "r"; w.enabled = false; }),
        with(widget("tip", "tip"), [](SeWidget& w) { w.sound_url = "s"; })}},
      {"soundVolume before volume, even when not a number", R"({"tip":{"sound":"s","soundVolume":"loud","volume":0.3}})",
       {with(widget("tip", "tip"), [](SeWidget& w) { w.sound_url = "s"; })}},
      {"volume as a fraction", R"({"tip":{"sound":"s","volume":0.35}})",
       {with(widget("tip", "tip"), [](SeWidget& w) { w.sound_url = "s"; w.volume = 35; })}},
      {"both a video and a picture", R"({"host":{"videoHref":"v.webm","image":"p.png"}})",
       {with(widget("host", "host"), [](SeWidget& w) { w.video_url = "v.webm"; w.image_url = "p.png"; })}},
      {"an event key holding a string or array is no widget, the array is walked",
       R"({"tip":"x","raid":[{"follower":{"sound":"s"}}]})",
       {with(widget("follow", "follower"), [](SeWidget& w) { w.sound_url = "s"; })}},
      {"nested widgets, the outer first", R"({"follower":{"sound":"f","subscriber":{"sound":"s"}}})",
       {with(widget("follow", "follower"), [](SeWidget& w) { w.sound_url = "f"; }),
        with(widget("subscription", "subscriber"), [](SeWidget& w) { w.sound_url = "s"; })}},
      // StreamElements' own alert box: picture, message and volume as it documents them.
      {"the documented alert box", R"({"widgets":[{"type":"alertbox","variables":{
         "follower":{"enabled":true,"graphics":{"type":"image","src":"https://cdn/f.gif"},
                     "audio":{"src":"https://cdn/f.mp3","volume":0.5},"text":{"message":"{name} followed"}},
         "cheer":{"enabled":false,"graphics":{"type":"video","src":"https://cdn/c.webm"},"audio":{"src":"","volume":1},
                  "text":{"message":"  "}}}}]})",
       {with(widget("bits", "cheer"), [](SeWidget& w) { w.image_url = "https://cdn/c.webm"; w.volume = 100;
                                                        // A widget that is switched off is still returned,
                                                        // with enabled false. Its empty sound and blank
                                                        // message count as absent, and the graphics source
                                                        // lands in image_url although its type says video.
                                                        w.enabled = false; }),
        with(widget("follow", "follower"), [](SeWidget& w) { w.image_url = "https://cdn/f.gif";
                                                             w.sound_url = "https://cdn/f.mp3"; w.volume = 50;
                                                             w.message = "{name} followed"; })}},
      {"no widgets in a string", R"("follower")", {}},
      {"no widgets in null", "null", {}},
      {"no widgets in a number", "5", {}},
      {"no widgets in an empty array", "[]", {}},
      {"no widgets in an empty object", "{}", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(collect_se_widgets(doc(c.document.c_str())), c.widgets) << c.name;
}

TEST(SeWidgets, one_widget_per_event_the_first_unless_a_later_scores_higher) {
  // Keys are walked in byte order: "a..." before "b...".
  const auto widgets = collect_se_widgets(doc(R"({
    "a": {"follow": {"sound": "first.mp3"}},
    "b": {"follow": {"sound": "second.mp3", "image": "second.png"}},
    "c": {"follow": {"sound": "third.mp3", "image": "third.png"}},
    "d": {"tip": {"image": "t1.png", "enabled": false}},
    "e": {"tip": {"sound": "t2.mp3"}},
    "f": {"raid": {"image": "r1.png"}, "raid ": {"image": "r2.png"}}
  })"));
  // A picture is worth 1 and being on is worth 1; a sound adds nothing. follow scores 1, 2 and 2,
  // so the second replaces the first and the third cannot replace the second.
  ASSERT_EQ(widgets.size(), 3u);
  EXPECT_EQ(widgets[0].event, "follow");
  EXPECT_EQ(widgets[0].sound_url, "second.mp3");  // higher score than the first; the third only ties
  EXPECT_EQ(widgets[1].event, "raid");
  // The key without the trailing blank sorts first, and both score 2.
  EXPECT_EQ(widgets[1].image_url, "r1.png");  // equal scores: the earlier in walk order
  EXPECT_EQ(widgets[2].event, "tip");
  EXPECT_EQ(widgets[2].image_url, "t1.png");  // 1 (picture, off) against 1 (on, no picture): the first stays
}

TEST(SeWidgets, sorted_by_event_and_deep_documents_do_not_exhaust_the_walk) {
  const auto widgets = collect_se_widgets(doc(R"({"tip":{"sound":"t"},"host":{"sound":"h"},"gift":{"sound":"g"},
    "bits":{"sound":"b"},"subscriber":{"sound":"s"},"raid":{"sound":"r"},"follow":{"sound":"f"}})"));
  std::vector<std::string> events;
  for (const auto& w : widgets) events.push_back(w.event);
  EXPECT_EQ(events, (std::vector<std::string>{"bits", "follow", "gift_sub", "host", "raid", "subscription", "tip"}));

  // Built in memory, far deeper than any reader would read: the walk gives up at its depth limit.
  Value deep = Value{{"tip", {{"sound", "deep.mp3"}}}};
  // Each turn wraps the value in one more array, so the tip widget ends 10000 arrays down.
  for (int i = 0; i < 10000; ++i) deep = Value::array({std::move(deep)});
  std::vector<SeWidget> found;
  parse_se_widget(deep, found);
  EXPECT_TRUE(found.empty());
  Value shallow = Value{{"tip", {{"sound", "x"}}}};
  // Two levels are left for the object that holds tip and for the tip object itself, so the
  // nesting comes to kMaxSeDepth levels in all and the widget still has to be found.
  for (int i = 0; i < kMaxSeDepth - 2; ++i) shallow = Value::array({std::move(shallow)});
  parse_se_widget(shallow, found);
  EXPECT_EQ(found.size(), 1u);
  // nlohmann's destructor is iterative, so dropping `deep` is safe as well.
}

}  // namespace
}  // namespace gc::importer
