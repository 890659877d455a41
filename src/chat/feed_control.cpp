/*
 * Runs one chat feed per platform on a detached worker thread and turns its reports into "chat"
 * events. chat_start cleans its arguments, registers the platform in state.chat_feeds and hands
 * the resulting flags to the worker. The worker blocks in start_chat, or in the TikTok helper,
 * until the feed ends. Later calls reach a feed through the registry alone, under the key that
 * feed_key makes.
 */
#include "chat/feed_control.hpp"

#include <utility>

#include "app/supervised_thread.hpp"
#include "base/unicode.hpp"
#include "chat/kick_chat.hpp"
#include "chat/tiktok_helper.hpp"
#include "chat/twitch_chat.hpp"
#include "chat/youtube_chat.hpp"

namespace gc::chat {

std::string feed_key(std::string_view word) { return unicode::to_lower_full(unicode::trim_white_space(word)); }

Result<void> start_chat(std::string_view platform, std::string_view channel, const std::optional<std::string>& key,
                        server::FrameSink& frames, const app::Flag& stop, const StatusCallback& report,
                        const FeedSeams& seams) {
  if (platform == "youtube") return run_youtube_chat(channel, key, frames, stop, report, seams);
  if (platform == "twitch") return run_twitch_chat(channel, frames, stop, report, seams);
  if (platform == "kick") {
    // Kick's `key` is the chatroom id, for when Kick refuses the channel look-up.
    auto chatroom = GC_TRY(parse_kick_chatroom_id(key));
    return run_kick_chat(channel, frames, stop, report, seams, chatroom);
  }
  // chat_start sends "tiktok" to run_tiktok_helper, so this answer is for direct callers of
  // start_chat.
  if (platform == "tiktok") return fail("TikTok chat is not wired up yet");
  return fail("unknown platform: " + std::string(platform));
}

namespace {

void chat_connector_thread(const FeedEnvironment& env, const std::string& platform, const std::string& channel,
                           const std::optional<std::string>& key, app::FeedFlags flags) {
  std::optional<std::string> last_status;
  // Captures locals by reference, which holds because start_chat blocks until the feed is over.
  const StatusCallback report = [&](const ChatStatus& status) {
    if (const auto* s = std::get_if<StatusReport>(&status)) last_status = s->text;
    forward_chat_status(env.emit, platform, status);
  };
  auto outcome = start_chat(platform, channel, key, *env.frames, flags.stop, report, env.seams);
  // Cleared before the final event, so the flag is already down when "stopped" or "error" goes
  // out.
  flags.running.clear();
  // A feed that ended by itself (a stream that ended) said why in its last status: the final event keeps it.
  if (outcome)
    env.emit("chat", chat_status_payload(platform, "stopped", flags.stop.load() ? std::nullopt : last_status));
  else
    env.emit("chat", chat_status_payload(platform, "error", outcome.error().message));
}

}  // namespace

Result<void> chat_start(ChatState& state, const FeedEnvironment& env, std::string_view platform_arg,
                        std::string_view channel_arg, const std::optional<std::string>& key_arg) {
  const std::string platform = feed_key(platform_arg);
  const std::string channel = unicode::trim_white_space(channel_arg);
  std::optional<std::string> key;
  if (key_arg) {
    std::string trimmed = unicode::trim_white_space(*key_arg);
    // A key of white space alone counts as none: a feed gets either no key or a non-empty one.
    if (!trimmed.empty()) key = std::move(trimmed);
  }
  if (platform.empty()) return fail("missing platform");
  if (channel.empty()) return fail("enter your channel / handle first");

  // Comes after the argument checks, so a refused call leaves the registry untouched.
  app::FeedFlags flags = state.chat_feeds.start(platform);
  std::function<void()> body;
  if (platform == "tiktok") {
    TiktokRun run{env, state.data_root, state.tiktok_helper_script, channel, flags, env.tiktok_runtime};
    body = [run = std::move(run)] { run_tiktok_helper(run); };
  } else {
    FeedEnvironment feed_env = env;
    // The data root of the state replaces whatever the caller's seams held.
    feed_env.seams.data_root = state.data_root;
    // Captured by value, since the detached thread outlives this call and the views passed to it.
    // The frame sink is held as a pointer and must live as long as the feed.
    body = [env = std::move(feed_env), platform, channel, key, flags] {
      chat_connector_thread(env, platform, channel, key, flags);
    };
  }
  auto thread = app::spawn_supervised("gc-chat-" + platform, std::move(body));
  if (!thread) {
    // With no worker to clear it at its end, the flag has to be cleared here.
    flags.running.clear();
    return fail(thread.error().message);
  }
  thread->detach();
  return {};
}

void chat_stop(ChatState& state, std::string_view platform) { (void)state.chat_feeds.stop(feed_key(platform)); }

bool chat_running(ChatState& state, std::string_view platform) {
  return state.chat_feeds.running(feed_key(platform));
}

}  // namespace gc::chat
