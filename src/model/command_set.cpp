#include "model/command_set.hpp"

#include "base/record.hpp"

namespace gc::model {

GC_RECORD_WITH_DEFAULTS(Panel, "Panel", GC_FIELD(title), GC_FIELD(lines), GC_FIELD(seconds), GC_FIELD(accent))

// `trigger` is required; every other field has its own default, also for the positional form.
GC_RECORD(Command, "Command",
          GC_FIELD(trigger),
          GC_FIELD(aliases).or_default([] { return std::vector<std::string>{}; }),
          GC_FIELD(response).or_default([] { return std::string(); }),
          GC_FIELD(panel).or_default([] { return std::optional<Panel>(); }),
          GC_FIELD(cooldown).or_default([] { return std::uint32_t{0}; }),
          GC_FIELD(enabled).or_default([] { return true; }),
          GC_FIELD(mod_only).or_default([] { return false; }),
          GC_FIELD(action).or_default([] { return std::string(); }))

GC_RECORD(Timer, "Timer",
          GC_FIELD(message),
          GC_FIELD(minutes).or_default([] { return std::uint32_t{0}; }),
          GC_FIELD(enabled).or_default([] { return true; }))

GC_RECORD_WITH_DEFAULTS(Greet, "Greet", GC_FIELD(enabled), GC_FIELD(message))

GC_RECORD_WITH_DEFAULTS(Loyalty, "Loyalty",
                        GC_FIELD(enabled), GC_FIELD(name), GC_FIELD(per_interval), GC_FIELD(interval_min),
                        GC_FIELD(claim_command))

GC_RECORD_WITH_DEFAULTS(SongRequests, "SongRequests", GC_FIELD(enabled), GC_FIELD(command))

GC_RECORD_WITH_DEFAULTS(Clips, "Clips",
                        GC_FIELD(enabled), GC_FIELD(command), GC_FIELD(cooldown), GC_FIELD(reply),
                        GC_FIELD(also_obs))

GC_RECORD(StoreItem, "StoreItem",
          GC_FIELD(command),
          GC_FIELD(name).or_default([] { return std::string(); }),
          GC_FIELD(cost).or_default([] { return std::int64_t{0}; }),
          GC_FIELD(action).or_default([] { return std::string(); }),
          GC_FIELD(cooldown).or_default([] { return std::uint32_t{0}; }),
          GC_FIELD(enabled).or_default([] { return true; }))

GC_RECORD_WITH_DEFAULTS(Minigames, "Minigames",
                        GC_FIELD(enabled), GC_FIELD(gamble_command), GC_FIELD(slots_command),
                        GC_FIELD(duel_command), GC_FIELD(min_bet), GC_FIELD(max_bet), GC_FIELD(win_chance),
                        GC_FIELD(cooldown))

GC_RECORD_WITH_DEFAULTS(Drops, "Drops",
                        GC_FIELD(enabled), GC_FIELD(interval_min), GC_FIELD(keyword), GC_FIELD(amount),
                        GC_FIELD(winners), GC_FIELD(window_sec))

GC_RECORD_WITH_DEFAULTS(Predictions, "Predictions", GC_FIELD(enabled), GC_FIELD(bet_command))

GC_RECORD_WITH_DEFAULTS(Shoutout, "Shoutout", GC_FIELD(enabled), GC_FIELD(min_viewers), GC_FIELD(message))

// A missing key keeps the default-constructed CommandSet's value, which for a section is its section default.
GC_RECORD_WITH_DEFAULTS(CommandSet, "CommandSet",
                        GC_FIELD(enabled), GC_FIELD(prefix), GC_FIELD(commands), GC_FIELD(timers),
                        GC_FIELD(greet), GC_FIELD(quotes), GC_FIELD(loyalty), GC_FIELD(song_requests),
                        GC_FIELD(clips), GC_FIELD(store), GC_FIELD(store_enabled), GC_FIELD(minigames),
                        GC_FIELD(drops), GC_FIELD(predictions), GC_FIELD(shoutout))

std::string default_prefix() { return "!"; }

Loyalty default_loyalty() { return Loyalty{false, "points", 10, 5, "!points"}; }

SongRequests default_song_requests() { return SongRequests{false, "!sr"}; }

Clips default_clips() { return Clips{false, "!clip", 30, "\U0001F4CE Clip created by {user}! {url}", false}; }

Minigames default_minigames() { return Minigames{false, "!gamble", "!slots", "!duel", 10, 0, 47, 20}; }

Drops default_drops() { return Drops{false, 20, "!grab", 100, 1, 60}; }

Predictions default_predictions() { return Predictions{false, "!bet"}; }

Shoutout default_shoutout() {
  // U+2764 alone, without a variation selector after it.
  return Shoutout{false, 1,
                  "\U0001F4E3 Everyone go show {name} some love \u2014 they just raided with {viewers}! \u2764 {url}"};
}

CommandSet default_command_set() { return CommandSet{}; }

Result<CommandSet> command_set_from_json(const json::Value& value) { return record::from_json<CommandSet>(value); }
Result<CommandSet> command_set_from_text(std::string_view text) { return record::from_text<CommandSet>(text); }
json::Value command_set_to_json(const CommandSet& set) { return record::to_json(set); }
std::string write_command_set_pretty(const CommandSet& set) { return record::write_pretty(set); }

#define GC_MODEL_SECTION_DEFINE(Type, snake)                                                              \
  json::Value snake##_to_json(const Type& v) { return record::to_json(v); }                               \
  std::string write_##snake##_pretty(const Type& v) { return record::write_pretty(v); }                   \
  Result<Type> snake##_from_json(const json::Value& value) { return record::from_json<Type>(value); }     \
  Result<Type> snake##_from_text(std::string_view text) { return record::from_text<Type>(text); }

GC_MODEL_SECTION_DEFINE(Loyalty, loyalty)
GC_MODEL_SECTION_DEFINE(SongRequests, song_requests)
GC_MODEL_SECTION_DEFINE(Clips, clips)
GC_MODEL_SECTION_DEFINE(StoreItem, store_item)
GC_MODEL_SECTION_DEFINE(Minigames, minigames)
GC_MODEL_SECTION_DEFINE(Drops, drops)
GC_MODEL_SECTION_DEFINE(Predictions, predictions)
GC_MODEL_SECTION_DEFINE(Shoutout, shoutout)
#undef GC_MODEL_SECTION_DEFINE

Result<StoreItem> store_item_from_json_ref(const json::Value& value) {
  return record::from_json_ref<StoreItem>(value);
}
Result<Minigames> minigames_from_json_ref(const json::Value& value) {
  return record::from_json_ref<Minigames>(value);
}
Result<Drops> drops_from_json_ref(const json::Value& value) { return record::from_json_ref<Drops>(value); }

json::Value store_items_to_json(const std::vector<StoreItem>& items) { return record::to_json(items); }
Result<std::vector<StoreItem>> store_items_from_json(const json::Value& value) {
  return record::from_json<std::vector<StoreItem>>(value);
}

}  // namespace gc::model
