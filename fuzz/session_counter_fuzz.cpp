// The running session's counter: the kept session.json as it is found on disk, then the frames the hub sends (an
// outside program's POST /fire and /chat bodies among them). What it keeps always has the record's shape, reads back
// from its file as it was, and every ended session it hands to the history ends after it began. The input's
// NUL-separated pieces are the file's text and then frames, each led by a byte that picks its kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/session_counter.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "fuzz_files.hpp"
#include "fuzz_input.hpp"

namespace {

using gc::json::Value;

bool has_record_shape(const Value& s) {
  if (!s.is_object() || s.size() != 8) return false;
  const auto started = s.find("startedAt");
  if (started == s.end() || !started->is_number_integer() || started->get<std::int64_t>() < 0) return false;
  const auto counts = s.find("counts");
  if (counts == s.end() || !counts->is_object() || counts->size() != 7) return false;
  for (const auto& c : *counts)
    if (!c.is_number()) return false;
  const auto followers = s.find("followers");
  if (followers == s.end() || !followers->is_array() || followers->size() > gc::automation::kSessionFollowersMax)
    return false;
  for (const auto& f : *followers)
    if (!f.is_string()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace au = gc::automation;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 24);
  gc::fuzz::clear_folder("");  // the copies an earlier input's file left kept aside
  gc::fuzz::put_file("session.json", parts[0]);
  const std::filesystem::path& root = gc::fuzz::fuzz_data_root();

  gc::ManualClock clock(1'700'000'000'000);
  std::vector<Value> recorded;
  au::SessionCounter::Seams seams;
  seams.clock = &clock;
  seams.record = [&](const Value& r) { recorded.push_back(r); };
  au::SessionCounter counter(root, seams);
  if (!has_record_shape(counter.snapshot())) __builtin_trap();
  static constexpr std::string_view kKinds[] = {"", "chat", "session", "song"};
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const std::string_view piece = parts[i];
    if (piece.empty()) continue;
    clock.advance(static_cast<std::int64_t>(static_cast<unsigned char>(piece[0])) * 60'000);
    counter.observe(piece.substr(1), kKinds[static_cast<unsigned char>(piece[0]) % 4]);
    if (piece.size() > 1 && piece[1] == '#') counter.note_viewers(static_cast<std::int64_t>(piece.size()) * 1000);
  }
  const Value kept = counter.snapshot();
  if (!has_record_shape(kept)) __builtin_trap();
  for (const Value& r : recorded)
    if (r["endedAt"].get<std::int64_t>() < r["startedAt"].get<std::int64_t>() || r["durationMin"].get<std::int64_t>() < 0 ||
        r["date"].get<std::string>().size() != 24)
      __builtin_trap();
  // A restart reads back what was kept.
  counter.save();
  au::SessionCounter again(root, seams);
  if (again.snapshot() != kept) __builtin_trap();
  return 0;
}
