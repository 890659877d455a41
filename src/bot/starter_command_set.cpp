/*
 * Builds a filled-in command set with example texts for a streamer to edit. It starts from the
 * model's default set, switches the bot on, appends chat commands, one timer and store items, and
 * then sets the remaining features one by one. Small helpers build the commands and store items
 * from their varying parts, and some responses get a hint that they are meant to be edited. The
 * greeting, the timer, song requests, quotes, drops, predictions and the store are left off, so
 * the streamer has to choose them. No state is kept between calls.
 */
#include "bot/command_store.hpp"

namespace gc::bot {

namespace {

constexpr const char* kHint = "(edit this in the glowcast dashboard)";

// Joins without a separator, so the texts passed in end with their own space.
std::string with_hint(std::string text) { return text + kHint; }

model::Command make_command(std::string trigger, std::vector<std::string> aliases, std::uint32_t cooldown,
                            std::string response) {
  model::Command c;
  c.trigger = std::move(trigger);
  c.aliases = std::move(aliases);
  c.cooldown = cooldown;
  c.response = std::move(response);
  return c;
}

model::StoreItem make_item(std::string command, std::string name, std::string action, std::int64_t cost,
                           std::uint32_t cooldown) {
  // The cost comes before the action here but after it in the parameters; keep the two orders
  // apart when adding a field.
  return model::StoreItem{std::move(command), std::move(name), cost, std::move(action), cooldown, true};
}

}  // namespace

model::CommandSet starter_command_set() {
  model::CommandSet set = model::default_command_set();
  set.enabled = true;
  set.prefix = "!";
  set.commands.push_back(make_command(
      "sens", {"sensitivity", "sense"}, 5,
      with_hint("\U0001F3AF Sens \u2014 X/Y 0.55 | ADS 0.60 | Scope 0.55 | 800 DPI \u00B7 1600 in-game ")));
  set.commands.push_back(make_command(
      "gear", {"setup", "mouse", "specs"}, 5,
      with_hint("\U0001F5B1\uFE0F Gear \u2014 Mouse \u00B7 Keyboard \u00B7 Monitor (240Hz) \u00B7 Headset ")));
  set.commands.push_back(make_command(
      "keybinds", {"binds", "keys"}, 5,
      with_hint("\u2328\uFE0F Binds \u2014 Wall Q \u00B7 Floor E \u00B7 Stairs F \u00B7 Cone C \u00B7 Edit G "
                "\u00B7 Reset Mouse4 ")));
  // Held in a local because make_command fills only the trigger, aliases, cooldown and response;
  // the panel has to be set before the command is moved into the list.
  auto settings = make_command("settings", {"config"}, 15,
                               "\U0001F4CB Full settings on screen now \u2014 sens, gear & binds \U0001F446");
  settings.panel = model::Panel{"MY SETTINGS",
                                {"SENS  0.55 / 0.55 \u00B7 ADS 0.60 \u00B7 800 DPI",
                                 "GEAR  Mouse \u00B7 Keyboard \u00B7 240Hz \u00B7 Headset",
                                 "BINDS  Q E F C \u00B7 Edit G \u00B7 Reset M4"},
                                10,
                                "#22d3a0"};
  set.commands.push_back(std::move(settings));
  set.commands.push_back(make_command("discord", {}, 10, with_hint("\U0001F4AC Join the Discord \u2192 ")));
  set.commands.push_back(make_command("socials", {"social", "twitter"}, 10, with_hint("\U0001F4F1 Socials \u2192 ")));
  auto deaths = make_command("deaths", {"death"}, 0, "\U0001F480 Death counter +1");
  deaths.mod_only = true;
  // The same action text as the "adddeath" store item below, so a change to one probably belongs
  // in both.
  deaths.action = "counter:+1";
  set.commands.push_back(std::move(deaths));
  auto so = make_command("so", {"shoutout"}, 5,
                         "\U0001F4E3 Go show {target} some love \u2014 they're a great streamer! twitch.tv/{target}");
  so.mod_only = true;
  set.commands.push_back(std::move(so));

  // The last value leaves the timer off, and run_timers skips it until it is enabled. Its message
  // would then come at most once every 15 minutes.
  set.timers.push_back(
      model::Timer{"\U0001F49C Enjoying the stream? Drop a follow so you don't miss the next one!", 15, false});
  set.greet = model::Greet{false, "\U0001F44B Welcome in, {user}! First time? Make yourself at home."};
  set.quotes = false;
  set.loyalty = model::default_loyalty();
  // The same command that run_song_request passes as its fallback.
  set.song_requests = model::SongRequests{false, "!sr"};
  set.clips = model::default_clips();
  set.store.push_back(make_item("highlight", "Highlight my message", "highlight", 500, 10));
  set.store.push_back(make_item("airhorn", "Air Horn", "sound:airhorn", 200, 15));
  set.store.push_back(make_item("adddeath", "+1 Death counter", "counter:+1", 1000, 30));
  set.store_enabled = false;
  set.minigames = model::default_minigames();
  set.drops = model::Drops{false, 20, "!grab", 100, 1, 60};
  set.predictions = model::Predictions{false, "!bet"};
  set.shoutout = model::default_shoutout();
  return set;
}

}  // namespace gc::bot
