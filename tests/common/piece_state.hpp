#pragma once
// The pieces of the application state that a folder's code takes, put together on their own, so that a test
// program needs its folder's library and not the whole command layer that sums every piece.

#include <filesystem>
#include <utility>

#include "app/state_root.hpp"

namespace gc::testing {

template <class... Pieces>
struct PieceState final : Pieces... {
  PieceState(app::AppPaths paths, std::filesystem::path voices_dir)
      : app::StateRoot(std::move(paths), std::move(voices_dir)) {}
};

}  // namespace gc::testing
