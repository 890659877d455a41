/*
 * Follows the live chat of a YouTube channel or video and turns its items into chat lines, alerts
 * and removals for the frame sink. run_youtube_chat resolves the input to a target, lets
 * LiveChatFinder look up the chat id, then reads that chat over the message stream, or page by
 * page once the stream turns out not to serve. Both ways share the page token and the backlog
 * flag, so a switch between them neither repeats nor skips the backlog rule. Calls are charged to
 * the key's quota ledger, which also sets the pace. Failures are reduced to a YoutubeFailure, and
 * that decides between waiting, looking the chat up again and ending the feed.
 */
#include "chat/youtube_chat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "chat/feed_payloads.hpp"
#include "chat/json_fields.hpp"
#include "chat/youtube_quota.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::chat {

namespace {

constexpr std::string_view kShortLinkHost = "youtu.be/";
constexpr std::string_view kOffline = "channel isn't live right now";

// The pointer leads into `v`, so it is good only while that value lives. A missing, empty or
// non-array "items" gives null, which callers take as "nothing found".
const json::Value* first_item(const json::Value& v) {
  const json::Value* items = member(v, "items");
  if (!items || !items->is_array() || items->empty()) return nullptr;
  return &(*items)[0];
}

// Without a stop character find_first_of gives npos and the whole text is kept: "abc&t=5" cut at
// "&#" gives "abc", and "abc" stays "abc".
std::string cut_at_any(std::string_view text, std::string_view stops) {
  return std::string(text.substr(0, text.find_first_of(stops)));
}

// A video id named by a watch link or a short link.
std::optional<std::string> linked_video(std::string_view input) {
  // The 8 is the length of "watch?v=". "?" is no stop here, unlike in the short link below, where
  // the query starts right after the id.
  if (auto at = input.find("watch?v="); at != std::string_view::npos) return cut_at_any(input.substr(at + 8), "&#");
  if (auto at = input.find(kShortLinkHost); at != std::string_view::npos)
    return cut_at_any(input.substr(at + kShortLinkHost.size()), "?&#");
  return std::nullopt;
}

template <class T>
using YoutubeResult = std::expected<T, YoutubeApiError>;

// Status 0 and an empty reason make classify_youtube_failure answer Transient, so an error built
// here leads to a retry, whatever its message says.
YoutubeApiError plain_error(std::string message) { return YoutubeApiError{std::move(message), {}, 0, std::nullopt}; }

// One key-mode call, charged to the key's ledger at its documented cost (a refused call is charged too).
YoutubeResult<json::Value> youtube_key_get_json(const std::string& url, YoutubeQuota& quota, int cost,
                                                const Clock& clock) {
  const http::Client client;
  auto answer = client.get(url);
  // Charged before the answer is looked at, so that a failed call counts as well.
  quota.spend(cost, clock.unix_ms());
  // Error texts name only scheme and host, so the key in the query never reaches them.
  if (!answer) return std::unexpected(youtube_api_error(answer.error(), clock.unix_ms()));
  auto body = json::json_from_text(answer->body);
  if (!body) return std::unexpected(plain_error(body.error().message));
  return std::move(*body);
}

// Finds the live chat of the target, remembering the channel of a handle and the video last found, so that a chat
// that went away is first looked for on its own video (1 unit) before the channel is searched (100 units).
struct LiveChatFinder {
  // `key`, `quota` and `clock` serve every call; `quota` and `clock` are borrowed and must outlive
  // the finder. `channel` and `video` are kept from one find() to the next, so one finder has to
  // last for the whole run or the saved look-ups are lost.
  YoutubeTarget target;
  std::string key;
  YoutubeQuota* quota;
  const Clock* clock;
  std::optional<std::string> channel;
  std::optional<std::string> video;
  bool search_used_up = false;  // the last find() stopped at a search refused for quota

  // The key is appended with "&", so `path` must already carry a "?" and at least one parameter.
  YoutubeResult<json::Value> get(const std::string& path, int cost) {
    return youtube_key_get_json(youtube_api_base() + path + "&key=" + percent_encode(key), *quota, cost, *clock);
  }
  // Two layers of result: an error means the call failed, while an empty optional means it was
  // answered but the video is unknown or has no active chat. find() treats the two differently, as
  // only the second sends it on to a search.
  YoutubeResult<std::optional<std::string>> chat_of_video(const std::string& id) {
    auto v = get("/videos?part=liveStreamingDetails&id=" + percent_encode(id), kYoutubeListCost);
    if (!v) return std::unexpected(v.error());
    const json::Value* item = first_item(*v);
    const json::Value* details = item ? member(*item, "liveStreamingDetails") : nullptr;
    return details ? string_member(*details, "activeLiveChatId") : std::nullopt;
  }
  // Goes from cheap to dear: the known video, then the channel of a handle, then the search, then
  // the chat of the video found. A first look-up by handle costs 1 + 100 + 1 = 102 units; a later
  // one whose video still has its chat costs 1.
  YoutubeResult<std::string> find() {
    if (target.kind == YoutubeTarget::Video) video = target.value;
    if (video) {
      auto chat = chat_of_video(*video);
      // A failed call says nothing about the video, so it stays remembered and the next find()
      // tries it again instead of paying for a search.
      if (!chat) return std::unexpected(chat.error());
      if (*chat) return **chat;
      if (target.kind == YoutubeTarget::Video) return std::unexpected(plain_error("that video isn't live (no active chat)"));
      // Forgotten once it has no chat, so the next round does not spend a unit on it again before
      // searching.
      video.reset();
    }
    // A handle is resolved once; after that `channel` is set and the call is skipped. If no
    // channel is found it stays empty, and the next find() asks again.
    if (target.kind == YoutubeTarget::Handle && !channel) {
      auto v = get("/channels?part=id&forHandle=" + percent_encode(target.value), kYoutubeListCost);
      if (!v) return std::unexpected(v.error());
      const json::Value* item = first_item(*v);
      channel = item ? string_member(*item, "id") : std::nullopt;
      if (!channel) return std::unexpected(plain_error("no channel for @" + target.value));
    }
    if (target.kind == YoutubeTarget::Channel) channel = target.value;
    // Asks the ledger first, so a search already refused is not sent again. The flag is set anew
    // each time the search is reached, which lets it clear once the ledger no longer reports a
    // refusal.
    search_used_up = quota->search_refused(clock->unix_ms());
    // "quotaExceeded" is the message here, not the reason, so classification would not see a quota
    // failure: the caller must look at `search_used_up` first.
    if (search_used_up) return std::unexpected(plain_error("quotaExceeded"));
    auto v = get("/search?part=id&channelId=" + percent_encode(*channel) + "&eventType=live&type=video", kYoutubeSearchCost);
    if (!v) {
      // A search needs 100 units, so it is refused first: the chat pages of the same key may still fit.
      if (classify_youtube_failure(v.error()) == YoutubeFailure::QuotaUsedUp) {
        quota->refuse_search(clock->unix_ms());
        search_used_up = true;
      }
      return std::unexpected(v.error());
    }
    const json::Value* item = first_item(*v);
    const json::Value* id = item ? member(*item, "id") : nullptr;
    auto found = id ? string_member(*id, "videoId") : std::nullopt;
    // The offline kind is what makes run_youtube_chat lengthen its waits from round to round;
    // other failures of the look-up keep to a fixed wait.
    if (!found) return std::unexpected(YoutubeApiError{std::string(kOffline), {}, 0, std::nullopt, ErrorKind::offline});
    auto chat = chat_of_video(*found);
    if (!chat) return std::unexpected(chat.error());
    if (!*chat) return std::unexpected(plain_error("that video isn't live (no active chat)"));
    // Remembered only after its chat was found, so a search hit without a chat leads to a fresh
    // search next time.
    video = *found;
    return **chat;
  }
};

// A missing currency and one of nothing but white space both become "USD", so the alert has a
// currency in either case.
std::string super_chat_currency(const json::Value& details) {
  auto c = string_member(details, "currency");
  std::string trimmed = c ? unicode::trim_white_space(*c) : std::string();
  return trimmed.empty() ? "USD" : trimmed;
}

// The variables of an alert, or nothing when the item is no alert or a paid one has no usable
// amount. `kind` is written only when variables are returned; otherwise the caller's value stays.
std::optional<json::Value> alert_vars_for(const json::Value& snippet, std::string_view type, const std::string& name,
                                          AlertKind& kind) {
  json::Value vars = json::Value::object();
  vars["name"] = name;
  if (type == "superChatEvent" || type == "superStickerEvent") {
    const bool chat = type == "superChatEvent";
    const json::Value* details = member(snippet, chat ? "superChatDetails" : "superStickerDetails");
    if (!details) return std::nullopt;
    const json::Value* micros = member(*details, "amountMicros");
    auto amount = micros ? micros_to_amount(*micros) : std::nullopt;
    if (!amount) return std::nullopt;
    vars["amount"] = *amount;
    vars["currency"] = super_chat_currency(*details);
    // A sticker has no comment of its own, so its message is set but empty.
    vars["message"] = chat ? string_member(*details, "userComment").value_or("") : "";
    kind = AlertKind::Tip;
    return vars;
  }
  if (type == "newSponsorEvent") {
    vars["amount"] = 1;
    kind = AlertKind::Subscription;
    return vars;
  }
  if (type == "memberMilestoneChatEvent") {
    const json::Value* details = member(snippet, "memberMilestoneChatDetails");
    const json::Value* month = details ? member(*details, "memberMonth") : nullptr;
    // The month count stands in for the amount, with 1 when the details or the number are missing,
    // so a milestone still raises its alert.
    vars["amount"] = (month ? as_unsigned(*month) : std::nullopt).value_or(1);
    vars["message"] = details ? string_member(*details, "userComment").value_or("") : "";
    kind = AlertKind::Subscription;
    return vars;
  }
  return std::nullopt;
}

}  // namespace

std::string youtube_api_base() { return http::endpoints().google_apis + "/youtube/v3"; }

// Cuts the stream into whole JSON objects. Depth, string state and the unfinished text are
// members, so an object may be split at any byte between two calls. From `[{"a":"}"},` it returns
// `{"a":"}"}`: the first bracket is skipped at depth 0, and the brace inside the string does not
// count.
std::optional<std::vector<std::string>> YoutubeStreamSplitter::feed(std::string_view bytes) {
  std::vector<std::string> done;
  for (const char c : bytes) {
    // Between responses: the array's brackets, its commas and white space.
    if (depth_ == 0 && c != '{') continue;
    pending_ += c;
    if (in_string_) {
      // The character after a backslash is taken without a look, so an escaped quote does not end
      // the string and an escaped backslash does not hide the quote that follows it.
      if (escaped_)
        escaped_ = false;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        in_string_ = false;
    } else if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      // Braces and brackets share one counter and are not checked against each other; a text that
      // is not valid JSON is left for the parser to refuse. `{"a":[1]}` goes 1, 2, 1, 0.
      ++depth_;
    } else if ((c == '}' || c == ']') && --depth_ == 0) {
      done.push_back(std::move(pending_));
      // A moved-from string has an unspecified value, so it is cleared before the next object
      // starts in it.
      pending_.clear();
    }
    // Bounds what an object without an end can hold in memory. The empty result tells the caller
    // to give up the stream; objects completed earlier in the same call are dropped with it.
    if (pending_.size() > kLimit) return std::nullopt;
  }
  return done;
}

// Sorts the input by its first matching form, links before bare names, since a link would
// otherwise end up as a handle. Whatever fits no other form is taken as a handle, so this never
// fails; a wrong guess shows up later, in the look-up.
YoutubeTarget resolve_youtube_target(std::string_view raw) {
  const std::string input = unicode::trim_white_space(raw);
  const std::string_view in = input;
  // linked_video looks for the same two markers, so its result holds a value whenever this
  // condition is true.
  if (in.find("watch?v=") != std::string_view::npos || in.find(kShortLinkHost) != std::string_view::npos)
    return {YoutubeTarget::Video, *linked_video(in)};
  // The 9 is the length of "/channel/". The id ends at the next "#", "/" or "?", so a link to one
  // of the channel's tabs works too.
  if (auto at = in.find("/channel/"); at != std::string_view::npos)
    return {YoutubeTarget::Channel, cut_at_any(in.substr(at + 9), "#/?")};
  if (auto at = in.find("/@"); at != std::string_view::npos)
    return {YoutubeTarget::Handle, cut_at_any(in.substr(at + 2), "#/?")};
  if (in.starts_with("@")) return {YoutubeTarget::Handle, std::string(in.substr(1))};
  if (in.size() == 1) return {YoutubeTarget::Handle, input};
  const bool no_space = in.find(' ') == std::string_view::npos;
  // With "UC" in front the length decides: 24 characters make a channel id, 11 without a space a
  // video id, any other length a handle.
  if (in.starts_with("UC")) {
    if (in.size() == 11 && no_space) return {YoutubeTarget::Video, input};
    if (in.size() == 24) return {YoutubeTarget::Channel, input};
    return {YoutubeTarget::Handle, input};
  }
  // A bare name of exactly 11 characters counts as a video id, so a handle of that length needs
  // its "@", which is matched further up.
  if (in.size() == 11 && no_space) return {YoutubeTarget::Video, input};
  return {YoutubeTarget::Handle, input};
}

// Takes the count as a JSON number or as a string of digits. Signs other than one leading "+",
// stray characters, an empty string and a number beyond 64 bits give nothing.
std::optional<double> micros_to_amount(const json::Value& value) {
  std::uint64_t count = 0;
  if (auto whole = as_unsigned(value)) {
    count = *whole;
  } else if (value.is_string()) {
    std::string_view digits = value.get_ref<const std::string&>();
    // from_chars accepts no plus sign, so it is removed first.
    if (digits.starts_with("+")) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // The end must be reached as well: "12abc" parses as 12 without an error code and would pass
    // otherwise.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // Rounded to two decimals: 4990000 gives 4.99, 1234567 gives 1.23.
  return std::round(static_cast<double>(count) / 1'000'000.0 * 100.0) / 100.0;
}

// The wait the page asks for, 4000 ms when it names none, and never under 2000: a page that asks
// for 500 gets 2000.
std::int64_t youtube_poll_interval(const json::Value& page) {
  auto ms = unsigned_member(page, "pollingIntervalMillis");
  if (!ms) return 4000;
  // Clamped before the conversion: a huge value would wrap to a negative wait or become one of years.
  return static_cast<std::int64_t>(std::clamp<std::uint64_t>(*ms, 2000, kMaxYoutubePollMs));
}

// Counts in steps of 100 ms: the first round waits 100 steps (10 s), each further one twice as
// long, up to 18,000 steps (30 minutes). Round 8 gives 12,800; round 9 would give 25,600 and is
// capped. The loop stops at the cap, so a large round count cannot overflow.
int offline_wait_steps(unsigned offline_rounds) {
  int steps = 100;
  for (unsigned i = 1; i < offline_rounds && steps < 18'000; ++i) steps *= 2;
  return std::min(steps, 18'000);
}

namespace {

// Overwrites only what the body names, so callers fill in a fallback message before the call. The
// reason comes from the first entry of "errors".
void read_api_error_body(const json::Value& body, YoutubeApiError& out) {
  const json::Value* e = member(body, "error");
  if (!e) return;
  if (auto message = string_member(*e, "message")) out.message = *message;
  if (const json::Value* list = member(*e, "errors"); list && list->is_array() && !list->empty())
    out.reason = string_member((*list)[0], "reason").value_or("");
}

}  // namespace

// An error without an HTTP status keeps its own message and is retried as Transient. With a
// status, "HTTP 403" or the like stands as the message until a readable body replaces it.
YoutubeApiError youtube_api_error(const http::HttpError& error, std::int64_t now_ms) {
  if (!error.is_status()) return plain_error(error.message);
  YoutubeApiError out;
  out.status = error.status();
  out.message = "HTTP " + std::to_string(out.status);
  out.retry_after = http::requested_wait(error, now_ms);
  if (auto body = json::json_from_text(error.response->body)) read_api_error_body(*body, out);
  return out;
}

// The order matters: reasons are tested before the broad statuses. A 403 with "quotaExceeded" is
// QuotaUsedUp and one with "liveChatEnded" is ChatEnded, while a 403 without a reason falls
// through to ChatGone.
YoutubeFailure classify_youtube_failure(const YoutubeApiError& e) {
  const std::string& r = e.reason;
  if (r == "quotaExceeded" || r == "dailyLimitExceeded") return YoutubeFailure::QuotaUsedUp;
  if (r == "rateLimitExceeded" || r == "userRateLimitExceeded" || e.status == 429) return YoutubeFailure::SlowDown;
  if (r == "liveChatEnded") return YoutubeFailure::ChatEnded;
  if (r == "liveChatNotFound" || r == "liveChatDisabled" || r == "forbidden" || e.status == 403 || e.status == 404)
    return YoutubeFailure::ChatGone;
  return YoutubeFailure::Transient;
}

std::string youtube_quota_used_up_text(std::int64_t now_ms) {
  return "YouTube API quota used up for today: " + youtube_quota_reset_text(now_ms);
}

// Doubles from 10 s with each refusal in a row: 10, 20, 40, 80, 160, then 300 s at the cap instead
// of 320. A longer wait asked for by the server wins, even above the cap.
std::chrono::milliseconds youtube_slow_down_wait(unsigned in_a_row, const YoutubeApiError& error) {
  std::chrono::milliseconds wait = std::chrono::seconds(10);
  for (unsigned i = 1; i < in_a_row && wait < std::chrono::minutes(5); ++i) wait *= 2;
  wait = std::min<std::chrono::milliseconds>(wait, std::chrono::minutes(5));
  if (error.retry_after) wait = std::max(wait, *error.retry_after);
  return wait;
}

namespace {

// The three removals YouTube documents for liveChatMessages: a moderator's delete, the author's own retraction, and
// a ban (temporary or permanent), which takes the viewer's lines off.
bool is_youtube_removal(std::string_view type) {
  return type == "messageDeletedEvent" || type == "messageRetractedEvent" || type == "userBannedEvent";
}

// Fills one of the two ids: the message for a delete or a retraction, the viewer for a ban. Both
// stay empty when the details are missing, and the caller tests for that. The last branch takes
// every other type, so is_youtube_removal must be asked first.
ChatRemoval youtube_removal(const json::Value& snippet, std::string_view type) {
  auto text_in = [&](std::string_view details, std::string_view key) -> std::string {
    const json::Value* d = member(snippet, details);
    return d ? string_member(*d, key).value_or("") : "";
  };
  ChatRemoval removal;
  if (type == "messageDeletedEvent") {
    removal.message_id = text_in("messageDeletedDetails", "deletedMessageId");
  } else if (type == "messageRetractedEvent") {
    removal.message_id = text_in("messageRetractedDetails", "retractedMessageId");
  } else {
    const json::Value* d = member(snippet, "userBannedDetails");
    const json::Value* who = d ? member(*d, "bannedUserDetails") : nullptr;
    if (who) removal.user_id = string_member(*who, "channelId").value_or("");
  }
  return removal;
}

}  // namespace

// Posts the items of one page in their order. A removal ends its item, but an alert does not: a
// Super Chat with a display message goes out as an alert and then as a chat line as well.
void youtube_chat_items(const json::Value& page, server::FrameSink& frames) {
  const json::Value* items = member(page, "items");
  if (!items || !items->is_array()) return;
  for (const json::Value& item : *items) {
    std::string display_name;
    std::vector<std::string> badges;
    const json::Value* author = member(item, "authorDetails");
    if (author) {
      display_name = string_member(*author, "displayName").value_or("");
      // Only a JSON `true` counts; a missing flag or one of another type means no badge.
      auto flag = [&](std::string_view key) {
        const json::Value* v = member(*author, key);
        return v && v->is_boolean() && v->get<bool>();
      };
      if (flag("isChatOwner")) badges.emplace_back("broadcaster");
      if (flag("isChatModerator")) badges.emplace_back("moderator");
      if (flag("isChatSponsor")) badges.emplace_back("subscriber");
    }
    const json::Value* snippet = member(item, "snippet");
    auto type = snippet ? string_member(*snippet, "type") : std::nullopt;
    if (type && is_youtube_removal(*type)) {
      // A removal that names nothing removes nothing; it is never a chat line (its author is the moderator).
      const ChatRemoval removal = youtube_removal(*snippet, *type);
      if (!removal.message_id.empty() || !removal.user_id.empty())
        post_chat_removal(ChatPlatform::Youtube, frames, removal);
      continue;
    }
    if (type) {
      const std::string alert_name = author ? display_name : "Someone";
      AlertKind kind = AlertKind::Tip;
      if (auto vars = alert_vars_for(*snippet, *type, alert_name, kind)) {
        if (auto id = string_member(item, "id")) (*vars)["_event_id"] = *id;
        frames.publish_alert(build_alert_payload(ChatPlatform::Youtube, kind, std::move(*vars)));
      }
    }
    auto text = snippet ? string_member(*snippet, "displayMessage") : std::nullopt;
    if (text && !text->empty() && !display_name.empty()) {
      ChatLine line;
      line.user = display_name;
      line.text = *text;
      line.badges = std::move(badges);
      line.message_id = string_member(item, "id");
      if (author) line.user_id = string_member(*author, "channelId").value_or("");
      frames.publish_chat(build_chat_payload(ChatPlatform::Youtube, line));
    }
  }
}

namespace {

// What one call of the message stream came to.
struct ChatStream {
  int responses = 0;                     // LiveChatMessageListResponse items read
  std::optional<YoutubeApiError> error;  // the call's refusal, an error element in the stream, or no answer at all
  bool refused = false;                  // `error` is the HTTP answer to the call itself
};

// Reads one message stream until it ends (or the feed stops), posting each response as it comes. Charged like a
// list call, once per call however long it stays open.
ChatStream read_chat_stream(const std::string& url, YoutubeQuota& quota, const Clock& clock, const app::Flag& stop,
                            server::FrameSink& frames, std::optional<std::string>& page_token, bool& backlog_seen,
                            const std::function<void(const json::Value&)>& on_response) {
  http::ClientOptions options;
  // Lets a stop end the transfer while no bytes arrive; the sink below can only answer when some
  // do.
  options.keep_going = [&stop] { return !stop.load(); };
  options.kept_error_bytes = 64 * 1024;  // the refusal's reason decides between the list call and the feed's end
  const http::Client client(options);
  YoutubeStreamSplitter splitter;
  ChatStream out;
  // Called with each piece of the body; returning false ends the transfer. One piece may complete
  // several responses or none.
  const http::BodySink sink = [&](const http::Response& head, std::string_view bytes) {
    auto objects = splitter.feed(bytes);
    if (!objects) return false;
    for (const std::string& text : *objects) {
      auto response = json::json_from_text(text);
      // An object that does not parse is skipped and not counted, so a stream of nothing else
      // looks like one without responses.
      if (!response) continue;
      if (member(*response, "error")) {
        YoutubeApiError e{"HTTP " + std::to_string(head.status), {}, head.status, std::nullopt};
        read_api_error_body(*response, e);
        // The element's own code replaces the HTTP status, which belongs to the answer that opened
        // the stream: a 200 whose element carries code 404 is classified as 404.
        if (const json::Value* code = member((*response)["error"], "code"); code && as_unsigned(*code))
          e.status = static_cast<int>(*as_unsigned(*code));
        out.error = std::move(e);
        return false;
      }
      // The first response of a chat is held back as its backlog. The flag lasts over reopened
      // streams, so their first response is posted.
      if (backlog_seen) youtube_chat_items(*response, frames);
      backlog_seen = true;
      out.responses += 1;
      // A response without a token leaves the last one in place, so a reopened stream still has a
      // point to resume from.
      if (auto token = string_member(*response, "nextPageToken")) page_token = std::move(*token);
      on_response(*response);
    }
    return !stop.load();
  };
  quota.spend(kYoutubeChatPageCost, clock.unix_ms());
  auto answer = client.send(http::Request::get(url), sink);
  // Tested before the client's error, because a sink that returned false has already stored the
  // better reason, and a stop is no failure at all.
  if (answer || out.error || stop.load()) return out;
  if (answer.error().is_status()) {
    out.error = youtube_api_error(answer.error(), clock.unix_ms());
    // Only a refusal of the call itself sets this; the caller may then give up streaming. A stream
    // cut after some responses leaves `error` empty and is simply opened again.
    out.refused = true;
  } else if (out.responses == 0) {
    // No answer at all (or a stream cut before its first response): retried like any other failed call.
    out.error = plain_error(answer.error().message);
  }
  return out;
}

}  // namespace

// Runs until stop, the end of the chat or a key without quota. The outer loop finds a chat, the
// inner one reads it; leaving the inner loop by `break` means a new look-up, `continue` another
// call for the same chat. Stop and the end of the stream return success, a missing key or input
// and used-up quota return an error.
Result<void> run_youtube_chat(std::string_view input_text, const std::optional<std::string>& key_arg,
                              server::FrameSink& frames, const app::Flag& stop, const StatusCallback& report,
                              const FeedSeams& seams) {
  const std::string key = key_arg ? unicode::trim_white_space(*key_arg) : std::string();
  if (key.empty()) return fail("YouTube needs a Data API key");
  const std::string input = unicode::trim_white_space(input_text);
  if (input.empty()) return fail("no YouTube channel / video given");
  const Clock& clock = *seams.clock;
  YoutubeQuota& quota = youtube_quota_for(key, seams.data_root, clock.unix_ms());
  LiveChatFinder finder{resolve_youtube_target(input), key, &quota, &clock, std::nullopt, std::nullopt};
  // One step is 100 ms, hence the division. wait_steps returns true when stop was set, and each
  // caller then leaves.
  const auto sleep_ms = [&](std::chrono::milliseconds ms) { return wait_steps(seams, stop, static_cast<int>(ms.count() / 100)); };

  unsigned offline_rounds = 0;
  bool streaming = true;  // until the stream is refused: then the list call for the rest of the run
  while (!stop.load()) {
    auto chat_id = finder.find();
    if (!chat_id) {
      const YoutubeApiError& e = chat_id.error();
      // Must come before the classification: a search refused by the server carries a quota reason
      // and would otherwise mark the whole key exhausted and end the feed.
      if (finder.search_used_up) {
        // Not the end of the feed: a known video is still looked up for 1 unit, and the search comes back at the reset.
        offline_rounds += 1;
        report(StatusReport{"YouTube refused the channel search for today (quota): a live video's link connects for 1 "
                            "unit; " + youtube_quota_reset_text(clock.unix_ms())});
        if (wait_steps(seams, stop, offline_wait_steps(offline_rounds))) return {};
        continue;
      }
      // Here it was one of the cheap look-ups that was refused, so nothing else fits in the quota
      // either and the feed ends.
      if (classify_youtube_failure(e) == YoutubeFailure::QuotaUsedUp) {
        quota.exhaust(clock.unix_ms());
        return fail(youtube_quota_used_up_text(clock.unix_ms()));
      }
      const bool offline = e.kind == ErrorKind::offline;
      // Any other failure starts the offline count again, so the next offline round waits 10 s and
      // not the long wait reached before.
      offline_rounds = offline ? offline_rounds + 1 : 0;
      report(ErrorReport{"youtube: " + e.message});
      if (wait_steps(seams, stop, offline ? offline_wait_steps(offline_rounds) : 100)) return {};
      continue;
    }
    offline_rounds = 0;
    report(ConnectedReport{});
    // Token, backlog flag and slow-down count belong to one chat id. Each successful look-up
    // starts them afresh, so the first page of the chat is held back again.
    std::optional<std::string> page_token;
    bool backlog_seen = false;  // the first page is the chat's backlog, not news
    unsigned slowed = 0;
    std::int64_t health = clock.unix_ms();
    // The chat card's word on the pace, at most every 30 s.
    const auto report_health = [&](std::int64_t interval, bool over_stream) {
      if (clock.unix_ms() - health < 30'000) return;
      const int left = quota.remaining(clock.unix_ms());
      const std::string lasts = http::wait_text(youtube_quota_lasts(left, interval));
      report(StatusReport{over_stream ? "YouTube API poll healthy; chat streamed as it is sent (opened again at most every " +
                                            std::to_string(interval) + "ms). The key's quota lasts at least " + lasts +
                                            " more at this pace (" + youtube_quota_reset_text(clock.unix_ms()) + ")."
                                      : "YouTube API poll healthy; honoring provider cadence (" + std::to_string(interval) +
                                            "ms). The key's quota lasts about " + lasts + " more at this pace (" +
                                            youtube_quota_reset_text(clock.unix_ms()) + ")."});
      health = clock.unix_ms();
    };
    // Worked out anew at each use, as every call lowers what is left of the quota and the time
    // moves on.
    const auto paced_interval = [&](std::int64_t provider_ms) {
      return budget_poll_interval(quota.remaining(clock.unix_ms()), clock.unix_ms(), provider_ms,
                                  static_cast<std::int64_t>(kMaxYoutubePollMs));
    };
    while (true) {
      if (stop.load()) return {};
      std::string query = "?liveChatId=" + percent_encode(*chat_id) + "&part=id,snippet,authorDetails&maxResults=200&key=" +
                          percent_encode(key);
      if (page_token) query += "&pageToken=" + percent_encode(*page_token);
      std::optional<YoutubeApiError> failure;
      if (streaming) {
        // Taken before the call, so the time the stream stays open counts towards the pace.
        const std::int64_t opened = clock.unix_ms();
        std::int64_t provider_ms = 4000;
        const auto on_response = [&](const json::Value& response) {
          provider_ms = youtube_poll_interval(response);
          report_health(paced_interval(provider_ms), true);
        };
        ChatStream s = read_chat_stream(youtube_api_base() + std::string(kYoutubeChatStreamPath) + query, quota, clock,
                                        stop, frames, page_token, backlog_seen, on_response);
        // A stop cuts the stream short, so it is tested before the result is read as a failure or
        // as a stream that does not serve.
        if (stop.load()) return {};
        if (s.error) {
          const YoutubeFailure kind = classify_youtube_failure(*s.error);
          // These failures would meet the list call just the same, so they go to the shared
          // handling below and do not cost the feed its stream.
          const bool chat_says = kind == YoutubeFailure::QuotaUsedUp || kind == YoutubeFailure::SlowDown ||
                                 kind == YoutubeFailure::ChatEnded;
          // Refused for anything but the chat's own state (not served, not allowed): the list call takes over.
          if (s.refused && !chat_says) {
            streaming = false;
            // Goes straight to the list call, with the same token and backlog flag and without a
            // wait.
            continue;
          }
          failure = std::move(*s.error);
        } else if (s.responses == 0) {
          // Answered, but it carried nothing: a stream that does not serve.
          streaming = false;
          continue;
        } else {
          slowed = 0;
          // Opened again with the last page token, no sooner than the quota's pace allows.
          const std::int64_t due = opened + paced_interval(provider_ms) - clock.unix_ms();
          if (due > 0 && wait_steps(seams, stop, static_cast<int>((due + 99) / 100))) return {};
          continue;
        }
      } else {
        auto page = youtube_key_get_json(youtube_api_base() + "/liveChat/messages" + query, quota, kYoutubeChatPageCost, clock);
        if (page) {
          slowed = 0;
          if (backlog_seen) youtube_chat_items(*page, frames);
          backlog_seen = true;
          // Replaced even by nothing: a page without a token makes the next call start without
          // one.
          page_token = string_member(*page, "nextPageToken");
          const std::int64_t interval = paced_interval(youtube_poll_interval(*page));
          report_health(interval, false);
          if (wait_steps(seams, stop, static_cast<int>(interval / 100))) return {};
          continue;
        }
        failure = page.error();
      }
      // Both ways of reading meet here with `failure` set; the paths without a failure have left
      // by `continue` or `return`.
      const YoutubeApiError& e = *failure;
      const YoutubeFailure kind = classify_youtube_failure(e);
      if (kind == YoutubeFailure::QuotaUsedUp) {
        quota.exhaust(clock.unix_ms());
        return fail(youtube_quota_used_up_text(clock.unix_ms()));
      }
      if (kind == YoutubeFailure::ChatEnded) {
        report(StatusReport{std::string(kYoutubeStreamEnded)});
        return {};
      }
      if (kind == YoutubeFailure::SlowDown) {
        // Counted up before use, so the first refusal passes 1 and waits 10 s. A successful read
        // sets the count back to 0.
        const auto wait = youtube_slow_down_wait(++slowed, e);
        report(StatusReport{"YouTube asks for fewer requests (" + (e.reason.empty() ? e.message : e.reason) +
                            "); polling again in " + http::wait_text(wait)});
        if (sleep_ms(wait)) return {};
        continue;
      }
      report(ErrorReport{"youtube chat: " + e.message});
      // 50 steps, so 5 s before either a retry or a new look-up.
      if (wait_steps(seams, stop, 50)) return {};
      // Only a chat that is gone sends the feed back to the look-up; anything else retries the same chat.
      if (kind == YoutubeFailure::ChatGone) break;
    }
  }
  return {};
}

// Answers only for input that names a video, by link or bare id; a channel or handle gives
// nothing, which avoids the cost of a search. Each call charges one list call to the key, and any
// failure gives nothing rather than a count of 0.
std::optional<std::uint64_t> youtube_live_viewers(std::string_view input_text, std::string_view key_text) {
  const std::string key = unicode::trim_white_space(key_text);
  if (key.empty()) return std::nullopt;
  const std::string input = unicode::trim_white_space(input_text);
  std::optional<std::string> video = linked_video(input);
  // Narrower than resolve_youtube_target: a slash or a leading "UC" also rules out a bare id of 11
  // characters.
  if (!video && input.size() == 11 && input.find(' ') == std::string::npos && input.find('/') == std::string::npos &&
      !input.starts_with("@") && !input.starts_with("UC"))
    video = input;
  if (!video) return std::nullopt;
  auto v = youtube_key_get_json(youtube_api_base() + "/videos?part=liveStreamingDetails&id=" + percent_encode(*video) +
                                    "&key=" + percent_encode(key),
                                youtube_quota_for(key), kYoutubeListCost, system_clock());
  if (!v) return std::nullopt;
  const json::Value* item = first_item(*v);
  const json::Value* details = item ? member(*item, "liveStreamingDetails") : nullptr;
  auto viewers = details ? string_member(*details, "concurrentViewers") : std::nullopt;
  // The count arrives as a string and may be absent, for instance when the video isn't live.
  if (!viewers || viewers->empty()) return std::nullopt;
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(viewers->data(), viewers->data() + viewers->size(), count);
  // The whole string must be digits that fit 64 bits; a partly read number is dropped.
  if (ec != std::errc() || end != viewers->data() + viewers->size()) return std::nullopt;
  return count;
}

}  // namespace gc::chat
