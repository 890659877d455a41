/*
 * Tests JSON objects against a list of expected members. The callable from object_shape parses a
 * text and hands the value to matches_shape, which asks is_kind about each listed member it finds.
 */
#include "base/settings_shape.hpp"

#include <cstdint>
#include <limits>

namespace gc {

namespace {

bool is_kind(const json::Value& v, JsonKind kind) {
  switch (kind) {
    case JsonKind::boolean: return v.is_boolean();
    case JsonKind::text: return v.is_string();
    case JsonKind::text_or_null: return v.is_string() || v.is_null();
    case JsonKind::whole:
      // Parsed non-negative integers are stored unsigned, so 9223372036854775808 counts as an
      // integer yet exceeds the signed range; the cap turns it down, and negatives skip it.
      return v.is_number_integer() &&
             (!v.is_number_unsigned() ||
              v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case JsonKind::unsigned_whole: return v.is_number_unsigned();
    case JsonKind::list: return v.is_array();
    case JsonKind::text_list:
      if (!v.is_array()) return false;
      for (const auto& element : v)
        if (!element.is_string()) return false;
      return true;
    case JsonKind::object_or_text_or_null: return v.is_object() || v.is_string() || v.is_null();
    case JsonKind::any: return true;
  }
  return false;
}

}  // namespace

bool matches_shape(const json::Value& value, const std::vector<MemberShape>& members) {
  if (!value.is_object()) return false;
  // Members of the object that are not listed are ignored, so extra keys do not fail the match.
  for (const MemberShape& member : members) {
    auto it = value.find(member.key);
    if (it == value.end()) {
      if (member.required) return false;
      continue;
    }
    if (!is_kind(*it, member.kind)) return false;
  }
  return true;
}

Decodes object_shape(std::vector<MemberShape> members) {
  // The closure owns the list, but each key is a view whose characters must outlive it.
  return [members = std::move(members)](std::string_view text) {
    auto value = json::json_from_text(text);
    return value && matches_shape(*value, members);
  };
}

}  // namespace gc
