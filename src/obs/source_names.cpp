/*
 * Matches a requested source name against the inputs OBS lists, and on failure builds an error
 * that suggests candidates. Names are compared in a reduced form made in two passes: the first
 * filters and lower-cases code points, the second squeezes blanks. The same form feeds the keyword
 * test that picks the suggestions.
 */
#include "obs/source_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/unicode.hpp"
#include "obs/obs_requests.hpp"

namespace gc::obs {

namespace {

// Wider than 0 to 9: letter numbers and other numbers count too, so a sign such as "½" is kept.
bool is_numeric(UChar32 c) {
  auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string normalize_source_name(std::string_view text) {
  std::string kept;
  bool in_tag = false;
  std::int32_t i = 0;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  while (i < length) {
    std::int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the whole sequence, so start and i bound the bytes of one code point
    // for the slice below.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // an ill-formed byte is neither a letter nor white space
    if (in_tag) {
      if (c == '>') in_tag = false;
      continue;
    }
    if (c == '<') {
      // Text is dropped up to the next '>', so an unclosed '<' drops the rest of the name.
      in_tag = true;
    } else if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c)) {
      kept += unicode::to_lower_full(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      kept += ' ';
    }
  }
  // Dropped punctuation left no blank behind: "Game_Capture" is now "gamecapture", while "Game -
  // Capture" holds two blanks that this pass makes one.
  std::string out;
  std::size_t pos = 0;
  while (pos < kept.size()) {
    while (pos < kept.size() && kept[pos] == ' ') ++pos;
    std::size_t end = kept.find(' ', pos);
    if (end == std::string::npos) end = kept.size();
    // Trailing blanks leave pos at the end of kept, where the word is empty and must not add a
    // separator.
    if (end > pos) {
      if (!out.empty()) out += ' ';
      out.append(kept, pos, end - pos);
    }
    pos = end;
  }
  return out;
}

bool is_likely_video_source(std::string_view name) {
  std::string n = normalize_source_name(name);
  for (std::string_view word : {"game", "capture", "display", "video"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

Result<std::string> list_likely_video_sources(ObsClient& client, std::string_view wanted) {
  auto list = GC_TRY(obs_request(client, "GetInputList", json::Value::object()));
  auto names = string_members(list, "inputs", "inputName");
  // A full pass for the exact name comes first, so asking for "cam" finds "cam" even when "Cam" is
  // listed before it.
  for (const auto& name : names)
    if (name == wanted) return name;
  std::string w = normalize_source_name(wanted);
  // A name of punctuation alone reduces to nothing and would equal any other such name, so it goes
  // straight to the error.
  if (!w.empty()) {
    for (const auto& name : names)
      if (normalize_source_name(name) == w) return name;
  }
  std::string likely;
  int shown = 0;
  for (const auto& name : names) {
    if (shown == 6) break;
    if (!is_likely_video_source(name)) continue;
    if (shown++ > 0) likely += ", ";
    likely += name;
  }
  std::string hint = shown > 0 ? "Likely video sources: " + likely + "."
                               : std::string("No likely video sources were found in OBS.");
  return fail("OBS source '" + std::string(wanted) + "' was not found. " + hint);
}

}  // namespace gc::obs
