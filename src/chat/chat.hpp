#pragma once
// The chat and donation feeds: what the rest of the program uses.
//   feed_control.hpp   chat_start / chat_stop / chat_running and the feed dispatcher start_chat
//   chat_status.hpp    the "chat" dashboard event
//   feed_payloads.hpp  ChatPayload / AlertPayload and their publishing to the hub
//   twitch_chat.hpp, kick_chat.hpp (kick_live_viewers)

#include "chat/chat_status.hpp"
#include "chat/feed_control.hpp"
#include "chat/feed_payloads.hpp"
#include "chat/kick_chat.hpp"
#include "chat/twitch_chat.hpp"
