/*
 * Turns feed reports into "chat" dashboard events in two shapes. The general path merges a report
 * with a constant description of its platform and a clock reading; the YouTube path sends
 * platform, kind and text alone. Nothing is remembered between calls, so each report yields
 * exactly one event.
 */
#include "chat/chat_status.hpp"

#include <array>
#include <vector>

namespace gc::chat {

namespace {

struct PlatformDescription {
  std::string_view word;
  std::string_view transport;
  std::vector<std::string_view> capabilities;
  std::string_view delivery;
};

// The match is exact and case-sensitive. The returned reference stays valid because the table and
// the fallback are static.
const PlatformDescription& describe(std::string_view platform) {
  static const std::array<PlatformDescription, 4> known = {{
      {"twitch", "official-eventsub-and-irc", {"chat", "follow", "subscription", "bits", "raid"}, "best-effort"},
      {"kick", "kick-public-pusher", {"chat", "subscription", "gift-sub", "raid"}, "best-effort"},
      {"youtube", "official-youtube-data-api", {"chat", "super-chat", "membership"}, "provider-cadence"},
      {"tiktok",
       "tiktoklive-helper",
       {"chat", "comments", "best-effort-gifts", "best-effort-follows", "best-effort-subscriptions"},
       "best-effort"},
  }};
  // A platform outside the table still gets a complete payload: the caller's own word as platform,
  // with these neutral values.
  static const PlatformDescription unknown{"", "unknown", {"chat"}, "unknown"};
  for (const auto& d : known)
    if (d.word == platform) return d;
  return unknown;
}

}  // namespace

json::Value chat_status_payload(std::string_view platform, std::string_view kind, std::optional<std::string_view> text,
                                const Clock& clock) {
  const PlatformDescription& d = describe(platform);
  json::Value v = json::Value::object();
  v["platform"] = platform;
  v["kind"] = kind;
  v["transport"] = d.transport;
  json::Value caps = json::Value::array();
  for (std::string_view c : d.capabilities) caps.push_back(c);
  v["capabilities"] = std::move(caps);
  v["delivery"] = d.delivery;
  const std::int64_t ms = clock.unix_ms();
  // The field is unsigned, so a negative reading is raised to 0 first; a plain cast of -1 would
  // give 18446744073709551615.
  v["observedAt"] = static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
  // Without a text the key is left out altogether, not sent as null or empty.
  if (text) v["text"] = *text;
  return v;
}

void forward_chat_status(const EventSink& emit, std::string_view platform, const ChatStatus& status,
                         const Clock& clock) {
  if (const auto* s = std::get_if<StatusReport>(&status))
    emit("chat", chat_status_payload(platform, "status", s->text, clock));
  else if (const auto* e = std::get_if<ErrorReport>(&status))
    emit("chat", chat_status_payload(platform, "error", e->text, clock));
  else
    emit("chat", chat_status_payload(platform, "connected", std::nullopt, clock));
}

void emit_youtube_chat_event(const EventSink& emit, std::string_view kind, std::optional<std::string_view> text) {
  json::Value v = json::Value::object();
  v["platform"] = "youtube";
  v["kind"] = kind;
  if (text) v["text"] = *text;
  emit("chat", v);
}

// An error goes out under the kind "status" here, so its text is all that tells it from an
// ordinary status.
void forward_youtube_chat_status(const EventSink& emit, const ChatStatus& status) {
  if (const auto* s = std::get_if<StatusReport>(&status))
    emit_youtube_chat_event(emit, "status", s->text);
  else if (const auto* e = std::get_if<ErrorReport>(&status))
    emit_youtube_chat_event(emit, "status", e->text);
  else
    emit_youtube_chat_event(emit, "connected", std::nullopt);
}

}  // namespace gc::chat
