#include "base/json.hpp"

namespace gc::json {

Result<Value> json_from_text(std::string_view text) {
  Value v = Value::parse(text, nullptr, false);
  if (v.is_discarded()) return fail("expected value at line 1 column 1");
  return v;
}

std::string write_json_pretty(const Value& value) { return value.dump(2); }

std::string write_json_compact(const Value& value) { return value.dump(); }

}  // namespace gc::json
