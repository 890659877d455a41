/*
 * Runs the signed-in chat feed on its own detached thread. Once the tokens are ready, an outer
 * loop looks for an active broadcast and an inner loop polls its chat page by page, falling back
 * to the outer one when the chat ends or a request fails. Both loops share one token record,
 * changed in place, and call keep_fresh before each request. The waits between requests watch the
 * stop flag; a stop ends the loops as success, while a returned error ends the feed with an
 * "error" event.
 */
#include "chat/youtube_signed_in.hpp"

#include <utility>

#include "app/supervised_thread.hpp"
#include "base/percent_encoding.hpp"
#include "chat/json_fields.hpp"
#include "chat/youtube_chat.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::chat {

namespace {

constexpr std::string_view kExpired = "YouTube authorization expired - reconnect Google";

std::expected<json::Value, YoutubeApiError> youtube_bearer_get(const std::string& url, std::string_view token) {
  const http::Client client;
  auto answer = client.get(url, {{"Authorization", "Bearer " + std::string(token)}});
  if (!answer) {
    YoutubeApiError e = youtube_api_error(answer.error(), system_clock().unix_ms());
    // The kind set here is what makes run_youtube_oauth_chat end the feed instead of retrying,
    // since asking again with a refused token cannot help.
    if (e.status == 401) {
      e.message = std::string(kExpired);
      e.kind = ErrorKind::sign_in_refused;
    }
    return std::unexpected(std::move(e));
  }
  auto body = json::json_from_text(answer->body);
  // An answer that arrived but is not JSON carries only the parser's message, with no reason or
  // status from YouTube.
  if (!body) return std::unexpected(YoutubeApiError{body.error().message, {}, 0, std::nullopt});
  return std::move(*body);
}

// The same for the callers that only show the message; a used-up quota says when it comes back.
Result<json::Value> youtube_bearer_get_json(const std::string& url, std::string_view token) {
  auto v = youtube_bearer_get(url, token);
  if (v) return std::move(*v);
  if (classify_youtube_failure(v.error()) == YoutubeFailure::QuotaUsedUp)
    return fail(youtube_quota_used_up_text(system_clock().unix_ms()));
  // Only the message is passed on; the kind set by youtube_bearer_get is not.
  return fail(v.error().message);
}

// Refreshes when due and saves what was refreshed.
Result<void> keep_fresh(const SignedInFeed& feed, model::YoutubeTokens& tokens) {
  auto refreshed = refresh_youtube_token(feed.client, tokens, *feed.env.seams.clock);
  if (!refreshed) return fail(refreshed.error().message);
  // Writes the file only when a refresh took place; a failed save is returned as an error like a
  // failed refresh.
  if (*refreshed) GC_TRY_VOID(model::save_youtube_tokens(feed.token_path, tokens, *feed.protection));
  return {};
}

// Token and channel ready to use, signing in through the browser when needed.
Result<model::YoutubeTokens> ready_tokens(const SignedInFeed& feed, const app::Flag& stop) {
  const EventSink& emit = feed.env.emit;
  std::optional<model::YoutubeTokens> tokens;
  // A record that cannot be loaded is no error: tokens stays empty and the browser sign-in below
  // runs.
  if (auto loaded = model::load_youtube_tokens(feed.token_path, *feed.protection)) {
    emit_youtube_chat_event(emit, "status", "Reconnecting YouTube...");
    auto refreshed = refresh_youtube_token(feed.client, *loaded, *feed.env.seams.clock);
    if (refreshed) {
      tokens = std::move(*loaded);
    } else if (refreshed.error().refused) {
      // Google turned the grant down: the stored link is dead. A network failure keeps the file for next time.
      std::error_code ec;
      // The error_code overload does not throw, so a file that cannot be removed still leads on to
      // the browser sign-in.
      std::filesystem::remove(feed.token_path, ec);
    } else {
      return fail(refreshed.error().message);
    }
  }
  if (!tokens) tokens = GC_TRY(youtube_oauth_signin(emit, feed.client, stop, feed.signin));
  // A stored record that already names its channel skips this request.
  if (tokens->channel_id.empty() || tokens->channel_title.empty()) GC_TRY_VOID(lookup_youtube_channel(*tokens));
  // The refresh above does not save by itself, so this one save covers a refresh, a new sign-in
  // and a channel lookup alike.
  GC_TRY_VOID(model::save_youtube_tokens(feed.token_path, *tokens, *feed.protection));
  return std::move(*tokens);
}

}  // namespace

Result<std::string> find_active_live_chat(std::string_view access_token) {
  json::Value v = GC_TRY(youtube_bearer_get_json(
      youtube_api_base() + "/liveBroadcasts?part=snippet&broadcastStatus=active&broadcastType=all", access_token));
  if (const json::Value* items = member(v, "items"); items && items->is_array()) {
    for (const json::Value& item : *items) {
      const json::Value* snippet = member(item, "snippet");
      const json::Value* chat = snippet ? member(*snippet, "liveChatId") : nullptr;
      // The first broadcast with a string chat id wins; entries without one are skipped.
      if (chat && chat->is_string()) return chat->get<std::string>();
    }
  }
  // The caller tests this kind, not the text, to wait for a broadcast instead of ending the feed.
  return fail(ErrorKind::offline, "offline");
}

Result<void> run_youtube_oauth_chat(const SignedInFeed& feed, const app::Flag& stop, model::YoutubeTokens& tokens,
                                    const StatusCallback& report) {
  const FeedSeams& seams = feed.env.seams;
  // Keeps the offline status from being repeated on each 10 s round; cleared once a chat is found.
  bool offline_announced = false;
  while (true) {
    if (stop.load()) return {};
    // A failure here ends the feed. The same failure in the poll loop is reported first and comes
    // back here after the 5 s wait.
    GC_TRY_VOID(keep_fresh(feed, tokens));
    auto chat_id = find_active_live_chat(tokens.access_token);
    if (!chat_id && chat_id.error().kind == ErrorKind::offline) {
      if (!offline_announced)
        report(StatusReport{"YouTube is offline - go LIVE and Glowcast will connect automatically."});
      // Every 10 s: the account's own broadcast list is cheap, unlike the key mode's channel search, so going live
      // is noticed within seconds however long the channel was offline.
      if (wait_steps(seams, stop, 100)) return {};
      offline_announced = true;
      continue;
    }
    if (!chat_id) return std::unexpected(chat_id.error());
    offline_announced = false;
    report(ConnectedReport{});

    std::optional<std::string> page_token;
    // The first page is read only for its nextPageToken; its messages are dropped so that
    // connecting does not replay chat written earlier.
    bool first_page = true;
    // Counts slow-down answers in a row and feeds youtube_slow_down_wait; one good page resets it.
    unsigned slowed = 0;
    bool ended = false;
    std::int64_t health = seams.clock->unix_ms();
    Error failure;
    while (true) {
      if (stop.load()) return {};
      std::string url = youtube_api_base() + "/liveChat/messages?liveChatId=" + percent_encode(*chat_id) +
                        "&part=id,snippet,authorDetails&maxResults=200";
      if (page_token) url += "&pageToken=" + percent_encode(*page_token);
      if (auto fresh = keep_fresh(feed, tokens); !fresh) {
        failure = fresh.error();
        break;
      }
      auto page = youtube_bearer_get(url, tokens.access_token);
      if (!page) {
        const YoutubeFailure kind = classify_youtube_failure(page.error());
        // Ends the feed rather than retrying, as no request can succeed before the quota resets.
        if (kind == YoutubeFailure::QuotaUsedUp) return fail(youtube_quota_used_up_text(seams.clock->unix_ms()));
        if (kind == YoutubeFailure::SlowDown) {
          const auto wait = youtube_slow_down_wait(++slowed, page.error());
          report(StatusReport{"YouTube asks for fewer requests (" +
                              (page.error().reason.empty() ? page.error().message : page.error().reason) +
                              "); polling again in " + http::wait_text(wait)});
          // wait_steps counts in steps of 100 ms. The page token is untouched, so the next pass
          // asks for the same page and skips no messages.
          if (wait_steps(seams, stop, static_cast<int>(wait.count() / 100))) return {};
          continue;
        }
        // Tells the code after the loop whether to wait quietly for the next broadcast or to
        // report a failure.
        ended = kind == YoutubeFailure::ChatEnded;
        failure = Error(page.error().kind, page.error().message);
        break;
      }
      slowed = 0;
      if (!first_page) youtube_chat_items(*page, *feed.env.frames);
      const json::Value* next = member(*page, "nextPageToken");
      page_token = next && next->is_string() ? std::optional(next->get<std::string>()) : std::nullopt;
      const std::int64_t interval = youtube_poll_interval(*page);
      // At most one such status every 30 s, however short the poll interval is.
      if (seams.clock->unix_ms() - health >= 30'000) {
        report(StatusReport{"YouTube API poll healthy; honoring provider cadence (" + std::to_string(interval) +
                            "ms)."});
        health = seams.clock->unix_ms();
      }
      // At least one step, so an interval under 100 ms still pauses instead of polling in a tight
      // loop.
      if (wait_steps(seams, stop, std::max<int>(1, static_cast<int>(interval / 100)))) return {};
      first_page = false;
    }
    if (ended) {
      // The broadcast is over: wait for the next one without announcing "offline" over this line.
      report(StatusReport{std::string(kYoutubeStreamEnded)});
      offline_announced = true;
      if (wait_steps(seams, stop, 100)) return {};
      continue;
    }
    // Only a new sign-in can mend this. Other failures are reported, and after 5 s the broadcast
    // is looked up afresh with a new chat id and page token.
    if (failure.kind == ErrorKind::sign_in_refused) return std::unexpected(failure);
    report(ErrorReport{"youtube chat: " + failure.message});
    if (wait_steps(seams, stop, 50)) return {};
  }
}

void youtube_chat_thread(const SignedInFeed& feed, app::FeedFlags flags) {
  const EventSink& emit = feed.env.emit;
  Result<void> outcome;
  auto tokens = ready_tokens(feed, flags.stop);
  if (!tokens) {
    outcome = std::unexpected(tokens.error());
  } else {
    emit_youtube_chat_event(emit, "account", "Connected as " + tokens->channel_title);
    outcome = run_youtube_oauth_chat(feed, flags.stop, *tokens,
                                     [&](const ChatStatus& s) { forward_youtube_chat_status(emit, s); });
  }
  // Cleared before the last event goes out, so whoever answers "stopped" or "error" by connecting
  // again does not find the old run still marked as running.
  flags.running.clear();
  if (outcome)
    emit_youtube_chat_event(emit, "stopped", std::nullopt);
  else
    emit_youtube_chat_event(emit, "error", outcome.error().message);
}

Result<void> youtube_oauth_connect(ChatState& state, SignedInFeed feed) {
  // Checked before start, so a refused command leaves no "youtube" feed registered.
  if (feed.client.id.empty())
    return fail(
        "Glowcast's YouTube sign-in is waiting on its production Google client ID. Use Advanced API key mode for now.");
  app::FeedFlags flags = state.chat_feeds.start("youtube");
  // The feed moves into the closure because this call returns while the thread runs.
  // feed.protection is a plain pointer, so its target must outlive the thread.
  auto thread = app::spawn_supervised("gc-chat-youtube", [feed = std::move(feed), flags] {
    youtube_chat_thread(feed, flags);
  });
  if (!thread) {
    // No thread exists to clear the flag at its end, so it is cleared here; otherwise the feed
    // would stay marked as running.
    flags.running.clear();
    return fail(thread.error().message);
  }
  thread->detach();
  return {};
}

}  // namespace gc::chat
