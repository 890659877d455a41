#pragma once
// One chat connection's bot: every per-connection state and the steps that act on chat lines and on each wake of
// the session loop. The connection itself stays outside (irc_session): the session writes through a ChatSender and
// reaches the hub, the dashboard and Twitch through the seams in BotServices, so the whole pipeline also runs
// without a network (tests, benchmarks).

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/random.hpp"
#include "base/result.hpp"
#include "bot/bot_clock.hpp"
#include "bot/bot_event.hpp"
#include "bot/bot_files.hpp"
#include "bot/chat_line.hpp"
#include "bot/chat_sender.hpp"
#include "bot/command_set_cache.hpp"
#include "bot/control_state.hpp"
#include "bot/cooldown_table.hpp"
#include "bot/giveaway.hpp"
#include "bot/kept_file.hpp"
#include "bot/moderation_state.hpp"
#include "bot/points_ledger.hpp"
#include "bot/quotes.hpp"
#include "bot/twitch_access.hpp"
#include "server/frame_sink.hpp"

namespace gc::bot {

// The error of a connection whose login Twitch chat refused.
inline constexpr std::string_view kLoginFailedText = "login authentication failed \u2014 reconnect Twitch";

struct BotIdentity {
  std::string client_id;
  std::string login;  // the bot's nickname and its channel
  BotFiles files;
};

struct BotServices {
  const Clock* clock = &program_clock();
  RandomSource* random = &system_random();
  // Where its frames for the overlays and the dashboard go (as POST /chat would take them).
  server::FrameSink* frames = &server::process_frame_sink();
  BotEventSink sink;
  TwitchAccess twitch = default_twitch_access();
};

class BotSession {
 public:
  BotSession(BotIdentity identity, BotServices services, ChatSender& chat);
  BotSession(const BotSession&) = delete;
  BotSession& operator=(const BotSession&) = delete;

  // One text frame from the server: its "\r\n"-separated lines in order. An error ends the connection (the
  // server's login failure notice); the rest of the frame is dropped then.
  [[nodiscard]] Result<void> handle_frame(std::string_view frame);
  [[nodiscard]] Result<void> handle_line(std::string_view line);
  // The periodic duties of one wake: timers, loyalty payout, control files, due saves of the kept ledgers; then
  // queued chat goes out.
  void wake();

  // Twitch's RECONNECT arrived: the connection should be replaced (irc_session joins a new one first).
  [[nodiscard]] bool reconnect_requested() const { return reconnect_requested_; }
  void clear_reconnect_request() { reconnect_requested_ = false; }
  // Until `until`, a chat line whose message id was handled already is dropped: during a hand-over both
  // connections deliver the same lines.
  void drop_repeated_ids_until(Instant until) { dedup_until_ = until; }

  // For tests and the benchmark.
  [[nodiscard]] CommandSetCache& command_set_cache() { return commands_; }

 private:
  void handle_chat_line(const ChatLine& line);
  void chat_pipeline(const ChatLine& line);

  // Timers, greetings, loyalty.
  void run_timers(const model::CommandSet& set);
  void run_payout(const model::CommandSet& set);
  void note_seen(const model::CommandSet& set, const ChatLine& line);
  void greet(const model::CommandSet& set, const ChatLine& line);

  // Moderation: true when the line was acted upon (it goes no further).
  bool moderate(const ChatLine& line);
  void tell_moderation_done(const std::string& user, const ModerationAction& action, const Result<void>& done);

  // Twitch calls that may wait out a rate limit (moderation, clips) run off this thread; each gives back what to
  // tell, which runs here on the next line or wake.
  using Outcome = std::function<void(BotSession&)>;
  void run_off_thread(const std::function<void(std::function<void()>)>& runner, std::function<Outcome()> call);
  void tell_outcomes();
  struct OutcomeList {
    std::mutex mutex;
    std::vector<Outcome> items;
  };
  std::shared_ptr<OutcomeList> outcomes_ = std::make_shared<OutcomeList>();

  // Dispatcher steps: each returns true when it took the message.
  bool run_custom_command(const model::CommandSet& set, const std::string& prefix, const ChatLine& line);
  bool run_quote(const ChatLine& line, std::string_view after_prefix);
  bool run_points(const model::CommandSet& set, const ChatLine& line, std::string_view after_prefix);
  void redeem_store_item(const model::StoreItem& item, const model::Loyalty& loyalty, const std::string& prefix,
                         const ChatLine& line);

  // Control files, predictions, drops, raid shoutouts.
  void handle_control(const model::CommandSet& set);
  std::optional<json::Value> watch(FileWatch& w, const std::function<bool()>& gate);
  void run_prediction_command(const model::CommandSet& set, const json::Value& cmd);
  void run_shoutout(const model::CommandSet& set, const json::Value& raid);
  void run_drop_step(const model::CommandSet& set);
  bool claim_drop(const model::CommandSet& set, const ChatLine& line);
  bool place_bet(const model::CommandSet& set, const std::string& prefix, const std::string& bet_key,
                 const ChatLine& line);
  void save_prediction(std::optional<std::uint64_t> winner);
  void giveaway_entry(const ChatLine& line);
  bool run_song_request(const model::CommandSet& set, const std::string& prefix, const std::string& word,
                        const ChatLine& line);
  void run_clip(const model::Clips& clips, const ChatLine& line);
  void tell_clip(bool signed_in, const Result<std::string>& made, const std::string& reply);
  bool run_minigame(const model::CommandSet& set, const std::string& prefix, const std::string& word,
                    const ChatLine& line);
  std::uint64_t next_game_seed();

  void emit(BotEvent event) {
    if (services_.sink) services_.sink(std::move(event));
  }
  void post(const json::Value& frame) {
    services_.frames->publish_chat(frame);
  }
  [[nodiscard]] Instant now() const { return services_.clock->steady_now(); }

  BotIdentity identity_;
  BotServices services_;
  ChatSender& chat_;
  CooldownTable cooldowns_;
  CommandSetCache commands_;
  std::map<std::string, Instant> timer_clocks_;
  std::unordered_set<std::string> greeted_;
  std::map<std::string, std::string> seen_;
  Instant last_payout_;
  ModerationState moderation_;
  ControlState control_;
  GiveawayState giveaway_;
  // points.json and quotes.json, read once per connection and written back at most once a second.
  KeptFile<PointsLedger> points_;
  KeptFile<QuoteList> quotes_;
  std::unordered_set<std::string> entrants_;
  bool reconnect_requested_ = false;
  Instant dedup_until_{};
  // Message ids handled lately: while a new connection takes over, both deliver the same lines.
  std::unordered_set<std::string> recent_ids_;
  std::deque<std::string> recent_order_;
};

// Minigame pieces.
[[nodiscard]] std::uint64_t splitmix64_next(std::uint64_t x);
[[nodiscard]] Result<std::int64_t> check_bet(const model::Minigames& m, std::int64_t requested, std::int64_t balance);
struct SlotSpin {
  const char* symbols[3] = {"", "", ""};
  std::int64_t payout = 0;
};
[[nodiscard]] SlotSpin slots_spin(std::uint64_t seed, std::int64_t stake);

// The 11-character id of a YouTube link (short links, watch, shorts and embed addresses) or a bare id.
[[nodiscard]] std::optional<std::string> parse_youtube_video_id(std::string_view text);
// The first line of an error, cut to 60 characters, for quoting in chat.
[[nodiscard]] std::string error_first_line(std::string_view text);
// What a failed clip says in chat: the fixed "no sign-in" and "off-air" texts (first line, 60 characters), else a
// fixed reason for a failed sign-in (`signed_in` false) or a failed clip request.
[[nodiscard]] std::string clip_chat_reason(bool signed_in, std::string_view error);

// The word the chat texts use for points: the loyalty name trimmed, "points" when blank.
[[nodiscard]] std::string points_word(const model::Loyalty& loyalty);
// The raid shoutout text (placeholders {name}, {url}, {viewers}), cut to 450 characters.
[[nodiscard]] std::string render_shoutout(const model::Shoutout& s, std::string_view name, std::string_view url,
                                          std::int64_t viewers);

// A chat line as the dispatcher words it: the text with leading white space and one prefix removed.
[[nodiscard]] std::string_view text_after_prefix(std::string_view text, std::string_view prefix);

}  // namespace gc::bot
