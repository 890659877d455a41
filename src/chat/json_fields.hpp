#pragma once
// Lenient field access on outside JSON (platform answers, socket events): a member that is missing or of another
// type reads as nothing, never as an error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace gc::chat {

// The member, or nullptr when `v` is not an object or has no such key.
inline const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

inline std::optional<std::string> string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// A whole number that is not negative, whichever integer class holds it.
inline std::optional<std::uint64_t> as_unsigned(const json::Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

inline std::optional<std::uint64_t> unsigned_member(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m ? as_unsigned(*m) : std::nullopt;
}

}  // namespace gc::chat
