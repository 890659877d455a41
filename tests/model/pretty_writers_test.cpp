// The exact bytes of every pretty writer of the settings files, for one small record each.

#include <gtest/gtest.h>

#include <functional>

#include "model/model.hpp"
#include "model_test_support.hpp"

namespace gc::model_test {
namespace {

// Each string is compared whole, so key order, the two-space indent, [] for an empty list and the
// lack of a final newline are all fixed. The expected texts are raw literals: re-indenting them
// with the surrounding code would change the bytes and fail the test.
TEST(PrettyWriters, golden_bytes) {
  // Only the three lists are set here. The other values in the expected text, such as 80 for
  // max_caps_pct or 1800 for strike_window_secs, are the defaults of the type, so changing a
  // default fails this case too.
  model::Moderation moderation;
  moderation.permit_domains = {"twitch.tv"};
  // Emptied explicitly, so that the expected text holds [] whatever list the type starts with.
  moderation.timeouts = {};
  moderation.banned_words = {"a \"b\"\t\\ \xC3\xA9"};

  // Everything but the prefix and the one command is left alone, so this case also pins the
  // defaults of the nested records. They need not match a bare record: minigames here has
  // "!gamble" and a win chance of 47, whereas model::Minigames{} in its own case is all empty
  // strings and zeros.
  model::CommandSet commands;
  commands.prefix = "?";
  // The std::nullopt is panel, which this writer puts out as null. The rules file treats an absent
  // option differently and leaves the key out.
  commands.commands = {{"hi", {}, "Hello", std::nullopt, 0, true, false, ""}};

  struct Case {
    const char* name;
    // A callable rather than a finished string, so the writers run in the loop below. Two of the
    // lambdas capture moderation and commands by reference, which holds because both are declared
    // before the table and outlive it.
    std::function<std::string()> write;
    const char* expected;
  };
  // The records are built by position, in the order their keys appear in the output. Among the
  // edge values are a negative cost, a zero cooldown and a floating-point zero, which must read
  // 0.0 and not 0. The rules file has no writer of its own here: it goes through the generic JSON
  // writer, so its keys come out alphabetically (actions, cooldownMs, enabled) and not with id and
  // name first.
  const std::vector<Case> cases = {
      {"loyalty", [] { return model::write_loyalty_pretty(model::default_loyalty()); }, R"({
  "enabled": false,
  "name": "points",
  "per_interval": 10,
  "interval_min": 5,
  "claim_command": "!points"
})"},
      {"song_requests", [] { return model::write_song_requests_pretty({true, "!sr"}); }, R"({
  "enabled": true,
  "command": "!sr"
})"},
      {"clips", [] { return model::write_clips_pretty({false, "!clip", 30, "{url}", true}); }, R"({
  "enabled": false,
  "command": "!clip",
  "cooldown": 30,
  "reply": "{url}",
  "also_obs": true
})"},
      {"store_item", [] { return model::write_store_item_pretty({"!hat", "Hat", -5, "", 0, true}); }, R"({
  "command": "!hat",
  "name": "Hat",
  "cost": -5,
  "action": "",
  "cooldown": 0,
  "enabled": true
})"},
      {"minigames", [] { return model::write_minigames_pretty(model::Minigames{}); }, R"({
  "enabled": false,
  "gamble_command": "",
  "slots_command": "",
  "duel_command": "",
  "min_bet": 0,
  "max_bet": 0,
  "win_chance": 0,
  "cooldown": 0
})"},
      {"drops", [] { return model::write_drops_pretty(model::default_drops()); }, R"({
  "enabled": false,
  "interval_min": 20,
  "keyword": "!grab",
  "amount": 100,
  "winners": 1,
  "window_sec": 60
})"},
      {"predictions", [] { return model::write_predictions_pretty({true, "!bet"}); }, R"({
  "enabled": true,
  "bet_command": "!bet"
})"},
      {"shoutout", [] { return model::write_shoutout_pretty({true, 3, "go {url}"}); }, R"({
  "enabled": true,
  "min_viewers": 3,
  "message": "go {url}"
})"},
      {"command set", [&] { return model::write_command_set_pretty(commands); }, R"({
  "enabled": true,
  "prefix": "?",
  "commands": [
    {
      "trigger": "hi",
      "aliases": [],
      "response": "Hello",
      "panel": null,
      "cooldown": 0,
      "enabled": true,
      "mod_only": false,
      "action": ""
    }
  ],
  "timers": [],
  "greet": {
    "enabled": false,
    "message": ""
  },
  "quotes": false,
  "loyalty": {
    "enabled": false,
    "name": "points",
    "per_interval": 10,
    "interval_min": 5,
    "claim_command": "!points"
  },
  "song_requests": {
    "enabled": false,
    "command": "!sr"
  },
  "clips": {
    "enabled": false,
    "command": "!clip",
    "cooldown": 30,
    "reply": "📎 Clip created by {user}! {url}",
    "also_obs": false
  },
  "store": [],
  "store_enabled": false,
  "minigames": {
    "enabled": false,
    "gamble_command": "!gamble",
    "slots_command": "!slots",
    "duel_command": "!duel",
    "min_bet": 10,
    "max_bet": 0,
    "win_chance": 47,
    "cooldown": 20
  },
  "drops": {
    "enabled": false,
    "interval_min": 20,
    "keyword": "!grab",
    "amount": 100,
    "winners": 1,
    "window_sec": 60
  },
  "predictions": {
    "enabled": false,
    "bet_command": "!bet"
  },
  "shoutout": {
    "enabled": false,
    "min_viewers": 1,
    "message": "📣 Everyone go show {name} some love — they just raided with {viewers}! ❤ {url}"
  }
})"},
      {"moderation", [&] { return model::write_moderation_pretty(moderation); }, R"({
  "enabled": false,
  "exempt_subs": false,
  "block_links": true,
  "permit_domains": [
    "twitch.tv"
  ],
  "max_caps_pct": 80,
  "caps_min_len": 12,
  "max_symbols_pct": 70,
  "max_length": 0,
  "max_emotes": 0,
  "max_repeat": 0,
  "banned_words": [
    "a \"b\"\t\\ é"
  ],
  "block_slurs": true,
  "timeouts": [],
  "strike_window_secs": 1800,
  "warn_in_chat": true
})"},
      {"power tts", [] { return model::write_power_tts_pretty({true, "Msg", "v1", -5, 0, 20, false, true}); }, R"({
  "enabled": true,
  "match_name": "Msg",
  "voice_id": "v1",
  "min_bits": -5,
  "cooldown_secs": 0,
  "char_cap": 20,
  "say_name": false,
  "use_moderation": true
})"},
      {"obs config", [] { return model::write_obs_config_pretty(model::default_obs_config()); }, R"({
  "host": "127.0.0.1",
  "port": 4455,
  "password": "",
  "privacy_scene": "",
  "main_scene": "",
  "mic_input": "Mic/Aux",
  "clip_on_raid": false,
  "clip_on_tip_min": 0.0
})"},
      {"sound", [] { return model::write_sound_pretty({"s1", "Horn", "/imported/sounds/h.mp3", 80, "", "Alt+KeyH"}); },
       R"({
  "id": "s1",
  "name": "Horn",
  "file": "/imported/sounds/h.mp3",
  "volume": 80,
  "redeem_title": "",
  "hotkey": "Alt+KeyH"
})"},
      {"sounds list", [] { return model::write_sounds_pretty({{"s1", "Horn", "/h.mp3", 1, "", ""}}); }, R"([
  {
    "id": "s1",
    "name": "Horn",
    "file": "/h.mp3",
    "volume": 1,
    "redeem_title": "",
    "hotkey": ""
  }
])"},
      {"profiles", [] { return model::write_profiles_pretty({"", {}}); }, R"({
  "active": "",
  "profiles": []
})"},
      {"announce", [] { return model::write_announce_pretty({false, "", "Live", "", "@here"}); }, R"({
  "enabled": false,
  "discord_webhook": "",
  "message": "Live",
  "title": "",
  "mention": "@here"
})"},
      {"rules file", [] { return json::write_json_pretty(model::rules_document({model::Rule{}})); }, R"({
  "rules": [
    {
      "actions": [],
      "cooldownMs": 0,
      "enabled": true,
      "id": "",
      "name": "",
      "trigger": {
        "type": ""
      }
    }
  ]
})"},
  };
  // EXPECT lets the remaining writers run after a mismatch, and the name tells which one differed.
  for (const auto& c : cases) EXPECT_EQ(c.write(), c.expected) << c.name;
}

}  // namespace
}  // namespace gc::model_test
