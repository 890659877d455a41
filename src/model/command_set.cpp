/*
 * Supplies the values that CommandSet's member initializers take for its prefix and sections. The
 * section records are filled by position, so reordering fields in the header moves values here,
 * often without a compile error.
 */
#include "model/command_set.hpp"

namespace gc::model {

std::string default_prefix() { return "!"; }

Loyalty default_loyalty() { return Loyalty{false, "points", 10, 5, "!points"}; }

SongRequests default_song_requests() { return SongRequests{false, "!sr"}; }

Clips default_clips() { return Clips{false, "!clip", 30, "\U0001F4CE Clip created by {user}! {url}", false}; }

// By position: min_bet 10, max_bet 0, win_chance 47, cooldown 20.
Minigames default_minigames() { return Minigames{false, "!gamble", "!slots", "!duel", 10, 0, 47, 20}; }

Drops default_drops() { return Drops{false, 20, "!grab", 100, 1, 60}; }

Predictions default_predictions() { return Predictions{false, "!bet"}; }

Shoutout default_shoutout() {
  // U+2764 alone, without a variation selector after it.
  return Shoutout{false, 1,
                  "\U0001F4E3 Everyone go show {name} some love \u2014 they just raided with {viewers}! \u2764 {url}"};
}

CommandSet default_command_set() { return CommandSet{}; }

}  // namespace gc::model
