// Commands of the chat bot: its command set whole and by section, and the moderation settings.
#include "commands/app_state.hpp"
#include "app/dashboard_events.hpp"
#include "bot/bot_runner.hpp"
#include "bot/command_store.hpp"
#include "bot/control_state.hpp"
#include "bot/giveaway.hpp"
#include "server/hub.hpp"
#include "commands/command_host.hpp"
#include "commands/command_table.hpp"
#include "commands/connection_starts.hpp"
#include "commands/kept_connections.hpp"
#include "base/unicode.hpp"
#include "model/command_set.hpp"
#include "model/moderation.hpp"
#include "obs/app_obs.hpp"

namespace gc::commands {

// Section records as arguments, read by the records' own readers.
template <>
struct ArgType<model::Minigames> {
  // The word only describes the argument in the command's list; the reader below decides what is
  // accepted.
  static constexpr std::string_view word = "Minigames";
  // An error from this reader does not reach the page bare: binding puts "invalid args `config`
  // for command `set_minigames`: " in front of it.
  static Result<model::Minigames> read(const json::Value& v) { return model::minigames_from_json_ref(v); }
};
// These specialisations must stay above bot_commands: its `arg<...>` rows instantiate the binder
// for each type, and a specialisation declared after that first use is ill-formed.
template <>
struct ArgType<model::Drops> {
  static constexpr std::string_view word = "Drops";
  static Result<model::Drops> read(const json::Value& v) { return model::drops_from_json_ref(v); }
};
// Specialised for the whole list, since readers are chosen by the complete bound type. A reader
// for a single StoreItem would not make its vector bindable.
template <>
struct ArgType<std::vector<model::StoreItem>> {
  static constexpr std::string_view word = "StoreItem[]";
  static Result<std::vector<model::StoreItem>> read(const json::Value& v) {
    return model::store_items_from_json(v);
  }
};

namespace {

// Only raises the flag: the bot's worker notices it and ends, clearing its running flag itself.
void bot_stop(app::AppState& s) {
  s.bot_stop_flag.store(true);
  // Drops the entry that bot_start writes, so a stopped bot is no longer among the kept
  // connections. This does not wait for the worker, so bot_running can still answer true just
  // after a stop.
  change_kept_connections(s.data_root, [](KeptConnections& k) { k.bot.reset(); });
}
bool bot_running(app::AppState& s) { return s.bot_running_flag.is_running(); }

Result<void> bot_start(app::AppState& s, CommandHost& host, std::string client_id) {
  // A failed start returns its error here, before the kept connections are touched, so only a bot
  // that was started gets recorded.
  GC_TRY_VOID(start_chat_bot(s, host, client_id));
  // The kept id is trimmed while the start above gets it as sent: " abc " is kept as "abc".
  // start_chat_bot takes its own copy, so client_id is still whole here.
  change_kept_connections(s.data_root, [&](KeptConnections& k) { k.bot = unicode::trim_white_space(client_id); });
  return {};
}

json::Value get_chatmod(app::AppState& s) { return model::get_chatmod(s.data_root); }
// The config is bound as `any`, so binding passes every JSON value on and a wrong shape is for
// model::set_chatmod to judge.
Result<void> set_chatmod(app::AppState& s, json::Value config) { return model::set_chatmod(s.data_root, config); }

json::Value get_commands(app::AppState& s) { return bot::get_commands(s.data_root); }
Result<void> set_commands(app::AppState& s, json::Value config) { return bot::set_commands(s.data_root, config); }

// The section getters and setters let a page load or save one part without carrying the whole set
// that get_commands and set_commands exchange.
json::Value get_loyalty(app::AppState& s) { return bot::get_loyalty(s.data_root); }
json::Value get_shoutout(app::AppState& s) { return bot::get_shoutout(s.data_root); }
json::Value get_minigames(app::AppState& s) { return bot::get_minigames(s.data_root); }
json::Value get_predictions(app::AppState& s) { return bot::get_predictions(s.data_root); }
json::Value get_songrequests(app::AppState& s) { return bot::get_songrequests(s.data_root); }
json::Value get_clips(app::AppState& s) { return bot::get_clips(s.data_root); }
json::Value get_drops(app::AppState& s) { return bot::get_drops(s.data_root); }
json::Value get_store(app::AppState& s) { return bot::get_store(s.data_root); }

// The record is filled by position, so this order has to match both model::Loyalty's fields and
// the row in bot_commands. per_interval is signed: a negative amount passes binding and reaches
// bot::set_loyalty.
Result<void> set_loyalty(app::AppState& s, bool enabled, std::string name, std::int64_t per_interval,
                         std::uint32_t interval_min, std::string claim_command) {
  return bot::set_loyalty(s.data_root,
                          model::Loyalty{enabled, std::move(name), per_interval, interval_min, std::move(claim_command)});
}
Result<void> set_shoutout(app::AppState& s, bool enabled, std::uint32_t min_viewers, std::string message) {
  return bot::set_shoutout(s.data_root, model::Shoutout{enabled, min_viewers, std::move(message)});
}
// The record's own reader has already run when this body starts, so a config it rejects never gets
// here, unlike the `any` config of set_commands.
Result<void> set_minigames(app::AppState& s, model::Minigames config) {
  return bot::set_minigames(s.data_root, std::move(config));
}
Result<void> set_predictions(app::AppState& s, bool enabled, std::string bet_command) {
  return bot::set_predictions(s.data_root, model::Predictions{enabled, std::move(bet_command)});
}
Result<void> set_songrequests(app::AppState& s, bool enabled, std::string command) {
  return bot::set_songrequests(s.data_root, model::SongRequests{enabled, std::move(command)});
}
Result<void> set_clips(app::AppState& s, bool enabled, std::string command, std::uint32_t cooldown,
                       std::string reply, bool also_obs) {
  return bot::set_clips(s.data_root,
                        model::Clips{enabled, std::move(command), cooldown, std::move(reply), also_obs});
}
Result<void> set_drops(app::AppState& s, model::Drops config) { return bot::set_drops(s.data_root, config); }
// The items are bound as one argument: if the list reader reports an error, the call is rejected
// and nothing is stored.
Result<void> set_store(app::AppState& s, bool enabled, std::vector<model::StoreItem> items) {
  return bot::set_store(s.data_root, enabled, std::move(items));
}

// Frames of these commands reach the overlays from inside the application.
auto publisher(CommandHost& host) {
  // Captures a reference to the sink, not a copy, so the returned callable must not outlive the
  // host that owns it. Each frame is turned into compact text before it is published.
  return [&sink = host.frame_sink()](const json::Value& frame) { sink.publish_hub_frame(json::write_json_compact(frame)); };
}

json::Value get_giveaway(app::AppState& s) { return bot::get_giveaway(s.data_root); }
Result<void> set_giveaway(CommandHost& host, app::AppState& s, bool open, std::string keyword, std::string prize) {
  return bot::set_giveaway(s.data_root, open, keyword, prize, publisher(host));
}
// The entrants come with the call, and the random source is handed in, so the draw itself picks
// neither. Success answers a string, failure the error text.
Result<std::string> giveaway_draw(CommandHost& host, app::AppState& s, std::vector<std::string> entrants) {
  return bot::giveaway_draw(s.data_root, entrants, system_random(), publisher(host));
}
void giveaway_clear(CommandHost& host, app::AppState& s) { bot::giveaway_clear(s.data_root, publisher(host)); }

json::Value get_prediction(app::AppState& s) { return bot::get_prediction(s.data_root); }
Result<void> prediction_control(app::AppState& s, std::string action, std::optional<std::string> question,
                                std::optional<std::vector<std::string>> outcomes, std::optional<std::uint64_t> outcome) {
  // The running flag and the clock are read once, at the moment of the call. An absent outcome
  // stays distinct from the first index: `"outcome": 0` arrives as a present 0, a missing key or
  // null as nothing.
  return bot::prediction_control(s.data_root, s.bot_running_flag.is_running(), action, question, outcomes, outcome,
                                 program_clock().unix_ns());
}

// Needs no application state: the song overlay keeps the queue.
void song_control(CommandHost& host, std::string action) {
  // For the action "skip" the frame carries action "skip", t "song" and empty by and id. The page
  // gets `null` once the frame is handed over, which says nothing of what the overlay did with it.
  publisher(host)(json::Value{{"action", action}, {"by", ""}, {"id", ""}, {"t", "song"}});
}

}  // namespace

// The host outlives every bot thread (it is the program's), so the thread may keep emitting through it.
Result<void> start_chat_bot(app::AppState& s, CommandHost& host, std::string client_id) {
  // Starts the bot without recording it among the kept connections; bot_start does that after this
  // succeeds. Both callbacks must be set before the launch is moved into bot::bot_start below.
  bot::BotLaunch launch;
  // The result of the emit is dropped on purpose: a dashboard event that fails is not reported
  // back to the bot.
  launch.emit = [](const json::Value& payload) { (void)app::emit_dashboard_event("bot", payload); };
  launch.spawn_replay_clip_saver = obs::replay_clip_starter(host.shell());
  return bot::bot_start(s, client_id, std::move(launch));
}

// Descriptors bind by position, so each row must repeat its body's parameter order. Swapped keys
// of one type, such as `keyword` and `prize`, would still compile and exchange their values.
std::vector<Command> bot_commands() {
  std::vector<Command> c;
  // State comes before `app` here but after it in the giveaway rows; each follows its own body.
  // The order also decides which failure is reported first.
  c.push_back(command("bot_start", bot_start, state, app, arg<std::string>("clientId")));
  c.push_back(command("bot_running", bot_running, state));
  c.push_back(command("bot_stop", bot_stop, state));
  c.push_back(command("get_commands", get_commands, state));
  c.push_back(command("set_commands", set_commands, state, arg<json::Value>("config")));
  c.push_back(command("get_chatmod", get_chatmod, state));
  c.push_back(command("set_chatmod", set_chatmod, state, arg<json::Value>("config")));
  c.push_back(command("get_loyalty", get_loyalty, state));
  // Key and parameter names differ only in spelling, `perInterval` for per_interval. Each key is
  // required, so leaving one out rejects the call instead of keeping the stored value.
  c.push_back(command("set_loyalty", set_loyalty, state, arg<bool>("enabled"), arg<std::string>("name"),
                      arg<std::int64_t>("perInterval"), arg<std::uint32_t>("intervalMin"),
                      arg<std::string>("claimCommand")));
  c.push_back(command("get_clips", get_clips, state));
  c.push_back(command("set_clips", set_clips, state, arg<bool>("enabled"), arg<std::string>("command"),
                      arg<std::uint32_t>("cooldown"), arg<std::string>("reply"), arg<bool>("alsoObs")));
  c.push_back(command("get_drops", get_drops, state));
  c.push_back(command("set_drops", set_drops, state, arg<model::Drops>("config")));
  c.push_back(command("get_minigames", get_minigames, state));
  c.push_back(command("set_minigames", set_minigames, state, arg<model::Minigames>("config")));
  c.push_back(command("get_predictions", get_predictions, state));
  c.push_back(command("set_predictions", set_predictions, state, arg<bool>("enabled"),
                      arg<std::string>("betCommand")));
  c.push_back(command("get_shoutout", get_shoutout, state));
  c.push_back(command("set_shoutout", set_shoutout, state, arg<bool>("enabled"), arg<std::uint32_t>("minViewers"),
                      arg<std::string>("message")));
  c.push_back(command("get_songrequests", get_songrequests, state));
  c.push_back(command("set_songrequests", set_songrequests, state, arg<bool>("enabled"),
                      arg<std::string>("command")));
  c.push_back(command("get_store", get_store, state));
  c.push_back(command("set_store", set_store, state, arg<bool>("enabled"),
                      arg<std::vector<model::StoreItem>>("items")));
  c.push_back(command("get_giveaway", get_giveaway, state));
  c.push_back(command("set_giveaway", set_giveaway, app, state, arg<bool>("open"), arg<std::string>("keyword"),
                      arg<std::string>("prize")));
  c.push_back(command("giveaway_draw", giveaway_draw, app, state, arg<std::vector<std::string>>("entrants")));
  c.push_back(command("giveaway_clear", giveaway_clear, app, state));
  c.push_back(command("get_prediction", get_prediction, state));
  // Only `action` is required. The other three may be left out, but a present value of the wrong
  // type still rejects the call.
  c.push_back(command("prediction_control", prediction_control, state, arg<std::string>("action"),
                      opt<std::string>("question"), opt<std::vector<std::string>>("outcomes"),
                      opt<std::uint64_t>("outcome")));
  // Asks for the host alone, so it also works while no application state is managed.
  c.push_back(command("song_control", song_control, app, arg<std::string>("action")));
  return c;
}

}  // namespace gc::commands
