#pragma once
// The YouTube Data API's daily quota as the key mode spends it. Google charges every call against the key's project
// (liveChatMessages.list and .streamList 5 units a call, videos.list and channels.list 1, search.list 100; 10,000
// units a day by default) and resets the count at midnight Pacific time. The ledger counts what this program spent
// per key since then, so the poll interval can stretch the rest over a streamer's day; it is kept in the data root's "youtube-quota.json" so a
// restart does not believe the whole day is left. A search answered quotaExceeded (it costs 100, so it is refused
// while a 5-unit chat page may still fit) stops only searches until the reset.

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace gc::chat {

inline constexpr int kYoutubeDailyQuota = 10'000;
inline constexpr int kYoutubeChatPageCost = 5;
inline constexpr int kYoutubeListCost = 1;  // videos.list, channels.list
inline constexpr int kYoutubeSearchCost = 100;
// How long a day's quota should last at the least: a long stream.
inline constexpr std::chrono::hours kYoutubeStreamDay{8};

// Unix ms of the next midnight in America/Los_Angeles after `now_ms` (PDT from the second Sunday of March, 02:00, to
// the first Sunday of November, 02:00; PST otherwise).
[[nodiscard]] std::int64_t next_pacific_midnight(std::int64_t now_ms);

// "it resets at midnight Pacific time, in 6 h 12 min"
[[nodiscard]] std::string youtube_quota_reset_text(std::int64_t now_ms);

inline constexpr std::string_view kYoutubeQuotaFile = "youtube-quota.json";

// Units spent since the last Pacific midnight. Safe from any thread.
class YoutubeQuota {
 public:
  // Keeps the day's spend in `file` under `entry` (a digest of the key, never the key), taking over what the file
  // already holds for today. A file that cannot be read or saved leaves the ledger in memory only.
  void keep_in(const std::filesystem::path& file, std::string entry, std::int64_t now_ms);
  void spend(int units, std::int64_t now_ms);
  // Google said the quota is used up: nothing is left until the reset.
  void exhaust(std::int64_t now_ms);
  [[nodiscard]] int remaining(std::int64_t now_ms);
  // Google refused a search for quota: no search until the reset, chat pages go on.
  void refuse_search(std::int64_t now_ms);
  [[nodiscard]] bool search_refused(std::int64_t now_ms);

 private:
  void roll(std::int64_t now_ms);
  void save();
  std::mutex mutex_;
  std::int64_t day_ends_ms_ = 0;
  int spent_ = 0;
  bool search_refused_ = false;
  std::filesystem::path file_;
  std::string entry_;
};

// The name of a key's entry in kYoutubeQuotaFile: a digest, so the key never reaches the file.
[[nodiscard]] std::string youtube_quota_entry(std::string_view key);

// The process's ledger of one API key (the key itself stays in memory only); with a data root, kept in its
// kYoutubeQuotaFile from then on.
[[nodiscard]] YoutubeQuota& youtube_quota_for(std::string_view key, const std::filesystem::path& data_root = {},
                                              std::int64_t now_ms = 0);

// The chat page interval that makes `remaining` units last until the reset or a streamer's day, whichever comes
// first: never shorter than `provider_ms` (what the page asked for), never longer than `longest_ms`.
[[nodiscard]] std::int64_t budget_poll_interval(int remaining, std::int64_t now_ms, std::int64_t provider_ms,
                                                std::int64_t longest_ms);

// How long `remaining` units last at one chat page per `interval_ms`.
[[nodiscard]] std::chrono::milliseconds youtube_quota_lasts(int remaining, std::int64_t interval_ms);

}  // namespace gc::chat
