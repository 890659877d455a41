/*
 * Builds one announcement text from a template and gives it two forms, a Discord webhook body and
 * a web-intent address. Both use the same template filler, so they carry the same wording apart
 * from the mention, which goes to Discord alone. The last two functions serve the settings page:
 * one shows the record with the webhook address taken out, the other puts the stored address back
 * when the page leaves it blank.
 */
#include "automation/announce.hpp"

#include "automation/discord.hpp"
#include "base/percent_encoding.hpp"
#include "base/unicode.hpp"
#include "platform/http/endpoints.hpp"
#include "platform/http/form_encoding.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::automation {

namespace {

constexpr std::string_view kTweetIntent = "https://x.com/intent/tweet?text=";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a value that contains its own placeholder is
  // not expanded again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string fill_announce_template(std::string_view message, std::string_view login, std::string_view title) {
  const std::string channel = unicode::trim_white_space(login);
  const std::string site = http::endpoints().twitch_web;
  const std::string url = channel.empty() ? site : site + "/" + channel;
  std::string text = unicode::trim_white_space(message).empty() ? std::string(kBlankAnnounceTemplate) : std::string(message);
  replace_all(text, "{channel}", channel);
  replace_all(text, "{url}", url);
  // Filled last, so a title that reads "{url}" is posted as typed.
  replace_all(text, "{title}", unicode::trim_white_space(title));
  return text;
}

json::Value announce_body(const model::Announce& a, std::string_view login) {
  std::string text = fill_announce_template(a.message, login, a.title);
  // Added after filling, so placeholders inside the mention stay literal.
  if (const std::string mention = unicode::trim_white_space(a.mention); !mention.empty()) text = mention + " " + text;
  return json::Value{{"allowed_mentions", {{"parse", {"everyone", "roles"}}}}, {"content", std::move(text)}};
}

Result<std::string> announce_now(const model::Announce& a, std::string_view login, const WebhookPost& post) {
  const std::string webhook = unicode::trim_white_space(a.discord_webhook);
  // A missing address counts as success with its own text, not as an error.
  if (webhook.empty()) return std::string(kNoWebhookSkipped);
  GC_TRY_VOID(post(webhook, announce_body(a, login)));
  return std::string(kPostedToDiscord);
}

Result<std::string> announce_now(const std::filesystem::path& data_root, std::string_view login) {
  return announce_now(model::get_announce(data_root, platform::user_data_protection(data_root)), login,
                      post_discord_webhook);
}

std::string build_tweet_intent_url(const model::Announce& a, std::string_view login) {
  return std::string(kTweetIntent) + percent_encode(fill_announce_template(a.message, login, a.title));
}

std::string announce_for_page(const model::Announce& a) {
  model::Announce shown = a;
  shown.discord_webhook.clear();
  std::string text = model::write_announce_compact(shown);
  text.pop_back();  // the record's closing brace
  // For example, {"a":1} has lost its brace and becomes {"a":1,"discord_webhook_set":true}.
  return text + ",\"discord_webhook_set\":" + (unicode::trim_white_space(a.discord_webhook).empty() ? "false}" : "true}");
}

Result<void> save_announce_from_page(const std::filesystem::path& data_root, model::Announce a, bool forget_webhook) {
  auto& protection = platform::user_data_protection(data_root);
  // The page never holds the stored address: a field left blank (spaces included) keeps it, and removing it is an
  // explicit request.
  const bool blank = a.discord_webhook.find_first_not_of(" \t\r\n") == std::string::npos;
  // Forgetting wins over an address typed in the same save.
  if (forget_webhook) a.discord_webhook.clear();
  else if (blank) a.discord_webhook = model::get_announce(data_root, protection).discord_webhook;
  return model::save_announce(data_root, a, protection);
}

}  // namespace gc::automation
