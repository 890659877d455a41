/*
 * Loads the command set from commands.json under a data root, checks that it decodes, and writes
 * changes back as a complete set. Reads go through read_stored_commands, which falls back to the
 * starter set, so the getters have something to answer when the file is missing or damaged.
 * Section setters load the stored set, replace their part and save through write_commands_file.
 * Nothing is kept in memory between calls, so a result reflects the file as it was during that
 * call.
 */
#include "bot/command_store.hpp"

#include "base/files.hpp"
#include "base/settings_notes.hpp"
#include "bot/bot_file_io.hpp"
#include "bot/bot_files.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

namespace fs = std::filesystem;

namespace {

// A save keeps aside an old file that does not read as a command set.
bool decodes_as_command_set(std::string_view text) { return model::command_set_from_text(text).has_value(); }

// The error is prefixed here, so callers pass it on unchanged.
Result<void> write_commands_file(const fs::path& data_root, const model::CommandSet& set) {
  auto written = write_bot_file(commands_json_path(data_root), model::write_command_set_pretty(set),
                                decodes_as_command_set);
  if (!written) return fail("write commands.json: " + written.error().message);
  return {};
}

}  // namespace

StoredCommands read_stored_commands(const fs::path& data_root) {
  const fs::path path = commands_json_path(data_root);
  std::error_code ec;
  // An error while checking counts as "exists". Otherwise a file that could not be examined would
  // be treated as missing and seeded over with the starter set.
  const bool exists = fs::exists(path, ec) || ec;
  if (exists) {
    // Valid JSON of the wrong shape is as damaged as a torn file: the card and every save start from the starter
    // set, the save keeps the old file aside, and the file is named once.
    const auto damaged = [&path](std::string_view why, std::string message) -> StoredCommands {
      // `why` goes into the note about the file, while `message` goes back to the caller as the
      // damage text.
      note_unreadable_settings(path, why);
      return {model::command_set_to_json(starter_command_set()), std::move(message)};
    };
    auto text = read_file(path);
    if (!text) return damaged(text.error().message, text.error().message);
    auto value = json::json_from_text(*text);
    if (!value) return damaged("not valid JSON", value.error().message);
    // The decoded set serves as a check and is then dropped; the JSON value itself is returned, so
    // keys the reader does not know survive in the answer.
    if (auto set = model::command_set_from_json(*value); !set)
      return damaged("a value of the wrong type", set.error().message);
    return {std::move(*value), std::nullopt};
  }
  const model::CommandSet starter = starter_command_set();
  // Seeding is best effort: the starter set is answered all the same.
  (void)write_bot_file(path, model::write_command_set_pretty(starter), decodes_as_command_set);
  return {model::command_set_to_json(starter), std::nullopt};
}

json::Value get_commands(const fs::path& data_root) { return std::move(read_stored_commands(data_root).value); }

model::CommandSet stored_command_set(const fs::path& data_root) {
  // The damage text is not passed on, so a caller cannot tell a starter set that replaced a
  // damaged file from a stored one.
  auto set = model::command_set_from_json(read_stored_commands(data_root).value);
  return set ? std::move(*set) : starter_command_set();
}

Result<void> save_command_set(const fs::path& data_root, const model::CommandSet& set) {
  return write_commands_file(data_root, set);
}

Result<void> set_commands(const fs::path& data_root, const json::Value& config) {
  json::Value merged = read_stored_commands(data_root).value;
  if (merged.is_object() && config.is_object()) {
    // The merge is one level deep: a top-level key in `config` replaces the stored value whole,
    // and keys absent from `config` keep theirs. Sending an object with one changed field
    // therefore drops the stored values of its other fields before decoding.
    for (auto it = config.begin(); it != config.end(); ++it) merged[it.key()] = it.value();
  } else {
    // When either side is not an object there is nothing to merge by key, so `config` stands alone
    // and must decode by itself.
    merged = config;
  }
  // Decoding comes before the write, so a config of the wrong shape returns an error and is not
  // saved. What gets saved is the decoded set written out again, not the merged JSON.
  auto set = model::command_set_from_json(merged);
  if (!set) return fail("invalid command config: " + set.error().message);
  return write_commands_file(data_root, *set);
}

// The section getters decode the full set first, so with a missing or damaged file they show the
// starter set's section.
json::Value get_loyalty(const fs::path& root) { return model::loyalty_to_json(stored_command_set(root).loyalty); }
json::Value get_shoutout(const fs::path& root) { return model::shoutout_to_json(stored_command_set(root).shoutout); }
json::Value get_minigames(const fs::path& root) {
  return model::minigames_to_json(stored_command_set(root).minigames);
}
json::Value get_predictions(const fs::path& root) {
  return model::predictions_to_json(stored_command_set(root).predictions);
}
json::Value get_songrequests(const fs::path& root) {
  return model::song_requests_to_json(stored_command_set(root).song_requests);
}
json::Value get_clips(const fs::path& root) { return model::clips_to_json(stored_command_set(root).clips); }
json::Value get_drops(const fs::path& root) { return model::drops_to_json(stored_command_set(root).drops); }
// The store has no section object of its own in the set: its switch and its item list are separate
// members, joined here and taken apart again by set_store.
json::Value get_store(const fs::path& root) {
  const model::CommandSet set = stored_command_set(root);
  json::Value out = json::Value::object();
  out["enabled"] = set.store_enabled;
  out["items"] = model::store_items_to_json(set.store);
  return out;
}

namespace {
// Loads the whole set, lets `change` edit it and saves the whole set, so the other sections are
// written back as they were read. If the file was damaged, the edit lands on the starter set and
// that is what gets saved. `change` runs exactly once, before this returns, which is why the
// setters can capture by reference and move their argument out.
template <class F>
Result<void> update_section(const fs::path& root, F change) {
  model::CommandSet set = stored_command_set(root);
  change(set);
  return write_commands_file(root, set);
}
}  // namespace

Result<void> set_loyalty(const fs::path& root, model::Loyalty s) {
  return update_section(root, [&](model::CommandSet& set) { set.loyalty = std::move(s); });
}
Result<void> set_shoutout(const fs::path& root, model::Shoutout s) {
  return update_section(root, [&](model::CommandSet& set) { set.shoutout = std::move(s); });
}
Result<void> set_minigames(const fs::path& root, model::Minigames s) {
  return update_section(root, [&](model::CommandSet& set) { set.minigames = std::move(s); });
}
Result<void> set_predictions(const fs::path& root, model::Predictions s) {
  return update_section(root, [&](model::CommandSet& set) { set.predictions = std::move(s); });
}
Result<void> set_songrequests(const fs::path& root, model::SongRequests s) {
  return update_section(root, [&](model::CommandSet& set) { set.song_requests = std::move(s); });
}
Result<void> set_clips(const fs::path& root, model::Clips s) {
  return update_section(root, [&](model::CommandSet& set) { set.clips = std::move(s); });
}
Result<void> set_drops(const fs::path& root, model::Drops s) {
  return update_section(root, [&](model::CommandSet& set) { set.drops = std::move(s); });
}
// Both members change in one save, so the switch and the items reach the file together.
Result<void> set_store(const fs::path& root, bool enabled, std::vector<model::StoreItem> items) {
  return update_section(root, [&](model::CommandSet& set) {
    set.store_enabled = enabled;
    set.store = std::move(items);
  });
}

}  // namespace gc::bot
