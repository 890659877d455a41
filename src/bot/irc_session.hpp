#pragma once
// One connection of the bot to Twitch chat (IRC over a WebSocket) and the runner that makes one connection after
// another until the stop flag rises.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/flags.hpp"
#include "base/result.hpp"
#include "bot/bot_session.hpp"

namespace gc::bot {

struct IrcOptions {
  // Where Twitch chat lives; empty: the program's endpoint (http::endpoints().twitch_chat).
  std::string url;
  std::chrono::milliseconds read_timeout{2'000};
  std::chrono::seconds silence_limit{420};
  std::chrono::milliseconds reconnect_pause{3'000};
  std::chrono::milliseconds pause_step{100};
};

// Connects, logs in, joins the login's channel and runs the session loop. Success when the stop flag was seen
// or the server closed the connection; otherwise the error's text.
[[nodiscard]] Result<void> irc_session(const BotIdentity& identity, const std::string& access_token,
                                       const BotServices& services, const app::Flag& stop,
                                       const IrcOptions& options = {});

// The runner: authorises once (that login stays the nickname and channel for the whole run), then connects again
// and again with a fresh token, pausing 3 s between connections.
[[nodiscard]] Result<void> run_bot(const std::string& client_id, const BotFiles& files, const BotServices& services,
                                   const app::Flag& stop, const IrcOptions& options = {});

}  // namespace gc::bot
