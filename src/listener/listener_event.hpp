#pragma once
// What the Twitch listener reports to the application: one value per report, handed to one callback.
//
// The twelve kinds, in their fixed order, are the alternatives of `ListenerEvent`. Every report of one listener run
// comes from the listener's own thread, one at a time, in the order it happened; the callback runs synchronously on
// that thread (the EventSub socket is not read meanwhile) and must tolerate every kind.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "base/json.hpp"

namespace gc::listener {

struct Status {
  std::string text;
};
// A device sign-in waits for the streamer: the code to type and the verification page.
struct DeviceCode {
  std::string code;
  std::string uri;
};
struct Authorized {
  std::string login;
};
// One EventSub subscription request: its type, whether Twitch accepted it, and why not.
struct Subscribed {
  std::string event;
  std::string detail;
  bool ok = false;
};
// An alert was handed to the hub; `vars` still holds `_event_id` when the notification had one.
struct Fire {
  std::string event;
  json::Value vars;
};
struct Raid {
  std::string name;
  std::string login;
  std::int64_t viewers = 0;
};
// Twitch's own go-live notification.
struct StreamOnline {
  std::string started_at;
};
// The stream was already live when a session subscribed.
struct StreamAlreadyLive {
  std::string started_at;
};
struct StreamOffline {};
struct Redemption {
  std::string reward;
  std::string user;
  std::string input;
};
struct PowerUp {
  std::string user;
  std::string text;
  std::string title;
  std::string reward_id;
  json::Value raw;
  std::int64_t bits = 0;
};
// A failure or revocation the streamer should see.
struct ErrorReport {
  std::string text;
};

using ListenerEvent = std::variant<Status, DeviceCode, Authorized, Subscribed, Fire, Raid, StreamOnline,
                                   StreamAlreadyLive, StreamOffline, Redemption, PowerUp, ErrorReport>;

// Shared and immutable: one per listener start, reached by sign-in, the reconnect loop and every session.
using ListenerCallback = std::function<void(ListenerEvent)>;

}  // namespace gc::listener
