/*
 * Supplies the bot's Twitch calls by forwarding them to the listener's sign-in and Helix
 * functions, converting the account type on the way. Jobs for moderation and for clips go to two
 * separate worker threads, so a slow clip can't hold up a delete or a timeout. Each worker is a
 * static inside its function: it starts at the first job and is shared by every TwitchAccess made
 * here.
 */
#include "bot/twitch_access.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "listener/helix.hpp"
#include "listener/sign_in_holder.hpp"
#include "listener/twitch_auth.hpp"

namespace gc::bot {

namespace {

// One thread for one kind of the process's Twitch calls, run in the order they were asked for.
class CallWorker {
 public:
  CallWorker() : thread_([this] { run(); }) {}
  // Jobs still waiting are dropped, but a job already running is waited for by the join, so
  // shutdown can take as long as that call.
  ~CallWorker() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
  }
  void add(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      // Declared outside the locked block so that the job runs with the mutex free and add is not
      // blocked during a slow call.
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        // The condition covers spurious wake-ups and also jobs added before the thread first got
        // here.
        wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // An exception leaving the thread function would end the whole process, so a failed job is
      // reported and the loop goes on.
      try {
        job();
      } catch (...) {
        std::fputs("bot: a Twitch call failed unexpectedly; skipping it\n", stderr);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  // Must stay the last member: the thread starts in the constructor and uses all the others at
  // once.
  std::thread thread_;
};

listener::TwitchSession session_of(const TwitchAccount& a) {
  // The user id comes before the login here and after it in TwitchAccount. Both are strings, so
  // swapping them would still compile.
  return listener::TwitchSession{a.client_id, a.access_token, a.user_id, a.login};
}

}  // namespace

TwitchAccess default_twitch_access() {
  TwitchAccess a;
  a.ensure_session = [](const std::string& client_id, const std::filesystem::path& auth_record)
      -> Result<TwitchAccount> {
    auto s = GC_TRY(listener::ensure_twitch_session(client_id, auth_record));
    return TwitchAccount{s.client_id, s.access_token, s.login, s.user_id};
  };
  a.renew = [](const std::string& client_id, const std::filesystem::path& auth_record, const std::string& token) {
    (void)listener::twitch_sign_in(auth_record).renew(client_id, token);
  };
  a.maintain = [](const std::string& client_id, const std::filesystem::path& auth_record) {
    listener::twitch_sign_in(auth_record).maintain(client_id);
  };
  a.check_now = [](const std::string& client_id, const std::filesystem::path& auth_record) {
    (void)listener::twitch_sign_in(auth_record).check_now(client_id);
  };
  a.create_clip = [](const TwitchAccount& account) { return listener::helix_create_clip(session_of(account)); };
  a.delete_message = [](const TwitchAccount& account, const std::string& message_id) {
    return listener::helix_delete_chat_message(session_of(account), message_id);
  };
  // The bot always gives a duration; without one the longest timeout stands in for a ban.
  a.timeout_user = [](const TwitchAccount& account, const std::string& user_id, std::optional<std::uint32_t> seconds,
                      const std::string& reason) {
    return listener::helix_timeout_user(session_of(account), user_id, seconds.value_or(listener::kMaxTimeoutSeconds),
                                        reason);
  };
  a.run_moderation = [](std::function<void()> job) {
    static CallWorker worker;
    worker.add(std::move(job));
  };
  a.run_clip = [](std::function<void()> job) {
    static CallWorker worker;
    worker.add(std::move(job));
  };
  return a;
}

}  // namespace gc::bot
