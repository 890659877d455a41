#pragma once
// Starting the bot from the dashboard, its thread, and how its events reach the dashboard.

#include <functional>
#include <string>

#include "bot/bot_state.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "bot/irc_session.hpp"
#include "server/frame_sink.hpp"

namespace gc::bot {

// What the bot thread needs of the application, all replaceable in tests.
struct BotLaunch {
  // Sends the shell event `bot` with a payload; any thread.
  std::function<void(const json::Value& payload)> emit;
  // Saves a clip from the OBS replay buffer on a thread of its own; returns at once.
  std::function<void()> spawn_replay_clip_saver;
  // Where the bot publishes its frames: the program's hub unless a test gives its own.
  server::FrameSink* frames = &server::process_frame_sink();
  TwitchAccess twitch = default_twitch_access();
  IrcOptions irc;
  const Clock* clock = &program_clock();
  RandomSource* random = &system_random();
};

// The application's sink: a clip event first starts the OBS replay save when the command set's clips section asks
// for it, then every event becomes the shell event `bot`.
[[nodiscard]] BotEventSink forward_bot_events(const BotLaunch& launch, std::filesystem::path data_root);

// Body of `bot_start`: refuses a second start and a blank client id, seeds commands.json, raises the running flag
// and starts the bot thread detached. Errors: "chat bot is already running", "enter your Twitch Client ID first".
[[nodiscard]] Result<void> bot_start(BotState& state, const std::string& client_id, BotLaunch launch);

// Body of the bot thread: runs the bot, clears the running flag, then sends {"kind":"stopped"} or the error.
void bot_thread_main(std::string client_id, BotFiles files, app::Flag stop, app::RunningFlag running,
                     BotLaunch launch);

}  // namespace gc::bot
