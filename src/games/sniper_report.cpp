/*
 * Condenses a report's `encounters` array into an overlay configuration and imports it from a file
 * the user picks. The import runs in a fixed order, from picking and reading through the UTF-8
 * check and parsing to saving, and pushes last, so an error at any step returns before the
 * overlays are sent anything. Odd members inside a usable report do not fail it: they turn into 0
 * or null.
 */
#include "games/sniper_report.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "alerts/overlay_config.hpp"
#include "base/files.hpp"
#include "base/unicode.hpp"

namespace gc::games {
namespace {

constexpr std::size_t kListed = 8;

// A JSON integer of 0 or more (fractional numbers, texts and negatives are not).
std::optional<std::int64_t> non_negative(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    // An unsigned value above the signed maximum would turn negative in the cast, so it counts as
    // no number.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::int64_t>();
  return std::nullopt;
}

json::Value text_or_null(const json::Value& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? *it : json::Value();
}

}  // namespace

json::Value build_sniper_overlay(const json::Value& encounters, std::size_t limit) {
  json::Value list = json::Value::array();
  if (!encounters.is_array()) return list;
  for (const auto& e : encounters) {
    // Tested before adding, so a limit of 0 gives an empty list.
    if (list.size() == limit) break;
    // An encounter that is not an object still takes a place in the list, with zeros and nulls, so
    // positions match the report's.
    const json::Value entry = e.is_object() ? e : json::Value::object();
    auto match_ids = entry.find("matchIds");
    list.push_back({{"count", non_negative(entry, "count").value_or(0)},
                    {"epicId", text_or_null(entry, "epicId")},
                    {"matchIds", match_ids != entry.end() ? *match_ids : json::Value()},
                    {"name", text_or_null(entry, "name")},
                    {"pct", non_negative(entry, "pct").value_or(0)}});
  }
  return list;
}

Result<json::Value> sniper_overlay_from_report(std::string_view text) {
  auto report = json::json_from_text(text);
  if (!report) return fail("not valid JSON: " + report.error().message);
  const auto encounters = report->is_object() ? report->find("encounters") : report->end();
  // The order of the tests matters: the iterator may be dereferenced only once the report is known
  // to be an object that has the member.
  if (!report->is_object() || encounters == report->end() || !encounters->is_array())
    return fail("no `encounters` array \xE2\x80\x94 is this a detect.mjs sniper report?");
  // The lowest count among all encounters, not just the listed ones: counts of 5, 3 and 9 give 3.
  // When none has a usable count, the configuration gets 2.
  std::optional<std::int64_t> threshold;
  for (const auto& e : *encounters)
    if (e.is_object())
      if (auto c = non_negative(e, "count")) threshold = threshold ? std::min(*threshold, *c) : *c;
  // `count` is the full number of encounters, so a report with 12 gives a count of 12 beside a
  // list of 8.
  return json::Value{{"count", encounters->size()},
                     {"list", build_sniper_overlay(*encounters, kListed)},
                     {"threshold", threshold.value_or(2)},
                     {"totalMatches", non_negative(*report, "totalMatches").value_or(0)}};
}

Result<json::Value> import_sniper_report(const std::filesystem::path& data_root, alerts::FileDialogs& dialogs,
                                         server::FrameSink& frames) {
  auto picked = GC_TRY(dialogs.open("Load a sniper report (e.g. _sniper-report.json)", {"Sniper report (JSON)", {"json"}}));
  if (!picked) return fail("no file picked");
  auto text = read_file(*picked);
  if (!text) return fail("read report: " + text.error().message);
  if (!unicode::is_valid_utf8(*text)) return fail("read report: stream did not contain valid UTF-8");
  json::Value config = GC_TRY(sniper_overlay_from_report(*text));
  // A failed save returns its error here, so what is pushed has already been stored.
  GC_TRY_VOID(alerts::write_overlay_config(data_root, "snipers", config));
  alerts::push_overlay_config("snipers", config, frames);
  return config;
}

}  // namespace gc::games
