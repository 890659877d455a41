#include "model/capture.hpp"

#include <atomic>
#include <cmath>
#include <limits>

#include "base/record.hpp"

namespace gc::model {

namespace {

// A Region member as a generic value: widened exactly, null when not finite.
struct RegionMember : record::Codec<float> {
  static json::Value to_value(float v) {
    return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(nullptr);
  }
};

constexpr std::string_view kStateNames[] = {"idle", "requested", "recovering", "saved", "failed"};

struct CaptureStateCodec {
  static std::string_view name(CaptureState s) { return kStateNames[static_cast<std::size_t>(s)]; }
  static Result<void> set(std::string_view text, CaptureState& out, auto&& make_error) {
    for (std::size_t i = 0; i < std::size(kStateNames); ++i) {
      if (kStateNames[i] == text) {
        out = static_cast<CaptureState>(i);
        return {};
      }
    }
    return std::unexpected(make_error());
  }
  static Result<void> read(record::TextReader& r, CaptureState& out) {
    if (GC_TRY(r.peek_kind()) != json::Kind::string) return std::unexpected(r.invalid_type("a capture state"));
    const std::string text(GC_TRY(r.read_string()));
    return set(text, out, [&] { return r.error("unknown capture state"); });
  }
  static Result<void> read(const json::Value& v, CaptureState& out) {
    if (!v.is_string()) return std::unexpected(record::invalid_type(v, "a capture state"));
    return set(v.get_ref<const std::string&>(), out, [] { return Error("unknown capture state"); });
  }
  static void write(record::TextWriter& w, CaptureState s) { w.string(name(s)); }
  static json::Value to_value(CaptureState s) { return std::string(name(s)); }
};

std::int64_t clamp_now(std::int64_t now_ms) { return now_ms > 0 ? now_ms : 0; }

std::atomic<std::uint64_t> capture_sequence{0};

}  // namespace

GC_RECORD(Region, "Region",
          GC_FIELD_CODEC(x, "x", RegionMember), GC_FIELD_CODEC(y, "y", RegionMember),
          GC_FIELD_CODEC(w, "w", RegionMember), GC_FIELD_CODEC(h, "h", RegionMember))

GC_RECORD(CaptureSession, "CaptureSession",
          GC_FIELD(session_id), GC_FIELD(trigger), GC_FIELD_CODEC(state, "state", CaptureStateCodec),
          GC_FIELD(started_at), GC_FIELD(updated_at), GC_FIELD(last_error), GC_FIELD(retry_count))

Region initial_chest_region() { return Region{0.34f, 0.24f, 0.4f, 0.48f}; }

Result<Region> region_from_json(const json::Value& value) { return record::from_json<Region>(value); }
Result<Region> region_from_json_ref(const json::Value& value) { return record::from_json_ref<Region>(value); }
json::Value region_to_json(const Region& region) { return record::to_json(region); }

std::string write_capture_state(CaptureState state) {
  record::TextWriter w(record::TextWriter::Style::compact);
  CaptureStateCodec::write(w, state);
  return w.take();
}

std::string write_capture_session_compact(const CaptureSession& session) { return record::write_compact(session); }

std::string bound_capture_error(std::string_view text) {
  if (text.size() <= kCaptureErrorMaxBytes) return std::string(text);
  std::size_t cut = kCaptureErrorMaxBytes - 3;
  // Back up over continuation bytes so the cut never splits a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

CaptureSession begin_capture_session(std::string trigger, std::int64_t now_ms) {
  const std::int64_t now = clamp_now(now_ms);
  const std::uint64_t n = capture_sequence.fetch_add(1) + 1;
  CaptureSession s;
  s.session_id = "capture-" + std::to_string(now) + "-" + std::to_string(n);
  s.trigger = std::move(trigger);
  s.state = CaptureState::requested;
  s.started_at = now;
  s.updated_at = now;
  s.retry_count = 0;
  return s;
}

void fail_capture_session(CaptureSession& session, std::string_view message, std::int64_t now_ms) {
  session.state = CaptureState::failed;
  session.updated_at = clamp_now(now_ms);
  session.last_error = bound_capture_error(message);
}

void complete_capture_session(CaptureSession& session, std::int64_t now_ms) {
  session.state = CaptureState::saved;
  session.updated_at = clamp_now(now_ms);
  session.last_error.reset();
}

Result<void> retry_capture_session(CaptureSession& session, std::int64_t now_ms) {
  if (session.state != CaptureState::failed) return fail("no failed capture is available to retry");
  if (!session.session_id) return fail("failed capture has no session id");
  session.state = CaptureState::recovering;
  session.updated_at = clamp_now(now_ms);
  if (session.retry_count != std::numeric_limits<std::uint32_t>::max()) ++session.retry_count;
  return {};
}

}  // namespace gc::model
