/*
 * Moves the resolved paths and the voices folder into constant members, so they stay fixed once
 * the state is built.
 */
#include "app/state_root.hpp"

#include <utility>

namespace gc::app {

StateRoot::StateRoot(AppPaths paths, std::filesystem::path voices)
    : data_root(std::move(paths.data_root)),
      tts_server_script(std::move(paths.tts_server_script)),
      tiktok_helper_script(std::move(paths.tiktok_helper_script)),
      voices_dir(std::move(voices)) {}

}  // namespace gc::app
