/*
 * Builds JSON text in one growing string, from single calls or from a generic value that value()
 * walks recursively. Separators are written before an item: before_value() does it for array
 * elements and key() for members, after which after_key_ tells the member's value to add none.
 * counts_ holds the number of items in each open container, so its size is also the indent depth.
 * Begin and end calls must pair, and each value directly inside an object needs a key() first.
 */
#include "base/json_text_writer.hpp"

#include <charconv>

namespace gc::json {

void TextWriter::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

void TextWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A top-level value has no separator or indent.
  if (counts_.empty()) return;
  // The first item is counted too, which is how the end calls know that the container isn't empty.
  if (counts_.back()++ > 0) out_.push_back(',');
  if (pretty_) newline_indent(counts_.size());
}

void TextWriter::null() {
  before_value();
  out_ += "null";
}

void TextWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void TextWriter::u64(std::uint64_t v) {
  before_value();
  // Enough for 20 characters, the longest 64-bit integer with its sign.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextWriter::f64(double v) {
  before_value();
  append_f64(out_, v);
}

void TextWriter::f32(float v) {
  before_value();
  append_f32(out_, v);
}

void TextWriter::string(std::string_view v) {
  before_value();
  append_string(out_, v);
}

void TextWriter::begin_object() {
  // Runs before the push, so the new object counts as an item of its parent and not of itself.
  before_value();
  out_.push_back('{');
  counts_.push_back(0);
}

void TextWriter::key(std::string_view k) {
  // Needs an open object, since back() on an empty counts_ is undefined.
  if (counts_.back()++ > 0) out_.push_back(',');
  if (pretty_) newline_indent(counts_.size());
  append_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void TextWriter::end_object() {
  const bool had_items = counts_.back() > 0;
  counts_.pop_back();
  if (pretty_ && had_items) newline_indent(counts_.size());
  out_.push_back('}');
}

void TextWriter::begin_array() {
  before_value();
  out_.push_back('[');
  counts_.push_back(0);
}

void TextWriter::end_array() {
  const bool had_items = counts_.back() > 0;
  counts_.pop_back();
  // After the pop the indent matches the line that opened the array. An empty array stays "[]"
  // even in pretty style.
  if (pretty_ && had_items) newline_indent(counts_.size());
  out_.push_back(']');
}

void TextWriter::value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean:
      boolean(v.get_ref<const Value::boolean_t&>());
      return;
    case Value::value_t::number_integer:
      i64(v.get_ref<const Value::number_integer_t&>());
      return;
    case Value::value_t::number_unsigned:
      u64(v.get_ref<const Value::number_unsigned_t&>());
      return;
    case Value::value_t::number_float:
      f64(v.get_ref<const Value::number_float_t&>());
      return;
    case Value::value_t::string:
      string(v.get_ref<const Value::string_t&>());
      return;
    case Value::value_t::array:
      begin_array();
      for (const Value& item : v.get_ref<const Value::array_t&>()) value(item);
      end_array();
      return;
    case Value::value_t::object:
      begin_object();
      for (const auto& [k, item] : v.get_ref<const Value::object_t&>()) {
        key(k);
        value(item);
      }
      end_object();
      return;
    case Value::value_t::binary: {
      // Not produced by our readers; written as the array of its bytes so that the writer never fails.
      begin_array();
      for (std::uint8_t b : v.get_binary()) u64(b);
      end_array();
      return;
    }
    case Value::value_t::null:
    case Value::value_t::discarded:
      null();
      return;
  }
}

}  // namespace gc::json
