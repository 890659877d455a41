#pragma once
// YouTube live chat through the Data API v3: the feed with the streamer's own API key, the page reader shared with
// the signed-in feed, and the live viewer count. The API host comes from http::endpoints().google_apis.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "chat/feed_contract.hpp"
#include "platform/http/http_client.hpp"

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
void youtube_chat_items(const json::Value& page, server::FrameSink& frames);

// Cuts a streamed liveChatMessages.streamList answer into its LiveChatMessageListResponse texts as each one
// completes, whatever the chunk boundaries: Google's HTTP form of a server stream is one JSON array written element by
// element; bare objects one after another are taken too.
class YoutubeStreamSplitter {
 public:
  // The objects `bytes` completes, in order; nothing once one object grows past kLimit bytes (the stream is broken).
  static constexpr std::size_t kLimit = 16u << 20;
  [[nodiscard]] std::optional<std::vector<std::string>> feed(std::string_view bytes);

 private:
  std::string pending_;  // the object begun so far
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// A refused or failed Data API call, read as the API documents its errors: {"error": {"code", "message", "errors":
// [{"domain", "reason", "message"}]}}.
struct YoutubeApiError {
  std::string message;  // the API's message, else "HTTP <status>", or the client's text for a transport failure
  std::string reason;   // the first error's reason ("quotaExceeded", "liveChatEnded", ...), or empty
  int status = 0;       // 0: no answer
  std::optional<std::chrono::milliseconds> retry_after;  // a 429's or 503's Retry-After
  ErrorKind kind = ErrorKind::other;  // offline: the channel has no live video; sign_in_refused: the token is refused
};
[[nodiscard]] YoutubeApiError youtube_api_error(const http::HttpError& error, std::int64_t now_ms);

// What a failed chat page means for the feed.
enum class YoutubeFailure {
  QuotaUsedUp,  // quotaExceeded / dailyLimitExceeded: nothing more today
  SlowDown,     // rateLimitExceeded / userRateLimitExceeded / 429: same chat, later
  ChatEnded,    // liveChatEnded: the stream is over
  ChatGone,     // liveChatNotFound, liveChatDisabled, forbidden, another 403 or 404: look the stream up again
  Transient,    // no answer, a server error: same chat again
};
[[nodiscard]] YoutubeFailure classify_youtube_failure(const YoutubeApiError& error);

// "YouTube API quota used up for today: it resets at midnight Pacific time, in 6 h 12 min"
[[nodiscard]] std::string youtube_quota_used_up_text(std::int64_t now_ms);
inline constexpr std::string_view kYoutubeStreamEnded = "YouTube stream ended";
// The wait after the n-th rate limit in a row: 10 s doubling up to 5 minutes, or what the answer asked if longer.
[[nodiscard]] std::chrono::milliseconds youtube_slow_down_wait(unsigned in_a_row, const YoutubeApiError& error);

// The message stream (liveChatMessages.streamList, 5 units a call like the list call) under youtube_api_base().
inline constexpr std::string_view kYoutubeChatStreamPath = "/liveChat/messages/stream";

// Fails with "YouTube needs a Data API key" or "no YouTube channel / video given"; otherwise runs until stopped.
// The chat is read over the message stream, which carries each line as it is sent; a stream that ends is opened
// again with its last page token, no more often than the quota's pace. When the stream is refused (any answer but a
// quota, rate-limit or ended-chat error) or ends having carried nothing, the feed polls the list call for the rest of
// its run. The list is paced by the key's quota (youtube_quota.hpp), never faster than the page asks; a lost chat is looked
// up again through its video first (1 unit), the channel search (100 units) last. While the channel stays offline,
// lookups back off from 10 s, doubling up to 30 minutes. Ends with success on liveChatEnded (after the status
// kYoutubeStreamEnded) and with youtube_quota_used_up_text on quotaExceeded.
[[nodiscard]] Result<void> run_youtube_chat(std::string_view input, const std::optional<std::string>& key,
                                            server::FrameSink& frames, const app::Flag& stop,
                                            const StatusCallback& report, const FeedSeams& seams = {});

// Concurrent viewers of a video target; nothing for channels, handles, offline videos and every failure.
[[nodiscard]] std::optional<std::uint64_t> youtube_live_viewers(std::string_view input, std::string_view key);

// Waits after an offline round: 10 s doubled per further offline round, at most 30 minutes.
[[nodiscard]] int offline_wait_steps(unsigned offline_rounds);

}  // namespace gc::chat
