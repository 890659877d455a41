// The session log imported/session-log.jsonl and the list files grown one value at a time (markers.json,
// analytics.json), as they are found on disk: what reads is JSON, an entry appended is read back last and carries
// no known secret, and a list keeps the value just added. The input's NUL-separated pieces are the file's text and
// an entry (a JSON value, else a text inside one).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "automation/json_list_file.hpp"
#include "automation/session_log.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "fuzz_files.hpp"
#include "fuzz_input.hpp"

namespace {

using gc::json::Value;
constexpr std::string_view kSecret = "Known-Secret-0123456789";

bool holds_secret(const Value& v) {
  if (v.is_string()) return v.get<std::string>().find(kSecret) != std::string::npos;
  if (!v.is_structured()) return false;
  for (const auto& item : v)
    if (holds_secret(item)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace au = gc::automation;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto parts = gc::fuzz::input_parts(input, 2);
  auto parsed = gc::json::json_from_text(parts[1]);
  const Value given = parsed ? std::move(*parsed) : Value{{"kind", "status"}, {"text", std::string(parts[1])}};
  // As the files can hold it: a text that is not UTF-8 is written repaired.
  const Value entry = *gc::json::json_from_text(gc::json::write_json_compact(given));

  const auto root = gc::fuzz::fuzz_data_root();
  gc::fuzz::clear_folder("imported");
  gc::fuzz::put_file("imported/session-log.jsonl", parts[0]);
  if (au::read_session_log(root).size() > au::kSessionLogReadLines) __builtin_trap();
  const Value redacted = au::redact_session_log_entry(entry, {std::string(kSecret)});
  if (holds_secret(redacted)) __builtin_trap();
  const gc::ManualClock clock(1'700'000'000'000);
  au::append_session_log(root, entry, clock);
  Value expected = au::redact_session_log_entry(entry, {});
  if (expected.is_object()) expected["ts"] = clock.unix_ms();
  const Value log = au::read_session_log(root);
  if (log.empty() || log.back() != expected) __builtin_trap();

  const auto list = gc::fuzz::put_file("imported/markers.json", parts[0]);
  (void)au::read_json_list(list);
  if (!au::append_to_json_list(list, entry, 3, clock)) __builtin_trap();
  const Value kept = au::read_json_list(list);
  if (kept.empty() || kept.size() > 3 || kept.back() != entry) __builtin_trap();
  return 0;
}
