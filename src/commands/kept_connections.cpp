/*
 * Keeps a record of the connections that are switched on, turns it into JSON text and back, and
 * replays it through starter callbacks. A change holds one lock over reading the file, running the
 * caller's callback and writing the result, so two changes cannot overwrite each other's work. The
 * restore at program start reads under the same lock and passes the record to the overload that
 * knows only callbacks. The plain read and write functions take no lock and return their errors;
 * the functions that change or restore send failures to the crash log instead.
 */
#include "commands/kept_connections.hpp"

#include <mutex>
#include <system_error>

#include "base/crash_log.hpp"
#include "commands/app_state.hpp"
#include "commands/connection_starts.hpp"
#include "listener/channel_commands.hpp"
#include "listener/twitch_auth.hpp"
#include "model/tokens.hpp"
#include "chat/youtube_oauth.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::commands {

namespace fs = std::filesystem;

namespace {

// The mutex is built on first use, which the language makes thread-safe. It is not recursive: code
// that runs while it is held, such as a `change` callback, must not call a function here that
// locks it again on the same thread.
std::mutex& record_lock() {
  static std::mutex m;
  return m;
}

// A missing member, a member that is not text and a holder that is not an object all give nothing.
// Empty text is still returned as text, so callers for whom it is useless test for that
// themselves.
std::optional<std::string> text_member(const json::Value& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void log_failure(std::string_view what, const Error& error) {
  append_crash_log("connections", std::string(what) + ": " + error.message);
}

}  // namespace

fs::path kept_connections_path(const fs::path& data_root) { return data_root / "connections.bin"; }

json::Value kept_connections_to_json(const KeptConnections& kept) {
  json::Value out = json::Value::object();
  // Three states go out in two steps: never said writes no member, off writes null, on writes an
  // object. The null matters: without it an off listener would read back as never said and a saved
  // sign-in would start it again.
  if (kept.listener_seen) {
    out["listener"] = kept.listener ? json::Value{{"clientId", *kept.listener}} : json::Value(nullptr);
  }
  // The bot has no never-said state, so off is simply an absent member.
  if (kept.bot) out["bot"] = json::Value{{"clientId", *kept.bot}};
  json::Value chat = json::Value::object();
  for (const auto& [platform, feed] : kept.chat) {
    // The channel is written even when empty, while the key and the sign-in mark appear only when
    // set. The reader takes their absence as no key and false, so such an entry reads back equal.
    json::Value entry{{"channel", feed.channel}};
    if (feed.key) entry["key"] = *feed.key;
    if (feed.signed_in) entry["signedIn"] = true;
    chat[platform] = std::move(entry);
  }
  out["chat"] = std::move(chat);
  json::Value donations = json::Value::object();
  for (const auto& [provider, token] : kept.donations) donations[provider] = json::Value{{"token", token}};
  out["donations"] = std::move(donations);
  return out;
}

KeptConnections kept_connections_from_json(const json::Value& value) {
  KeptConnections kept;
  if (!value.is_object()) return kept;
  // Presence alone sets `listener_seen`. Both `"listener":null` and a `clientId` that is not text
  // read as seen and off.
  if (const auto it = value.find("listener"); it != value.end()) {
    kept.listener_seen = true;
    kept.listener = text_member(*it, "clientId");
  }
  if (const auto it = value.find("bot"); it != value.end()) kept.bot = text_member(*it, "clientId");
  if (const auto it = value.find("chat"); it != value.end() && it->is_object()) {
    for (const auto& [platform, entry] : it->items()) {
      if (!entry.is_object()) continue;
      KeptChatFeed feed;
      feed.channel = text_member(entry, "channel").value_or("");
      feed.key = text_member(entry, "key");
      const auto signed_in = entry.find("signedIn");
      // The type is tested before the value is taken, so a text such as "true" counts as not
      // signed in.
      feed.signed_in = signed_in != entry.end() && signed_in->is_boolean() && signed_in->get<bool>();
      // With neither a channel nor a sign-in there is nothing to connect to. For example, an entry
      // with an empty channel and only a key is dropped.
      if (feed.channel.empty() && !feed.signed_in) continue;
      kept.chat[platform] = std::move(feed);
    }
  }
  if (const auto it = value.find("donations"); it != value.end() && it->is_object()) {
    for (const auto& [provider, entry] : it->items()) {
      if (auto token = text_member(entry, "token"); token && !token->empty()) kept.donations[provider] = *token;
    }
  }
  return kept;
}

Result<KeptConnections> read_kept_connections(platform::DataProtection& protection, const fs::path& data_root) {
  const fs::path path = kept_connections_path(data_root);
  std::error_code ec;
  // The `error_code` form keeps the existence check from throwing.
  if (!fs::exists(path, ec)) return KeptConnections{};
  const std::string text = GC_TRY(platform::read_protected_file(protection, path));
  const json::Value value = GC_TRY(json::json_from_text(text));
  return kept_connections_from_json(value);
}

// Replaces the whole record, so a caller that changes one part must start from what was read
// before, under the lock.
Result<void> write_kept_connections(platform::DataProtection& protection, const fs::path& data_root,
                                    const KeptConnections& kept) {
  return platform::write_protected_file(protection, kept_connections_path(data_root),
                                        json::write_json_compact(kept_connections_to_json(kept)));
}

void change_kept_connections(const fs::path& data_root, const std::function<void(KeptConnections&)>& change) {
  std::scoped_lock lock(record_lock());
  auto& protection = platform::user_data_protection(data_root);
  // A record that cannot be read starts again from nothing: what was turned on now is what counts.
  auto kept = read_kept_connections(protection, data_root);
  if (!kept) log_failure("the kept connections could not be read", kept.error());
  // Moving the record out leaves `kept` itself in its success state, which the test after the
  // callback still needs.
  KeptConnections record = kept ? std::move(*kept) : KeptConnections{};
  KeptConnections before = record;
  change(record);
  // An unchanged record is not written again. After a failed read it is written even when equal:
  // turning the bot off then compares empty with empty, yet the unreadable file is still replaced
  // by an empty record.
  if (record == before && kept) return;
  if (auto written = write_kept_connections(protection, data_root, record); !written)
    log_failure("the kept connections could not be saved", written.error());
}

// The bot comes first because the return for a listener that is off would skip it. With the bot on
// "a", the listener seen and off, and new id "b", the bot becomes "b" and the listener stays off.
// With a listener never seen, it becomes "b" and seen.
void keep_sign_in_application(KeptConnections& kept, const std::string& client_id) {
  if (client_id.empty()) return;
  if (kept.bot) kept.bot = client_id;
  if (kept.listener_seen && !kept.listener) return;
  kept.listener = client_id;
  kept.listener_seen = true;
}

// A read failure is not logged here and looks the same as no channel. A signed-in feed with an
// empty channel also gives nothing.
std::optional<std::string> kept_chat_channel(const fs::path& data_root, const std::string& platform) {
  std::scoped_lock lock(record_lock());
  auto kept = read_kept_connections(platform::user_data_protection(data_root), data_root);
  if (!kept) return std::nullopt;
  const auto it = kept->chat.find(platform);
  if (it == kept->chat.end() || it->second.channel.empty()) return std::nullopt;
  return it->second.channel;
}

// The `listener`, `chat`, `bot` and `donations` starters must be set when the record has entries
// for them, since calling an empty `std::function` throws. Only the two yes-or-no callbacks are
// tested for being empty, which counts as no.
void restore_kept_connections(const KeptConnections& kept, const ConnectionStarters& start) {
  const auto attempt = [](std::string_view what, const Result<void>& started) {
    if (!started) log_failure(std::string("could not bring back ") + std::string(what), started.error());
  };
  if (kept.listener) {
    attempt("the Twitch listener", start.listener(*kept.listener));
  } else if (!kept.listener_seen && start.has_twitch_sign_in && start.has_twitch_sign_in()) {
    // No client id was ever recorded in this case, so the built-in one is used.
    attempt("the Twitch listener", start.listener(std::string(listener::kBuiltinTwitchClientId)));
  }
  for (const auto& [platform, feed] : kept.chat) {
    // The Google sign-in opens a browser when there is no link: only a linked channel comes back by itself.
    if (feed.signed_in && !(start.youtube_linked && start.youtube_linked())) continue;
    attempt(platform + " chat", start.chat(platform, feed));
  }
  if (kept.bot) attempt("the chat bot", start.bot(*kept.bot));
  for (const auto& [provider, token] : kept.donations) attempt(provider + " tips", start.donations(provider, token));
}

void restore_kept_connections(app::AppState& state, CommandHost& host) {
  // The lock stays held until the last starter returns. Changes from other threads wait for that,
  // and a starter must not change the record on this thread.
  std::scoped_lock lock(record_lock());
  auto& protection = platform::user_data_protection(state.data_root);
  auto kept = read_kept_connections(protection, state.data_root);
  // Unlike a change, a restore does not go on with an empty record: it starts nothing and leaves
  // the file as it is.
  if (!kept) {
    log_failure("the kept connections could not be read", kept.error());
    return;
  }
  ConnectionStarters start;
  start.listener = [&](const std::string& id) { return start_twitch_listener(state, host, id); };
  start.has_twitch_sign_in = [&] { return listener::twitch_has_auth(state.data_root); };
  start.bot = [&](const std::string& id) { return start_chat_bot(state, host, id); };
  start.chat = [&](const std::string& platform, const KeptChatFeed& feed) {
    // A signed-in feed ignores its stored channel and key.
    return feed.signed_in ? start_youtube_signed_in(state) : start_chat_feed(state, platform, feed.channel, feed.key);
  };
  start.youtube_linked = [&] {
    return chat::youtube_oauth_status(state.data_root, platform::user_data_protection(state.data_root)).linked;
  };
  start.donations = [&](const std::string& provider, const std::string& token) {
    return start_donation_socket(state, host, provider, token);
  };
  // The starters capture `state` and `host` by reference, so they are used only within this call.
  restore_kept_connections(*kept, start);
}

}  // namespace gc::commands
