#pragma once
// The application's side of commands.json: the dashboard's readers and writers of the chat bot's command set,
// whole or one section at a time. Every call reads the file afresh; every save writes the whole set.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "model/command_set.hpp"

namespace gc::bot {

// The preset a new installation starts with: eight commands, one timer, a greeting text and three store items.
[[nodiscard]] model::CommandSet starter_command_set();

// What commands.json holds as JSON. A missing file is seeded with the starter set (failures ignored) and answered
// as the starter set. A file that exists but cannot be read, is not one JSON value or does not read as a command
// set also answers the starter set, with `damage` saying why; it is left in place for the next save to keep aside.
struct StoredCommands {
  json::Value value;
  std::optional<std::string> damage;
};
[[nodiscard]] StoredCommands read_stored_commands(const std::filesystem::path& data_root);

// `get_commands`: the stored JSON unchanged (unknown keys included), or the starter set; never fails.
[[nodiscard]] json::Value get_commands(const std::filesystem::path& data_root);

// The stored set read as a CommandSet.
[[nodiscard]] model::CommandSet stored_command_set(const std::filesystem::path& data_root);

// `set_commands`: shallow merge of `config` into the stored object, read as a CommandSet, saved.
// Errors: "invalid command config: <reader>", "write commands.json: <os>".
[[nodiscard]] Result<void> set_commands(const std::filesystem::path& data_root, const json::Value& config);

// Saves a whole set over commands.json. Error: "write commands.json: <os>".
[[nodiscard]] Result<void> save_command_set(const std::filesystem::path& data_root, const model::CommandSet& set);

// Section getters: the section as a JSON object.
[[nodiscard]] json::Value get_loyalty(const std::filesystem::path& data_root);
[[nodiscard]] json::Value get_shoutout(const std::filesystem::path& data_root);
[[nodiscard]] json::Value get_minigames(const std::filesystem::path& data_root);
[[nodiscard]] json::Value get_predictions(const std::filesystem::path& data_root);
[[nodiscard]] json::Value get_songrequests(const std::filesystem::path& data_root);
[[nodiscard]] json::Value get_clips(const std::filesystem::path& data_root);
[[nodiscard]] json::Value get_drops(const std::filesystem::path& data_root);
// {"enabled": store_enabled, "items": store}
[[nodiscard]] json::Value get_store(const std::filesystem::path& data_root);

// Section setters: the section becomes exactly the values given; nothing is clamped or checked.
[[nodiscard]] Result<void> set_loyalty(const std::filesystem::path& data_root, model::Loyalty section);
[[nodiscard]] Result<void> set_shoutout(const std::filesystem::path& data_root, model::Shoutout section);
[[nodiscard]] Result<void> set_minigames(const std::filesystem::path& data_root, model::Minigames section);
[[nodiscard]] Result<void> set_predictions(const std::filesystem::path& data_root, model::Predictions section);
[[nodiscard]] Result<void> set_songrequests(const std::filesystem::path& data_root, model::SongRequests section);
[[nodiscard]] Result<void> set_clips(const std::filesystem::path& data_root, model::Clips section);
[[nodiscard]] Result<void> set_drops(const std::filesystem::path& data_root, model::Drops section);
[[nodiscard]] Result<void> set_store(const std::filesystem::path& data_root, bool enabled,
                                     std::vector<model::StoreItem> items);

}  // namespace gc::bot
