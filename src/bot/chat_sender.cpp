/*
 * Queues chat messages and sends them within a sliding window of send times. Queueing also
 * flushes, so a message leaves at once when there is room; otherwise it waits for a later flush,
 * which the owner must keep calling.
 */
#include "bot/chat_sender.hpp"

#include "bot/chat_text.hpp"

namespace gc::bot {

ChatSender::ChatSender(ChatSocket& socket, std::string channel, const Clock& clock, BotEventSink sink)
    : socket_(socket), channel_(std::move(channel)), clock_(clock), sink_(std::move(sink)) {}

void ChatSender::privmsg(std::string_view text, std::size_t max_chars) {
  queue_.push_back({"PRIVMSG #" + channel_ + " :" + irc_safe(cut_chars(text, max_chars)), clock_.steady_now()});
  flush();
  if (queue_.size() >= kLongQueue && !reported_long_) {
    reported_long_ = true;
    if (sink_)
      sink_(BotEvent::status("chat replies are waiting for Twitch's rate limit (" + std::to_string(queue_.size()) +
                             " queued)"));
  }
}

// These lines are not entered in the window's count.
Result<void> ChatSender::raw(std::string_view line) { return socket_.send_line(irc_safe(line)); }

void ChatSender::flush() {
  const Instant now = clock_.steady_now();
  while (!sent_.empty() && now - sent_.front() >= kWindow) sent_.pop_front();
  std::size_t late = 0;
  // Messages are appended in time order, so the search can stop at the first one still young
  // enough. Expired ones go before sending and take up no slot.
  while (!queue_.empty() && now - queue_.front().since >= kMaxWait) {
    queue_.pop_front();
    ++late;
  }
  if (late > 0) {
    dropped_ += late;
    if (sink_)
      sink_(BotEvent::status("dropped " + std::to_string(late) + " chat " + (late == 1 ? "reply" : "replies") +
                             " that waited 30 s for Twitch's rate limit (" + std::to_string(dropped_) +
                             " dropped since the bot connected)"));
  }
  while (!queue_.empty() && sent_.size() < kWindowMessages) {
    (void)socket_.send_line(queue_.front().line);
    queue_.pop_front();
    // The slot is used up even if the send failed. With 98 recent sends and five waiting, two go
    // out and three stay.
    sent_.push_back(now);
  }
  // Only an emptied queue re-arms the long-queue report, so a length hovering around 20 is not
  // reported repeatedly.
  if (queue_.empty()) reported_long_ = false;
}

}  // namespace gc::bot
