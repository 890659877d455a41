#pragma once
// What a refusal for load asks of the client, and the one rule every caller follows.
//
// 429 (too many requests) and 503 (unavailable) may say when to ask again: the Retry-After header as delay-seconds
// or an HTTP date (RFC 9110 10.2.3), or, from Discord, a JSON body whose `retry_after` holds seconds with a
// fraction; Twitch's Helix sends only Ratelimit-Reset, the Unix second its bucket is full again, which counts from
// `now_ms` like a date. A caller that polls takes the wait as its next interval; a one-off request waits it out once when it
// is short (`send_with_retry`). No wait is longer than kMaxRetryWait, whatever the server asks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "platform/http/http_client.hpp"

namespace gc::http {

inline constexpr std::chrono::milliseconds kMaxRetryWait = std::chrono::minutes(15);

// An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994") as Unix milliseconds; nothing for anything else.
[[nodiscard]] std::optional<std::int64_t> parse_http_date(std::string_view text);

// The wait a 429 or 503 answer asks for, at most kMaxRetryWait (a date in the past is no wait); nothing for other
// statuses and for answers that say nothing usable. `now_ms` is the Unix time a date is measured from.
[[nodiscard]] std::optional<std::chrono::milliseconds> requested_wait(const Response& answer, std::int64_t now_ms);
[[nodiscard]] std::optional<std::chrono::milliseconds> requested_wait(const HttpError& error, std::int64_t now_ms);

// "45 s", "2 min 5 s", "1 h 10 min": a wait as the status lines show it (whole seconds, rounded up).
[[nodiscard]] std::string wait_text(std::chrono::milliseconds wait);

struct RetryPolicy {
  // A longer wait is not waited out on the calling thread: the refusal is the answer.
  std::chrono::milliseconds longest_wait = std::chrono::seconds(30);
  const Clock* clock = &system_clock();
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the calling thread sleeps
};

// Sends; an answer of 429 or 503 that asks for a wait of at most `longest_wait` is waited out, then the request is
// sent once more and that answer stands.
[[nodiscard]] HttpResult<Response> send_with_retry(const Client& client, const Request& request,
                                                   const RetryPolicy& policy = {});

}  // namespace gc::http
