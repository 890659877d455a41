/*
 * Takes the text frames of a chat connection apart and carries out moderation. Each line is
 * answered, turned into an error, noted as a reconnect request, or parsed and passed through
 * moderation before the other features see it. Slow Twitch calls go to a runner and leave their
 * results in a mutex-guarded list, which the session empties on its own thread. Replies pile up in
 * the sender and are flushed at the end of a frame or wake.
 */
#include "bot/bot_session.hpp"

#include <cstdio>
#include <exception>

#include "base/white_space.hpp"
#include "bot/bot_file_io.hpp"
#include "bot/chat_text.hpp"

namespace gc::bot {

// identity_ and services_ are declared before the members built from them, and that order must
// stay: the command cache, the ledgers and the payout clock read paths and the clock out of them
// here. The services' clock must not be null.
BotSession::BotSession(BotIdentity identity, BotServices services, ChatSender& chat)
    : identity_(std::move(identity)),
      services_(std::move(services)),
      chat_(chat),
      commands_(identity_.files.command_set, *services_.clock),
      last_payout_(services_.clock->steady_now()),
      moderation_(load_chatmod(identity_.files.data_root)),
      points_(points_json_path(identity_.files.data_root), load_points, save_points, *services_.clock),
      quotes_(quotes_json_path(identity_.files.data_root), load_quotes, save_quotes, *services_.clock) {
  const auto& root = identity_.files.data_root;
  const Instant t = services_.clock->steady_now();
  control_.command_file = FileWatch{prediction_cmd_json_path(root), t, std::nullopt};
  control_.state_file = prediction_json_path(root);
  control_.shoutout_file = FileWatch{shoutout_cmd_json_path(root), t, file_write_time(shoutout_cmd_json_path(root))};
  control_.last_drop_start = t;
  giveaway_.path = giveaway_json_path(root);
  giveaway_.last_check = t;
  reload_giveaway_state(giveaway_);
}

Result<void> BotSession::handle_frame(std::string_view frame) {
  Result<void> handled;
  // A failed line makes the callback return false, which ends the walk through the frame; the
  // flush below is then skipped too.
  chat::for_each_irc_line(frame, [&](std::string_view line) { return static_cast<bool>(handled = handle_line(line)); });
  if (!handled) return handled;
  chat_.flush();
  return {};
}

Result<void> BotSession::handle_line(std::string_view line) {
  if (auto pong = chat::irc_pong(line)) {
    (void)chat_.raw(*pong);
    return {};
  }
  // Twitch refuses a login with either notice; "Improperly formatted auth" comes for a token it cannot read.
  if (irc_command(line) == "NOTICE" && (line.find("authentication failed") != std::string_view::npos ||
                                        line.find("Improperly formatted auth") != std::string_view::npos))
    return fail(ErrorKind::sign_in_refused, std::string(kLoginFailedText));
  // Only a flag is raised, so the remaining lines of the frame are still handled on this
  // connection.
  if (irc_command(line) == "RECONNECT") {
    reconnect_requested_ = true;
    return {};
  }
  try {
    auto chat = parse_chat_line(line);
    // Ids are recorded only while the hand-over window is open. A line without an id cannot be
    // compared and goes through.
    if (chat && !chat->message_id.empty() && now() < dedup_until_) {
      if (!recent_ids_.insert(chat->message_id).second) return {};
      recent_order_.push_back(chat->message_id);
      // The deque remembers arrival order for the set, so both must hold the same ids: the 513th
      // id pushes out the first in each.
      if (recent_order_.size() > 512) {
        recent_ids_.erase(recent_order_.front());
        recent_order_.pop_front();
      }
    }
    if (chat) handle_chat_line(*chat);
  } catch (...) {
    // One bad line must never take the connection down.
    std::fputs("bot: recovered from a panic while handling a chat line; skipping it\n", stderr);
  }
  return {};
}

void BotSession::handle_chat_line(const ChatLine& line) {
  if (line.from_other_channel) return;  // shared chat: another channel's viewers and commands
  // Moderation comes first, so a line it acts upon is not noted, entered in a giveaway, greeted or
  // run as a command.
  if (moderate(line)) return;
  const model::CommandSet& set = commands_.current();
  note_seen(set, line);
  giveaway_entry(line);
  greet(commands_.current(), line);
  chat_pipeline(line);
}

// Finished outcomes are told first and the flush comes last, so chat text queued by any step in
// between can leave in the same wake.
void BotSession::wake() {
  tell_outcomes();
  run_timers(commands_.current());
  run_payout(commands_.current());
  handle_control(commands_.current());
  points_.flush_when_due();
  quotes_.flush_when_due();
  chat_.flush();
}

bool BotSession::moderate(const ChatLine& line) {
  const ModerationAction action =
      moderation_decision(moderation_, viewer_key(line.user), line.text, line.emotes, line.privileged, line.vip,
                          line.subscriber, now());
  if (action.kind == ModerationAction::Kind::none) return false;
  // A line that broke a rule is held back from the other features even when no session is
  // available to punish it.
  auto account = services_.twitch.ensure_session(identity_.client_id, identity_.files.auth_record);
  if (!account) {
    emit(BotEvent::error("moderation: no valid Twitch session (" + account.error().message +
                         ") -- reconnect Twitch"));
    return true;
  }
  if (line.user_id.empty()) return true;
  // The job owns copies of the account, the line and the callables because it may run after this
  // method has returned. It does not capture the session, which is handed to the outcome later.
  run_off_thread(services_.twitch.run_moderation, [remove = services_.twitch.delete_message, timeout = services_.twitch.timeout_user,
                  account = *account, line, action]() -> Outcome {
    Result<void> done;
    if (action.kind == ModerationAction::Kind::remove) {
      if (!line.message_id.empty()) done = remove(account, line.message_id);
    } else {
      done = timeout(account, line.user_id, action.seconds, action.reason);
    }
    return [user = line.user, action, done](BotSession& s) { s.tell_moderation_done(user, action, done); };
  });
  return true;
}

void BotSession::run_off_thread(const std::function<void(std::function<void()>)>& runner,
                                std::function<Outcome()> call) {
  // Sharing ownership of the list lets a call that finishes after the session is gone still store
  // its outcome somewhere valid.
  auto job = [call = std::move(call), list = outcomes_] {
    Outcome outcome = call();
    std::lock_guard lock(list->mutex);
    list->items.push_back(std::move(outcome));
  };
  if (runner)
    runner(std::move(job));
  else
    job();
  // Without a runner the job has just run in place, so its outcome is told right away; with one,
  // this picks up whatever has finished by now.
  tell_outcomes();
}

void BotSession::tell_outcomes() {
  std::vector<Outcome> finished;
  {
    std::lock_guard lock(outcomes_->mutex);
    // The swap keeps the lock short and leaves it free while outcomes run: one that starts another
    // in-place job would otherwise lock the same mutex twice.
    finished.swap(outcomes_->items);
  }
  for (const Outcome& tell : finished) tell(*this);
}

void BotSession::tell_moderation_done(const std::string& user, const ModerationAction& action,
                                      const Result<void>& done) {
  // A failure goes to the event sink alone; the viewer is told nothing in chat.
  if (!done) {
    emit(BotEvent::error("moderation action failed: " + done.error().message));
    return;
  }
  const std::string what = action.kind == ModerationAction::Kind::remove
                               ? std::string("deleted")
                               : "timed out " + std::to_string(action.seconds) + "s";
  emit(BotEvent::status("moderation: " + what + " " + user + " \u2014 " + action.reason));
  if (moderation_.settings.warn_in_chat) chat_.privmsg("@" + user + " \u2014 " + action.reason, 200);
}

// With the prefix "!", "  !quote 3" gives "quote 3" and "!!x" gives "!x"; text without the prefix
// loses just its leading white space. The result is a view, so the text must outlive it.
std::string_view text_after_prefix(std::string_view text, std::string_view prefix) {
  text = unicode::trim_start(text);
  if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

}  // namespace gc::bot
