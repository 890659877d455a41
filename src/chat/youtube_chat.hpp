#pragma once
// YouTube live chat through the Data API v3: the feed with the streamer's own API key, the page reader shared with
// the signed-in feed, and the live viewer count. The API host comes from http::endpoints().google_apis.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/feed_contract.hpp"

namespace gc::chat {

struct YoutubeTarget {
  enum Kind { Video, Channel, Handle } kind = Handle;
  std::string value;
  bool operator==(const YoutubeTarget&) const = default;
};
// What the trimmed input names: a link, a handle, a channel id or a video id.
[[nodiscard]] YoutubeTarget resolve_youtube_target(std::string_view input);

// <api host>/youtube/v3
[[nodiscard]] std::string youtube_api_base();

// Millionths (a string of digits with an optional "+", or an unsigned integer) as an amount rounded to cents.
[[nodiscard]] std::optional<double> micros_to_amount(const json::Value& value);
// The poll interval a page asks for: 2000 ms at least, kMaxYoutubePollMs at most, 4000 ms when it says nothing
// usable.
inline constexpr std::uint64_t kMaxYoutubePollMs = 60'000;
[[nodiscard]] std::int64_t youtube_poll_interval(const json::Value& page);

// Posts one liveChat/messages page: alerts for super chats, stickers and memberships, chat lines for messages.
void youtube_chat_items(const json::Value& page, std::string_view hub);

// Fails with "YouTube needs a Data API key" or "no YouTube channel / video given"; otherwise runs until stopped.
// While the channel stays offline, lookups back off from 10 s, doubling up to 5 minutes.
[[nodiscard]] Result<void> run_youtube_chat(std::string_view input, const std::optional<std::string>& key,
                                            std::string_view hub, const app::Flag& stop, const StatusCallback& report,
                                            const FeedSeams& seams = {});

// Concurrent viewers of a video target; nothing for channels, handles, offline videos and every failure.
[[nodiscard]] std::optional<std::uint64_t> youtube_live_viewers(std::string_view input, std::string_view key);

// Waits after an offline round: 10 s doubled per further offline round, at most 300 s.
[[nodiscard]] int offline_wait_steps(unsigned offline_rounds);

}  // namespace gc::chat
