/*
 * Runs the chat bot on a detached thread and reports its events and its end as JSON. The start
 * routine claims the running flag before the thread exists; the thread body wires the launch
 * options into the bot's services, blocks in run_bot and releases the flag once that returns or
 * throws.
 */
#include "bot/bot_runner.hpp"

#include <thread>

#include "app/supervised_thread.hpp"
#include "base/unicode.hpp"
#include "bot/command_store.hpp"

namespace gc::bot {

BotEventSink forward_bot_events(const BotLaunch& launch, std::filesystem::path data_root) {
  return [emit = launch.emit, saver = launch.spawn_replay_clip_saver, root = std::move(data_root)](BotEvent e) {
    if (e.kind == BotEvent::Kind::clip && saver) {
      if (stored_command_set(root).clips.also_obs) saver();
    }
    if (emit) emit(bot_event_to_json(e));
  };
}

void bot_thread_main(std::string client_id, BotFiles files, app::Flag stop, app::RunningFlag running,
                     BotLaunch launch) {
  BotServices services;
  services.clock = launch.clock;
  services.random = launch.random;
  services.frames = launch.frames;
  services.sink = forward_bot_events(launch, files.data_root);
  services.twitch = launch.twitch;
  // This preset text is what gets reported when something other than a std::exception is thrown,
  // because the last handler assigns nothing.
  Result<void> ended = fail("the chat bot stopped unexpectedly");
  try {
    ended = run_bot(client_id, files, services, stop, launch.irc);
  } catch (const std::exception& e) {
    ended = fail(std::string("the chat bot stopped unexpectedly: ") + e.what());
  } catch (...) {
  }
  // Cleared before the last event goes out, so a listener that starts the bot again on hearing it
  // is not refused as already running.
  running.clear();
  json::Value last = json::Value::object();
  if (ended) {
    last["kind"] = "stopped";
  } else {
    last["kind"] = "error";
    last["text"] = ended.error().message;
  }
  if (launch.emit) launch.emit(last);
}

Result<void> bot_start(BotState& state, const std::string& client_id, BotLaunch launch) {
  if (state.bot_running_flag.is_running()) return fail("chat bot is already running");
  const std::string id = unicode::trim_white_space(client_id);
  if (id.empty()) return fail("enter your Twitch Client ID first");
  (void)get_commands(state.data_root);
  state.bot_stop_flag.store(false);
  // Two starts can both pass the check at the top; the claim here decides between them.
  if (!state.bot_running_flag.try_start()) return fail("chat bot is already running");
  auto started = app::spawn_detached("gc-chat-bot", [id, files = BotFiles::for_root(state.data_root),
                                                     stop = state.bot_stop_flag, running = state.bot_running_flag,
                                                     launch = std::move(launch)] {
    bot_thread_main(id, files, stop, running, launch);
  });
  // No thread will clear the flag in this case; left raised, it would block later starts.
  if (!started) {
    state.bot_running_flag.clear();
    return fail("could not start the chat bot: " + started.error().message);
  }
  return {};
}

}  // namespace gc::bot
