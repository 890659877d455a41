// POST /action bodies: the whole request path (alerts' mute and replay, automation's other types) and its texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "alerts/hub_hooks.hpp"
#include "automation/action_requests.hpp"
#include "automation_test_support.hpp"

namespace gc::automation {
namespace {

using json::Value;

// Feeds JSON request bodies through the alerts layer into the automation layer and checks both the
// answer and the side effects. The helper run passes the parsed body and performer to
// alerts::perform_action_request, and performer calls perform_automation_request with services
// that record instead of act. Those services append lines to log, while events from either layer
// land in emitted. Both vectors keep growing for the life of the fixture, so a test that makes
// several requests clears them before comparing.
struct Requests : ::testing::Test, testing::StateFixture {
  std::vector<std::string> log;
  std::vector<std::string> emitted;
  alerts::ActionPerformer performer;

  // The stored rule is disabled and has a 60 s cooldown, so a request that runs it shows that
  // neither setting stands in the way. The services are rebuilt for each request, but their
  // lambdas write to the fixture through this.
  Requests() {
    model::Rule off;
    off.id = "r_off";
    off.enabled = false;
    off.trigger.type = "follow";
    off.actions = {{.type = "counter"}, {.type = "tts", .text = "hi {name}"}};
    off.cooldownMs = 60'000;
    state->rule_list.set({off});
    performer = [this](const Value& request) {
      ActionRequestServices s;
      s.actions.counter_bump = [this](std::int64_t d) { log.push_back("counter " + std::to_string(d)); };
      s.actions.publish = [this](const Value& f) { log.push_back("frame " + json::write_json_compact(f)); };
      s.actions.tts_voice_id = [] { return std::string(); };
      // The callback is dropped, so no OBS client is needed; the log line shows just that the
      // action asked for one.
      s.actions.with_open_obs = [this](const std::function<void(obs::ObsClient&)>&) { log.push_back("obs"); };
      s.actions.undo_after = [this](std::uint64_t, std::function<void()>) { log.push_back("undo later"); };
      s.add_marker = [this](const std::string& label) -> Result<Value> {
        log.push_back("marker " + label);
        return Value{{"label", label}};
      };
      s.emit = [this](std::string_view n, const Value& p) { emitted.push_back(std::string(n) + " " + json::write_json_compact(p)); };
      return perform_automation_request(*state, request, s);
    };
  }

  std::string run(const char* body) {
    auto done = alerts::perform_action_request(
        *state, [this](const std::string& n, const Value& p) { emitted.push_back(n + " " + json::write_json_compact(p)); },
        Value::parse(body), performer);
    return done ? "ok" : done.error().message;
  }
};

TEST_F(Requests, answers_and_effects) {
  struct Case {
    const char* body;
    const char* answer;
    std::vector<std::string> log;
  };
  // The type must be a non-empty string and matches case-sensitively. A request carries no event,
  // so {name} fills with nothing: "hi {name}" is spoken as "hi ", while a bare "{name}" sends no
  // frame and still answers ok. A label that is not a string falls back to the default one, and
  // the op "-1" reaches the counter as the number -1.
  const std::vector<Case> cases = {
      {R"({})", "action missing \"type\"", {}},
      {R"({"type":""})", "action missing \"type\"", {}},
      {R"({"type":7})", "action missing \"type\"", {}},
      {R"({"type":"Mute"})", "unknown action type: Mute", {}},
      {R"({"type":"dance"})", "unknown action type: dance", {}},
      {R"({"type":"rule"})", "rule action needs an id", {}},
      {R"({"type":"rule","id":5})", "rule action needs an id", {}},
      {R"({"type":"rule","id":"r_nope"})", "no rule with id r_nope", {}},
      {R"({"type":"rule","id":"r_off"})", "ok", {"counter 1", R"(frame {"t":"say","text":"hi ","voice_id":""})"}},
      {R"({"type":"marker"})", "ok", {"marker Stream Deck marker"}},
      {R"({"type":"marker","label":12})", "ok", {"marker Stream Deck marker"}},
      {R"({"type":"marker","label":"Boss fight"})", "ok", {"marker Boss fight"}},
      {R"({"type":"tts","text":"{name}"})", "ok", {}},
      {R"({"type":"tts","text":"plain"})", "ok", {R"(frame {"t":"say","text":"plain","voice_id":""})"}},
      {R"({"type":"counter","op":"-1"})", "ok", {"counter -1"}},
      {R"({"type":"sound","id":"not-there"})", "ok", {}},
      {R"({"type":"obs_scene","scene":"BRB"})", "ok", {"obs"}},
      {R"({"type":"obs_source","scene":"S","source":"C","seconds":"5"})", "bad obs_source action: ", {}},
  };
  for (const auto& c : cases) {
    log.clear();
    const std::string answer = run(c.body);
    // An expected answer ending in ": " is compared as a prefix, which leaves the detail after it
    // free to change.
    if (std::string_view(c.answer).ends_with(": "))
      EXPECT_THAT(answer, ::testing::StartsWith(c.answer)) << c.body;
    else
      EXPECT_EQ(answer, c.answer) << c.body;
    // The comparison is exact and ordered, so an empty list also proves that a refused request had
    // no recorded effect.
    EXPECT_EQ(log, c.log) << c.body;
  }
  EXPECT_FALSE(state->rule_list.copy()[0].last_fired) << "running a rule by request leaves its cooldown alone";
}

TEST_F(Requests, mute_sets_rather_than_toggles_and_a_marker_reaches_the_dashboard) {
  struct Case {
    const char* body;
    bool muted;
  };
  // The repeated first row tells setting from toggling, since a toggle would unmute there. The
  // third row unmutes first, so the last one can show that a non-boolean "on" counts as true.
  for (const auto& c : {Case{R"({"type":"mute"})", true}, Case{R"({"type":"mute"})", true},
                        Case{R"({"type":"mute","on":false})", false}, Case{R"({"type":"mute","on":"no"})", true}}) {
    EXPECT_EQ(run(c.body), "ok");
    EXPECT_EQ(state->alerts_muted_flag.load(), c.muted) << c.body;
  }
  emitted.clear();
  EXPECT_EQ(run(R"({"type":"marker","label":"x"})"), "ok");
  EXPECT_THAT(emitted, ::testing::ElementsAre(R"(listener {"kind":"marker","marker":{"label":"x"}})"));
}

}  // namespace
}  // namespace gc::automation
