#pragma once
// The listener event router: the application's answer to every `ListenerEvent`. For each event it first performs
// the side effects of its kind (the signed-in login, session frames and the uptime start, the go-live
// announcement, raid clip and shoutouts, the redemption's sound, the power-up read-out), then, for every kind, runs
// the rules, appends to the session log and forwards the event to the dashboard as a `listener` event.
//
// It runs on the listener's thread, synchronously, one event at a time, and never fails towards the listener.
// Every outside effect goes through `RouterServices`; a service left empty does nothing, which is how the parts
// built later (rules, session log, announcements, overlay settings, OBS clips) join.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "listener/listener_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "listener/listener_event.hpp"
#include "listener/twitch_auth.hpp"
#include "model/rules.hpp"
#include "model/sound.hpp"

namespace gc::listener {

struct RouterServices {
  // A dashboard event (name, payload).
  std::function<void(std::string_view name, const json::Value& payload)> emit;
  // A hub frame to every overlay.
  std::function<void(std::string_view frame)> publish;
  // Stamps (its wall clock) and the power-up cooldowns (its monotonic clock); without it, stamps are 0 and no
  // cooldown holds.
  const Clock* clock = nullptr;
  std::function<void(std::string_view source, std::string_view msg)> crash_log;
  // Where the rules lock and the power-up cooldowns live; without it, rules do not run and no cooldown holds.
  ListenerState* state = nullptr;

  // The streamer's session for the raid card, and the user look-up.
  std::function<Result<listener::TwitchSession>()> twitch_session;
  std::function<Result<json::Value>(const listener::TwitchSession&, std::string_view login)> user_card;

  // Joined by their own subsystems; empty: nothing happens.
  std::function<void(std::int64_t started_at_ms)> set_uptime_started_at;
  std::function<void(const model::Sound& sound, const std::string& by)> push_sound;
  // Saves a replay clip on a thread of its own when the OBS settings ask for a clip on raids.
  std::function<void()> clip_on_raid;
  // The go-live announcement for the signed-in login. When announcements are on it posts (on a thread of its own,
  // so a slow Discord never holds the listener) and hands `report` its status text or error; when off, nothing.
  std::function<void(const std::string& login, std::function<void(const Result<std::string>&)> report)>
      announce_go_live;
  // The rules step of one rule event, called with the rules lock held: it picks the rules that fire (and stamps
  // their cooldowns) and hands their actions on; it must not run them there.
  std::function<void(const std::string& kind, const json::Value& payload, std::vector<model::Rule>& rules)> run_rules;
  std::function<void(const json::Value& record)> append_session_log;
  // The general read-out voice (tts.json's voice_id).
  std::function<std::string()> tts_voice_id;
};

struct ListenerRouter {
  RouterServices services;
  std::filesystem::path data_root;
  app::Locked<std::string> login;  // of the last `authorized` report
  app::Locked<std::string> announced_started_at;  // of the stream last announced
};

// The callback handed to the listener: one router for every run of a supervisor thread.
[[nodiscard]] listener::ListenerCallback make_listener_router(RouterServices services,
                                                              std::filesystem::path data_root);

void route_listener_event(ListenerRouter& router, listener::ListenerEvent event);

// RFC 3339 by position ("2024-05-01T18:30:05Z" and with a fraction): Unix milliseconds, UTC; the zone is not read.
[[nodiscard]] std::optional<std::int64_t> parse_started_at(std::string_view text);

// {"startedAt":ms,"t":"session"}
[[nodiscard]] std::string session_frame(std::int64_t started_at_ms);

// The `listener` dashboard payload of an event (also its session-log line).
[[nodiscard]] json::Value listener_event_payload(const listener::ListenerEvent& event);

struct RuleEvent {
  std::string kind;
  json::Value payload;
};
// The event the rules see; nothing for status, device_code, authorized, subscribed and error.
[[nodiscard]] std::optional<RuleEvent> listener_event_to_rule_event(const listener::ListenerEvent& event);

// Raid shoutouts: the chat bot's request file `imported/shoutout-cmd.json`, then the card on stream.
void queue_raid_shoutout(const ListenerRouter& router, const std::string& name, const std::string& login,
                         std::int64_t viewers);
void send_raid_shoutout(const ListenerRouter& router, std::string_view login);

// The power-up read-out.
void speak_power_up(const ListenerRouter& router, const listener::PowerUp& event);

// The message filter of the read-out: blocked words (whole words of letters and digits, compared lower-cased)
// starred. `hit` tells whether any was found.
struct FilteredText {
  std::string text;
  bool hit = false;
};
[[nodiscard]] FilteredText filter_blocked_words(std::string_view text, const std::vector<std::string>& custom_words);

// The text cut to `cap` characters (at least 1), the last three of them "..." when it was longer.
[[nodiscard]] std::string cap_read_out(std::string_view text, std::uint64_t cap);

}  // namespace gc::listener
