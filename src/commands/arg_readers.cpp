/*
 * Turns the JSON arguments of a command into C++ values or into an error text that names what was
 * found and what was expected. Each reader tests the JSON type first and, for integers, the range
 * after it, so a wrong type and a value out of range give different messages. Nothing is converted
 * from strings or booleans to numbers.
 */
#include "commands/arg_readers.hpp"

#include <cmath>
#include <limits>

namespace gc::commands {

std::string describe_unexpected(const json::Value& v) {
  using T = json::Value::value_t;
  switch (v.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case T::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case T::number_float:
      // The float's own text form ("1.0", "2.5"), as every reply writes it.
      return "floating point `" + json::write_json_compact(v) + "`";
    case T::string: {
      // Only quotes and backslashes are escaped, so a"b is shown as "a\"b"; other characters, line
      // breaks included, stay as they are.
      std::string out = "string \"";
      for (char c : v.get_ref<const std::string&>()) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
      }
      out.push_back('"');
      return out;
    }
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    default:
      return "bytes";
  }
}

std::string invalid_type(const json::Value& found, std::string_view expected) {
  return "invalid type: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

// For input of the right type but outside the range: 70000 read as u16 gives "invalid value:
// integer `70000`, expected u16".
std::string invalid_value(const json::Value& found, std::string_view expected) {
  return "invalid value: " + describe_unexpected(found) + ", expected " + std::string(expected);
}

Result<std::string> read_string_arg(const json::Value& v) {
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool_arg(const json::Value& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

namespace {

// Integers only: a number written with a point or an exponent is a float and refused as a type, even when whole;
// an integer outside the range (negative included) is refused as a value.
Result<std::uint64_t> read_unsigned(const json::Value& v, std::uint64_t max, std::string_view word) {
  // Tested first because is_number_integer is also true for unsigned numbers; the branch below is
  // then left with signed ones.
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    if (n > max) return fail(invalid_value(v, word));
    return n;
  }
  if (v.is_number_integer()) {
    std::int64_t n = v.get<std::int64_t>();
    // The sign has to be tested before the cast: -1 would become 2^64 - 1 and pass when max is the
    // u64 limit.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return fail(invalid_value(v, word));
    return static_cast<std::uint64_t>(n);
  }
  return fail(invalid_type(v, word));
}

// Whole numbers are accepted as well, so 2 reads as 2.0; integers beyond 2^53 may be rounded to
// the nearest double.
Result<double> read_number(const json::Value& v, std::string_view word) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return fail(invalid_type(v, word));
}

}  // namespace

Result<std::uint16_t> read_u16_arg(const json::Value& v) {
  // The range check has already run, so the cast loses nothing.
  return static_cast<std::uint16_t>(GC_TRY(read_unsigned(v, std::numeric_limits<std::uint16_t>::max(), "u16")));
}

Result<std::uint32_t> read_u32_arg(const json::Value& v) {
  return static_cast<std::uint32_t>(GC_TRY(read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32")));
}

Result<std::uint64_t> read_u64_arg(const json::Value& v) {
  return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::int64_t> read_i64_arg(const json::Value& v) {
  if (v.is_number_unsigned()) {
    std::uint64_t n = v.get<std::uint64_t>();
    // Without this check a number above 2^63 - 1 would turn negative in the cast.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return fail(invalid_value(v, "i64"));
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return fail(invalid_type(v, "i64"));
}

Result<float> read_f32_arg(const json::Value& v) {
  double d = GC_TRY(read_number(v, "f32"));
  // Round to the nearest 32-bit value; beyond the 32-bit range the result is infinity with the number's sign
  // (a plain cast would be undefined there). Halfway past the largest float rounds up to infinity.
  constexpr double kMax = std::numeric_limits<float>::max();
  // The largest float is 2^128 - 2^104 and the next step would be 2^128, so the midpoint is 2^128
  // - 2^103. Values below it round back to the largest float, the midpoint and above go to
  // infinity: 1e39 gives infinity, -1e39 minus infinity.
  constexpr double kInfinityFrom = 0x1p128 - 0x1p103;
  double a = std::fabs(d);
  if (a <= kMax) return static_cast<float>(d);
  float edge = a < kInfinityFrom ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
  return d < 0 ? -edge : edge;
}

Result<double> read_f64_arg(const json::Value& v) { return read_number(v, "f64"); }

Result<std::vector<std::string>> read_string_list_arg(const json::Value& v) {
  if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  // The first element that is not a string fails the whole list with that element's message, such
  // as "invalid type: integer `3`, expected a string"; no partial list is returned.
  for (const auto& element : v) out.push_back(GC_TRY(read_string_arg(element)));
  return out;
}

}  // namespace gc::commands
