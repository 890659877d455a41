#pragma once
// The dashboard event "chat": how each feed is doing, with the platform's description (how it is reached, what it
// delivers, how reliably).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "chat/feed_contract.hpp"

namespace gc::chat {

// Sends one named dashboard event; any thread, outcome ignored.
using EventSink = std::function<void(std::string_view name, const json::Value& payload)>;

// {capabilities, delivery, kind, observedAt, platform, text?, transport}; observedAt is the clock's Unix ms (0 before
// 1970).
[[nodiscard]] json::Value chat_status_payload(std::string_view platform, std::string_view kind,
                                              std::optional<std::string_view> text,
                                              const Clock& clock = system_clock());

// Status -> "status", Connected -> "connected" (no text), Error -> "error".
void forward_chat_status(const EventSink& emit, std::string_view platform, const ChatStatus& status,
                         const Clock& clock = system_clock());

// The signed-in YouTube mode's events: only platform "youtube", kind and text.
void emit_youtube_chat_event(const EventSink& emit, std::string_view kind, std::optional<std::string_view> text);
// Its status callback: Connected -> "connected"; Status and Error both -> "status".
void forward_youtube_chat_status(const EventSink& emit, const ChatStatus& status);

}  // namespace gc::chat
