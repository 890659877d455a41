/*
 * Converts capture states to and from their names and moves a CaptureSession through its
 * transitions. A session begins as requested and is then marked failed or saved; only the retry
 * checks the present state, the other two overwrite whatever is there. The one thing shared
 * between calls is the counter behind the session ids.
 */
#include "model/capture.hpp"

#include <atomic>
#include <limits>

#include "base/utf8_sequence.hpp"

namespace gc::model {

namespace codecs {

// The index in kNames is cast straight to the enum, so both must keep the same order: "saved" is
// at index 3 and CaptureState::saved is 3. The match is case-sensitive, and `out` is untouched
// when nothing matches.
bool CaptureStateName::set(std::string_view text, CaptureState& out) {
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == text) {
      out = static_cast<CaptureState>(i);
      return true;
    }
  }
  return false;
}

Result<void> CaptureStateName::read(record::TextReader& r, CaptureState& out) {
  if (GC_TRY(r.peek_kind()) != json::Kind::string) return std::unexpected(r.invalid_type("a capture state"));
  if (!set(GC_TRY(r.read_string()), out)) return std::unexpected(r.error("unknown capture state"));
  return {};
}

Result<void> CaptureStateName::read(const json::Value& v, CaptureState& out) {
  if (!v.is_string()) return std::unexpected(record::invalid_type(v, "a capture state"));
  if (!set(v.get_ref<const std::string&>(), out)) return std::unexpected(Error("unknown capture state"));
  return {};
}

}  // namespace codecs

namespace {

std::int64_t clamp_now(std::int64_t now_ms) { return now_ms > 0 ? now_ms : 0; }

// Atomic, so sessions begun at the same time on different threads still get distinct numbers.
std::atomic<std::uint64_t> capture_sequence{0};

}  // namespace

Region initial_chest_region() { return Region{0.34f, 0.24f, 0.4f, 0.48f}; }

std::string write_capture_state(CaptureState state) {
  record::TextWriter w(record::TextWriter::Style::compact);
  codecs::CaptureStateName::write(w, state);
  return w.take();
}

std::string bound_capture_error(std::string_view text) {
  if (text.size() <= kCaptureErrorMaxBytes) return std::string(text);
  // The cut never splits a character.
  const std::size_t cut = utf8::boundary_at_or_before(text, kCaptureErrorMaxBytes - 3);
  // The cut is at most 509, which leaves three bytes for the dots. A three-byte character at
  // offsets 508 to 510 moves it back to 508, giving 511 bytes in all.
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

CaptureSession begin_capture_session(std::string trigger, std::int64_t now_ms) {
  const std::int64_t now = clamp_now(now_ms);
  // fetch_add returns the value before the addition, so the first session gets 1, as in
  // "capture-1700000000000-1".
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
  // Both checks come before the first write, so a refused retry changes nothing.
  if (session.state != CaptureState::failed) return fail("no failed capture is available to retry");
  if (!session.session_id) return fail("failed capture has no session id");
  session.state = CaptureState::recovering;
  session.updated_at = clamp_now(now_ms);
  // Stops at the maximum, since an unsigned increment there would wrap to 0. The old last_error
  // stays until the session completes or fails again.
  if (session.retry_count != std::numeric_limits<std::uint32_t>::max()) ++session.retry_count;
  return {};
}

}  // namespace gc::model
