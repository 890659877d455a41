// From EventSub notifications to hub alerts, and their publishing.
#include <cstdio>

#include "listener/eventsub.hpp"
#include "listener/event_fields.hpp"
#include "listener/helix.hpp"

namespace gc::listener {

namespace {

using json::Value;

using fields::integer;
using fields::text;
const auto& member = fields::at;

// Only a boolean true hides the giver or cheerer; a flag of another type, such as the text "true",
// falls through to user_name.
std::string display_name(const Value& event) {
  const Value& anonymous = member(event, "is_anonymous");
  if (anonymous.is_boolean() && anonymous.get<bool>()) return "Anonymous";
  return text(event, "user_name");
}

// Tiers arrive as text, so "2000" gives 2 and "3000" gives 3; anything else, an unknown tier
// included, counts as 1.
int tier_of(const Value& event) {
  const std::string tier = text(event, "tier");
  if (tier == "3000") return 3;
  if (tier == "2000") return 2;
  return 1;
}

// Writes by length because a string_view need not end in a null, and flushes so the line shows at
// once even when the stream is buffered.
void print_default(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

// Built on the first call and kept for the life of the program. The session stores pointers to
// these entries and compares them by address, so the table must stay one unchanging object. Each
// condition key is filled with the signed-in user's id, and a scope is named to the user when
// Twitch answers 403.
const std::vector<SubscriptionType>& subscription_table() {
  static const std::vector<SubscriptionType> table = {
      {"channel.follow", "2", {"broadcaster_user_id", "moderator_user_id"}, "moderator:read:followers"},
      {"channel.subscribe", "1", {"broadcaster_user_id"}, "channel:read:subscriptions"},
      {"channel.subscription.gift", "1", {"broadcaster_user_id"}, "channel:read:subscriptions"},
      {"channel.subscription.message", "1", {"broadcaster_user_id"}, "channel:read:subscriptions"},
      {"channel.cheer", "1", {"broadcaster_user_id"}, "bits:read"},
      {"channel.raid", "1", {"to_broadcaster_user_id"}},
      {"stream.online", "1", {"broadcaster_user_id"}},
      {"stream.offline", "1", {"broadcaster_user_id"}},
      {"channel.channel_points_custom_reward_redemption.add", "1", {"broadcaster_user_id"}, "channel:read:redemptions"},
      {"channel.custom_power_up_redemption.add", "1", {"broadcaster_user_id"}},
  };
  return table;
}

// Gives nullopt for types that raise no alert, such as stream.online, which handle_notification
// reports by itself.
std::optional<HubAlert> event_to_hub(std::string_view type, const Value& event) {
  HubAlert alert;
  Value vars = Value::object();
  if (type == "channel.follow") {
    alert.event = "follow";
    vars["name"] = text(event, "user_name");
  } else if (type == "channel.subscribe") {
    const Value& gift = member(event, "is_gift");
    if (gift.is_boolean() && gift.get<bool>()) return std::nullopt;  // alerted from the gift notification
    alert.event = "subscription";
    vars["name"] = text(event, "user_name");
    vars["amount"] = 1;
    vars["tier"] = tier_of(event);
  } else if (type == "channel.subscription.message") {
    alert.event = "subscription";
    vars["name"] = text(event, "user_name");
    vars["amount"] = integer(event, "cumulative_months", 1);
    vars["tier"] = tier_of(event);
    // Here the message is an object holding the text; in a cheer it is the text itself.
    vars["message"] = text(member(event, "message"), "text");
  } else if (type == "channel.subscription.gift") {
    alert.event = "gift_sub";
    vars["name"] = display_name(event);
    vars["amount"] = integer(event, "total", 1);
  } else if (type == "channel.cheer") {
    alert.event = "bits";
    vars["name"] = display_name(event);
    vars["amount"] = integer(event, "bits", 0);
    vars["message"] = text(event, "message");
  } else if (type == "channel.raid") {
    alert.event = "raid";
    vars["name"] = text(event, "from_broadcaster_user_name");
    vars["amount"] = integer(event, "viewers", 0);
  } else {
    return std::nullopt;
  }
  // The id travels inside vars under a reserved name until alert_payload lifts it out.
  if (const Value& id = member(event, "id"); id.is_string()) vars["_event_id"] = id;
  alert.vars = std::move(vars);
  return alert;
}

// Works on a copy of vars, so the caller's alert keeps its _event_id while the published vars lose
// it.
Value alert_payload(const HubAlert& alert) {
  Value vars = alert.vars;
  std::optional<std::string> event_id;
  if (vars.is_object()) {
    if (auto it = vars.find("_event_id"); it != vars.end()) {
      // Copied out before the erase, which destroys the value; an id that is not text is dropped.
      if (it->is_string()) event_id = it->get<std::string>();
      vars.erase(it);
    }
  }
  Value payload{{"capability", "alert"}, {"event", alert.event}, {"source", "twitch"}, {"vars", std::move(vars)}};
  if (event_id) payload["eventId"] = *event_id;
  return payload;
}

// The set answers the lookup and the queue remembers arrival order, so both must hold the same
// ids. An empty id cannot be compared and always passes. With a capacity of 2, a, b, c forgets a,
// which would then pass again; a repeat does not renew an id's place.
bool RecentMessageIds::first_time(const std::string& id) {
  if (id.empty()) return true;
  if (!seen_.insert(id).second) return false;
  order_.push_back(id);
  if (order_.size() > capacity_) {
    // The set goes first, since front() refers to the string that pop_front destroys.
    seen_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

// Needs options.frames to be set; the console line follows the publishing.
void fire_event(const HubAlert& alert, const ListenerOptions& options) {
  options.frames->publish_alert(alert_payload(alert));
  const std::string line = "  → fired " + alert.event + "\n";
  options.print_out ? options.print_out(line) : print_default(stdout, line);
}

}  // namespace gc::listener
