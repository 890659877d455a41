#pragma once
// The application side of the chat feeds: start, stop and query one feed per platform in ChatState.chat_feeds, a
// worker thread per started feed, and its reports turned into "chat" dashboard events.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chat/chat_state.hpp"
#include "base/result.hpp"
#include "chat/chat_status.hpp"
#include "chat/feed_contract.hpp"
#include "chat/feed_payloads.hpp"
#include "server/hub_port.hpp"

namespace gc::chat {

// What a started feed needs besides its own arguments.
struct FeedEnvironment {
  EventSink emit;
  // Where the feeds of this process publish: the program's hub unless a test gives its own.
  server::FrameSink* frames = &server::process_frame_sink();
  // The hub's address for the TikTok helper, a program of its own that posts to the hub's HTTP routes.
  std::string hub = server::hub_origin();
  FeedSeams seams;
  // How the TikTok helper's interpreter is obtained; the chat runtime when empty.
  std::function<Result<std::filesystem::path>(const std::filesystem::path&,
                                              const std::function<void(std::string_view, int)>&)>
      tiktok_runtime;
};

// Runs the platform's feed on the calling thread until it ends: "twitch", "kick", "youtube" (with the key); "tiktok"
// fails with "TikTok chat is not wired up yet", any other word with "unknown platform: <word>".
[[nodiscard]] Result<void> start_chat(std::string_view platform, std::string_view channel,
                                      const std::optional<std::string>& key, server::FrameSink& frames,
                                      const app::Flag& stop, const StatusCallback& report, const FeedSeams& seams);

// Errors: "missing platform", "enter your channel / handle first". Answers once the worker thread is started.
[[nodiscard]] Result<void> chat_start(ChatState& state, const FeedEnvironment& env, std::string_view platform,
                                      std::string_view channel, const std::optional<std::string>& key);
void chat_stop(ChatState& state, std::string_view platform);
[[nodiscard]] bool chat_running(ChatState& state, std::string_view platform);

// Trimmed and lower-cased: the registry's key of a platform or provider word.
[[nodiscard]] std::string feed_key(std::string_view word);

}  // namespace gc::chat
