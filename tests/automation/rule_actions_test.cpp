// Rule actions against recording services: what each type sends, templates, and Discord mentions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "automation/rule_actions.hpp"
#include "automation/timer_queue.hpp"

namespace gc::automation {
namespace {

using json::Value;
using model::Action;
using ::testing::ElementsAre;

TEST(RuleTemplate, fills_placeholders_from_the_payload) {
  const Value payload = {{"name", "Ann"}, {"viewers", 12}, {"ok", true}, {"no", false}, {"gone", nullptr},
                         {"list", Value::array({1})}, {"ratio", 1.5}, {"spaced key", "x"}};
  struct Case {
    const char* text;
    const char* filled;
  };
  // A key runs from an opening brace to the next closing one and is trimmed at its ends only, so {
  // name } finds name and {spaced key} keeps its inner space. That is also why {{name} gives
  // nothing, its key being {name, and why {name}} leaves one brace over. Without a closing brace
  // the rest stays as written. Null, a list and an unknown key fill in as empty text.
  const Case cases[] = {
      {"{name} raided with {viewers}!", "Ann raided with 12!"},
      {"{ name }/{\tviewers }", "Ann/12"},
      {"a {b", "a {b"},
      {"{name} and {unclosed", "Ann and {unclosed"},
      {"{ok} {no}", "true false"},
      {"[{gone}][{list}][{missing}]", "[][][]"},
      {"{ratio}", "1.5"},
      {"a } b {name}}", "a } b Ann}"},
      {"{{name}", ""},
      {"{spaced key}", "x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_rule_template(c.text, payload), c.filled) << c.text;
  EXPECT_EQ(fill_rule_template("{name}", Value::array()), "") << "a payload that is not an object has no keys";
}

TEST(RuleDiscordBody, only_the_mentions_the_template_wrote_may_notify) {
  struct Case {
    const char* template_text;
    const char* allowed;
  };
  // Both @everyone and @here allow the one parse entry everyone. In the last case role 123 is
  // written twice but listed once, 456 and 789 count as users with or without the exclamation
  // mark, and the x mention is left out because it is not a number.
  const Case cases[] = {
      {"{name} cheered: {message}", R"({"parse":[]})"},
      {"@everyone {name} is here", R"({"parse":["everyone"]})"},
      {"@here look", R"({"parse":["everyone"]})"},
      {"<@&123> <@!456> <@789> <@&123> <@x>", R"({"parse":[],"roles":["123"],"users":["456","789"]})"},
  };
  for (const auto& c : cases) {
    // The content holds mentions as if they had come in through a filled-in value. It is passed on
    // unchanged, but the permissions come from the template alone, so role 999 is not allowed in
    // these cases.
    const Value body = discord_rule_body(c.template_text, "@everyone <@&999> text");
    EXPECT_EQ(body["allowed_mentions"], Value::parse(c.allowed)) << c.template_text;
    EXPECT_EQ(body["content"], "@everyone <@&999> text");
  }
  // With no mention written, the roles and users keys are absent altogether, not present as empty
  // lists.
  EXPECT_EQ(json::write_json_compact(discord_rule_body("hi", "hi")), R"({"allowed_mentions":{"parse":[]},"content":"hi"})");
}

struct Recorder {
  std::vector<std::string> log;
  // Kept instead of run, so a test decides when the time is up.
  std::vector<std::function<void()>> undos;
  std::string webhook = "  https://discord.example/api/webhooks/1/tok  ";
  bool obs_open = true;

  // The callbacks hold a pointer to this Recorder, so it has to outlive the returned services.
  RuleActionServices services() {
    RuleActionServices s;
    s.publish = [this](const Value& f) { log.push_back("frame " + json::write_json_compact(f)); };
    s.tts_voice_id = [] { return std::string("v1"); };
    s.sounds = [] {
      // Two sounds share the id s1; the first match in the list is the one to be played.
      return std::vector<model::Sound>{{"s1", "Horn", "/imported/sounds/h.mp3", 80, "", ""},
                                       {"s1", "Second", "/imported/sounds/x.mp3", 80, "", ""}};
    };
    s.push_sound = [this](const model::Sound& x, const std::string& by) { log.push_back("sound " + x.name + " " + by); };
    s.counter_bump = [this](std::int64_t d) { log.push_back("counter " + std::to_string(d)); };
    s.reset_stream_counter = [this] { log.push_back("counter reset"); };
    s.discord_webhook = [this] { return webhook; };
    s.post_discord = [this](std::string url, Value body) {
      log.push_back("discord " + url + " " + json::write_json_compact(body));
    };
    // The function passed in is not called, as there is no client to give it. The log shows that
    // OBS was asked for, not what would be sent.
    s.with_open_obs = [this](const std::function<void(obs::ObsClient&)>&) {
      log.push_back(obs_open ? "obs request" : "obs closed");
    };
    s.undo_after = [this](std::uint64_t seconds, std::function<void()> undo) {
      log.push_back("undo after " + std::to_string(seconds));
      undos.push_back(std::move(undo));
    };
    return s;
  }
};

TEST(RuleActions, each_type_does_its_one_thing) {
  const Value payload = {{"name", "Ann"}, {"viewers", 12}};
  struct Case {
    const char* what;
    Action action;
    std::vector<std::string> log;
  };
  // An empty log means the action was dropped. For tts the blank check ignores spaces but does not
  // trim the text: " {missing} " fills to two spaces and says nothing, while " {name} " is spoken
  // as " Ann ". The counter goes down for -1, starts over for reset, and goes up by 1 for the
  // other values, even for twice. A source change asks for an undo only when its seconds are above
  // 0.
  const std::vector<Case> cases = {
      {"tts", {.type = "tts", .text = "{name} raided with {viewers}!"},
       {R"(frame {"t":"say","text":"Ann raided with 12!","voice_id":"v1"})"}},
      {"tts blank after filling", {.type = "tts", .text = " {missing} "}, {}},
      {"tts keeps its spaces", {.type = "tts", .text = " {name} "}, {R"(frame {"t":"say","text":" Ann ","voice_id":"v1"})"}},
      {"sound first of the id", {.type = "sound", .id = "s1"}, {"sound Horn automation"}},
      {"sound unknown", {.type = "sound", .id = "nope"}, {}},
      {"sound without id", {.type = "sound"}, {}},
      {"alert", {.type = "alert", .event = "raid"}, {R"(frame {"event":"raid","vars":{"name":"Ann","viewers":12}})"}},
      {"alert empty event", {.type = "alert", .event = ""}, {}},
      {"counter default", {.type = "counter"}, {"counter 1"}},
      {"counter -1", {.type = "counter", .op = "-1"}, {"counter -1"}},
      {"counter +1", {.type = "counter", .op = "+1"}, {"counter 1"}},
      {"counter other", {.type = "counter", .op = "twice"}, {"counter 1"}},
      {"counter reset", {.type = "counter", .op = "reset"}, {"counter reset"}},
      {"discord", {.type = "discord", .text = "{name} raided"},
       {R"(discord https://discord.example/api/webhooks/1/tok {"allowed_mentions":{"parse":[]},"content":"Ann raided"})"}},
      {"discord blank", {.type = "discord", .text = "{nobody}"}, {}},
      {"obs scene", {.type = "obs_scene", .scene = "Raid"}, {"obs request"}},
      {"obs scene without scene", {.type = "obs_scene"}, {}},
      {"obs source untimed", {.type = "obs_source", .scene = "S", .source = "Cam"}, {"obs request"}},
      {"obs source seconds 0", {.type = "obs_source", .scene = "S", .source = "Cam", .seconds = 0}, {"obs request"}},
      {"obs source timed", {.type = "obs_source", .scene = "S", .source = "Cam", .visible = false, .seconds = 5},
       {"obs request", "undo after 5"}},
      {"obs source without source", {.type = "obs_source", .scene = "S"}, {}},
      {"trigger type is no action", {.type = "follow"}, {}},
      {"type is case-sensitive", {.type = "TTS", .text = "hi"}, {}},
  };
  for (const auto& c : cases) {
    Recorder r;
    run_rule_action(c.action, payload, r.services());
    EXPECT_EQ(r.log, c.log) << c.what;
  }
}

TEST(RuleActions, discord_without_a_stored_webhook_sends_nothing) {
  Recorder r;
  r.webhook = "   ";
  run_rule_action({.type = "discord", .text = "hello"}, Value::object(), r.services());
  EXPECT_TRUE(r.log.empty());
}

TEST(RuleActions, a_timed_source_change_is_undone_after_its_seconds_even_without_obs) {
  Recorder r;
  r.obs_open = false;
  auto s = r.services();
  run_rule_action({.type = "obs_source", .scene = "S", .source = "Cam", .visible = false, .seconds = 5},
                  Value::object(), s);
  ASSERT_EQ(r.undos.size(), 1u);
  // The undo asks for the session anew when it runs, which gives the third entry. It was scheduled
  // although the change itself found OBS closed.
  r.undos[0]();
  EXPECT_THAT(r.log, ElementsAre("obs closed", "undo after 5", "obs closed"));
}

// Through a real timer queue on the test's clock: the undo shows the source again once its time has come, and a
// count of seconds of 2^63 or more (which once turned negative and undid at once) leaves the change in place.
TEST(RuleActions, timed_source_changes_wait_on_the_timer_queue_even_for_the_largest_counts) {
  // In nanoseconds, so the clock begins at 3600 seconds. Atomic because the queue can read it from
  // its own thread while the test moves it on.
  std::atomic<std::int64_t> at{3'600'000'000'000};
  TimerQueue timers("test-undo", 8, [&] {
    return TimerQueue::TimePoint(std::chrono::nanoseconds(at.load()));
  });
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> requests;
  RuleActionServices s;
  s.with_open_obs = [&](const std::function<void(obs::ObsClient&)>&) {
    std::lock_guard lock(mu);
    requests.push_back("obs request");
    changed.notify_all();
  };
  s.undo_after = [&](std::uint64_t seconds, std::function<void()> undo) {
    ASSERT_TRUE(timers.schedule_after(seconds, std::move(undo)));
  };
  // Gives false after 30 seconds, so a missing undo fails the test instead of hanging it. True
  // proves only that at least n requests came.
  const auto requests_reach = [&](std::size_t n) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return requests.size() >= n; });
  };
  // These are 2^63 and 2^64 - 1 seconds. A signed 64-bit count of nanoseconds reaches only about
  // 9.2 * 10^9 seconds, so such a deadline cannot come from plain arithmetic.
  for (const std::uint64_t far : {std::uint64_t{1} << 63, ~std::uint64_t{0}})
    run_rule_action({.type = "obs_source", .scene = "S", .source = "Cam", .visible = false, .seconds = far},
                    Value::object(), s);
  run_rule_action({.type = "obs_source", .scene = "S", .source = "Cam", .visible = false, .seconds = 5},
                  Value::object(), s);
  ASSERT_TRUE(requests_reach(3));
  // Exactly the 5 seconds asked for: an undo is due as soon as the clock equals its deadline. A
  // sleeping queue cannot notice that this clock was moved by hand, hence the wake.
  at += 5'000'000'000;
  timers.wake();
  ASSERT_TRUE(requests_reach(4)) << "the five-second undo";
  EXPECT_EQ(timers.waiting(), 2u) << "the far ones still wait";
  {
    std::lock_guard lock(mu);
    // Exactly 4, the three changes and one undo; the wait above would also have accepted more.
    EXPECT_EQ(requests.size(), 4u);
  }
  // Stopped while the mutex, the condition variable and the request list still exist: they are
  // declared after the queue and so are destroyed before it.
  timers.stop();
  EXPECT_EQ(timers.waiting(), 0u);
}

TEST(RuleActions, a_list_runs_in_order) {
  Recorder r;
  run_rule_actions({{.type = "counter"}, {.type = "alert", .event = "raid"}, {.type = "counter", .op = "-1"}},
                   Value::object(), r.services());
  EXPECT_THAT(r.log, ElementsAre("counter 1", R"(frame {"event":"raid","vars":{}})", "counter -1"));
}

}  // namespace
}  // namespace gc::automation
