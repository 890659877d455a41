#pragma once
// Go-live announcements: the filled message posted to the stored Discord webhook (by the router when the stream
// goes online and announcements are on, or by the dashboard's test), and the X (Twitter) web-intent address.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "model/announce.hpp"

namespace gc::automation {

inline constexpr std::string_view kBlankAnnounceTemplate = "🔴 {channel} is LIVE → {url}";
inline constexpr std::string_view kNoWebhookSkipped = "no Discord webhook set — skipped";
inline constexpr std::string_view kPostedToDiscord = "posted to Discord";
inline constexpr std::string_view kDiscordConnectRefused = "one-click Discord setup isn't configured in this build";

// {channel} (the trimmed login), then {url} (the channel's Twitch page, or the site alone for a blank login), then
// {title} (trimmed), each over the result of the one before; a blank message uses kBlankAnnounceTemplate.
[[nodiscard]] std::string fill_announce_template(std::string_view message, std::string_view login,
                                                 std::string_view title);

// {"allowed_mentions":{"parse":["everyone","roles"]},"content": mention + " " + filled} (no mention: the text alone).
[[nodiscard]] json::Value announce_body(const model::Announce& announce, std::string_view login);

using WebhookPost = std::function<Result<void>(const std::string& webhook, const json::Value& body)>;

// Posts the announcement whether or not announcements are on. Answers kPostedToDiscord, or kNoWebhookSkipped for
// a blank webhook; errors are the poster's.
[[nodiscard]] Result<std::string> announce_now(const model::Announce& announce, std::string_view login,
                                               const WebhookPost& post);
[[nodiscard]] Result<std::string> announce_now(const std::filesystem::path& data_root, std::string_view login);

// The X (Twitter) web intent with the filled message percent-encoded byte by byte as `text`.
[[nodiscard]] std::string build_tweet_intent_url(const model::Announce& announce, std::string_view login);

// What the dashboard sees of the settings, as compact JSON: the record in its key order with the webhook blanked,
// then `discord_webhook_set` telling whether one is stored.
[[nodiscard]] std::string announce_for_page(const model::Announce& announce);
// A save from the page: an empty webhook keeps the stored one, unless `forget_webhook` asks to remove it.
[[nodiscard]] Result<void> save_announce_from_page(const std::filesystem::path& data_root, model::Announce announce,
                                                   bool forget_webhook = false);

}  // namespace gc::automation
