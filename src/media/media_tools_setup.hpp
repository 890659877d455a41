#pragma once
// The set-up thread behind `setup_media_tools`: one per call, reporting on the dashboard's `listener` event.

#include <functional>

#include "base/json.hpp"
#include "media/media_tools.hpp"

namespace gc::media {

// The events of one set-up, in order: {"kind":"media_setup_start"}, one {"detail","kind":"media_setup_progress",
// "pct","stage"} per progress call, then {"kind":"media_setup_done"} or {"kind":"media_setup_error","text"}.
void run_media_tools_setup(const std::function<void(const json::Value&)>& emit,
                           const MediaToolsRelease& release = pinned_media_tools_release());

// Runs `run_media_tools_setup` on a new thread and returns at once.
void start_media_tools_setup(std::function<void(const json::Value&)> emit,
                             MediaToolsRelease release = pinned_media_tools_release());

}  // namespace gc::media
