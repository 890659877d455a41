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
// "couldn't reach Discord: {the client's text}".
[[nodiscard]] Result<void> post_discord_webhook(const std::string& webhook, const json::Value& body);
// The same with the rate-limit waits of `retry` (tests).
[[nodiscard]] Result<void> post_discord_webhook_waiting(const std::string& webhook, const json::Value& body,
                                                        const http::RetryPolicy& retry);

// The first `count` characters (code points) of UTF-8 text.
[[nodiscard]] std::string first_characters(std::string_view text, std::size_t count);

}  // namespace gc::automation
