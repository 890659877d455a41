/*
 * Carries out the dashboard's Twitch commands, building a session from the token file under the
 * data root for each command that talks to Twitch. Commands that cannot work without a session
 * pass its failure on as an error. The viewer counts and the delay check put missing data into
 * their answer instead, as a null or a note. Some commands use the built-in client id, others take
 * one from the caller, and a blank one is handled differently by the viewer counts and lockdown
 * than by the delay check.
 */
#include "listener/channel_commands.hpp"

#include "listener/sign_in_holder.hpp"

#include <system_error>

#include "base/record.hpp"
#include "base/unicode.hpp"
#include "listener/helix.hpp"
#include "listener/sign_in_holder.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::listener {

namespace fs = std::filesystem;
using json::Value;

GC_RECORD(StreamDelayReport, "StreamDelayReport", GC_FIELD(twitch_sec), GC_FIELD(twitch_connected),
          GC_FIELD(twitch_note), GC_FIELD(obs_found), GC_FIELD(obs_enabled), GC_FIELD(obs_sec), GC_FIELD(obs_profile),
          GC_FIELD(total_sec))

namespace {

// The trimmed client id, or the built-in one when that is blank.
std::string client_id_or_builtin(std::string_view client_id) {
  std::string id = unicode::trim_white_space(client_id);
  return id.empty() ? std::string(kBuiltinTwitchClientId) : id;
}

bool filled(const std::optional<std::string>& v) { return v && !unicode::trim_white_space(*v).empty(); }

// Null keeps an unknown count apart from a real count of 0.
Value count_or_null(std::optional<std::uint64_t> v) { return v ? Value(*v) : Value(); }

}  // namespace

Result<TwitchSession> app_twitch_session(const fs::path& data_root) {
  auto session = ensure_twitch_session(kBuiltinTwitchClientId, token_file_path(data_root));
  if (!session) {
    // The sign-in state is read after the failure, to tell a saved sign-in that is still being
    // retried from one the user has to make anew.
    const bool retrying = twitch_sign_in(token_file_path(data_root)).state() == SignInState::retrying;
    return fail(std::string(retrying ? kTwitchNotAnswering : kConnectTwitchFirst));
  }
  return session;
}

bool twitch_has_auth(const fs::path& data_root) {
  // A sign-in counts only when it reads as one (or its backup does): an empty or cut-short file is none.
  return load_twitch_tokens(token_file_path(data_root)).has_value();
}

Result<void> forget_auth(ListenerState& state) {
  // The flag is raised before the files go, so a running listener is already told to stop when its
  // sign-in disappears.
  state.twitch_stop_flag.store(true);
  return remove_twitch_tokens(token_file_path(state.data_root));
}

// The three figures are independent, so one failure leaves the others intact. A missing figure
// adds 0 to the total: 120 on Twitch, null for Kick and 30 on YouTube give 150.
Value live_viewers(const fs::path& data_root, std::string_view client_id, const std::optional<std::string>& kick_slug,
                   const std::optional<std::string>& youtube_input, const std::optional<std::string>& youtube_key,
                   const OtherViewerCounts& others) {
  std::optional<std::uint64_t> twitch, kick, youtube;
  if (auto session = ensure_twitch_session(client_id_or_builtin(client_id), token_file_path(data_root))) {
    if (auto count = helix_get_viewer_count(*session)) twitch = *count;
  }
  if (filled(kick_slug) && others.kick) kick = others.kick(*kick_slug);
  if (filled(youtube_input) && filled(youtube_key) && others.youtube) youtube = others.youtube(*youtube_input, *youtube_key);
  const std::uint64_t total = twitch.value_or(0) + kick.value_or(0) + youtube.value_or(0);
  return Value{{"twitch", count_or_null(twitch)}, {"kick", count_or_null(kick)}, {"youtube", count_or_null(youtube)},
               {"total", total}};
}

Value shoutout_card(Value user_card, std::int64_t unix_ms) {
  user_card["t"] = "shoutout";
  // A clock before 1970 gives a negative time, which would wrap to a huge number in the unsigned
  // cast, so it becomes 0.
  user_card["nonce"] = static_cast<std::uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  return user_card;
}

// Both sinks must be set, as they are called without a check. The session and the user card are
// obtained first, so a failure in either reaches neither the overlays nor the dashboard.
Result<void> shoutout_now(const fs::path& data_root, std::string_view login, const ShoutoutSinks& sinks) {
  auto session = GC_TRY(app_twitch_session(data_root));
  auto card = shoutout_card(GC_TRY(helix_get_user_card(session, login)), sinks.clock->unix_ms());
  sinks.publish(json::write_json_compact(card));
  sinks.emit(card);
  return {};
}

Result<std::string> chat_lockdown(const fs::path& data_root, std::string_view client_id, const std::string& mode,
                                  std::optional<std::uint32_t> minutes) {
  auto session = ensure_twitch_session(client_id_or_builtin(client_id), token_file_path(data_root));
  if (!session) return fail("connect Twitch first: " + session.error().message);
  // Starts with the three restrictions off and turns on at most one, so a new mode replaces the
  // previous one and "off" sends the body unchanged.
  Value body{{"follower_mode", false}, {"subscriber_mode", false}, {"emote_mode", false}};
  std::string answer;
  if (mode == "followers") {
    body["follower_mode"] = true;
    // The minutes matter in this mode alone. Without a value the duration is 0.
    body["follower_mode_duration"] = minutes.value_or(0);
    answer = "followers-only chat on";
  } else if (mode == "subs") {
    body["subscriber_mode"] = true;
    answer = "subscribers-only chat on";
  } else if (mode == "emote") {
    body["emote_mode"] = true;
    answer = "emote-only chat on";
  } else if (mode == "off") {
    answer = "lockdown lifted";
  } else {
    // Leaves before the settings request, so an unknown mode changes nothing in the chat.
    return fail("unknown lockdown mode: " + mode);
  }
  GC_TRY_VOID(helix_update_chat_settings(*session, body));
  return answer;
}

Result<Value> get_stream_info(const fs::path& data_root) {
  auto session = GC_TRY(app_twitch_session(data_root));
  auto info = GC_TRY(helix_get_channel_info(session));
  return Value{{"title", info.title}, {"game_id", info.game_id}, {"game_name", info.game_name}};
}

Result<void> update_stream_title(const fs::path& data_root, std::string_view title, std::string_view game_id) {
  auto session = GC_TRY(app_twitch_session(data_root));
  return helix_modify_channel(session, unicode::trim_white_space(title), unicode::trim_white_space(game_id));
}

Result<Value> search_stream_categories(const fs::path& data_root, std::string_view query) {
  const std::string q = unicode::trim_white_space(query);
  if (q.empty()) return Value::array();
  auto session = GC_TRY(app_twitch_session(data_root));
  return helix_search_categories(session, q);
}

std::string write_stream_delay_report(const StreamDelayReport& report) { return record::write_compact(report); }

// The OBS values are copied first and are reported whatever Twitch answers. A blank client id ends
// in a note here instead of falling back to the built-in one.
StreamDelayReport detect_stream_delay(const fs::path& data_root, std::string_view client_id,
                                      const ObsDelaySettings& obs) {
  StreamDelayReport r;
  r.obs_found = obs.found;
  r.obs_enabled = obs.enabled;
  r.obs_sec = obs.sec;
  r.obs_profile = obs.profile;
  const std::string id = unicode::trim_white_space(client_id);
  if (id.empty()) {
    r.twitch_note = "enter your Twitch Client ID / connect first";
  } else if (auto session = ensure_twitch_session(id, token_file_path(data_root)); !session) {
    r.twitch_note = "connect to Twitch to read its delay";
  } else {
    r.twitch_connected = true;
    auto delay = helix_get_channel_delay(*session);
    // A failed read still counts as connected, because the session exists. The Twitch seconds stay
    // 0, so the total then rests on OBS alone.
    if (!delay) {
      r.twitch_note = "couldn't read Twitch delay: " + delay.error().message;
    } else if (*delay == 0) {
      r.twitch_note = "no Twitch delay (0s — or not a Partner)";
    } else {
      r.twitch_sec = *delay;
      r.twitch_note = "Twitch Partner delay: " + std::to_string(*delay) + "s";
    }
  }
  // OBS seconds count only while its delay is enabled: 10 s on Twitch and 20 s in OBS give 30, or
  // 10 with the OBS delay switched off.
  r.total_sec = r.obs_enabled ? r.twitch_sec + r.obs_sec : r.twitch_sec;
  return r;
}

}  // namespace gc::listener
