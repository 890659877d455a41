#pragma once
// The YouTube chat feed that works with the streamer's Google sign-in ("Connect YouTube"): token and channel first
// (browser sign-in when no usable token is stored), then the channel's active broadcast, its live chat page by
// page, and again the next broadcast when a stream ends.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_state.hpp"
#include "base/result.hpp"
#include "chat/feed_control.hpp"
#include "chat/youtube_oauth.hpp"
#include "model/tokens.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::chat {

// The live chat id of the account's active broadcast; the error is of kind offline ("offline") when there is
// none.
[[nodiscard]] Result<std::string> find_active_live_chat(std::string_view access_token);

struct SignedInFeed {
  FeedEnvironment env;
  GoogleClient client;
  std::filesystem::path token_path;
  platform::DataProtection* protection = nullptr;
  SigninSeams signin;
};

// The broadcast and poll loops; the record is refreshed (and saved) in place.
[[nodiscard]] Result<void> run_youtube_oauth_chat(const SignedInFeed& feed, const app::Flag& stop,
                                                  model::YoutubeTokens& tokens, const StatusCallback& report);

// The feed thread's whole run; reports through "chat" events only and clears the running flag at the end.
void youtube_chat_thread(const SignedInFeed& feed, app::FeedFlags flags);

// The command: "Glowcast's YouTube sign-in is waiting on its production Google client ID. Use Advanced API key mode
// for now." without a client id; otherwise registers "youtube" and starts the thread.
[[nodiscard]] Result<void> youtube_oauth_connect(ChatState& state, SignedInFeed feed);

}  // namespace gc::chat
