// Commands of the chat feeds.
#include <optional>
#include <string>

#include "commands/app_state.hpp"
#include "app/dashboard_events.hpp"
#include "chat/donation_control.hpp"
#include "app/desktop_integration.hpp"
#include "chat/feed_control.hpp"
#include "chat/youtube_oauth.hpp"
#include "chat/youtube_signed_in.hpp"
#include "commands/command_table.hpp"
#include "commands/connection_starts.hpp"
#include "commands/kept_connections.hpp"
#include "model/obs_config.hpp"
#include "obs/app_obs.hpp"
#include "model/tokens.hpp"
#include "platform/protect/data_protection.hpp"
#include "base/unicode.hpp"

namespace gc::commands {

namespace {

// Feed threads outlive the call: their reports go out as dashboard events.
chat::FeedEnvironment feed_environment() {
  // The one reporting function built here is used by chat feeds, the signed-in YouTube feed and
  // donation sockets alike. It captures nothing, so a feed thread may call it after the command
  // has returned, and the result of the emit is dropped on purpose.
  chat::FeedEnvironment env;
  env.emit = [](std::string_view name, const json::Value& payload) { (void)app::emit_dashboard_event(name, payload); };
  return env;
}

// Only the platforms a feed exists for are kept: an unknown word ends at once with its error, every start again.
bool known_platform(const std::string& key) {
  return key == "twitch" || key == "kick" || key == "youtube" || key == "tiktok";
}

// The feed is started first and the kept record is changed only afterwards: GC_TRY_VOID returns on
// a failed start, so a refused channel never enters the record and is not tried again at the next
// program start.
Result<void> chat_start(app::AppState& s, std::string platform, std::string channel, std::optional<std::string> key) {
  GC_TRY_VOID(start_chat_feed(s, platform, channel, key));
  const std::string word = chat::feed_key(platform);
  if (known_platform(word)) {
    change_kept_connections(s.data_root, [&](KeptConnections& k) {
      // One entry per platform word, so a second start replaces the first. The kept channel is
      // trimmed, while the feed itself was handed the text as it came: " somename " is kept as
      // "somename". The final false marks an entry that youtube_oauth_forget must leave alone.
      k.chat[word] = KeptChatFeed{std::string(unicode::trim_white_space(channel)), key, false};
    });
  }
  return {};
}

void chat_stop(app::AppState& s, std::string platform) {
  chat::chat_stop(s, platform);
  // Without this erase the next program start would bring the stopped feed back. The key goes
  // through chat::feed_key exactly as in chat_start, so both reach the same entry.
  change_kept_connections(s.data_root, [&](KeptConnections& k) { k.chat.erase(chat::feed_key(platform)); });
}

bool chat_running(app::AppState& s, std::string platform) { return chat::chat_running(s, platform); }

// The channel the running feed reads, as its start kept it: the chat card shows that, not what the page stored.
// Null while no feed runs, and for the signed-in YouTube feed (no channel of its own).
std::optional<std::string> chat_channel(app::AppState& s, std::string platform) {
  // The running check comes before the record is read, because a kept entry alone does not prove
  // that a feed is reading that channel now.
  if (!chat::chat_running(s, platform)) return std::nullopt;
  return kept_chat_channel(s.data_root, chat::feed_key(platform));
}

Result<void> donations_start(app::AppState& s, CommandHost& host, std::string provider, std::string token) {
  GC_TRY_VOID(start_donation_socket(s, host, provider, token));
  // Reached only when the socket start succeeded. Unlike chat_start there is no word filter here:
  // each provider whose start succeeds is kept, under its feed_key, with the token trimmed.
  change_kept_connections(s.data_root, [&](KeptConnections& k) {
    k.donations[chat::feed_key(provider)] = std::string(unicode::trim_white_space(token));
  });
  return {};
}

void donations_stop(app::AppState& s, std::string provider) {
  chat::donations_stop(s, provider);
  change_kept_connections(s.data_root, [&](KeptConnections& k) { k.donations.erase(chat::feed_key(provider)); });
}

bool donations_running(app::AppState& s, std::string provider) { return chat::donations_running(s, provider); }

Result<void> youtube_oauth_connect(app::AppState& s) {
  GC_TRY_VOID(start_youtube_signed_in(s));
  // The signed-in feed shares the "youtube" key with a feed started by channel, so this replaces
  // such an entry: no channel, no key, signed_in set.
  change_kept_connections(s.data_root, [](KeptConnections& k) { k.chat["youtube"] = KeptChatFeed{{}, {}, true}; });
  return {};
}

CompactJson youtube_oauth_status(app::AppState& s) {
  return {model::youtube_link_status_to_text(
      chat::youtube_oauth_status(s.data_root, platform::user_data_protection(s.data_root)))};
}

Result<void> youtube_oauth_forget(app::AppState& s) {
  GC_TRY_VOID(chat::youtube_oauth_forget(s, platform::user_data_protection(s.data_root)));
  change_kept_connections(s.data_root, [](KeptConnections& k) {
    // Only a signed-in entry is removed. If chat_start has since replaced it with a channel entry,
    // signed_in is false and that feed is still brought back at the next start.
    if (const auto it = k.chat.find("youtube"); it != k.chat.end() && it->second.signed_in) k.chat.erase(it);
  });
  return {};
}

}  // namespace

Result<void> start_chat_feed(app::AppState& s, std::string platform, std::string channel,
                             std::optional<std::string> key) {
  return chat::chat_start(s, feed_environment(), platform, channel, key);
}

Result<void> start_donation_socket(app::AppState& s, CommandHost& host, std::string provider, std::string token) {
  chat::DonationEnvironment env;
  env.emit = feed_environment().emit;
  // The data root is copied into the function, and the threshold is asked for at each call instead
  // of once at the start, so the socket need not be restarted for a changed setting.
  env.clip_threshold = [root = s.data_root] {
    return model::get_obs_config(root, platform::user_data_protection(root)).clip_on_tip_min;
  };
  // The host is held by reference and must outlive the donation socket. The shell is looked up at
  // the moment of the clip; with none there, no clip is saved.
  env.save_replay_clip = [&host] {
    if (auto* shell = host.shell()) (void)obs::spawn_replay_clip_saver(*shell);
  };
  return chat::donations_start(s, env, provider, token);
}

Result<void> start_youtube_signed_in(app::AppState& s) {
  chat::SignedInFeed feed;
  feed.env = feed_environment();
  feed.client = {chat::youtube_client_id().value_or(""), chat::youtube_client_secret()};
  feed.token_path = model::youtube_token_path(s.data_root);
  // The feed gets a pointer, not a copy, so the protection object has to stay alive as long as the
  // feed uses it.
  feed.protection = &platform::user_data_protection(s.data_root);
  feed.signin.open_url = [](const std::string& url) { return app::open_external(url); };
  return chat::youtube_oauth_connect(s, std::move(feed));
}

std::vector<Command> chat_commands() {
  std::vector<Command> c;
  // The bindings after the function follow its parameters in order: state fills AppState&, app
  // fills CommandHost&, then come the named arguments. A key bound with opt may be absent from the
  // call.
  c.push_back(command("chat_start", chat_start, state, arg<std::string>("platform"),
                      arg<std::string>("channel"), opt<std::string>("key")));
  c.push_back(command("chat_stop", chat_stop, state, arg<std::string>("platform")));
  c.push_back(command("chat_running", chat_running, state, arg<std::string>("platform")));
  c.push_back(command("chat_channel", chat_channel, state, arg<std::string>("platform")));
  c.push_back(command("donations_start", donations_start, state, app, arg<std::string>("provider"),
                      arg<std::string>("token")));
  c.push_back(command("donations_stop", donations_stop, state, arg<std::string>("provider")));
  c.push_back(command("donations_running", donations_running, state, arg<std::string>("provider")));
  c.push_back(command("youtube_oauth_connect", youtube_oauth_connect, state));
  c.push_back(command("youtube_oauth_status", youtube_oauth_status, state));
  c.push_back(command("youtube_oauth_forget", youtube_oauth_forget, state));
  return c;
}

}  // namespace gc::commands
