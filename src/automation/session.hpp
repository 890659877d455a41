#pragma once
// Stream sessions as the back end sees them: a start time told to the overlays, the running session's counts
// (session_counter.hpp) and the analytics history of ended sessions.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::automation {

// Where frames go: the hub's publish_hub_frame in the program.
using FramePublisher = std::function<void(std::string_view frame)>;

// analytics.json keeps the last this many sessions.
inline constexpr std::size_t kAnalyticsKeep = 200;

// Publishes {"startedAt":now,"t":"session"} (now in Unix ms, 0 before 1970) and answers now.
std::uint64_t session_start(const FramePublisher& publish, const Clock& clock = system_clock());
// Publishes {"startedAt":0,"t":"session"}.
void session_stop(const FramePublisher& publish);

[[nodiscard]] std::filesystem::path analytics_path(const std::filesystem::path& data_root);

// Appends the record as received (any JSON value) to analytics.json, keeping the last kAnalyticsKeep; a file that is
// not an array counts as empty. Error: "write analytics.json: {}".
[[nodiscard]] Result<void> record_session(const std::filesystem::path& data_root, const json::Value& record,
                                          const Clock& clock = system_clock());

// The array in analytics.json; [] when it is missing, does not parse or is not an array.
[[nodiscard]] json::Value get_analytics(const std::filesystem::path& data_root);

class SessionCounter;
// The program's running session (session_counter.hpp), watching the process hub and recording into analytics.json;
// made by start_session_counter at start-up, before the hub takes traffic. Null before.
[[nodiscard]] SessionCounter* program_session_counter();
void start_session_counter(const std::filesystem::path& data_root);

}  // namespace gc::automation
