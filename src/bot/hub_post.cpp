#include "bot/hub_post.hpp"

#include "server/hub_post.hpp"

namespace gc::bot {

Result<void> post_hub_chat(const std::string& hub_base, const json::Value& frame) {
  // A stuck hub never holds the bot for long.
  return server::post_to_hub(hub_base, "/chat", json::write_json_compact(frame), std::chrono::seconds(5));
}

HubPost hub_poster(std::string hub_base) {
  return [base = std::move(hub_base)](const json::Value& frame) { (void)post_hub_chat(base, frame); };
}

}  // namespace gc::bot
