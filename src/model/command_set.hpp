#pragma once
// The chat bot's whole configuration, `CommandSet`, stored in imported/commands.json, with the eight feature
// sections and the records of custom commands, panels, timers and the greeting.
//
// Two kinds of defaults: a section key missing from the command set takes the section default (default_loyalty()
// and the others); a key missing inside a section that is present takes the zero value of its type (false, empty,
// 0), except `enabled` of Command, Timer and StoreItem, which is true. `trigger`, `message` (Timer) and `command`
// (StoreItem) are required. null is refused everywhere except for `panel`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::model {

struct Panel {
  std::string title;
  std::vector<std::string> lines;
  std::uint32_t seconds = 0;
  std::string accent;
  bool operator==(const Panel&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Panel, "Panel", GC_FIELD(title), GC_FIELD(lines), GC_FIELD(seconds), GC_FIELD(accent))

struct Command {
  std::string trigger;
  std::vector<std::string> aliases;
  std::string response;
  std::optional<Panel> panel;
  std::uint32_t cooldown = 0;
  bool enabled = true;
  bool mod_only = false;
  std::string action;
  bool operator==(const Command&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Command, "Command",
                        GC_FIELD(trigger).required(), GC_FIELD(aliases), GC_FIELD(response), GC_FIELD(panel),
                        GC_FIELD(cooldown), GC_FIELD(enabled), GC_FIELD(mod_only), GC_FIELD(action))

struct Timer {
  std::string message;
  std::uint32_t minutes = 0;
  bool enabled = true;
  bool operator==(const Timer&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Timer, "Timer", GC_FIELD(message).required(), GC_FIELD(minutes), GC_FIELD(enabled))

struct Greet {
  bool enabled = false;
  std::string message;
  bool operator==(const Greet&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Greet, "Greet", GC_FIELD(enabled), GC_FIELD(message))

// Section records. A default-constructed section holds the key-missing values, not the section default.
struct Loyalty {
  bool enabled = false;
  std::string name;
  std::int64_t per_interval = 0;
  std::uint32_t interval_min = 0;
  std::string claim_command;
  bool operator==(const Loyalty&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Loyalty, "Loyalty",
                        GC_FIELD(enabled), GC_FIELD(name), GC_FIELD(per_interval), GC_FIELD(interval_min),
                        GC_FIELD(claim_command))
GC_RECORD_OPERATIONS(Loyalty, loyalty)

struct SongRequests {
  bool enabled = false;
  std::string command;
  bool operator==(const SongRequests&) const = default;
};
GC_RECORD_WITH_DEFAULTS(SongRequests, "SongRequests", GC_FIELD(enabled), GC_FIELD(command))
GC_RECORD_OPERATIONS(SongRequests, song_requests)

struct Clips {
  bool enabled = false;
  std::string command;
  std::uint32_t cooldown = 0;
  std::string reply;
  bool also_obs = false;
  bool operator==(const Clips&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Clips, "Clips",
                        GC_FIELD(enabled), GC_FIELD(command), GC_FIELD(cooldown), GC_FIELD(reply),
                        GC_FIELD(also_obs))
GC_RECORD_OPERATIONS(Clips, clips)

struct StoreItem {
  std::string command;
  std::string name;
  std::int64_t cost = 0;
  std::string action;
  std::uint32_t cooldown = 0;
  bool enabled = true;
  bool operator==(const StoreItem&) const = default;
};
GC_RECORD_WITH_DEFAULTS(StoreItem, "StoreItem",
                        GC_FIELD(command).required(), GC_FIELD(name), GC_FIELD(cost), GC_FIELD(action),
                        GC_FIELD(cooldown), GC_FIELD(enabled))
GC_RECORD_OPERATIONS(StoreItem, store_item)
// The store list: a JSON array of StoreItem, read in order; the first bad item fails the list.
GC_RECORD_OPERATIONS(std::vector<StoreItem>, store_items)

struct Minigames {
  bool enabled = false;
  std::string gamble_command;
  std::string slots_command;
  std::string duel_command;
  std::int64_t min_bet = 0;
  std::int64_t max_bet = 0;
  std::uint32_t win_chance = 0;
  std::uint32_t cooldown = 0;
  bool operator==(const Minigames&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Minigames, "Minigames",
                        GC_FIELD(enabled), GC_FIELD(gamble_command), GC_FIELD(slots_command),
                        GC_FIELD(duel_command), GC_FIELD(min_bet), GC_FIELD(max_bet), GC_FIELD(win_chance),
                        GC_FIELD(cooldown))
GC_RECORD_OPERATIONS(Minigames, minigames)

struct Drops {
  bool enabled = false;
  std::uint32_t interval_min = 0;
  std::string keyword;
  std::int64_t amount = 0;
  std::uint32_t winners = 0;
  std::uint32_t window_sec = 0;
  bool operator==(const Drops&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Drops, "Drops",
                        GC_FIELD(enabled), GC_FIELD(interval_min), GC_FIELD(keyword), GC_FIELD(amount),
                        GC_FIELD(winners), GC_FIELD(window_sec))
GC_RECORD_OPERATIONS(Drops, drops)

struct Predictions {
  bool enabled = false;
  std::string bet_command;
  bool operator==(const Predictions&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Predictions, "Predictions", GC_FIELD(enabled), GC_FIELD(bet_command))
GC_RECORD_OPERATIONS(Predictions, predictions)

struct Shoutout {
  bool enabled = false;
  std::uint32_t min_viewers = 0;
  std::string message;
  bool operator==(const Shoutout&) const = default;
};
GC_RECORD_WITH_DEFAULTS(Shoutout, "Shoutout", GC_FIELD(enabled), GC_FIELD(min_viewers), GC_FIELD(message))
GC_RECORD_OPERATIONS(Shoutout, shoutout)

// Section defaults: what a command set without the section's key holds.
[[nodiscard]] std::string default_prefix();
[[nodiscard]] Loyalty default_loyalty();
[[nodiscard]] SongRequests default_song_requests();
[[nodiscard]] Clips default_clips();
[[nodiscard]] Minigames default_minigames();
[[nodiscard]] Drops default_drops();
[[nodiscard]] Predictions default_predictions();
[[nodiscard]] Shoutout default_shoutout();

// Default-constructed, it is the record that an empty JSON object reads as (default_command_set()).
struct CommandSet {
  bool enabled = true;
  std::string prefix = default_prefix();
  std::vector<Command> commands;
  std::vector<Timer> timers;
  Greet greet;
  bool quotes = false;
  Loyalty loyalty = default_loyalty();
  SongRequests song_requests = default_song_requests();
  Clips clips = default_clips();
  std::vector<StoreItem> store;
  bool store_enabled = false;
  Minigames minigames = default_minigames();
  Drops drops = default_drops();
  Predictions predictions = default_predictions();
  Shoutout shoutout = default_shoutout();
  bool operator==(const CommandSet&) const = default;
};
// A missing key keeps the default-constructed CommandSet's value, which for a section is its section default.
GC_RECORD_WITH_DEFAULTS(CommandSet, "CommandSet",
                        GC_FIELD(enabled), GC_FIELD(prefix), GC_FIELD(commands), GC_FIELD(timers),
                        GC_FIELD(greet), GC_FIELD(quotes), GC_FIELD(loyalty), GC_FIELD(song_requests),
                        GC_FIELD(clips), GC_FIELD(store), GC_FIELD(store_enabled), GC_FIELD(minigames),
                        GC_FIELD(drops), GC_FIELD(predictions), GC_FIELD(shoutout))
// The form of commands.json is the pretty text; the chat bot reads the file with command_set_from_text.
GC_RECORD_OPERATIONS(CommandSet, command_set)

[[nodiscard]] CommandSet default_command_set();

}  // namespace gc::model
