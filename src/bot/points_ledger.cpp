/*
 * Reads, writes and changes the table of viewer balances. Loading tries a strict reader first and,
 * if that fails, marks the ledger as damaged and salvages the entries that are still usable.
 * Saving writes the object form and passes the same strict reader along as the check on the text.
 * Balance changes go through add_points, which works on memory alone, so the caller must see to
 * the saving.
 */
#include "bot/points_ledger.hpp"

#include <algorithm>
#include <limits>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/json_text_reader.hpp"
#include "base/unicode.hpp"
#include "bot/bot_file_io.hpp"
#include "model/settings_file.hpp"

namespace gc::bot {

namespace {

using json::Kind;
using json::TextReader;

// Accepts either integer class of the JSON reader as long as the value fits a signed 64-bit
// integer. Fractions and larger numbers are errors, which makes the strict read of the whole file
// fail.
Result<std::int64_t> read_i64(TextReader& r) {
  auto n = GC_TRY(r.read_number("i64"));
  if (n.cls == json::Number::Class::signed_int) return n.i;
  if (n.cls == json::Number::Class::unsigned_int && n.u <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(n.u);
  return fail("points out of range");
}

// Takes a standing either as an array, name then points, or as an object with both fields in
// whichever order. Unknown object fields are skipped, but a missing or repeated one is an error.
Result<Standing> read_standing(TextReader& r) {
  Standing s;
  auto kind = GC_TRY(r.peek_kind());
  if (kind == Kind::array) {
    GC_TRY_VOID(r.begin_array());
    bool first = true;
    if (!GC_TRY(r.has_next_element(first))) return fail("short standing");
    s.name = std::string(GC_TRY(r.read_string()));
    if (!GC_TRY(r.has_next_element(first))) return fail("short standing");
    s.points = GC_TRY(read_i64(r));
    GC_TRY_VOID(r.end_array());
    return s;
  }
  GC_TRY_VOID(r.begin_object());
  bool first = true, has_name = false, has_points = false;
  while (GC_TRY(r.has_next_key(first))) {
    std::string key(GC_TRY(r.read_key()));
    GC_TRY_VOID(r.read_colon());
    if (key == "name") {
      if (has_name) return fail("duplicate field `name`");
      s.name = std::string(GC_TRY(r.read_string()));
      has_name = true;
    } else if (key == "points") {
      if (has_points) return fail("duplicate field `points`");
      s.points = GC_TRY(read_i64(r));
      has_points = true;
    } else {
      GC_TRY_VOID(r.skip_value());
    }
  }
  GC_TRY_VOID(r.end_object());
  if (!has_name) return fail("missing field `name`");
  if (!has_points) return fail("missing field `points`");
  return s;
}

Result<void> read_users(TextReader& r, PointsLedger& out) {
  GC_TRY_VOID(r.begin_object());
  bool first = true;
  while (GC_TRY(r.has_next_key(first))) {
    std::string key(GC_TRY(r.read_key()));
    GC_TRY_VOID(r.read_colon());
    out.users[key] = GC_TRY(read_standing(r));  // a repeated name keeps the later value
  }
  return r.end_object();
}

// The top level may be an object with "users" or an array whose first element is the users table.
// An empty array, or an object without "users", reads as an empty ledger and not as an error.
Result<void> read_points(std::string_view text, PointsLedger& out) {
  TextReader r(text);
  auto kind = GC_TRY(r.peek_kind());
  if (kind == Kind::array) {
    GC_TRY_VOID(r.begin_array());
    bool first = true;
    if (GC_TRY(r.has_next_element(first))) GC_TRY_VOID(read_users(r, out));
    GC_TRY_VOID(r.end_array());
  } else {
    GC_TRY_VOID(r.begin_object());
    bool first = true, has_users = false;
    while (GC_TRY(r.has_next_key(first))) {
      std::string key(GC_TRY(r.read_key()));
      GC_TRY_VOID(r.read_colon());
      if (key == "users") {
        if (has_users) return fail("duplicate field `users`");
        has_users = true;
        GC_TRY_VOID(read_users(r, out));
      } else {
        GC_TRY_VOID(r.skip_value());
      }
    }
    GC_TRY_VOID(r.end_object());
  }
  return r.finish();
}

}  // namespace

bool read_points_text(std::string_view text, PointsLedger& out) {
  // Parsing goes into a temporary, so a failure halfway leaves the caller's ledger untouched. Only
  // the users are moved over; source_damaged keeps its value.
  PointsLedger read;
  if (!read_points(text, read)) return false;
  out.users = std::move(read.users);
  return true;
}

std::string write_points_text(const PointsLedger& ledger) {
  if (ledger.users.empty()) return "{\n  \"users\": {}\n}";
  std::string out = "{\n  \"users\": {";
  bool first = true;
  // The map has no fixed order, so the entries may come out in a different order from one save to
  // the next.
  for (const auto& [key, standing] : ledger.users) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    json::append_string(out, key);
    out += ": {\n      \"name\": ";
    json::append_string(out, standing.name);
    out += ",\n      \"points\": ";
    out += std::to_string(standing.points);
    out += "\n    }";
  }
  out += "\n  }\n}";
  return out;
}

namespace {

// The standings of a file that does not read but is still JSON: every entry with a text name and whole points, so
// one damaged entry does not cost every other viewer their balance at the next save.
void salvage_points(std::string_view text, PointsLedger& out) {
  auto value = json::json_from_text(text);
  // Text that isn't JSON, or has no "users" object, yields nothing and the ledger stays empty.
  if (!value || !value->is_object()) return;
  auto users = value->find("users");
  if (users == value->end() || !users->is_object()) return;
  for (auto it = users->begin(); it != users->end(); ++it) {
    const json::Value& s = it.value();
    if (!s.is_object()) continue;
    auto name = s.find("name");
    auto points = s.find("points");
    if (name == s.end() || !name->is_string() || points == s.end() || !points->is_number_integer()) continue;
    // A larger unsigned value would not fit the signed type read on the next line, so the entry is
    // dropped instead of getting a wrong balance.
    if (points->is_number_unsigned() && points->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) continue;
    out.users[it.key()] = Standing{name->get<std::string>(), points->get<std::int64_t>()};
  }
}

}  // namespace

PointsLedger load_points(const std::filesystem::path& path) {
  PointsLedger ledger;
  auto text = read_file(path);
  if (!text) return ledger;
  if (!read_points_text(*text, ledger)) {
    ledger.users.clear();
    // Set even when the salvage recovers entries, because others may have been lost and the file
    // on disk still doesn't read.
    ledger.source_damaged = true;
    salvage_points(*text, ledger);
  }
  return ledger;
}

// The check parses into a throwaway ledger, so the ledger being saved is not touched by it.
bool save_points(const PointsLedger& ledger, const std::filesystem::path& path) {
  const auto decodes = [](std::string_view text) {
    PointsLedger probe;
    return read_points_text(text, probe);
  };
  return write_bot_file(path, write_points_text(ledger), decodes).has_value();
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
  // was passed: INT64_MAX + 1 stays INT64_MAX.
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? INT64_MAX : INT64_MIN;
  return out;
}

// A negative delta takes points away. Nothing here stops a balance going below zero, so callers
// that charge must compare with balance_of first. The key is used as given and must already be in
// the form viewer_key produces.
void add_points(PointsLedger& ledger, const std::string& key, std::string_view name, std::int64_t delta) {
  Standing& s = ledger.users[key];
  s.name = std::string(name);
  s.points = saturating_add(s.points, delta);
}

// Looks up with find, so asking about an unknown viewer gives 0 without adding an entry to the
// table.
std::int64_t balance_of(const PointsLedger& ledger, const std::string& key) {
  auto it = ledger.users.find(key);
  return it == ledger.users.end() ? 0 : it->second.points;
}

std::vector<std::pair<std::string, std::int64_t>> top_standings(const PointsLedger& ledger, std::size_t n) {
  struct Row {
    std::string name;
    std::string lower;
    std::int64_t points;
  };
  std::vector<Row> rows;
  rows.reserve(ledger.users.size());
  // The lower-cased name is worked out once per row, not in each comparison of the sort. It serves
  // only to order ties; the result carries the name as shown.
  for (const auto& [key, s] : ledger.users) rows.push_back({s.name, unicode::to_lower_full(s.name), s.points});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.points != b.points) return a.points > b.points;
    return a.lower < b.lower;
  });
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (std::size_t i = 0; i < rows.size() && i < n; ++i) out.emplace_back(rows[i].name, rows[i].points);
  return out;
}

}  // namespace gc::bot
