#pragma once
// Where the chat bot's files live. Every file but the sign-in record lies in `imported` under the data root.

#include <filesystem>

namespace gc::bot {

// The paths handed to the bot when it starts.
struct BotFiles {
  std::filesystem::path auth_record;   // gc-auth.json in the data root
  std::filesystem::path command_set;   // imported/commands.json
  std::filesystem::path data_root;

  [[nodiscard]] static BotFiles for_root(const std::filesystem::path& data_root);
};

[[nodiscard]] std::filesystem::path imported_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path commands_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path points_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path quotes_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path chatmod_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path giveaway_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path prediction_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path prediction_cmd_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path shoutout_cmd_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path sounds_json_path(const std::filesystem::path& data_root);
[[nodiscard]] std::filesystem::path counter_json_path(const std::filesystem::path& data_root);

}  // namespace gc::bot
