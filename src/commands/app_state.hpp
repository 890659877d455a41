#pragma once
// AppState: the one shared state of the running application, made of every subsystem's own piece (each declared in
// its folder, see app/state_root.hpp). Start-up, in the top folder, builds it once after the data root is known and
// registers it with the shell together with the pieces the shell's parts look up; a command is handed it and passes
// each subsystem the piece that subsystem declares. It holds no logic.

#include <filesystem>
#include <vector>

#include "alerts/alerts_state.hpp"
#include "alerts/profiles.hpp"
#include "app/state_root.hpp"
#include "automation/automation_state.hpp"
#include "bot/bot_state.hpp"
#include "chat/chat_state.hpp"
#include "games/games_state.hpp"
#include "listener/listener_state.hpp"
#include "media/media_state.hpp"
#include "model/rules.hpp"
#include "obs/obs_state.hpp"

namespace gc::app {

struct AppState final : virtual alerts::AlertsState,
                        virtual automation::AutomationState,
                        virtual bot::BotState,
                        virtual chat::ChatState,
                        virtual games::GamesState,
                        virtual listener::ListenerState,
                        virtual media::MediaState,
                        virtual obs::ObsState {
  // From the three resolved paths, the voices folder and the rules loaded at start-up; every other member starts
  // at its initial value.
  AppState(AppPaths paths, std::filesystem::path voices_dir, std::vector<model::Rule> rules = {});
};

// What a profile switch ends in the running program: the Twitch listener, the chat bot, Spotify, every chat and
// donation feed, the voice engine (`tts`, when there is one) and the OBS connection.
[[nodiscard]] alerts::LiveWork live_work(AppState& state, TtsState* tts);

}  // namespace gc::app
