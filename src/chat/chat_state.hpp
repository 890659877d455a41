#pragma once
// The chat feeds' piece of the application state: one registry for the chat feeds, one for the donation sockets.

#include "app/state_root.hpp"

namespace gc::chat {

struct ChatState : virtual app::StateRoot {
  app::FeedRegistry chat_feeds;
  app::FeedRegistry donation_feeds;
};

}  // namespace gc::chat
