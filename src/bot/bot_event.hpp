#pragma once
// What the bot tells the dashboard: five kinds of event through a callback the application supplies.

#include <functional>
#include <string>

#include "base/json.hpp"

namespace gc::bot {

struct BotEvent {
  enum class Kind { status, connected, replied, clip, error };
  Kind kind = Kind::status;
  std::string text;  // text, login, trigger or url, by kind

  static BotEvent status(std::string t) { return {Kind::status, std::move(t)}; }
  static BotEvent connected(std::string login) { return {Kind::connected, std::move(login)}; }
  static BotEvent replied(std::string trigger) { return {Kind::replied, std::move(trigger)}; }
  static BotEvent clip(std::string url) { return {Kind::clip, std::move(url)}; }
  static BotEvent error(std::string t) { return {Kind::error, std::move(t)}; }
  bool operator==(const BotEvent&) const = default;
};

// Called on the bot thread; must return quickly.
using BotEventSink = std::function<void(BotEvent)>;

// {"kind":"status","text":...}, {"kind":"connected","login":...}, {"kind":"replied","trigger":...},
// {"kind":"clip","url":...}, {"kind":"error","text":...}; keys in byte order.
[[nodiscard]] json::Value bot_event_to_json(const BotEvent& event);

}  // namespace gc::bot
