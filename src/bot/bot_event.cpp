/*
 * Turns a bot event into a JSON object. The event's single text goes out under a key that depends
 * on the kind, so a reader looks at `kind` first.
 */
#include "bot/bot_event.hpp"

namespace gc::bot {

json::Value bot_event_to_json(const BotEvent& e) {
  json::Value out = json::Value::object();
  switch (e.kind) {
    case BotEvent::Kind::status: out["kind"] = "status"; out["text"] = e.text; break;
    case BotEvent::Kind::connected: out["kind"] = "connected"; out["login"] = e.text; break;
    case BotEvent::Kind::replied: out["kind"] = "replied"; out["trigger"] = e.text; break;
    case BotEvent::Kind::clip: out["kind"] = "clip"; out["url"] = e.text; break;
    case BotEvent::Kind::error: out["kind"] = "error"; out["text"] = e.text; break;
  }
  return out;
}

}  // namespace gc::bot
