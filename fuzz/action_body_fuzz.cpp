// POST /action bodies, the whole way the hub hands them on: the hub's reader, alerts' own types (mute, replay) and
// automation's (rule, marker, tts, sound, alert, counter, discord, obs_scene, obs_source), with services that
// perform nothing outside the process.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "alerts/hub_hooks.hpp"
#include "commands/app_state.hpp"
#include "automation/action_requests.hpp"
#include "server/app_hooks.hpp"

namespace {

// Built on the first call and shared by every later input, so whatever one input changes in it can
// carry over to the next. The object is never deleted, so its destructor does not run at exit.
gc::app::AppState& fuzz_state() {
  static gc::app::AppState* state = [] {
    const auto root = std::filesystem::temp_directory_path() / "gc-fuzz-action";
    gc::model::Rule rule;
    rule.id = "r1";
    rule.trigger.type = "follow";
    // The sound action's id matches the "s1" that inert_services lists, so looking it up there
    // finds an entry.
    rule.actions = {{.type = "counter"}, {.type = "tts", .text = "hi {name}"}, {.type = "sound", .id = "s1"}};
    return new gc::app::AppState(gc::app::AppPaths{root, root / "tts" / "server.py", root / "chat" / "helper.py"},
                                 root / "voices", {rule});
  }();
  return *state;
}

// Lookups answer with fixed values, so an action can get past them, while the effects do nothing.
gc::automation::ActionRequestServices inert_services() {
  gc::automation::ActionRequestServices s;
  auto& a = s.actions;
  a.publish = [](const gc::json::Value&) {};
  a.tts_voice_id = [] { return std::string("v1"); };
  a.sounds = [] { return std::vector<gc::model::Sound>{{"s1", "Horn", "/imported/sounds/horn.wav"}}; };
  a.push_sound = [](const gc::model::Sound&, const std::string&) {};
  a.counter_bump = [](std::int64_t) {};
  a.reset_stream_counter = [] {};
  a.discord_webhook = [] { return std::string("https://discord.example/api/webhooks/1/x"); };
  a.post_discord = [](std::string, gc::json::Value) {};
  // The callback is dropped, not called, so the steps an action would take with an open OBS client
  // do not run here.
  a.with_open_obs = [](const std::function<void(gc::obs::ObsClient&)>&) {};
  // The undo is discarded too: no timer outlives the input.
  a.undo_after = [](std::uint64_t, std::function<void()>) {};
  s.add_marker = [](const std::string& label) -> gc::Result<gc::json::Value> { return gc::json::Value{{"label", label}}; };
  s.emit = [](std::string_view, const gc::json::Value&) {};
  return s;
}

}  // namespace

// Results are discarded because a refused body is a normal outcome; only a crash, hang or
// sanitizer report counts as a finding. The view borrows the fuzzer's buffer, which has no
// terminating NUL and lasts for this call only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  gc::app::AppState& state = fuzz_state();
  const gc::alerts::ActionPerformer performer = [&state](const gc::json::Value& request) {
    return gc::automation::perform_automation_request(state, request, inert_services());
  };
  (void)gc::server::handle_server_action(body, state.data_root,
                                         [&](const std::filesystem::path&, const gc::json::Value& request) {
                                           // The path argument is ignored, since state already
                                           // carries the same data root.
                                           return gc::alerts::perform_action_request(
                                               state, [](const std::string&, const gc::json::Value&) {}, request, performer);
                                         });
  return 0;
}
