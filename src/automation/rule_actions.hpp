#pragma once
// One automation step: `run_rule_action` carries out an `Action` against a payload (what happened), for a rule that
// fired, a rule under test or an /action request. Outcomes are dropped; the caller goes on with the next action.
//
//   tts         {"t":"say","text":filled,"voice_id":read-out voice}; nothing when the filled text is blank
//   sound       the first soundboard entry with that id, played "by" "automation"
//   alert       {"event":name,"vars":payload} straight to the overlays (not remembered for replay)
//   counter     "-1" down one, "reset" the stream count to 0, anything else (or nothing) up one
//   discord     the filled text posted to the announcement webhook, mentions limited to those the template wrote
//   obs_scene   the program scene, on an open OBS session only (never connects)
//   obs_source  a scene item shown or hidden on an open session; with `seconds` > 0 the change is undone after
//               that long, through the program's timer queue (cancelled at exit)

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation_state.hpp"
#include "base/json.hpp"
#include "model/rules.hpp"
#include "model/sound.hpp"
#include "obs/obs_client.hpp"
#include "server/frame_sink.hpp"

namespace gc::automation {

// Everything an action reaches. `program_rule_action_services` fills it for the running program; tests fill their
// own. An empty member does nothing.
struct RuleActionServices {
  std::function<void(const json::Value& frame)> publish;
  std::function<std::string()> tts_voice_id;
  std::function<std::vector<model::Sound>()> sounds;
  std::function<void(const model::Sound& sound, const std::string& by)> push_sound;
  std::function<void(std::int64_t delta)> counter_bump;
  std::function<void()> reset_stream_counter;
  // The stored webhook address (untrimmed; the action trims it).
  std::function<std::string()> discord_webhook;
  // Hands a post over; it must not wait for Discord (the program queues it on the Discord poster).
  std::function<void(std::string webhook, json::Value body)> post_discord;
  // Runs `request` on the open OBS session under the OBS lock; nothing when no session is open.
  std::function<void(const std::function<void(obs::ObsClient&)>& request)> with_open_obs;
  // Runs the undo of a timed source change `seconds` from now (any u64: a delay past the clock's range never comes).
  std::function<void(std::uint64_t seconds, std::function<void()> undo)> undo_after;
};

// The overlay frames of the actions (say, alert, sound, counter) go to `frames`, which outlives the services.
[[nodiscard]] RuleActionServices program_rule_action_services(AutomationState& state,
                                                              server::FrameSink& frames = server::process_frame_sink());

// "{key}" placeholders filled from the payload's members: a text as it is, a number as its JSON text, a boolean as
// "true"/"false", anything else (or a missing key) nothing. The key is trimmed; an unclosed "{" and what follows
// stay as they are; a stray "}" is copied.
[[nodiscard]] std::string fill_rule_template(std::string_view text, const json::Value& payload);

// {"allowed_mentions": ..., "content": content}: only the mentions the streamer wrote into `template_text` (@everyone
// or @here, <@&role>, <@user>) may notify, whatever the filled-in viewer text holds.
[[nodiscard]] json::Value discord_rule_body(std::string_view template_text, std::string content);

void run_rule_action(const model::Action& action, const json::Value& payload, const RuleActionServices& services);

// Each action of the list in order, with one payload.
void run_rule_actions(const std::vector<model::Action>& actions, const json::Value& payload,
                      const RuleActionServices& services);

}  // namespace gc::automation
