#pragma once
// Readers of keyed command arguments, one per type word. Each takes a generic JSON value and gives the bound value
// or the JSON reader's description of the mismatch ("invalid type: floating point `1.0`, expected u32").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::commands {

// How a mismatching value is named in an error: "null", "boolean `true`", "integer `-1`", "floating point `1.5`",
// "string \"5\"", "sequence", "map".
std::string describe_unexpected(const json::Value& v);

std::string invalid_type(const json::Value& found, std::string_view expected);
std::string invalid_value(const json::Value& found, std::string_view expected);

[[nodiscard]] Result<std::string> read_string_arg(const json::Value& v);
[[nodiscard]] Result<bool> read_bool_arg(const json::Value& v);
[[nodiscard]] Result<std::uint16_t> read_u16_arg(const json::Value& v);
[[nodiscard]] Result<std::uint32_t> read_u32_arg(const json::Value& v);
[[nodiscard]] Result<std::uint64_t> read_u64_arg(const json::Value& v);
[[nodiscard]] Result<std::int64_t> read_i64_arg(const json::Value& v);
[[nodiscard]] Result<float> read_f32_arg(const json::Value& v);
[[nodiscard]] Result<double> read_f64_arg(const json::Value& v);
[[nodiscard]] Result<std::vector<std::string>> read_string_list_arg(const json::Value& v);

// The value type bound for each type word, with its word (as the command tables write it) and its reader.
// Records add their own specialisation next to the commands that take them.
template <class T>
struct ArgType;

template <>
struct ArgType<std::string> {
  static constexpr std::string_view word = "string";
  static Result<std::string> read(const json::Value& v) { return read_string_arg(v); }
};
template <>
struct ArgType<bool> {
  static constexpr std::string_view word = "bool";
  static Result<bool> read(const json::Value& v) { return read_bool_arg(v); }
};
template <>
struct ArgType<std::uint16_t> {
  static constexpr std::string_view word = "u16";
  static Result<std::uint16_t> read(const json::Value& v) { return read_u16_arg(v); }
};
template <>
struct ArgType<std::uint32_t> {
  static constexpr std::string_view word = "u32";
  static Result<std::uint32_t> read(const json::Value& v) { return read_u32_arg(v); }
};
template <>
struct ArgType<std::uint64_t> {
  static constexpr std::string_view word = "u64";
  static Result<std::uint64_t> read(const json::Value& v) { return read_u64_arg(v); }
};
template <>
struct ArgType<std::int64_t> {
  static constexpr std::string_view word = "i64";
  static Result<std::int64_t> read(const json::Value& v) { return read_i64_arg(v); }
};
template <>
struct ArgType<float> {
  static constexpr std::string_view word = "f32";
  static Result<float> read(const json::Value& v) { return read_f32_arg(v); }
};
template <>
struct ArgType<double> {
  static constexpr std::string_view word = "f64";
  static Result<double> read(const json::Value& v) { return read_f64_arg(v); }
};
template <>
struct ArgType<json::Value> {
  static constexpr std::string_view word = "any";
  static Result<json::Value> read(const json::Value& v) { return v; }
};
template <>
struct ArgType<std::vector<std::string>> {
  static constexpr std::string_view word = "string[]";
  static Result<std::vector<std::string>> read(const json::Value& v) { return read_string_list_arg(v); }
};

}  // namespace gc::commands
