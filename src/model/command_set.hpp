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
#include "base/result.hpp"

namespace gc::model {

struct Panel {
  std::string title;
  std::vector<std::string> lines;
  std::uint32_t seconds = 0;
  std::string accent;
  bool operator==(const Panel&) const = default;
};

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

struct Timer {
  std::string message;
  std::uint32_t minutes = 0;
  bool enabled = true;
  bool operator==(const Timer&) const = default;
};

struct Greet {
  bool enabled = false;
  std::string message;
  bool operator==(const Greet&) const = default;
};

// Section records. A default-constructed section holds the key-missing values, not the section default.
struct Loyalty {
  bool enabled = false;
  std::string name;
  std::int64_t per_interval = 0;
  std::uint32_t interval_min = 0;
  std::string claim_command;
  bool operator==(const Loyalty&) const = default;
};

struct SongRequests {
  bool enabled = false;
  std::string command;
  bool operator==(const SongRequests&) const = default;
};

struct Clips {
  bool enabled = false;
  std::string command;
  std::uint32_t cooldown = 0;
  std::string reply;
  bool also_obs = false;
  bool operator==(const Clips&) const = default;
};

struct StoreItem {
  std::string command;
  std::string name;
  std::int64_t cost = 0;
  std::string action;
  std::uint32_t cooldown = 0;
  bool enabled = true;
  bool operator==(const StoreItem&) const = default;
};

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

struct Drops {
  bool enabled = false;
  std::uint32_t interval_min = 0;
  std::string keyword;
  std::int64_t amount = 0;
  std::uint32_t winners = 0;
  std::uint32_t window_sec = 0;
  bool operator==(const Drops&) const = default;
};

struct Predictions {
  bool enabled = false;
  std::string bet_command;
  bool operator==(const Predictions&) const = default;
};

struct Shoutout {
  bool enabled = false;
  std::uint32_t min_viewers = 0;
  std::string message;
  bool operator==(const Shoutout&) const = default;
};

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

[[nodiscard]] CommandSet default_command_set();

// The command set: value reader and writer, pretty text (the form of commands.json), and the text reader the chat
// bot uses on the file.
[[nodiscard]] Result<CommandSet> command_set_from_json(const json::Value& value);
[[nodiscard]] Result<CommandSet> command_set_from_text(std::string_view text);
[[nodiscard]] json::Value command_set_to_json(const CommandSet& set);
[[nodiscard]] std::string write_command_set_pretty(const CommandSet& set);

// Sections: value form, pretty form, value reader, and the text reader of the chat bot.
#define GC_MODEL_SECTION_OPERATIONS(Type, snake)                              \
  [[nodiscard]] json::Value snake##_to_json(const Type& v);                   \
  [[nodiscard]] std::string write_##snake##_pretty(const Type& v);            \
  [[nodiscard]] Result<Type> snake##_from_json(const json::Value& value);     \
  [[nodiscard]] Result<Type> snake##_from_text(std::string_view text)

GC_MODEL_SECTION_OPERATIONS(Loyalty, loyalty);
GC_MODEL_SECTION_OPERATIONS(SongRequests, song_requests);
GC_MODEL_SECTION_OPERATIONS(Clips, clips);
GC_MODEL_SECTION_OPERATIONS(StoreItem, store_item);
GC_MODEL_SECTION_OPERATIONS(Minigames, minigames);
GC_MODEL_SECTION_OPERATIONS(Drops, drops);
GC_MODEL_SECTION_OPERATIONS(Predictions, predictions);
GC_MODEL_SECTION_OPERATIONS(Shoutout, shoutout);
#undef GC_MODEL_SECTION_OPERATIONS

// Readers of dashboard arguments: the value stays the caller's.
[[nodiscard]] Result<StoreItem> store_item_from_json_ref(const json::Value& value);
[[nodiscard]] Result<Minigames> minigames_from_json_ref(const json::Value& value);
[[nodiscard]] Result<Drops> drops_from_json_ref(const json::Value& value);

// The store list: a JSON array of StoreItem, read in order; the first bad item fails the list.
[[nodiscard]] json::Value store_items_to_json(const std::vector<StoreItem>& items);
[[nodiscard]] Result<std::vector<StoreItem>> store_items_from_json(const json::Value& value);

}  // namespace gc::model
