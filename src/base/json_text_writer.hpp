#pragma once
// Writes JSON text token by token, in pretty form (two-space indent, one member per line, "{}" and "[]" for empty
// containers, no final line feed) or compact form (no white space). Separators and indentation are the writer's
// business: the caller only opens, names and closes.
//
//   TextWriter w(TextWriter::Style::pretty);
//   w.begin_object(); w.key("port"); w.u64(4455); w.end_object();
//   std::string text = w.take();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace gc::json {

class TextWriter {
 public:
  enum class Style : std::uint8_t { pretty, compact };

  explicit TextWriter(Style style) : pretty_(style == Style::pretty) {}

  void null();
  void boolean(bool v);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void f32(float v);
  void string(std::string_view v);
  // A generic value, objects in ascending key order.
  void value(const Value& v);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent(std::size_t depth);

  bool pretty_;
  bool after_key_ = false;
  std::string out_;
  // Items written so far in each open container.
  std::vector<std::uint32_t> counts_;
};

}  // namespace gc::json
