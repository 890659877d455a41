// Commands of the Twitch account, Helix and the EventSub listener.
#include <optional>
#include <string>

#include "alerts/overlay_config.hpp"
#include "listener/router.hpp"
#include "alerts/soundboard.hpp"
#include "commands/app_state.hpp"
#include "automation/announce.hpp"
#include "automation/discord.hpp"
#include "automation/rules.hpp"
#include "automation/session.hpp"
#include "automation/session_counter.hpp"
#include "automation/session_log.hpp"
#include "base/crash_log.hpp"
#include "app/dashboard_events.hpp"
#include "base/clock.hpp"
#include "base/unicode.hpp"
#include "chat/kick_chat.hpp"
#include "chat/youtube_chat.hpp"
#include "commands/command_table.hpp"
#include "commands/connection_starts.hpp"
#include "commands/kept_connections.hpp"
#include "listener/channel_commands.hpp"
#include "listener/desktop_notice.hpp"
#include "listener/helix.hpp"
#include "listener/sign_in_holder.hpp"
#include "listener/supervisor.hpp"
#include "media/voice_settings.hpp"
#include "model/obs_config.hpp"
#include "obs/app_obs.hpp"
#include "obs/obs_settings_files.hpp"
#include "platform/protect/data_protection.hpp"
#include "platform/shell/shell.hpp"
#include "server/server.hpp"

namespace gc::commands {

namespace {

namespace ls = listener;

// A dashboard event through the process's one event path.
std::function<void(std::string_view, const json::Value&)> dashboard_sink(CommandHost&) {
  return [](std::string_view name, const json::Value& payload) { (void)app::emit_dashboard_event(name, payload); };
}

// The login of the listener's last sign-in: a page that opens after it (the listener came back at start, before any
// page) reads it with the link.
app::Locked<std::string>& signed_in_login() {
  static app::Locked<std::string> login;
  return login;
}

// The listener has just signed in, so the holder knows which application the sign-in belongs to (the validate
// answer's) without asking Twitch again: the next start brings the listener and the bot back with it, after a first
// start with a saved sign-in and no record too, when the access token may have expired meanwhile.
void keep_application_of_sign_in(const std::filesystem::path& root) {
  auto session = ls::twitch_sign_in(ls::token_file_path(root)).current(ls::kBuiltinTwitchClientId);
  if (!session) return;
  change_kept_connections(root, [&](KeptConnections& k) { keep_sign_in_application(k, session->client_id); });
}

// The router's services in the running program.
listener::RouterServices router_services(app::AppState& s, CommandHost& host) {
  listener::RouterServices r;
  r.emit = [emit = dashboard_sink(host), root = s.data_root](std::string_view name, const json::Value& payload) {
    if (name == "listener" && payload.is_object() && payload.value("kind", "") == "authorized") {
      signed_in_login().set(payload.value("login", ""));
      keep_application_of_sign_in(root);
    }
    emit(name, payload);
  };
  r.publish = host.frame_publisher();
  r.clock = &system_clock();
  r.crash_log = [](std::string_view source, std::string_view msg) { append_crash_log(source, msg); };
  r.state = &s;
  r.twitch_session = [root = s.data_root] {
    return ls::ensure_twitch_session(ls::kBuiltinTwitchClientId, ls::token_file_path(root));
  };
  r.user_card = ls::helix_get_user_card;
  r.tts_voice_id = [root = s.data_root] { return media::load_tts_voice_id(root); };
  r.append_session_log = [root = s.data_root](const json::Value& entry) { automation::append_session_log(root, entry); };
  r.set_uptime_started_at = [root = s.data_root](std::int64_t ms) { alerts::set_uptime_started_at(root, ms); };
  r.push_sound = [&host](const model::Sound& sound, const std::string& by) {
    alerts::push_sound(sound, by, host.frame_sink());
  };
  r.run_rules = [actions = automation::program_rule_action_services(s, host.frame_sink())](
                    const std::string& kind, const json::Value& payload, std::vector<model::Rule>& rules) {
    automation::queue_rules_for_event(rules, kind, payload, std::chrono::steady_clock::now(), actions,
                                      automation::rule_action_queue());
  };
  // Queued on the Discord poster ahead of the rules' posts for the same event.
  r.announce_go_live = [root = s.data_root](const std::string& login,
                                            std::function<void(const Result<std::string>&)> report) {
    if (!model::get_announce(root, platform::user_data_protection(root)).enabled) return;
    automation::discord_post_queue().post([root, login, report = std::move(report)] {
      report(automation::announce_now(root, login));
    });
  };
  r.clip_on_raid = [root = s.data_root, &host] {
    if (!model::get_obs_config(root, platform::user_data_protection(root)).clip_on_raid) return;
    if (auto* shell = host.shell()) (void)obs::spawn_replay_clip_saver(*shell);
  };
  return r;
}

Result<void> start_twitch(app::AppState& s, CommandHost& host, std::string client_id) {
  GC_TRY_VOID(start_twitch_listener(s, host, client_id));
  change_kept_connections(s.data_root, [&](KeptConnections& k) {
    k.listener = unicode::trim_white_space(client_id);
    k.listener_seen = true;
  });
  return {};
}

void keep_listener_off(app::AppState& s) {
  change_kept_connections(s.data_root, [](KeptConnections& k) {
    k.listener.reset();
    k.listener_seen = true;
  });
}

void stop_twitch(app::AppState& s) {
  s.twitch_stop_flag.store(true);
  keep_listener_off(s);
}
bool twitch_running(app::AppState& s) { return s.twitch_running_flag.is_running(); }
// The last connection report, the login, and "renewal":"retrying" while the saved sign-in waits out Twitch not
// answering its renewal (the socket may well still carry events meanwhile).
json::Value twitch_link(app::AppState& s) {
  json::Value link = ls::twitch_link();
  if (const std::string login = signed_in_login().copy(); !login.empty() && link.is_object()) link["login"] = login;
  if (ls::twitch_sign_in(ls::token_file_path(s.data_root)).state() == ls::SignInState::retrying) {
    if (!link.is_object()) link = json::Value::object();
    link["renewal"] = "retrying";
  }
  return link;
}
bool twitch_has_auth(app::AppState& s) { return ls::twitch_has_auth(s.data_root); }
Result<void> forget_auth(app::AppState& s) {
  GC_TRY_VOID(ls::forget_auth(s));
  keep_listener_off(s);
  return {};
}

json::Value live_viewers(app::AppState& s, std::string client_id, std::optional<std::string> kick_slug,
                         std::optional<std::string> youtube_input, std::optional<std::string> youtube_key) {
  json::Value viewers = ls::live_viewers(s.data_root, client_id, kick_slug, youtube_input, youtube_key,
                                        {chat::kick_live_viewers, chat::youtube_live_viewers});
  // The running session keeps its peak, with or without a page to remember it.
  if (auto* session = automation::program_session_counter(); session && viewers.is_object())
    if (auto total = viewers.find("total"); total != viewers.end() && total->is_number_integer())
      session->note_viewers(total->get<std::int64_t>());
  return viewers;
}

Result<void> shoutout_now(app::AppState& s, CommandHost& host, std::string login) {
  return ls::shoutout_now(s.data_root, login,
                          {host.frame_publisher(),
                           [emit = dashboard_sink(host)](const json::Value& card) { emit("shoutout", card); },
                           &system_clock()});
}

Result<std::string> chat_lockdown(app::AppState& s, std::string client_id, std::string mode,
                                  std::optional<std::uint32_t> minutes) {
  return ls::chat_lockdown(s.data_root, client_id, mode, minutes);
}

Result<json::Value> get_stream_info(app::AppState& s) { return ls::get_stream_info(s.data_root); }

Result<void> update_stream_title(app::AppState& s, std::string title, std::string game_id) {
  return ls::update_stream_title(s.data_root, title, game_id);
}

Result<json::Value> search_stream_categories(app::AppState& s, std::string query) {
  return ls::search_stream_categories(s.data_root, query);
}

CompactJson detect_stream_delay(app::AppState& s, std::string client_id) {
  const obs::ObsStreamDelay obs = obs::read_obs_stream_delay();
  return {ls::write_stream_delay_report(
      ls::detect_stream_delay(s.data_root, client_id, {obs.profile, obs.found, obs.enabled, obs.delay_sec}))};
}

}  // namespace

// The router and the supervisor reach the dashboard through the shell, which lives as long as the program.
Result<void> start_twitch_listener(app::AppState& s, CommandHost& host, std::string client_id) {
  return ls::start_twitch(s, client_id, [&s, &host](std::string id) {
    ls::SupervisorConfig c;
    c.client_id = std::move(id);
    c.token_path = ls::token_file_path(s.data_root);
    c.emit_listener = [emit = dashboard_sink(host)](const json::Value& payload) { emit("listener", payload); };
    c.crash_log = [](std::string_view source, std::string_view msg) { append_crash_log(source, msg); };
    // The notice alone is easy to miss under a game: the dashboard window asks for attention too (marked urgent
    // until the streamer looks at it).
    c.notify = [&host](std::string_view title, std::string_view body) {
      listener::notify_desktop(title, body);
      if (auto* shell = host.shell()) shell->request_attention("main");
    };
    c.callback = listener::make_listener_router(router_services(s, host), s.data_root);
    return c;
  });
}

std::vector<Command> twitch_commands() {
  std::vector<Command> c;
  c.push_back(command("start_twitch", start_twitch, state, app, arg<std::string>("clientId")));
  c.push_back(command("stop_twitch", stop_twitch, state));
  c.push_back(command("twitch_running", twitch_running, state));
  c.push_back(command("twitch_link", twitch_link, state));
  c.push_back(command("twitch_has_auth", twitch_has_auth, state));
  c.push_back(command("forget_auth", forget_auth, state));
  c.push_back(command("live_viewers", live_viewers, state, arg<std::string>("clientId"), opt<std::string>("kickSlug"),
                      opt<std::string>("youtubeInput"), opt<std::string>("youtubeKey")));
  c.push_back(command("shoutout_now", shoutout_now, state, app, arg<std::string>("login")));
  c.push_back(command("chat_lockdown", chat_lockdown, state, arg<std::string>("clientId"), arg<std::string>("mode"),
                      opt<std::uint32_t>("minutes")));
  c.push_back(command("get_stream_info", get_stream_info, state));
  c.push_back(command("update_stream_title", update_stream_title, state, arg<std::string>("title"),
                      arg<std::string>("gameId")));
  c.push_back(command("search_stream_categories", search_stream_categories, state, arg<std::string>("query")));
  c.push_back(command("detect_stream_delay", detect_stream_delay, state, arg<std::string>("clientId")));
  return c;
}

}  // namespace gc::commands
