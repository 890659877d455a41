#pragma once
// Posting to a Discord webhook. The address carries the webhook's token: it appears in no error text, log line or
// dashboard event (the HTTP client's texts name scheme and host only).

#include <string>
#include <string_view>

#include "automation/serial_queue.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::automation {

// Posts `body` as JSON with `wait=true` (so a refusal comes back as one), with a 15 s connect and 30 s overall time
// limit; a rate limit of up to 30 s is waited out once. Errors: "Discord rejected the webhook ({status}): {text}",
// the text being Discord's `message` with its first field error ("Invalid Form Body (allowed_mentions.parse.0:
// ...)") or, for an answer that is not Discord's JSON, the answer itself, cut to 160 characters;
// kDiscordUnreachableText when no answer came (the client's text goes to the crash log).
[[nodiscard]] Result<void> post_discord_webhook(const std::string& webhook, const json::Value& body);
// The same with the rate-limit waits of `retry` (tests).
[[nodiscard]] Result<void> post_discord_webhook_waiting(const std::string& webhook, const json::Value& body,
                                                        const http::RetryPolicy& retry);

inline constexpr std::string_view kDiscordUnreachableText =
    "couldn't reach Discord: check the internet connection (details in the crash log)";

// Discord refuses a message `content` longer than this many characters (its documented limit).
inline constexpr std::size_t kDiscordContentMax = 2000;
// `body` with a longer `content` cut to fit, ending in "…" (viewer text can make a template long); else as it is.
// Every post goes through it.
[[nodiscard]] json::Value fit_discord_content(json::Value body);
// A post that failed with nobody waiting for its answer: the crash log, and the dashboard event "discord"
// {"kind":"post_failed","text":"Discord post failed: <text>"} that the announcement card shows.
void report_discord_failure(std::string_view source, const std::string& text);

// The first `count` characters (code points) of UTF-8 text.
[[nodiscard]] std::string first_characters(std::string_view text, std::size_t count);

}  // namespace gc::automation
