/*
 * Polls Spotify for the playing track and hands each outcome to the context's publisher. A round
 * runs in a fixed order: test the stop flag, refresh the tokens if they are close to expiry, send
 * the request, publish a track, idle, status or error, then pause in steps that the flag can cut
 * short. The request function sorts HTTP failures into error kinds and statuses, and the loop
 * picks its reaction from these. The caller's token record is updated in place, and the settings
 * file is touched under the lock shared with Forget.
 */
#include "media/spotify_poller.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "base/files.hpp"
#include "base/white_space.hpp"
#include "media/spotify_auth.hpp"
#include "media/spotify_settings.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::media {

namespace {

// A negative, fractional, missing or non-numeric value gives 0; a plain cast would turn -1 into a
// huge unsigned number.
std::uint64_t whole_or_zero(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
  return 0;
}

std::string string_or_empty(const json::Value& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Spotify's HTTP status on the error: the poller tells an expired token (401) from a refusal (403) by it.
std::unexpected<Error> with_status(Error error, int status) {
  error.status = status;
  return std::unexpected(std::move(error));
}

// A clock set before 1970 gives 0. Casting the negative value would give a huge time, and valid
// tokens would look expired.
std::uint64_t unix_seconds(const Clock& clock) {
  const std::int64_t ms = clock.unix_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms / 1000);
}

// Spotify's words for an account that a development-mode app has not been told to admit.
bool is_unlisted_user(const http::HttpError& error) {
  return error.status() == 403 && error.response->body.find("may not be registered") != std::string::npos;
}

// The `reason` of Spotify's error object ({"error":{"status","message","reason"}}), else "".
std::string error_reason(const http::HttpError& error) {
  auto body = json::json_from_text(error.response->body);
  if (!body || !body->is_object()) return {};
  if (auto inner = body->find("error"); inner != body->end() && inner->is_object()) {
    if (std::string reason = string_or_empty(*inner, "reason"); !reason.empty()) return reason;
  }
  return string_or_empty(*body, "reason");
}

}  // namespace

// Doubles from one minute per further round and caps the result: round 4 gives 8 minutes, round 5
// reaches 16 and is cut to 15. The loop's own bound stops the doubling there, so a long run of
// rounds cannot overflow.
std::chrono::seconds spotify_quota_wait(int rounds_in_a_row) {
  std::chrono::seconds wait = std::chrono::minutes(1);
  for (int i = 1; i < rounds_in_a_row && wait < std::chrono::minutes(15); ++i) wait *= 2;
  return std::min<std::chrono::seconds>(wait, std::chrono::minutes(15));
}

StepSleep one_second_steps() {
  return [] { std::this_thread::sleep_for(std::chrono::seconds(1)); };
}

// A flag raised during a step is seen after that step, so a stop is delayed by one step at most.
// The flag is not tested after the last step; the poller does that at the top of its loop.
void sleep_seconds_unless_stopped(const app::Flag& stop, int n, const StepSleep& step) {
  for (int i = 0; i < n; ++i) {
    if (stop.load()) return;
    step();
  }
}

std::optional<SpotifyTrack> track_from_currently_playing(const json::Value& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto item_it = answer.find("item");
  if (item_it == answer.end() || !item_it->is_object()) return std::nullopt;
  const json::Value& item = *item_it;
  SpotifyTrack t;
  t.title = string_or_empty(item, "name");
  if (auto artists = item.find("artists"); artists != item.end() && artists->is_array()) {
    for (const json::Value& a : *artists) {
      if (!a.is_object()) continue;
      auto name = a.find("name");
      if (name == a.end() || !name->is_string()) continue;
      // The separator depends on the text so far, not on the index, so skipped entries leave no
      // stray comma: a nameless entry between "A" and "B" still gives "A, B".
      if (!t.artist.empty()) t.artist += ", ";
      t.artist += name->get<std::string>();
    }
  }
  if (auto album = item.find("album"); album != item.end()) {
    t.album = string_or_empty(*album, "name");
    if (album->is_object())
      if (auto images = album->find("images"); images != album->end() && images->is_array() && !images->empty())
        t.art_url = string_or_empty((*images)[0], "url");
  }
  t.duration_ms = whole_or_zero(item, "duration_ms");
  t.progress_ms = whole_or_zero(answer, "progress_ms");
  if (auto playing = answer.find("is_playing"); playing != answer.end() && playing->is_boolean())
    t.is_playing = playing->get<bool>();
  return t;
}

Result<std::optional<SpotifyTrack>> spotify_currently_playing(std::string_view access_token,
                                                              std::optional<std::chrono::milliseconds>* asked_wait,
                                                              const Clock& clock) {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(10);
  options.total_timeout = std::chrono::seconds(20);
  options.max_body_bytes = 4 << 20;
  const http::Client client(options);
  auto answer = client.send(http::Request::get(http::endpoints().spotify_api + "/v1/me/player/currently-playing")
                                .with_header("Authorization", "Bearer " + std::string(access_token)));
  if (!answer) {
    // Must come first: the checks below read a status and a response body, which a failed
    // connection does not have.
    if (!answer.error().is_status()) return fail("nowplaying: " + answer.error().message);
    if (answer.error().status() == 401) return with_status(Error("unauthorized"), 401);
    // Tested before the plain status return, or the poller would see an ordinary 403 and show the
    // general text.
    if (is_unlisted_user(answer.error()))
      return fail(ErrorKind::sign_in_refused, std::string(kSpotifyUnlistedUserText));
    if (answer.error().status() == 429 && error_reason(answer.error()) == "QUOTA_EXCEEDED")
      return fail(ErrorKind::quota_used_up, std::string(kSpotifyQuotaUsedUpText));
    if (auto wait = http::requested_wait(answer.error(), clock.unix_ms())) {
      if (asked_wait) *asked_wait = wait;
      return fail("Spotify asks glowcast to slow down (" + std::to_string(answer.error().status()) +
                  "); asking again in " + http::wait_text(*wait));
    }
    return with_status(Error("spotify " + std::to_string(answer.error().status())), answer.error().status());
  }
  // A 204 has no body, so it must not reach the JSON parser, which would report an error instead
  // of nothing playing.
  if (answer->status == 204) return std::optional<SpotifyTrack>();
  auto body = json::json_from_text(answer->body);
  if (!body) return fail("np json: " + body.error().message);
  return track_from_currently_playing(*body);
}

void run_spotify_poller(model::SpotifyTokens& tokens, const app::Flag& stop, const PollerContext& context) {
  context.publish(update::Connected{});
  int quota_rounds = 0;  // answers in a row that the quota is used up
  while (true) {
    if (stop.load()) {
      context.publish(update::Stopped{});
      return;
    }
    // Refreshes from 30 seconds before expiry, so with expires_at 1000 from 970 on. An expires_at
    // of 0, set after a 401, makes this true at once.
    if (unix_seconds(*context.clock) + 30 >= tokens.expires_at) {
      auto fresh = spotify_refresh(context.client_id, tokens.refresh_token, *context.clock);
      if (!fresh && fresh.error().kind == ErrorKind::sign_in_refused) {
        // The stored link is dead: forgotten as Forget does, so no restart tries it again.
        {
          std::lock_guard lock(spotify_settings_lock());
          (void)remove_file_if_present(context.settings_path);
        }
        context.publish(update::Fallback{std::string(kSpotifySignInExpired)});
        return;
      }
      if (!fresh) {
        context.publish(update::Error{"token refresh failed: " + fresh.error().message});
        sleep_seconds_unless_stopped(stop, 10, context.step);
        // Starts over, so the stop flag is tested again and no request goes out with the old
        // token.
        continue;
      }
      tokens = std::move(*fresh);
      std::lock_guard lock(spotify_settings_lock());
      // A Forget raises the flag before it removes the file under this lock: never write the tokens back then.
      if (!stop.load() && context.protection)
        save_spotify_settings(context.settings_path, context.client_id, tokens, *context.protection);
    }
    // Fresh in each round, so an earlier rate limit does not stretch later pauses.
    std::optional<std::chrono::milliseconds> asked_wait;
    auto playing = spotify_currently_playing(tokens.access_token, &asked_wait, *context.clock);
    // An unbroken run of quota answers lengthens the wait; a track, an idle answer or another
    // failure starts it again at one minute.
    if (playing || playing.error().kind != ErrorKind::quota_used_up) quota_rounds = 0;
    if (!playing) {
      const Error& error = playing.error();
      const std::string& text = error.message;
      if (error.kind == ErrorKind::quota_used_up) {
        // Asking every 5 s keeps the quota used up: the wait grows, and the card says how long it is.
        asked_wait = spotify_quota_wait(++quota_rounds);
        context.publish(update::Error{text + "; asking again in " + http::wait_text(*asked_wait)});
      } else if (error.kind == ErrorKind::sign_in_refused) {
        context.publish(update::Fallback{text});
        return;
      } else if (error.status == 401) {
        // Makes the next round refresh, after the usual pause, whatever expiry the tokens carried.
        tokens.expires_at = 0;
        context.publish(update::Status{"re-authorizing\u2026"});
      } else if (error.status == 403) {
        context.publish(update::Fallback{std::string(kSpotifyFallbackText)});
        return;
      } else {
        context.publish(update::Error{text});
      }
    } else if (!*playing) {
      context.publish(update::Idle{});
    } else {
      context.publish(std::move(**playing));
    }
    // A rate limit's wait is the next pause (never shorter than the usual one).
    const int pause = asked_wait ? std::max<int>(5, static_cast<int>((asked_wait->count() + 999) / 1000)) : 5;
    // The wait was rounded up to whole seconds so the next request is not early: 7200 ms gives 8
    // steps, 2000 ms the minimum of 5.
    sleep_seconds_unless_stopped(stop, pause, context.step);
  }
}

}  // namespace gc::media
