#pragma once
// Posting to a Discord webhook. The address carries the webhook's token: it appears in no error text, log line or
// dashboard event (the HTTP client's texts name scheme and host only).

#include <string>
#include <string_view>

#include "automation/serial_queue.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::automation {

// Posts `body` as JSON, with a 15 s connect and 30 s overall time limit. Errors:
// "Discord rejected the webhook ({status}): {the first 160 characters of the answer}",
// "couldn't reach Discord: {the client's text}".
[[nodiscard]] Result<void> post_discord_webhook(const std::string& webhook, const json::Value& body);

// The first `count` characters (code points) of UTF-8 text.
[[nodiscard]] std::string first_characters(std::string_view text, std::size_t count);

}  // namespace gc::automation
