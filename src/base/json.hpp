#pragma once
// Generic JSON values and the text rules every settings file and reply follows.
// (Interim: plain nlohmann behaviour until the strict reader and writers land.)

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace gc::json {

// Generic value: objects keep members sorted by key bytes, a repeated key keeps its last value.
using Value = nlohmann::json;

// Text -> generic value, or the error with its place (" at line L column C").
[[nodiscard]] Result<Value> json_from_text(std::string_view text);

// Generic value -> pretty text (two-space indent, keys sorted, no final line feed).
[[nodiscard]] std::string write_json_pretty(const Value& value);

// Generic value -> compact text.
[[nodiscard]] std::string write_json_compact(const Value& value);

}  // namespace gc::json
