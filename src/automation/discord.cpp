#include "automation/discord.hpp"

#include "app/dashboard_events.hpp"
#include "base/crash_log.hpp"
#include "base/utf8_sequence.hpp"
#include "platform/http/http_client.hpp"
#include "platform/http/retry_after.hpp"

namespace gc::automation {

namespace {

// `?wait=true` makes Discord answer with the message it created, or with its refusal, instead of a bare 204.
std::string waiting_address(const std::string& webhook) {
  const auto fragment = webhook.find('#');
  std::string base = webhook.substr(0, fragment);
  base += base.find('?') == std::string::npos ? "?wait=true" : "&wait=true";
  return base;
}

// The first field error of Discord's JSON refusal: {"errors": {"allowed_mentions": {"parse": {"0": {"_errors":
// [{"message": ...}]}}}}} gives "allowed_mentions.parse.0: <message>".
std::optional<std::string> first_field_error(const json::Value& errors, const std::string& path) {
  if (!errors.is_object()) return std::nullopt;
  if (auto list = errors.find("_errors"); list != errors.end() && list->is_array() && !list->empty()) {
    const json::Value& first = (*list)[0];
    if (first.is_object())
      if (auto m = first.find("message"); m != first.end() && m->is_string())
        return (path.empty() ? std::string() : path + ": ") + m->get<std::string>();
  }
  for (auto it = errors.begin(); it != errors.end(); ++it) {
    if (it.key() == "_errors") continue;
    if (auto found = first_field_error(it.value(), path.empty() ? it.key() : path + "." + it.key())) return found;
  }
  return std::nullopt;
}

// Discord's own words when the answer is its JSON error ({"message", "code", "errors"}); else the body as it came.
std::string refusal_text(const http::Response& answer) {
  auto body = json::json_from_text(answer.body);
  if (!body || !body->is_object()) return answer.body;
  auto message = body->find("message");
  if (message == body->end() || !message->is_string()) return answer.body;
  std::string text = message->get<std::string>();
  if (auto errors = body->find("errors"); errors != body->end())
    if (auto field = first_field_error(*errors, "")) text += " (" + *field + ")";
  if (auto wait = http::requested_wait(answer, system_clock().unix_ms()))
    text += "; try again in " + http::wait_text(*wait);
  return text;
}

// The webhook's token (its address's last path segment) is its password; a refusal that repeats it, or anything sent
// to it, shows "…" in its place, since the text reaches a card and the crash log.
std::string without_webhook_token(std::string text, std::string_view webhook) {
  std::string_view path = webhook.substr(0, webhook.find_first_of("?#"));
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string_view token = path.substr(path.rfind('/') + 1);
  if (token.empty()) return text;
  for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + 3)) text.replace(at, token.size(), "…");
  return text;
}

}  // namespace

std::string first_characters(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, utf8::prefix_bytes(text, count)));
}

Result<void> post_discord_webhook(const std::string& webhook, const json::Value& body) {
  return post_discord_webhook_waiting(webhook, body, {});
}

json::Value fit_discord_content(json::Value body) {
  if (!body.is_object()) return body;
  auto content = body.find("content");
  if (content == body.end() || !content->is_string()) return body;
  const std::string& text = content->get_ref<const std::string&>();
  if (first_characters(text, kDiscordContentMax).size() == text.size()) return body;
  *content = first_characters(text, kDiscordContentMax - 1) + "\u2026";
  return body;
}

void report_discord_failure(std::string_view source, const std::string& text) {
  append_crash_log(source, text);
  // The setup card shows it too: a rule's post runs unattended, and a log nobody reads loses it.
  (void)app::emit_dashboard_event("discord", json::Value{{"kind", "post_failed"}, {"text", "Discord post failed: " + text}});
}

Result<void> post_discord_webhook_waiting(const std::string& webhook, const json::Value& body_in,
                                          const http::RetryPolicy& retry) {
  const json::Value body = fit_discord_content(body_in);
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.total_timeout = std::chrono::seconds(30);
  options.max_body_bytes = 1 << 20;
  auto answer =
      http::send_with_retry(http::Client(options), http::Request::post(waiting_address(webhook)).with_json(body), retry);
  if (answer) return {};
  if (answer.error().is_status())
    return fail("Discord rejected the webhook (" + std::to_string(answer.error().status()) +
                "): " + first_characters(without_webhook_token(refusal_text(*answer.error().response), webhook), 160));
  // The client's text (address, transport detail) is for the crash log; the card gets words.
  append_crash_log("discord", answer.error().message);
  return fail(std::string(kDiscordUnreachableText));
}

}  // namespace gc::automation
