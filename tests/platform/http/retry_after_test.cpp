/*
 * Checks how long a refused request should wait and what the retrying sender does with that wait.
 * Dates are parsed first, then requested_wait turns a response and a given current time into an
 * optional duration, and wait_text words a duration for people. The last test joins this to a
 * scripted peer through send_with_retry, with the sleep replaced by a recorder so that no real
 * time passes.
 */
#include "platform/http/retry_after.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "peers/scripted_peer.hpp"

namespace gc::http {
namespace {

using json::Value;
using std::chrono::milliseconds;

// 1994-11-06 08:49:37 UTC, the date RFC 9110 writes in its three forms.
constexpr std::int64_t kRfcDate = 784111777000;

TEST(RetryAfter, http_dates_in_their_three_forms) {
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), kRfcDate);
  // The two-digit year 94 has to be read as 1994. In the form below, a one-digit day is padded
  // with a space.
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), kRfcDate);
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), kRfcDate);
  EXPECT_EQ(parse_http_date("Thu, 01 Jan 2026 00:00:00 GMT"), 1767225600000);
  // Near misses must give nothing rather than a guessed time: a zone other than GMT, a day that
  // February lacks, hour 25, and a one-digit day without its zero. A bare number is not a date
  // either.
  for (const char* bad : {"", "120", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",
                          "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 6 Nov 1994 08:49:37 GMT", "tomorrow"})
    EXPECT_EQ(parse_http_date(bad), std::nullopt) << bad;
}

// Builds a response by hand, so the wait rules can be tested without a server.
Response answer(int status, std::vector<Header> headers, std::string body = {}) {
  Response r;
  r.status = status;
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

TEST(RetryAfter, waits_asked_by_429_and_503_only) {
  struct Case {
    const char* name;
    Response r;
    std::optional<milliseconds> wait;
  };
  // Nullopt means that no usable wait was asked for, while zero means that the moment named has
  // already passed. Ratelimit-Reset is an absolute second: 784111789 - 784111777 = 12 s. A number
  // too long for an integer is capped like any other long wait, not rejected, and the finer 0.337
  // in the body beats the header's 1.
  const std::vector<Case> cases = {
      {"seconds", answer(429, {{"Retry-After", "120"}}), milliseconds(120'000)},
      {"header name in any case", answer(503, {{"retry-after", " 7 "}}), milliseconds(7000)},
      {"a date 90 s ahead", answer(503, {{"Retry-After", "Sun, 06 Nov 1994 08:51:07 GMT"}}), milliseconds(90'000)},
      {"a date gone by", answer(429, {{"Retry-After", "Sun, 06 Nov 1994 08:00:00 GMT"}}), milliseconds(0)},
      {"capped", answer(429, {{"Retry-After", "86400"}}), kMaxRetryWait},
      {"too many digits to hold", answer(429, {{"Retry-After", "99999999999999999999999"}}), kMaxRetryWait},
      {"Discord's body, to the millisecond",
       answer(429, {{"Retry-After", "1"}}, R"({"message":"You are being rate limited.","retry_after":0.337,"global":false})"),
       milliseconds(337)},
      // Helix: the epoch second the bucket is full again (kRfcDate is 784111777 s).
      {"Twitch's Ratelimit-Reset ahead",
       answer(429, {{"Ratelimit-Limit", "800"}, {"Ratelimit-Remaining", "0"}, {"Ratelimit-Reset", "784111789"}}),
       milliseconds(12'000)},
      {"Ratelimit-Reset gone by", answer(429, {{"Ratelimit-Reset", "784111700"}}), milliseconds(0)},
      {"Ratelimit-Reset capped", answer(429, {{"Ratelimit-Reset", "794111777"}}), kMaxRetryWait},
      {"Ratelimit-Reset not a number", answer(429, {{"Ratelimit-Reset", "soon"}}), std::nullopt},
      {"Retry-After wins over Ratelimit-Reset", answer(429, {{"Ratelimit-Reset", "784111789"}, {"Retry-After", "3"}}),
       milliseconds(3000)},
      {"Ratelimit-Reset of a 503", answer(503, {{"Ratelimit-Reset", "784111789"}}), std::nullopt},
      {"no header", answer(429, {}), std::nullopt},
      {"negative", answer(429, {{"Retry-After", "-5"}}), std::nullopt},
      {"other status", answer(500, {{"Retry-After", "5"}}), std::nullopt},
      {"a redirect's", answer(301, {{"Retry-After", "5"}}), std::nullopt},
  };
  // The current time is passed in, so the rows with dates give the same result on any day.
  for (const Case& c : cases) EXPECT_EQ(requested_wait(c.r, kRfcDate), c.wait) << c.name;
}

// Part seconds round up, so 337 ms does not read as no wait at all. Parts that are zero are left
// out: 120 s is "2 min", and 4200 s is 70 min, hence "1 h 10 min".
TEST(RetryAfter, wait_texts) {
  EXPECT_EQ(wait_text(milliseconds(337)), "1 s");
  EXPECT_EQ(wait_text(milliseconds(45'000)), "45 s");
  EXPECT_EQ(wait_text(milliseconds(125'000)), "2 min 5 s");
  EXPECT_EQ(wait_text(milliseconds(120'000)), "2 min");
  EXPECT_EQ(wait_text(milliseconds(4'200'000)), "1 h 10 min");
}

TEST(RetryAfter, a_short_wait_is_waited_out_once_and_a_long_one_is_the_answer) {
  // Used by both short routes; its 2 s is brief enough to be waited out.
  const Value limited = {{"status", 429}, {"headers", {{"Retry-After", "2"}}}, {"json", {{"message", "slow down"}}}};
  auto peer = peers::start_scripted_peer(
      "http_peer.mjs",
      {{"routes",
        {{{"path", "/short"}, {"responses", {limited, {{"status", 200}, {"body", "ok"}}}}},
         {{"path", "/twice"}, {"responses", {limited, limited, {{"status", 200}}}}},
         {{"path", "/long"},
          {"responses", {{{"status", 503}, {"headers", {{"Retry-After", "600"}}}}, {{"status", 200}}}}}}}});
  ASSERT_TRUE(peer);
  // Shared by all three requests and not cleared, so the sizes checked below are running totals.
  std::vector<milliseconds> slept;
  RetryPolicy policy;
  policy.sleep = [&](milliseconds ms) { slept.push_back(ms); };
  const Client client;

  auto ok = send_with_retry(client, Request::get(peer->origin("http") + "/short"), policy);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body, "ok");
  // Exactly one sleep, of the 2 s that the server asked for.
  EXPECT_EQ(slept, std::vector<milliseconds>{milliseconds(2000)});

  auto twice = send_with_retry(client, Request::get(peer->origin("http") + "/twice"), policy);
  ASSERT_FALSE(twice) << "only one more try";
  EXPECT_EQ(twice.error().status(), 429);
  // One entry from /short and one from /twice. The second 429 is returned without another sleep,
  // so the 200 scripted after it is not fetched.
  EXPECT_EQ(slept.size(), 2u);

  auto long_wait = send_with_retry(client, Request::get(peer->origin("http") + "/long"), policy);
  ASSERT_FALSE(long_wait);
  EXPECT_EQ(long_wait.error().status(), 503);
  // Retry-After in seconds counts from the answer, so the current time given here, 0, has no
  // effect. The error still carries the header, which lets the caller plan a later try.
  EXPECT_EQ(requested_wait(long_wait.error(), 0), milliseconds(600'000));
  EXPECT_EQ(slept.size(), 2u) << "ten minutes is not waited out on the caller's thread";
}

}  // namespace
}  // namespace gc::http
