#pragma once
// Capture records: `Region`, a rectangle of a video source in fractions of its size (the chest watch), and
// `CaptureSession`, the state of the latest replay-clip request with its transitions. CaptureSession lives in
// AppState behind its lock; the functions here only change the record, the caller holds the lock and sends the
// `capture` event.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/result.hpp"

namespace gc::model {

namespace codecs {
// A Region member as a generic value: in its own shortest form, null when not finite.
struct RegionMember : record::Codec<float> {
  static json::Value to_value(float v) {
    return std::isfinite(v) ? json::Value(json::f32_value(v)) : json::Value(nullptr);
  }
};
}  // namespace codecs

// All four members are required; no range is checked.
struct Region {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const Region&) const = default;
};
GC_RECORD(Region, "Region",
          GC_FIELD_CODEC(x, "x", codecs::RegionMember), GC_FIELD_CODEC(y, "y", codecs::RegionMember),
          GC_FIELD_CODEC(w, "w", codecs::RegionMember), GC_FIELD_CODEC(h, "h", codecs::RegionMember))
// region_to_json: each member written in its shortest 32-bit form (0.34f as 0.34, which reads back to 0.34f);
// non-finite ones null.
GC_RECORD_OPERATIONS(Region, region)

// The chest watch's first rectangle.
[[nodiscard]] Region initial_chest_region();

enum class CaptureState : std::uint8_t { idle, requested, recovering, saved, failed };

namespace codecs {
// CaptureState as its lower-case name.
struct CaptureStateName {
  static constexpr std::string_view kNames[] = {"idle", "requested", "recovering", "saved", "failed"};
  static std::string_view name(CaptureState s) { return kNames[static_cast<std::size_t>(s)]; }
  [[nodiscard]] static bool set(std::string_view text, CaptureState& out);
  static Result<void> read(record::TextReader& r, CaptureState& out);
  static Result<void> read(const json::Value& v, CaptureState& out);
  static void write(record::TextWriter& w, CaptureState s) { w.string(name(s)); }
  static json::Value to_value(CaptureState s) { return std::string(name(s)); }
};
}  // namespace codecs

struct CaptureSession {
  std::optional<std::string> session_id;
  std::optional<std::string> trigger;
  CaptureState state = CaptureState::idle;
  std::optional<std::int64_t> started_at;  // Unix ms
  std::optional<std::int64_t> updated_at;  // Unix ms
  std::optional<std::string> last_error;   // at most kCaptureErrorMaxBytes
  std::uint32_t retry_count = 0;
  bool operator==(const CaptureSession&) const = default;
};
GC_RECORD(CaptureSession, "CaptureSession",
          GC_FIELD(session_id), GC_FIELD(trigger), GC_FIELD_CODEC(state, "state", codecs::CaptureStateName),
          GC_FIELD(started_at), GC_FIELD(updated_at), GC_FIELD(last_error), GC_FIELD(retry_count))
// write_capture_session_compact: every member in declared order; absent ones as null.
GC_RECORD_OPERATIONS(CaptureSession, capture_session)

inline constexpr std::size_t kCaptureErrorMaxBytes = 512;

[[nodiscard]] std::string write_capture_state(CaptureState state);  // the JSON string, quotes included

// A failure text of at most 512 bytes whole; a longer one cut to its longest start of at most 509 bytes that ends
// on a UTF-8 character boundary, followed by "...".
[[nodiscard]] std::string bound_capture_error(std::string_view text);

// Transitions. `now_ms` is the current Unix time in ms; a value below 0 counts as 0.
// A new request: "capture-{ms}-{n}" with n from a process-wide counter starting at 1, state requested.
[[nodiscard]] CaptureSession begin_capture_session(std::string trigger, std::int64_t now_ms);
void fail_capture_session(CaptureSession& session, std::string_view message, std::int64_t now_ms);
void complete_capture_session(CaptureSession& session, std::int64_t now_ms);
// Only from failed with a session id: state recovering, one more retry (saturating). Errors, record unchanged:
// "no failed capture is available to retry", "failed capture has no session id".
[[nodiscard]] Result<void> retry_capture_session(CaptureSession& session, std::int64_t now_ms);

}  // namespace gc::model
