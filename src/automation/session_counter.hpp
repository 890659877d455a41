#pragma once
// The running stream session's tallies, counted here from every frame the hub sends, so a session goes on counting
// while no dashboard is open and across restarts of glowcast. Kept in "session.json" in the data root; a session
// that ends (the stream goes offline, the streamer ends it, another stream starts) goes to the history.
//
// The record has the dashboard's shape: {startedAt, counts: {follow, subscription, gift_sub, bits, raid, tip,
// chat}, bitsAmt, tipAmt, diamondAmt, peakViewers, followers (newest first), lastSeenAt}; startedAt 0: none.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"

namespace gc::automation {

// A session the streamer never ended (glowcast was shut while live) that is older than this ends at its last
// activity, not now.
inline constexpr std::int64_t kSessionStaleMs = 18LL * 3600 * 1000;
inline constexpr std::size_t kSessionFollowersMax = 50;

[[nodiscard]] std::filesystem::path running_session_path(const std::filesystem::path& data_root);

// A fresh record (no counts) starting at `started_at`.
[[nodiscard]] json::Value fresh_session(std::int64_t started_at = 0);

// The history entry of an ended session: its date, start and end, minutes, counts, peak and estimated revenue.
[[nodiscard]] json::Value session_history_record(const json::Value& session, std::int64_t now_ms);

class SessionCounter {
 public:
  struct Seams {
    const Clock* clock = &system_clock();
    // Hands an ended session to the history (the program's: record_session).
    std::function<void(const json::Value& record)> record;
    // Runs the save of a count off the publisher's thread (the hub's fan-out must not wait on the disk). Unset:
    // saved at once.
    std::function<void(std::function<void()>)> later;
  };

  // Reads the kept record (a file that does not read is kept aside and counts as none).
  SessionCounter(std::filesystem::path data_root, Seams seams);
  SessionCounter(const SessionCounter&) = delete;
  SessionCounter& operator=(const SessionCounter&) = delete;

  // One frame as the hub sent it. A "session" frame starts a session (the same start again carries it on) or, with
  // startedAt 0, ends it; a chat line and a live alert of a counted kind count while a session runs. Test and
  // preview alerts never count.
  void observe(std::string_view frame, std::string_view kind);
  // The audience figure now: the session keeps its peak.
  void note_viewers(std::int64_t total);
  [[nodiscard]] json::Value snapshot() const;
  // Writes what is not written yet.
  void save();

 private:
  void begin(std::int64_t started_at);
  void end_running();  // under mu_
  void changed();      // under mu_: a save, now for a start or an end, else later

  std::filesystem::path path_;
  Seams seams_;
  mutable std::mutex mu_;
  json::Value session_;
  std::atomic<bool> running_{false};
  std::uint64_t version_ = 0;
  bool save_queued_ = false;
  std::mutex save_mu_;
  std::uint64_t saved_version_ = 0;
};


}  // namespace gc::automation
