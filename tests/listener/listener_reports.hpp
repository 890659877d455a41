#pragma once
// Collects what a listener reports, from its own thread, as short lines a test can compare and wait for.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "listener/listener_event.hpp"

namespace gc::listener {

// "status: <text>", "subscribed <type> ok" / "subscribed <type> refused: <detail>", "fire <word> <vars>",
// "raid <name> <login> <viewers>", "stream_online <t>", "stream_already_live <t>", "stream_offline",
// "redemption <reward> <user> <input>", "power_up <user>|<text>|<title>|<reward_id>|<bits>", "error: <text>",
// "device_code <code> <uri>", "authorized <login>".
inline std::string describe(const ListenerEvent& e) {
  if (auto* s = std::get_if<Status>(&e)) return "status: " + s->text;
  if (auto* s = std::get_if<DeviceCode>(&e)) return "device_code " + s->code + " " + s->uri;
  if (auto* s = std::get_if<Authorized>(&e)) return "authorized " + s->login;
  if (auto* s = std::get_if<Subscribed>(&e))
    return "subscribed " + s->event + (s->ok ? " ok" : " refused: " + s->detail);
  if (auto* s = std::get_if<Fire>(&e)) return "fire " + s->event + " " + json::write_json_compact(s->vars);
  if (auto* s = std::get_if<Raid>(&e)) return "raid " + s->name + " " + s->login + " " + std::to_string(s->viewers);
  if (auto* s = std::get_if<StreamOnline>(&e)) return "stream_online " + s->started_at;
  if (auto* s = std::get_if<StreamAlreadyLive>(&e)) return "stream_already_live " + s->started_at;
  if (std::holds_alternative<StreamOffline>(e)) return "stream_offline";
  if (auto* s = std::get_if<Redemption>(&e)) return "redemption " + s->reward + " " + s->user + " " + s->input;
  if (auto* s = std::get_if<PowerUp>(&e))
    return "power_up " + s->user + "|" + s->text + "|" + s->title + "|" + s->reward_id + "|" + std::to_string(s->bits);
  if (auto* s = std::get_if<ErrorReport>(&e)) return "error: " + s->text;
  return "?";
}

class ListenerReports {
 public:
  ListenerCallback callback() {
    return [this](ListenerEvent e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      lines_.push_back(describe(e));
      changed_.notify_all();
    };
  }
  // Waits until `done` holds for the lines so far (20 s at most); false when it never did.
  bool wait(const std::function<bool(const std::vector<std::string>&)>& done,
            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(lines_); });
  }
  // Waits until `count` lines equal to `line` were reported.
  bool wait_line(const std::string& line, int count = 1) {
    return wait([&](const std::vector<std::string>& lines) {
      return std::count(lines.begin(), lines.end(), line) >= count;
    });
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<ListenerEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ListenerEvent> events_;
  std::vector<std::string> lines_;
};

}  // namespace gc::listener
