#pragma once
// Reading members of EventSub messages: a missing member, or one of another type, reads as its default.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace gc::listener::fields {

// The member, or null when `object` is not an object or lacks it.
inline const json::Value& at(const json::Value& object, std::string_view key) {
  static const json::Value kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// The member's text, "" when it is not a JSON string.
inline std::string text(const json::Value& object, std::string_view key) {
  const json::Value& v = at(object, key);
  return v.is_string() ? v.get<std::string>() : std::string();
}

// The member when it is a JSON integer that fits a signed 64-bit integer, else `fallback`.
inline std::int64_t integer(const json::Value& object, std::string_view key, std::int64_t fallback) {
  const json::Value& v = at(object, key);
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(u)
                                                                                      : fallback;
  }
  return v.is_number_integer() ? v.get<std::int64_t>() : fallback;
}

}  // namespace gc::listener::fields
