#pragma once
// Which connections the streamer turned on and has not turned off (the Twitch listener, each chat feed with its
// channel, the chat bot, each tip socket), kept in the data root so that the next start of glowcast brings them back
// by itself, after a Ctrl-C, a crash or a kill alike, without waiting for a dashboard page. The record holds the tip
// tokens and a YouTube Data API key, so the file is protected for the user (data protection, 0600, written whole).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::platform {
class DataProtection;
}

namespace gc::app {
struct AppState;
}

namespace gc::commands {

class CommandHost;

struct KeptChatFeed {
  std::string channel;               // empty for the signed-in YouTube feed
  std::optional<std::string> key;    // Kick's chatroom id or YouTube's Data API key
  bool signed_in = false;            // YouTube through the Google sign-in
  bool operator==(const KeptChatFeed&) const = default;
};

struct KeptConnections {
  // The listener's client id while it is on; `listener_seen` false means the record has never said (a data folder
  // from before the record existed), and a saved sign-in then starts it as the dashboard's own auto-connect does.
  std::optional<std::string> listener;
  bool listener_seen = false;
  std::optional<std::string> bot;       // the bot's client id while it is on
  std::map<std::string, KeptChatFeed> chat;      // by platform word
  std::map<std::string, std::string> donations;  // provider word -> socket token
  bool operator==(const KeptConnections&) const = default;
};

[[nodiscard]] std::filesystem::path kept_connections_path(const std::filesystem::path& data_root);

[[nodiscard]] json::Value kept_connections_to_json(const KeptConnections& kept);
// Members of the wrong type are left out; never fails on a value that is an object.
[[nodiscard]] KeptConnections kept_connections_from_json(const json::Value& value);

// A missing file is an empty record. A file that cannot be opened (another user's, changed bytes) is an error.
[[nodiscard]] Result<KeptConnections> read_kept_connections(platform::DataProtection& protection,
                                                           const std::filesystem::path& data_root);
[[nodiscard]] Result<void> write_kept_connections(platform::DataProtection& protection,
                                                  const std::filesystem::path& data_root, const KeptConnections& kept);

// Reads, changes and writes the record under one process-wide lock. A failure goes to the crash log: the connection
// itself is already on or off, only the next start would not know.
void change_kept_connections(const std::filesystem::path& data_root, const std::function<void(KeptConnections&)>& change);

// The saved sign-in belongs to one Twitch application, which alone may renew it: the record keeps that client id
// for the next start of the listener and of the bot (whatever id they were started with), for each one not off. A
// record that never said starts the listener with it.
void keep_sign_in_application(KeptConnections& kept, const std::string& client_id);

// The channel the record keeps for the chat feed of `platform` (a feed word); nothing when it keeps none or does not
// read.
[[nodiscard]] std::optional<std::string> kept_chat_channel(const std::filesystem::path& data_root,
                                                           const std::string& platform);

// What a start needs to bring the record back; the program's own starters unless a test gives others.
struct ConnectionStarters {
  std::function<Result<void>(const std::string& client_id)> listener;
  std::function<bool()> has_twitch_sign_in;
  std::function<Result<void>(const std::string& client_id)> bot;
  std::function<Result<void>(const std::string& platform, const KeptChatFeed& feed)> chat;
  std::function<bool()> youtube_linked;
  std::function<Result<void>(const std::string& provider, const std::string& token)> donations;
};

// Starts every connection of the record. A start that fails is said in the crash log and the others go on; the
// record keeps it (a service that is down now may be back at the next start).
void restore_kept_connections(const KeptConnections& kept, const ConnectionStarters& start);

// At program start, before any page call: the record of `state`'s data root, with the program's starters.
void restore_kept_connections(app::AppState& state, CommandHost& host);

}  // namespace gc::commands
