#include "chat/youtube_signed_in.hpp"

#include <utility>

#include "app/supervised_thread.hpp"
#include "chat/json_fields.hpp"
#include "chat/url_text.hpp"
#include "chat/youtube_chat.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"

namespace gc::chat {

namespace {

constexpr std::string_view kExpired = "YouTube authorization expired - reconnect Google";

Result<json::Value> youtube_bearer_get_json(const std::string& url, std::string_view token) {
  const http::Client client;
  auto answer = client.get(url, {{"Authorization", "Bearer " + std::string(token)}});
  if (!answer) {
    if (!answer.error().is_status()) return fail(answer.error().message);
    if (answer.error().status() == 401) return fail(std::string(kExpired));
    if (auto body = json::json_from_text(answer.error().response->body))
      if (const json::Value* e = member(*body, "error"))
        if (const json::Value* m = member(*e, "message"); m && m->is_string()) return fail(m->get<std::string>());
    return fail("HTTP " + std::to_string(answer.error().status()));
  }
  return json::json_from_text(answer->body);
}

// Refreshes when due and saves what was refreshed.
Result<void> keep_fresh(const SignedInFeed& feed, model::YoutubeTokens& tokens) {
  auto refreshed = refresh_youtube_token(feed.client, tokens, *feed.env.seams.clock);
  if (!refreshed) return fail(refreshed.error().message);
  if (*refreshed) GC_TRY_VOID(model::save_youtube_tokens(feed.token_path, tokens, *feed.protection));
  return {};
}

// Token and channel ready to use, signing in through the browser when needed.
Result<model::YoutubeTokens> ready_tokens(const SignedInFeed& feed, const app::Flag& stop) {
  const EventSink& emit = feed.env.emit;
  std::optional<model::YoutubeTokens> tokens;
  if (auto loaded = model::load_youtube_tokens(feed.token_path, *feed.protection)) {
    emit_youtube_chat_event(emit, "status", "Reconnecting YouTube...");
    auto refreshed = refresh_youtube_token(feed.client, *loaded, *feed.env.seams.clock);
    if (refreshed) {
      tokens = std::move(*loaded);
    } else if (refreshed.error().refused) {
      // Google turned the grant down: the stored link is dead. A network failure keeps the file for next time.
      std::error_code ec;
      std::filesystem::remove(feed.token_path, ec);
    } else {
      return fail(refreshed.error().message);
    }
  }
  if (!tokens) tokens = GC_TRY(youtube_oauth_signin(emit, feed.client, stop, feed.signin));
  if (tokens->channel_id.empty() || tokens->channel_title.empty()) GC_TRY_VOID(lookup_youtube_channel(*tokens));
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
      if (chat && chat->is_string()) return chat->get<std::string>();
    }
  }
  return fail("offline");
}

Result<void> run_youtube_oauth_chat(const SignedInFeed& feed, const app::Flag& stop, model::YoutubeTokens& tokens,
                                    const StatusCallback& report) {
  const FeedSeams& seams = feed.env.seams;
  bool offline_announced = false;
  while (true) {
    if (stop.load()) return {};
    GC_TRY_VOID(keep_fresh(feed, tokens));
    auto chat_id = find_active_live_chat(tokens.access_token);
    if (!chat_id && chat_id.error().message == "offline") {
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
    bool first_page = true;
    std::int64_t health = seams.clock->unix_ms();
    std::string failure;
    while (true) {
      if (stop.load()) return {};
      std::string url = youtube_api_base() + "/liveChat/messages?liveChatId=" + percent_encode(*chat_id) +
                        "&part=id,snippet,authorDetails&maxResults=200";
      if (page_token) url += "&pageToken=" + percent_encode(*page_token);
      if (auto fresh = keep_fresh(feed, tokens); !fresh) {
        failure = fresh.error().message;
        break;
      }
      auto page = youtube_bearer_get_json(url, tokens.access_token);
      if (!page) {
        failure = page.error().message;
        break;
      }
      if (!first_page) youtube_chat_items(*page, feed.env.hub);
      const json::Value* next = member(*page, "nextPageToken");
      page_token = next && next->is_string() ? std::optional(next->get<std::string>()) : std::nullopt;
      const std::int64_t interval = youtube_poll_interval(*page);
      if (seams.clock->unix_ms() - health >= 30'000) {
        report(StatusReport{"YouTube API poll healthy; honoring provider cadence (" + std::to_string(interval) +
                            "ms)."});
        health = seams.clock->unix_ms();
      }
      if (wait_steps(seams, stop, std::max<int>(1, static_cast<int>(interval / 100)))) return {};
      first_page = false;
    }
    if (failure.find("authorization expired") != std::string::npos) return fail(failure);
    report(ErrorReport{"youtube chat: " + failure});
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
  flags.running.clear();
  if (outcome)
    emit_youtube_chat_event(emit, "stopped", std::nullopt);
  else
    emit_youtube_chat_event(emit, "error", outcome.error().message);
}

Result<void> youtube_oauth_connect(app::AppState& state, SignedInFeed feed) {
  if (feed.client.id.empty())
    return fail(
        "Glowcast's YouTube sign-in is waiting on its production Google client ID. Use Advanced API key mode for now.");
  app::FeedFlags flags = state.chat_feeds.start("youtube");
  auto thread = app::spawn_supervised("gc-chat-youtube", [feed = std::move(feed), flags] {
    youtube_chat_thread(feed, flags);
  });
  if (!thread) {
    flags.running.clear();
    return fail(thread.error().message);
  }
  thread->detach();
  return {};
}

}  // namespace gc::chat
