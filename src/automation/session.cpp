#include "automation/session.hpp"

#include <algorithm>
#include <memory>

#include "automation/json_list_file.hpp"
#include "automation/serial_queue.hpp"
#include "automation/session_counter.hpp"
#include "base/crash_log.hpp"
#include "listener/router.hpp"
#include "server/hub.hpp"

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

namespace {
std::unique_ptr<SessionCounter>& program_counter() {
  static std::unique_ptr<SessionCounter> counter;
  return counter;
}
}  // namespace

SessionCounter* program_session_counter() { return program_counter().get(); }

void start_session_counter(const fs::path& data_root) {
  static auto* queue = new SerialQueue("gc-session");
  auto& counter = program_counter();
  if (counter) return;
  SessionCounter::Seams seams;
  seams.record = [root = data_root](const json::Value& record) {
    if (auto saved = record_session(root, record); !saved) append_crash_log("session", saved.error().message);
  };
  seams.later = [](std::function<void()> job) { queue->post(std::move(job)); };
  counter = std::make_unique<SessionCounter>(data_root, std::move(seams));
  server::set_frame_watcher([c = counter.get()](std::string_view frame, std::string_view kind) { c->observe(frame, kind); });
}


}  // namespace gc::automation
