/*
 * Fixes where the bot's files lie under a data root. The functions only join path components and
 * never touch the disk, so a returned path may name something that does not exist yet.
 */
#include "bot/bot_files.hpp"

namespace gc::bot {

namespace fs = std::filesystem;

BotFiles BotFiles::for_root(const fs::path& data_root) {
  return BotFiles{data_root / "gc-auth.json", commands_json_path(data_root), data_root};
}

// The paths below build on this folder name, so changing it moves them together; gc-auth.json lies
// directly in the root.
fs::path imported_path(const fs::path& root) { return root / "imported"; }
fs::path commands_json_path(const fs::path& root) { return imported_path(root) / "commands.json"; }
fs::path points_json_path(const fs::path& root) { return imported_path(root) / "points.json"; }
fs::path quotes_json_path(const fs::path& root) { return imported_path(root) / "quotes.json"; }
fs::path chatmod_json_path(const fs::path& root) { return imported_path(root) / "chatmod.json"; }
fs::path giveaway_json_path(const fs::path& root) { return imported_path(root) / "giveaway.json"; }
fs::path prediction_json_path(const fs::path& root) { return imported_path(root) / "prediction.json"; }
fs::path prediction_cmd_json_path(const fs::path& root) { return imported_path(root) / "prediction-cmd.json"; }
fs::path shoutout_cmd_json_path(const fs::path& root) { return imported_path(root) / "shoutout-cmd.json"; }
fs::path sounds_json_path(const fs::path& root) { return imported_path(root) / "sounds.json"; }
// One folder deeper than its neighbours, so creating `imported` alone is not enough to write it.
fs::path counter_json_path(const fs::path& root) { return imported_path(root) / "overlays" / "counter.json"; }

}  // namespace gc::bot
