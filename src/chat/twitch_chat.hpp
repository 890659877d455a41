#pragma once
// The read-only Twitch chat feed: an anonymous login to Twitch's IRC over WebSocket, every chat message posted to
// the hub as a ChatPayload with the platform "twitch". The address comes from http::endpoints().twitch_chat.

#include <atomic>
#include <string_view>

#include "base/result.hpp"
#include "chat/feed_contract.hpp"
#include "listener/eventsub.hpp"

namespace gc::chat {

// Fails with "no Twitch channel given" when the channel is empty after normalisation; otherwise runs until the stop
// flag is raised. Reports: Connected after joining, Status "twitch chat closed, reconnecting…" when the server
// closed, Error "twitch chat: <why>" for any other end of a connection.
[[nodiscard]] Result<void> run_twitch_chat(std::string_view channel, server::FrameSink& frames, const app::Flag& stop,
                                           const StatusCallback& report, const FeedSeams& seams = {});

// Answers the PINGs of one text frame and posts its chat messages, in order, each message id once (`seen`), and
// what moderators removed (CLEARMSG, CLEARCHAT) as `chat_remove` frames. `send` carries the PONG lines.
void handle_twitch_frame(std::string_view frame, server::FrameSink& frames,
                         const std::function<void(std::string_view)>& send, listener::RecentMessageIds& seen);

}  // namespace gc::chat
