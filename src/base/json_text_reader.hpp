#pragma once
// Strict pull reader over JSON text. The caller drives it value by value, which is what lets a record reader see
// keys in text order (duplicate fields), stop an array after its last field (trailing characters) and give every
// error the place where reading stopped.
//
// Places: " at line L column C", C counting bytes from the start of the line. Errors about a value already read
// point at its last byte; errors about what comes next ("expected value", "trailing comma"...) point at that byte.
//
// Arrays:  GC_TRY_VOID(r.begin_array()); bool first = true;
//          while (GC_TRY(r.has_next_element(first))) { ...read one value... }
//          GC_TRY_VOID(r.end_array());
// Objects: GC_TRY_VOID(r.begin_object()); bool first = true;
//          while (GC_TRY(r.has_next_key(first))) { auto key = GC_TRY(r.read_key()); GC_TRY_VOID(r.read_colon()); ... }
//          GC_TRY_VOID(r.end_object());
// end_array() may also be called before the array is exhausted: it then fails with "trailing characters" (or
// "trailing comma"), which is how a positional record refuses extra elements.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace gc::json {

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

// A parsed number with its class. Integers without sign are unsigned, negative ones signed; "-0", integers beyond
// 64 bits and numbers with a fraction or exponent are floats.
struct Number {
  enum class Class : std::uint8_t { unsigned_int, signed_int, floating };
  Class cls = Class::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// "integer `5`", "floating point `2.0`": the unexpected part of a type or value error.
[[nodiscard]] std::string describe_number(const Number& n);
// `string "a\"b"`: quotation marks and backslashes escaped; "a string" while a RedactTextValues is alive on
// this thread.
[[nodiscard]] std::string describe_string(std::string_view s);

// Scoped: errors made on this thread while it lives describe text values without quoting them (records that hold
// secrets are read under one). Nests.
class RedactTextValues {
 public:
  RedactTextValues();
  ~RedactTextValues();
  RedactTextValues(const RedactTextValues&) = delete;
  RedactTextValues& operator=(const RedactTextValues&) = delete;
};

class TextReader {
 public:
  // The deepest nesting of arrays and objects that is read; opening one more fails.
  static constexpr int kMaxDepth = 127;

  // The text must outlive the reader.
  explicit TextReader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // Skips white space and tells the kind of the next value without reading it.
  [[nodiscard]] Result<Kind> peek_kind();

  // Each reads one value of its kind; any other kind is the invalid-type error against `expected`.
  [[nodiscard]] Result<void> read_null();
  [[nodiscard]] Result<bool> read_bool(std::string_view expected = "a boolean");
  [[nodiscard]] Result<Number> read_number(std::string_view expected = "a number");
  // The view stays valid until the next call on this reader.
  [[nodiscard]] Result<std::string_view> read_string(std::string_view expected = "a string");

  // begin_array() on anything else is the invalid-type error against "a sequence", begin_object() against "a map".
  [[nodiscard]] Result<void> begin_array();
  [[nodiscard]] Result<bool> has_next_element(bool& first);
  [[nodiscard]] Result<void> end_array();

  [[nodiscard]] Result<void> begin_object();
  [[nodiscard]] Result<bool> has_next_key(bool& first);
  [[nodiscard]] Result<std::string_view> read_key();
  [[nodiscard]] Result<void> read_colon();
  [[nodiscard]] Result<void> end_object();

  // Reads any value into a generic value (a repeated key keeps its last value).
  [[nodiscard]] Result<Value> read_value();
  // Checks and passes over any value, at any depth.
  [[nodiscard]] Result<void> skip_value();
  // After the document's value: only white space may follow.
  [[nodiscard]] Result<void> finish();
  // Skips white space (so that an error made next points past it).
  void skip_whitespace();

  // Reads the next value and returns "invalid type: {what it is}, expected {expected}" with its place. Arrays and
  // objects are not read. A syntax error met while reading the value is returned instead.
  [[nodiscard]] Error invalid_type(std::string_view expected);

  // `message` with the place of the last byte read / of the next byte.
  [[nodiscard]] Error error(std::string_view message) const;
  [[nodiscard]] Error peek_error(std::string_view message) const;

 private:
  [[nodiscard]] Result<void> read_ident(std::string_view rest);
  [[nodiscard]] Result<Number> parse_number();
  [[nodiscard]] Result<std::string_view> read_string_body();
  [[nodiscard]] Result<void> read_escape();
  [[nodiscard]] Result<std::uint32_t> read_hex4();
  [[nodiscard]] Result<void> check_utf8();
  [[nodiscard]] Result<void> read_value_into(Value& out);
  [[nodiscard]] Error error_at(const char* at, std::string_view message) const;

  const char* begin_;
  const char* p_;
  const char* end_;
  int remaining_depth_ = kMaxDepth + 1;
  std::string scratch_;
  std::string skip_stack_;
};

}  // namespace gc::json
