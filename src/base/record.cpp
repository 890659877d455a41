/*
 * Reads and writes settings records by walking a table of field descriptors, so the loops know
 * nothing of the concrete record type. Each descriptor's function pointers lead to the field's
 * codec, which checks type and range through the shared number readers or, for a nested record,
 * comes back to the same loops. Reading exists twice, from JSON text and from a generic value,
 * with common wording for most errors. Once the input is used up, the fields it did not supply are
 * given defaults or make the read fail.
 */
#include "base/record.hpp"

#include <cmath>

namespace gc::record {
namespace {

// The result owns its text, so callers may pass views of temporaries such as std::to_string(n).
std::string concat(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size() + d.size());
  out += a;
  out += b;
  out += c;
  out += d;
  return out;
}

std::string invalid_value_text(std::string_view unexpected, std::string_view expected) {
  return concat("invalid value: ", unexpected, ", expected ", expected);
}

std::string invalid_type_text(std::string_view unexpected, std::string_view expected) {
  return concat("invalid type: ", unexpected, ", expected ", expected);
}

std::string integer_text(std::uint64_t v) { return "integer `" + std::to_string(v) + "`"; }
std::string integer_text(std::int64_t v) { return "integer `" + std::to_string(v) + "`"; }

// Rounds to the nearest 32-bit float; values at or beyond half a unit past the largest one become infinite.
float narrow_to_f32(double d) {
  // Halfway between the largest float and 2^128. 1e39 becomes infinity here and does not reach the
  // cast, which C++ leaves undefined for values out of range; a NaN fails both tests and passes
  // through the cast.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// The result points into d.fields, which lets callers get the field's index by subtraction.
const FieldDesc* find_field(const RecordDesc& d, std::string_view key) {
  for (std::size_t i = 0; i < d.count; ++i) {
    if (d.fields[i].key == key) return &d.fields[i];
  }
  return nullptr;
}

std::string length_text(std::size_t n, std::string_view expected) {
  return concat("invalid length ", std::to_string(n), ", expected ", expected);
}

// For a two-field record Region given one element: "invalid length 1, expected struct Region with
// 2 elements".
std::string short_array_text(std::size_t n, const RecordDesc& d) {
  return length_text(n, concat(d.expected, " with ", std::to_string(d.count), " elements"));
}

// A missing field takes its own default, else the record-wide one, else absent when optional; otherwise the
// record cannot be read. Returns the key of the first field that has none.
const FieldDesc* fill_missing(void* rec, const RecordDesc& d, const bool* seen) {
  for (std::size_t i = 0; i < d.count; ++i) {
    if (seen[i]) continue;
    const FieldDesc& f = d.fields[i];
    // Tested first, so required() wins over the field's own default and over the record-wide one.
    if (f.required) {
      return &f;
    } else if (f.set_default) {
      f.set_default(rec);
    } else if (d.record_default) {
      // The record started default-constructed: the field already holds the record-wide default.
    } else if (f.set_absent) {
      f.set_absent(rec);
    } else {
      return &f;
    }
  }
  return nullptr;
}

// For the positional form: the tail takes defaults (own or record-wide); optional fields have none here.
bool fill_tail(void* rec, const RecordDesc& d, std::size_t from) {
  for (std::size_t i = from; i < d.count; ++i) {
    const FieldDesc& f = d.fields[i];
    if (f.required) return false;
    if (f.set_default) {
      f.set_default(rec);
    } else if (!d.record_default) {
      // An optional field also ends here when the record has no default, although fill_missing()
      // would have made it absent in the object form.
      return false;
    }
  }
  return true;
}

std::string missing_text(const FieldDesc& f) { return concat("missing field `", f.key, "`", ""); }

}  // namespace

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return "null";
    case Value::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Value::value_t::number_unsigned:
      return integer_text(v.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return integer_text(v.get<std::int64_t>());
    case Value::value_t::number_float:
      return "floating point `" + json::format_f64(v.get<double>()) + "`";
    case Value::value_t::string:
      return json::describe_string(v.get_ref<const std::string&>());
    case Value::value_t::array:
    case Value::value_t::binary:
      return "sequence";
    case Value::value_t::object:
      return "map";
  }
  return "null";
}

Error invalid_type(const Value& v, std::string_view expected) { return Error(invalid_type_text(describe(v), expected)); }

Result<std::uint64_t> read_unsigned(TextReader& r, std::uint64_t max, std::string_view expected) {
  const json::Number n = GC_TRY(r.read_number(expected));
  switch (n.cls) {
    case json::Number::Class::unsigned_int:
      // For a u8 field, 300 exceeds 255 and gives "invalid value: integer `300`, expected u8".
      if (n.u > max) return std::unexpected(r.error(invalid_value_text(integer_text(n.u), expected)));
      return n.u;
    case json::Number::Class::signed_int:
      return std::unexpected(r.error(invalid_value_text(integer_text(n.i), expected)));
    // No fraction test is made: even 2.0 is refused for an integer field, as a wrong type and not
    // as a wrong value.
    case json::Number::Class::floating:
      break;
  }
  return std::unexpected(r.error(invalid_type_text(json::describe_number(n), expected)));
}

Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected) {
  // Must come before the is_number_integer() test, which is true for unsigned numbers as well;
  // there a value above the signed 64-bit maximum would be converted to a negative one.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > max) return std::unexpected(Error(invalid_value_text(integer_text(u), expected)));
    return u;
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    // The sign is tested before the cast, because -1 would turn into 18446744073709551615 and pass
    // the limit of a u64 field.
    if (i < 0 || static_cast<std::uint64_t>(i) > max) {
      return std::unexpected(Error(invalid_value_text(integer_text(i), expected)));
    }
    return static_cast<std::uint64_t>(i);
  }
  return std::unexpected(invalid_type(v, expected));
}

Result<std::int64_t> read_signed(TextReader& r, std::int64_t min, std::int64_t max, std::string_view expected) {
  const json::Number n = GC_TRY(r.read_number(expected));
  switch (n.cls) {
    case json::Number::Class::unsigned_int:
      // Compared as unsigned, so a number too large for int64_t is refused before it is converted.
      // This needs a `max` that is not negative; a negative one would become a huge limit.
      if (n.u > static_cast<std::uint64_t>(max)) {
        return std::unexpected(r.error(invalid_value_text(integer_text(n.u), expected)));
      }
      return static_cast<std::int64_t>(n.u);
    case json::Number::Class::signed_int:
      if (n.i < min || n.i > max) return std::unexpected(r.error(invalid_value_text(integer_text(n.i), expected)));
      return n.i;
    case json::Number::Class::floating:
      break;
  }
  return std::unexpected(r.error(invalid_type_text(json::describe_number(n), expected)));
}

Result<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) return std::unexpected(Error(invalid_value_text(integer_text(u), expected)));
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < min || i > max) return std::unexpected(Error(invalid_value_text(integer_text(i), expected)));
    return i;
  }
  return std::unexpected(invalid_type(v, expected));
}

// Integers are accepted too, but beyond 2^53 they may be rounded: 9007199254740993 becomes
// 9007199254740992.
Result<double> read_f64(TextReader& r) {
  const json::Number n = GC_TRY(r.read_number("f64"));
  switch (n.cls) {
    case json::Number::Class::unsigned_int:
      return static_cast<double>(n.u);
    case json::Number::Class::signed_int:
      return static_cast<double>(n.i);
    case json::Number::Class::floating:
      break;
  }
  return n.f;
}

Result<double> read_f64(const Value& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  if (v.is_number_float()) return v.get<double>();
  return std::unexpected(invalid_type(v, "f64"));
}

Result<float> read_f32(TextReader& r) {
  const json::Number n = GC_TRY(r.read_number("f32"));
  switch (n.cls) {
    case json::Number::Class::unsigned_int:
      // Converted straight from the integer, so it is rounded once and not a second time by way of
      // double. Every 64-bit integer lies within float's range, so no overflow test is needed.
      return static_cast<float>(n.u);
    case json::Number::Class::signed_int:
      return static_cast<float>(n.i);
    case json::Number::Class::floating:
      break;
  }
  return narrow_to_f32(n.f);
}

Result<float> read_f32(const Value& v) {
  if (v.is_number_unsigned()) return static_cast<float>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<float>(v.get<std::int64_t>());
  if (v.is_number_float()) return narrow_to_f32(v.get<double>());
  return std::unexpected(invalid_type(v, "f32"));
}

// As in the other codecs below, a failed read returns before the assignment and leaves `out` as it
// was.
Result<void> Codec<std::string>::read(TextReader& r, std::string& out) {
  out.assign(GC_TRY(r.read_string()));
  return {};
}

Result<void> Codec<std::string>::read(const Value& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  out = v.get_ref<const std::string&>();
  return {};
}

Result<void> Codec<bool>::read(TextReader& r, bool& out) {
  out = GC_TRY(r.read_bool());
  return {};
}

Result<void> Codec<bool>::read(const Value& v, bool& out) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Result<void> Codec<double>::read(TextReader& r, double& out) {
  out = GC_TRY(read_f64(r));
  return {};
}

Result<void> Codec<double>::read(const Value& v, double& out) {
  out = GC_TRY(read_f64(v));
  return {};
}

Result<void> Codec<float>::read(TextReader& r, float& out) {
  out = GC_TRY(read_f32(r));
  return {};
}

Result<void> Codec<float>::read(const Value& v, float& out) {
  out = GC_TRY(read_f32(v));
  return {};
}

Result<void> Codec<Value>::read(TextReader& r, Value& out) {
  out = GC_TRY(r.read_value());
  return {};
}

Result<void> Codec<Value>::read(const Value& v, Value& out) {
  out = v;
  return {};
}

namespace detail {

// `rec` must point to a freshly default-constructed record of the type `d` describes, as
// Codec<T>::read passes it; record-wide defaults are simply what is already there. After a failure
// the record may be partly filled.
Result<void> read_record(TextReader& r, void* rec, const RecordDesc& d) {
  std::optional<json::RedactTextValues> redact;
  // The guard lives until this function returns, so it also covers nested records that have no
  // secret field of their own.
  if (d.redacts) redact.emplace();
  const json::Kind kind = GC_TRY(r.peek_kind());
  if (kind == json::Kind::object) {
    GC_TRY_VOID(r.begin_object());
    // Indexed like d.fields. GC_RECORD refuses a record with more than kMaxFields fields at
    // compile time, which keeps the index in bounds.
    bool seen[kMaxFields] = {};
    bool first = true;
    while (GC_TRY(r.has_next_key(first))) {
      const std::string_view key = GC_TRY(r.read_key());
      const FieldDesc* f = find_field(d, key);
      if (f == nullptr) {
        // The value of an unknown key still has to be consumed, or the reader would not stand at
        // the next member. Such keys are not recorded, so repeating one is no error.
        GC_TRY_VOID(r.read_colon());
        GC_TRY_VOID(r.skip_value());
        continue;
      }
      const auto index = static_cast<std::size_t>(f - d.fields);
      if (seen[index]) {
        r.skip_whitespace();
        return std::unexpected(r.error(concat("duplicate field `", f->key, "`", "")));
      }
      // Presence counts, not content: a null for a plain integer field is read and fails, and does
      // not fall back to the default.
      seen[index] = true;
      GC_TRY_VOID(r.read_colon());
      GC_TRY_VOID(f->read_text(r, rec));
    }
    GC_TRY_VOID(r.end_object());
    // Checked only after the closing brace, so a syntax error anywhere in the object is reported
    // before a missing field.
    if (const FieldDesc* missing = fill_missing(rec, d, seen)) return std::unexpected(r.error(missing_text(*missing)));
    return {};
  }
  if (kind == json::Kind::array) {
    GC_TRY_VOID(r.begin_array());
    bool first = true;
    std::size_t present = 0;
    // The count is tested first, so no element is looked for once every field has been read.
    while (present < d.count && GC_TRY(r.has_next_element(first))) {
      GC_TRY_VOID(d.fields[present].read_text(r, rec));
      ++present;
    }
    // With every field read, a further element makes end_array() fail with "trailing characters".
    GC_TRY_VOID(r.end_array());
    if (!fill_tail(rec, d, present)) return std::unexpected(r.error(short_array_text(present, d)));
    return {};
  }
  return std::unexpected(r.invalid_type(d.expected));
}

Result<void> read_record(const Value& v, void* rec, const RecordDesc& d) {
  std::optional<json::RedactTextValues> redact;
  if (d.redacts) redact.emplace();
  if (v.is_object()) {
    bool seen[kMaxFields] = {};
    // An object value holds each key once, so no duplicate test is needed. Members come in key
    // order, so of several bad fields the first by key is reported, where the text form reports
    // the first as written.
    for (const auto& [key, item] : v.get_ref<const Value::object_t&>()) {
      const FieldDesc* f = find_field(d, key);
      if (f == nullptr) continue;
      seen[f - d.fields] = true;
      GC_TRY_VOID(f->read_value(item, rec));
    }
    if (const FieldDesc* missing = fill_missing(rec, d, seen)) return std::unexpected(Error(missing_text(*missing)));
    return {};
  }
  if (v.is_array()) {
    const auto& items = v.get_ref<const Value::array_t&>();
    const std::size_t present = std::min(items.size(), d.count);
    for (std::size_t i = 0; i < present; ++i) GC_TRY_VOID(d.fields[i].read_value(items[i], rec));
    if (!fill_tail(rec, d, present)) return std::unexpected(Error(short_array_text(present, d)));
    // A long array is refused only after its leading elements were read, so a bad element among
    // them is reported first. Three items for two fields give "invalid length 3, expected fewer
    // elements in array".
    if (items.size() > d.count) {
      return std::unexpected(Error(length_text(items.size(), "fewer elements in array")));
    }
    return {};
  }
  return std::unexpected(invalid_type(v, d.expected));
}

void write_record(TextWriter& w, const void* rec, const RecordDesc& d) {
  w.begin_object();
  for (std::size_t i = 0; i < d.count; ++i) {
    const FieldDesc& f = d.fields[i];
    // Only fields declared with omit_when_absent() have this function; other absent optionals go
    // on to their codec, which writes null.
    if (f.omit_if_absent && f.omit_if_absent(rec)) continue;
    w.key(f.key);
    f.write_text(w, rec);
  }
  w.end_object();
}

Value record_to_value(const void* rec, const RecordDesc& d) {
  Value out = Value::object();
  auto& members = out.get_ref<Value::object_t&>();
  for (std::size_t i = 0; i < d.count; ++i) {
    const FieldDesc& f = d.fields[i];
    if (f.omit_if_absent && f.omit_if_absent(rec)) continue;
    // Built to match write_record() in which keys appear, with the same omission rule; a change to
    // one needs the same change in the other.
    members.insert_or_assign(std::string(f.key), f.to_value(rec));
  }
  return out;
}

}  // namespace detail
}  // namespace gc::record
