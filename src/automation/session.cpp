#include "automation/session.hpp"

#include <algorithm>

#include "listener/router.hpp"
#include "automation/json_list_file.hpp"

namespace gc::automation {

namespace fs = std::filesystem;

std::uint64_t session_start(const FramePublisher& publish, const Clock& clock) {
  const std::int64_t now = std::max<std::int64_t>(clock.unix_ms(), 0);
  if (publish) publish(listener::session_frame(now));
  return static_cast<std::uint64_t>(now);
}

void session_stop(const FramePublisher& publish) {
  if (publish) publish(listener::session_frame(0));
}

fs::path analytics_path(const fs::path& data_root) { return data_root / "imported" / "analytics.json"; }

Result<void> record_session(const fs::path& data_root, const json::Value& record, const Clock& clock) {
  if (auto saved = append_to_json_list(analytics_path(data_root), record, kAnalyticsKeep, clock); !saved)
    return fail("write analytics.json: " + saved.error().message);
  return {};
}

json::Value get_analytics(const fs::path& data_root) { return read_json_list(analytics_path(data_root)); }

}  // namespace gc::automation
