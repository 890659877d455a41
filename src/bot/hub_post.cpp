#include "bot/hub_post.hpp"

#include "platform/http/http_client.hpp"

namespace gc::bot {

namespace {

const http::Client& hub_client() {
  // The hub is local: a short connect time-out, and a whole-request bound so a stuck hub never holds the bot.
  static const http::Client client(http::ClientOptions{std::chrono::milliseconds(2'000),
                                                       std::chrono::milliseconds(5'000), std::chrono::seconds(5), 0,
                                                       std::nullopt, "glowcast"});
  return client;
}

}  // namespace

Result<void> post_hub_chat(const std::string& hub_base, const json::Value& frame) {
  auto request = http::Request::post(hub_base + "/chat");
  request.with_body(json::write_json_compact(frame), "application/json");
  auto answer = hub_client().send(request);
  if (!answer) return fail(answer.error().message);
  return {};
}

HubPost hub_poster(std::string hub_base) {
  return [base = std::move(hub_base)](const json::Value& frame) { (void)post_hub_chat(base, frame); };
}

}  // namespace gc::bot
