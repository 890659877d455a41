/*
 * Builds the shared application state and lists the running work that a profile switch has to end.
 */
#include "commands/app_state.hpp"

#include <utility>

#include "obs/obs_session.hpp"

namespace gc::app {

// StateRoot is a virtual base, so this most derived class has to construct it itself.
AppState::AppState(AppPaths paths, std::filesystem::path voices, std::vector<model::Rule> rules)
    : StateRoot(std::move(paths), std::move(voices)) {
  rule_list.set(std::move(rules));
}

alerts::LiveWork live_work(AppState& state, TtsState* tts) {
  alerts::LiveWork live;
  live.workers = {{state.twitch_stop_flag, state.twitch_running_flag},
                  {state.bot_stop_flag, state.bot_running_flag},
                  {state.spotify_stop_flag, state.spotify_running_flag}};
  live.feeds = {&state.chat_feeds, &state.donation_feeds};
  live.tts = tts;
  // Holds state by reference, so the state must outlive the returned LiveWork.
  live.drop_obs = [&state] { obs::drop_obs_session(state.obs_client); };
  return live;
}

}  // namespace gc::app
