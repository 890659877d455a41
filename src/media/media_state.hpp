#pragma once
// The media side's piece of the application state: Spotify, the media-session watcher and the audio meter.

#include <memory>
#include <string>
#include <vector>

#include "app/state_root.hpp"

namespace gc::media {

struct MediaState : virtual app::StateRoot {
  app::Flag spotify_stop_flag;
  app::RunningFlag spotify_running_flag;

  app::Flag smtc_stop_flag;
  app::RunningFlag smtc_running_flag;
  // Why the media-session watcher's last round failed; empty once a round reads. The card asks for it when it
  // opens, so a dashboard opened late still learns why auto-detect shows nothing.
  std::shared_ptr<app::Locked<std::string>> smtc_last_error = std::make_shared<app::Locked<std::string>>();

  app::Flag audio_meter_stop_flag;
  app::RunningFlag audio_meter_running_flag;
  std::shared_ptr<app::Locked<std::vector<std::string>>> audio_meter_targets =
      std::make_shared<app::Locked<std::vector<std::string>>>();
  // Raised after each change of the targets: a resting meter wakes for it.
  app::Flag audio_meter_targets_changed;
};

}  // namespace gc::media
