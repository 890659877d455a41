#pragma once
// Generic JSON values and the text rules every settings file and reply follows.
//
// Reading: one strict parser of our own (base/json_text_reader.hpp) feeds both the generic values made here and the
// record readers (base/record.hpp), so that every text error carries the same message and place.
// Writing: base/json_text_writer.hpp; the float and string forms below are shared with error messages.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace gc::json {

// Generic value: objects keep members sorted by key bytes; a key repeated in parsed text keeps its last value.
// Numbers hold their class: unsigned 64-bit, signed 64-bit (negative integers) or 64-bit float.
using Value = nlohmann::json;

// Text -> generic value, or the error with its place (" at line L column C"). Exactly one value, white space around
// it allowed; nesting deeper than 127 levels is refused.
[[nodiscard]] Result<Value> json_from_text(std::string_view text);

// Generic value -> pretty text (two-space indent, keys sorted, no final line feed).
[[nodiscard]] std::string write_json_pretty(const Value& value);

// Generic value -> compact text (no white space).
[[nodiscard]] std::string write_json_compact(const Value& value);

// Shortest text that reads back to the same 64-bit float: positional with at least one digit after the point when
// the decimal exponent E is in [-5, 15] (1.0, 0.00001, 1000000000000000.0), else d[.ddd]e+E / e-E (1e+16, 1.25e-7).
// Non-finite values give "null".
void append_f64(std::string& out, double v);
// The same rules with the shortest digits that read back to the same 32-bit float (0.34f gives 0.34).
void append_f32(std::string& out, float v);
[[nodiscard]] std::string format_f64(double v);
// A 32-bit float for a generic value: the 64-bit float nearest to its shortest text, so that it is written as that
// text (0.48f as 0.48, not 0.47999998927116394) and reads back to the same 32-bit float. Not finite: as it is.
[[nodiscard]] double f32_value(float v);

// Appends `text` as a JSON string: quotation mark and backslash escaped, \b \t \n \f \r, other bytes below 0x20 as
// \u00xx, everything else as it is. Bytes that are not valid UTF-8 are written as U+FFFD so that the text always
// reads back.
void append_string(std::string& out, std::string_view text);

}  // namespace gc::json
