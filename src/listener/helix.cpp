/*
 * Turns each operation on the streamer's channel into a Helix URL, sometimes with a JSON body, and
 * picks a few members out of the answer. Control runs from the public function through
 * send_and_read, or send where the body is ignored, to send_with_renewal and then send_once, which
 * adds the headers and waits out a 429. Request failures come back as errors through GC_TRY, while
 * an answer of unexpected shape turns into an empty value or default through first_entry and the
 * member readers. The retry policy and the HTTP client are function-local statics shared by the
 * calls.
 */
#include "listener/helix.hpp"

#include <algorithm>
#include <thread>

#include "base/percent_encoding.hpp"
#include "base/utf8_sequence.hpp"
#include "listener/sign_in_holder.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::listener {

namespace {

using json::Value;
using HttpAnswer = http::HttpResult<http::Response>;

// Declared ahead because send_with_renewal, which stands outside the unnamed namespace, calls it
// before its definition.
HttpAnswer send_once(const TwitchSession& s, http::Request request, const http::RetryPolicy& policy);

}  // namespace

// The static is built on the first call and handed out as a mutable reference, so a change made
// through it holds for later sends that pass no policy of their own.
http::RetryPolicy& helix_retry_policy() {
  static http::RetryPolicy policy;
  return policy;
}

// A 401 means the token is no longer taken: the sign-in's holder renews it once (or hands over the token another
// caller renewed meanwhile) and the request is made again with it.
HttpAnswer send_with_renewal(const TwitchSession& s, http::Request request, const http::RetryPolicy* policy) {
  const http::RetryPolicy& rule = policy ? *policy : helix_retry_policy();
  // Passed as a copy, because the 401 path needs the request again. send_once adds headers to its
  // own copy, so the old bearer token is not in the one sent later.
  auto answer = send_once(s, request, rule);
  if (answer || answer.error().status() != 401) return answer;
  // The holder is found by the token itself; a session whose token has no holder gets its 401
  // back.
  TwitchSignIn* holder = twitch_sign_in_of_token(s.access_token);
  if (!holder) return answer;
  auto renewed = holder->renew(s.client_id, s.access_token);
  // Without a different token a second send could only meet the same 401, so the first answer
  // stands.
  if (!renewed || renewed->access_token == s.access_token) return answer;
  // This answer is final even if it is another 401, which limits a call to one renewal.
  return send_once(*renewed, std::move(request), rule);
}

namespace {

HttpAnswer send_once(const TwitchSession& s, http::Request request, const http::RetryPolicy& policy) {
  // helix_headers returns fresh strings, so moving them out leaves the session intact.
  for (auto& h : helix_headers(s)) request.with_header(std::move(h.name), std::move(h.value));
  // Helix answers 429 with Ratelimit-Reset (and, behind its edge, sometimes Retry-After): a short wait is taken once.
  return http::send_with_retry(twitch_http(), request, policy);
}

// Reduces an HTTP failure to its message. A caller that has to tell statuses apart needs
// send_with_renewal, whose error still carries the status.
Result<http::Response> send(const TwitchSession& s, http::Request request) {
  auto answer = send_with_renewal(s, std::move(request));
  if (!answer) return std::unexpected(Error(std::move(answer.error().message)));
  return std::move(*answer);
}

// A body that is not JSON is an error here, so operations that ignore the answer's body use send
// instead.
Result<Value> send_and_read(const TwitchSession& s, http::Request request) {
  auto answer = GC_TRY(send(s, std::move(request)));
  return json::json_from_text(answer.body);
}

// `data`[0] when the answer is an object whose `data` is a non-empty array.
const Value* first_entry(const Value& answer) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find("data");
  if (it == answer.end() || !it->is_array() || it->empty()) return nullptr;
  // The pointer refers into `answer`, which must outlive it; callers keep the answer in a local
  // variable.
  return &it->front();
}

// Takes a null entry so that the result of first_entry can be passed straight in: no entry, no
// such key and a value of another type all give nothing.
std::optional<std::string> string_member(const Value* entry, std::string_view key) {
  if (!entry || !entry->is_object()) return std::nullopt;
  auto it = entry->find(key);
  if (it == entry->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only unsigned integers count: -1, 2.5 or "7" in quotes gives nothing.
std::optional<std::uint64_t> count_member(const Value* entry, std::string_view key) {
  if (!entry || !entry->is_object()) return std::nullopt;
  auto it = entry->find(key);
  if (it == entry->end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// Too large a value becomes 0 instead of wrapping: 4294967295 is kept, 4294967296 gives 0, and so
// does a missing one.
std::uint32_t as_u32(std::optional<std::uint64_t> v) {
  return v && *v <= 0xffffffffULL ? static_cast<std::uint32_t>(*v) : 0;
}

std::string broadcaster_query(const TwitchSession& s) { return "broadcaster_id=" + percent_encode(s.user_id); }
std::string moderator_query(const TwitchSession& s) {
  return broadcaster_query(s) + "&moderator_id=" + percent_encode(s.user_id);
}

// Whitespace goes before the "@" signs, so " @@Foo " gives "Foo"; the letter case is kept.
std::string trim_login(std::string_view login) {
  // The unsigned char keeps UTF-8 bytes from 0x80 up out of the negative range; '\t' to '\r'
  // covers tab, line feed, vertical tab, form feed and carriage return.
  auto is_space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!login.empty() && is_space(login.front())) login.remove_prefix(1);
  while (!login.empty() && is_space(login.back())) login.remove_suffix(1);
  while (login.starts_with('@')) login.remove_prefix(1);
  return std::string(login);
}

}  // namespace

const http::Client& twitch_http() {
  static const http::Client client;
  return client;
}

// prefix_bytes turns the character count into a byte length, so the cut never splits a character:
// two characters of "héllo" are three bytes, "hé".
std::string first_chars(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, utf8::prefix_bytes(text, count)));
}

std::size_t char_count(std::string_view text) { return utf8::count(text); }

http::Headers helix_headers(const TwitchSession& s) {
  return {{"Client-Id", s.client_id}, {"Authorization", "Bearer " + s.access_token}};
}

// The text is appended as it is, so callers percent-encode the values they put into the query.
std::string helix_url(std::string_view path_and_query) {
  return http::endpoints().twitch_helix + "/helix/" + std::string(path_and_query);
}

Result<std::string> helix_create_clip(const TwitchSession& s, const std::function<void(std::chrono::milliseconds)>& wait) {
  auto answer = GC_TRY(send_and_read(
      s, http::Request::post(helix_url("clips?" + broadcaster_query(s))).with_header("Content-Length", "0")));
  // The optional itself is compared in the loop below; it is known to hold a value from there on.
  auto id = string_member(first_entry(answer), "id");
  if (!id) return fail(std::string(kNoClipText));
  // The 202 only says Twitch is making it: the link is given once Get Clips shows the clip.
  for (int check = 0; check < kClipChecks; ++check) {
    // The wait comes before the question, so the first check is made after 2 s and the thirtieth
    // after 60 s, plus the time the requests take.
    if (wait)
      wait(kClipCheckEvery);
    else
      std::this_thread::sleep_for(kClipCheckEvery);
    // A failed look-up is not returned: it counts as "not there yet" and uses up one check.
    auto made = send_and_read(s, http::Request::get(helix_url("clips?id=" + percent_encode(*id))));
    if (made && string_member(first_entry(*made), "id") == id) return http::endpoints().twitch_clips + "/" + *id;
  }
  return fail(std::string(kClipNeverAppearedText));
}

Result<std::uint32_t> helix_get_channel_delay(const TwitchSession& s) {
  auto answer = GC_TRY(send_and_read(s, http::Request::get(helix_url("channels?" + broadcaster_query(s)))));
  return as_u32(count_member(first_entry(answer), "delay"));
}

Result<void> helix_delete_chat_message(const TwitchSession& s, std::string_view message_id) {
  GC_TRY(send(s, http::Request::del(helix_url("moderation/chat?" + moderator_query(s) +
                                              "&message_id=" + percent_encode(message_id)))));
  return {};
}

Result<std::optional<std::uint64_t>> helix_get_viewer_count(const TwitchSession& s) {
  auto answer =
      GC_TRY(send_and_read(s, http::Request::get(helix_url("streams?user_id=" + percent_encode(s.user_id)))));
  // An offline channel has no entry, which gives an empty optional inside a successful Result; an
  // error means the request or its reading failed.
  return count_member(first_entry(answer), "viewer_count");
}

Result<ChannelInfo> helix_get_channel_info(const TwitchSession& s) {
  auto answer = GC_TRY(send_and_read(s, http::Request::get(helix_url("channels?" + broadcaster_query(s)))));
  const Value* entry = first_entry(answer);
  return ChannelInfo{string_member(entry, "title").value_or(""), string_member(entry, "game_id").value_or(""),
                     string_member(entry, "game_name").value_or("")};
}

Result<Value> helix_get_user_card(const TwitchSession& s, std::string_view login) {
  const std::string clean = trim_login(login);
  auto users = GC_TRY(send_and_read(s, http::Request::get(helix_url("users?login=" + percent_encode(clean)))));
  const Value* user = first_entry(users);
  if (!user) return fail("no such Twitch user: " + clean);
  const std::string id = string_member(user, "id").value_or("");
  std::string game;
  // Without an id there is nothing to ask the channel for, and the card goes out with an empty
  // game.
  if (!id.empty()) {
    if (auto channel = send_and_read(s, http::Request::get(helix_url("channels?broadcaster_id=" + percent_encode(id)))))
      game = string_member(first_entry(*channel), "game_name").value_or("");
  }
  // Twitch's own spelling of the login is preferred to the typed one, for both the card and its
  // link.
  const std::string card_login = string_member(user, "login").value_or(clean);
  return Value{{"name", string_member(user, "display_name").value_or(clean)},
               {"login", card_login},
               {"avatar", string_member(user, "profile_image_url").value_or("")},
               {"game", game},
               {"url", http::endpoints().twitch_web + "/" + card_login}};
}

Result<Value> helix_search_categories(const TwitchSession& s, std::string_view query) {
  auto answer = GC_TRY(send_and_read(
      s, http::Request::get(helix_url("search/categories?query=" + percent_encode(query) + "&first=8"))));
  if (answer.is_object()) {
    if (auto it = answer.find("data"); it != answer.end()) return *it;
  }
  return Value();
}

Result<void> helix_update_chat_settings(const TwitchSession& s, const Value& settings) {
  GC_TRY(send(s, http::Request::patch(helix_url("chat/settings?" + moderator_query(s))).with_json(settings)));
  return {};
}

Result<std::optional<std::string>> helix_get_stream_started_at(const TwitchSession& s) {
  auto answer =
      GC_TRY(send_and_read(s, http::Request::get(helix_url("streams?user_id=" + percent_encode(s.user_id)))));
  return string_member(first_entry(answer), "started_at");
}

Result<void> helix_modify_channel(const TwitchSession& s, std::string_view title, std::string_view game_id) {
  Value body = Value::object();
  // An empty argument means "leave as it is", so a title cannot be blanked through this call.
  if (!title.empty()) body["title"] = std::string(title);
  if (!game_id.empty()) body["game_id"] = std::string(game_id);
  if (body.empty()) return {};
  GC_TRY(send(s, http::Request::patch(helix_url("channels?" + broadcaster_query(s))).with_json(body)));
  return {};
}

Result<std::uint32_t> helix_create_marker(const TwitchSession& s, std::string_view description) {
  // Cut by characters, not bytes, so a description of 140 accented letters is sent whole.
  Value body{{"description", first_chars(description, kMaxMarkerDescription)}, {"user_id", s.user_id}};
  auto answer = GC_TRY(send_and_read(s, http::Request::post(helix_url("streams/markers")).with_json(body)));
  return as_u32(count_member(first_entry(answer), "position_seconds"));
}

Result<void> helix_timeout_user(const TwitchSession& s, std::string_view user_id, std::uint32_t duration_secs,
                                std::string_view reason) {
  // 0 becomes 1 and 2,000,000 becomes 1,209,600. A duration is always sent, because Twitch takes a
  // ban request without one as a permanent ban.
  const std::uint32_t duration = std::clamp<std::uint32_t>(duration_secs, 1, kMaxTimeoutSeconds);
  Value body{{"data",
              {{"duration", duration},
               {"reason", first_chars(reason, kMaxTimeoutReason)},
               {"user_id", std::string(user_id)}}}};
  GC_TRY(send(s, http::Request::post(helix_url("moderation/bans?" + moderator_query(s))).with_json(body)));
  return {};
}

}  // namespace gc::listener
