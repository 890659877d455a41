#pragma once
// What every subsystem's state starts from. Each folder declares its own piece of the running application's state
// (bot/bot_state.hpp, chat/chat_state.hpp, ...), deriving virtually from `StateRoot` (the paths) or from the
// pieces of lower folders that it reads too. `AppState` (commands/app_state.hpp, built and owned by the top
// folder) derives from them all, so the paths exist once and a command or worker is handed the piece it needs.
// The pieces hold no logic.

#include <filesystem>
#include <vector>

#include "app/data_root.hpp"
#include "app/flags.hpp"
#include "model/rules.hpp"

namespace gc::app {

struct StateRoot {
  // The three resolved paths and the voices folder.
  StateRoot(AppPaths paths, std::filesystem::path voices_dir);
  StateRoot(const StateRoot&) = delete;
  StateRoot& operator=(const StateRoot&) = delete;

  const std::filesystem::path data_root;
  const std::filesystem::path tts_server_script;
  const std::filesystem::path tiktok_helper_script;
  const std::filesystem::path voices_dir;

 protected:
  // A piece never names the paths: the one complete state gives them.
  StateRoot() = default;
};

// The automation rules in memory, read by the hub's lists, the listener's router and automation. Holders may keep
// the lock while rules run; code holding the OBS connection must not wait for it.
struct RulesState : virtual StateRoot {
  Locked<std::vector<model::Rule>> rule_list;
};

}  // namespace gc::app
