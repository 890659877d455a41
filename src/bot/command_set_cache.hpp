#pragma once
// The bot's copy of commands.json for one chat session. It looks at the file's last-write time at most once a
// second and reads the file again only when that time changed; every other use is served from memory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "bot/bot_clock.hpp"
#include "bot/command_match.hpp"
#include "model/command_set.hpp"

namespace gc::bot {

class CommandSetCache {
 public:
  // Starts from the default set and loads the file at once.
  CommandSetCache(std::filesystem::path path, const Clock& clock);

  // The current set, reloaded first when a check is due and the file changed.
  const model::CommandSet& current();
  // Reads the file now; a file that cannot be read or does not parse gives the default set.
  void load();
  // The first enabled custom command of the current set whose trigger or one of whose aliases is `word` (ASCII
  // letters compared without case); looked up by name, not by a scan of every command.
  [[nodiscard]] const model::Command* find_command(std::string_view word) const { return index_.find(set_, word); }

 private:

  std::filesystem::path path_;
  const Clock& clock_;
  model::CommandSet set_;
  CommandIndex index_;
  Instant last_check_;
  std::optional<long long> file_time_;
};

}  // namespace gc::bot
