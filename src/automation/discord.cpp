#include "automation/discord.hpp"

#include "platform/http/http_client.hpp"

namespace gc::automation {

std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

Result<void> post_discord_webhook(const std::string& webhook, const json::Value& body) {
  http::ClientOptions options;
  options.connect_timeout = std::chrono::seconds(15);
  options.total_timeout = std::chrono::seconds(30);
  options.max_body_bytes = 1 << 20;
  auto answer = http::Client(options).send(http::Request::post(webhook).with_json(body));
  if (answer) return {};
  if (answer.error().is_status())
    return fail("Discord rejected the webhook (" + std::to_string(answer.error().status()) +
                "): " + first_characters(answer.error().response->body, 160));
  return fail("couldn't reach Discord: " + answer.error().message);
}

}  // namespace gc::automation
