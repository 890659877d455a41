#pragma once
// A bot session without a network: chat lines in, what the bot writes to chat, posts to the hub and tells the
// dashboard recorded, the clocks and the random source in the test's hands.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii_case.hpp"
#include "bot/bot_session.hpp"
#include "bot/chat_text.hpp"
#include "bot/points_ledger.hpp"
#include "bot/command_store.hpp"
#include "bot_test_support.hpp"
#include "model/command_set.hpp"

namespace gc::bot_test {

struct RecordingSocket final : bot::ChatSocket {
  std::vector<std::string> lines;
  Result<void> send_line(std::string_view line) override {
    lines.emplace_back(line);
    return {};
  }
};

struct TwitchCalls {
  std::vector<std::string> deleted;                 // message ids
  std::vector<std::pair<std::string, std::uint32_t>> timeouts;  // user id, seconds
  bool signed_in = true;
  std::string sign_in_error = "not connected to Twitch";  // when not signed in
  bool helix_fails = false;
  std::function<Result<std::string>()> clip;
  // Moderation calls are held here instead of running at once, as the program's worker thread would take them.
  bool hold_moderation = false;
  std::vector<std::function<void()>> held;
  // Clip requests likewise, on their own worker in the program.
  bool hold_clips = false;
  std::vector<std::function<void()>> held_clips;
};

class SessionHarness {
 public:
  explicit SessionHarness(std::string_view commands_json = "{}", std::string login = "alice")
      : login_(std::move(login)) {
    if (!commands_json.empty()) write_commands(commands_json);
  }

  // The session is made on first use, so a test can write files before it starts.
  bot::BotSession& session() {
    if (!session_) {
      chat_ = std::make_unique<bot::ChatSender>(socket, login_, clock, [this](bot::BotEvent e) { events.push_back(e); });
      bot::BotServices services;
      services.clock = &clock;
      services.random = &random;
      services.frames = &frame_sink;
      services.sink = [this](bot::BotEvent e) { events.push_back(std::move(e)); };
      services.twitch.ensure_session = [this](const std::string& id, const fs::path&) -> Result<bot::TwitchAccount> {
        if (!twitch.signed_in) return fail(twitch.sign_in_error);
        return bot::TwitchAccount{id, "token", login_, "1"};
      };
      services.twitch.delete_message = [this](const bot::TwitchAccount&, const std::string& id) -> Result<void> {
        if (twitch.helix_fails) return fail("https://api.twitch.tv: status code 403");
        twitch.deleted.push_back(id);
        return {};
      };
      services.twitch.create_clip = [this](const bot::TwitchAccount&) -> Result<std::string> {
        return twitch.clip ? twitch.clip() : fail("no clip");
      };
      services.twitch.timeout_user = [this](const bot::TwitchAccount&, const std::string& user,
                                            std::optional<std::uint32_t> secs, const std::string&) -> Result<void> {
        if (twitch.helix_fails) return fail("https://api.twitch.tv: status code 403");
        twitch.timeouts.emplace_back(user, secs.value_or(0));
        return {};
      };
      services.twitch.run_moderation = [this](std::function<void()> job) {
        if (twitch.hold_moderation)
          twitch.held.push_back(std::move(job));
        else
          job();
      };
      services.twitch.run_clip = [this](std::function<void()> job) {
        if (twitch.hold_clips)
          twitch.held_clips.push_back(std::move(job));
        else
          job();
      };
      session_ = std::make_unique<bot::BotSession>(
          bot::BotIdentity{"client", login_, bot::BotFiles::for_root(tmp.path())}, std::move(services), *chat_);
    }
    return *session_;
  }

  // The connection ends (a stop or a reconnect): the session goes, what it owes the files is written.
  void end_session() { session_.reset(); }
  // The bot looks again at a file it keeps (points, quotes) once a second: after the test wrote one, a second passes.
  void let_a_second_pass() { clock.advance(std::chrono::seconds(1)); }
  // What the session keeps in memory reaches its files: a second passes and the connection loop wakes.
  void settle() {
    let_a_second_pass();
    session().wake();
  }

  void write_commands(std::string_view text) {
    write_text(root() / "imported" / "commands.json", text);
    bump_file_time(root() / "imported" / "commands.json");
    clock.advance(std::chrono::seconds(1));
  }
  void write_chatmod(std::string_view text) {
    write_text(root() / "imported" / "chatmod.json", text);
    bump_file_time(root() / "imported" / "chatmod.json");
  }

  // A tagged PRIVMSG from `user` in the bot's channel. `tags` are extra tags ("mod=1;first-msg=1").
  void say(const std::string& user, const std::string& text, const std::string& tags = "") {
    std::string line = "@badges=;display-name=" + user + ";id=m" + std::to_string(++message_seq_) +
                       ";user-id=u-" + user + (tags.empty() ? "" : ";" + tags) + " :" + gc::ascii_lower(user) + "!" +
                       gc::ascii_lower(user) + "@x.tmi.twitch.tv PRIVMSG #" + login_ + " :" + text;
    auto r = session().handle_frame(line + "\r\n");
    EXPECT_TRUE(r) << r.error().message;
  }
  void mod_says(const std::string& user, const std::string& text) { say(user, text, "mod=1"); }

  // The texts of the PRIVMSGs written since the last call.
  std::vector<std::string> replies() {
    std::vector<std::string> out;
    const std::string head = "PRIVMSG #" + login_ + " :";
    for (std::size_t i = read_; i < socket.lines.size(); ++i)
      if (socket.lines[i].starts_with(head)) out.push_back(socket.lines[i].substr(head.size()));
    read_ = socket.lines.size();
    return out;
  }
  std::string only_reply() {
    auto r = replies();
    EXPECT_EQ(r.size(), 1u) << (r.empty() ? "no reply" : r[0]);
    return r.empty() ? std::string() : r.back();
  }

  std::vector<std::string> replied_triggers() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.kind == bot::BotEvent::Kind::replied) out.push_back(e.text);
    return out;
  }

  fs::path root() const { return tmp.path(); }

  gc::test::TempDir tmp{"gc-bot-session"};
  ManualClock clock{1'700'000'000'000};
  SeededRandom random{7};
  RecordingSocket socket;
  std::vector<json::Value> frames;  // what the session published, in order
  struct IntoFrames final : server::FrameSink {
    explicit IntoFrames(std::vector<json::Value>& to) : to(to) {}
    void publish_hub_frame(std::string_view f) override { to.push_back(json::json_from_text(f).value()); }
    void publish_chat(const json::Value& f) override { to.push_back(f); }
    std::vector<json::Value>& to;
  } frame_sink{frames};
  std::vector<bot::BotEvent> events;
  TwitchCalls twitch;

 private:
  void bump_file_time(const fs::path& p) {
    stamp_ += std::chrono::seconds(10);
    fs::last_write_time(p, stamp_);
  }
  std::string login_;
  std::unique_ptr<bot::ChatSender> chat_;
  std::unique_ptr<bot::BotSession> session_;
  std::size_t read_ = 0;
  int message_seq_ = 0;
  fs::file_time_type stamp_ = fs::file_time_type::clock::now() - std::chrono::hours(1);
};

}  // namespace gc::bot_test
