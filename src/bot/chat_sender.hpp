#pragma once
// Everything the bot writes to chat goes through one ChatSender: the text is neutralised for IRC (CR, LF and NUL
// become spaces), cut to its limit in whole characters, and queued behind Twitch's published rate limit for a
// broadcaster in their own channel (100 messages per 30 s; Twitch drops a sender above it). What the window does
// not allow waits for the next flush, a long queue is reported once as a status line, and a reply that has waited
// 30 s is dropped instead of being sent minutes late: the drops are counted in a status line.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bot/bot_clock.hpp"
#include "bot/bot_event.hpp"

namespace gc::bot {

// The chat connection as the sender sees it: one IRC line per text frame.
class ChatSocket {
 public:
  virtual ~ChatSocket() = default;
  [[nodiscard]] virtual Result<void> send_line(std::string_view line) = 0;
};

class ChatSender {
 public:
  static constexpr std::size_t kWindowMessages = 100;
  static constexpr std::chrono::seconds kWindow{30};
  static constexpr std::size_t kLongQueue = 20;
  // A reply that has waited this long answers nobody any more.
  static constexpr std::chrono::seconds kMaxWait{30};

  ChatSender(ChatSocket& socket, std::string channel, const Clock& clock, BotEventSink sink);

  // "PRIVMSG #{channel} :{text}" with the text cut to `max_chars` characters. A send failure is ignored.
  void privmsg(std::string_view text, std::size_t max_chars = 450);
  // A protocol line (PONG, login lines) that bypasses the message queue; the error of the send.
  [[nodiscard]] Result<void> raw(std::string_view line);
  // Sends what the window allows now.
  void flush();

  [[nodiscard]] std::size_t queued() const { return queue_.size(); }
  // Replies dropped for waiting kMaxWait, over this sender's life.
  [[nodiscard]] std::size_t dropped() const { return dropped_; }
  [[nodiscard]] const std::string& channel() const { return channel_; }

 private:
  ChatSocket& socket_;
  std::string channel_;
  const Clock& clock_;
  BotEventSink sink_;
  struct Waiting {
    std::string line;
    Instant since;
  };
  std::deque<Instant> sent_;
  std::deque<Waiting> queue_;
  std::size_t dropped_ = 0;
  bool reported_long_ = false;
};

}  // namespace gc::bot
