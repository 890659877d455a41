#pragma once
// The bot's frames for the overlays and the dashboard go to the local hub's POST /chat route.

#include <functional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::bot {

// POSTs the compact JSON of `frame` to <hub base>/chat (server::post_to_hub). A transport failure or an error
// status is the error's text.
[[nodiscard]] Result<void> post_hub_chat(const std::string& hub_base, const json::Value& frame);

// What the handlers call: one frame, outcome ignored.
using HubPost = std::function<void(const json::Value& frame)>;
[[nodiscard]] HubPost hub_poster(std::string hub_base);

}  // namespace gc::bot
