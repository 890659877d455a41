#pragma once
// Settings records: declared once, in the header beside the struct, read and written from that declaration.
//
//   struct Region { float x = 0; float y = 0; };
//   GC_RECORD(Region, "Region", GC_FIELD(x), GC_FIELD(y))            // every field required
//
//   struct ObsConfig {
//     std::string host = "127.0.0.1";
//     std::uint16_t port = 4455;
//     std::optional<std::string> scene;
//     std::vector<Region> regions;                                       // a record can hold records
//     record::Size max_len = 0;                                          // errors name "usize"
//   };
//   GC_RECORD_WITH_DEFAULTS(ObsConfig, "ObsConfig",
//             GC_FIELD(host).required(),                                 // "missing field `host`"
//             GC_FIELD(port).or_default([] { return std::uint16_t{1}; }), // its own default
//             GC_FIELD(scene),                                           // the default-constructed record's value
//             GC_FIELD_AS(regions, "region_list"),                       // key differs from the member
//             GC_FIELD(max_len))
//   GC_RECORD_OPERATIONS(ObsConfig, obs_config)
//
// GC_RECORD: a missing field takes its own or_default(), else is absent when optional, else the read fails.
// GC_RECORD_WITH_DEFAULTS: a missing field keeps the value of a default-constructed record (its member
// initialisers) unless it has its own or_default() or is marked required().
// Both go in the record's namespace, in its header, so that another record can hold it and record::from_text<T>
// works everywhere. GC_RECORD_OPERATIONS(Type, snake) adds the named operations (inline): write_snake_pretty,
// write_snake_compact, snake_to_json, snake_from_text, snake_from_json, snake_from_json_ref. The same operations
// exist as templates for any readable type (records, lists of records...): gc::record::write_pretty<T>,
// write_compact<T>, to_json<T>, from_text<T>, from_json<T>, from_json_ref<T>.
//
// Reading accepts an object (keys matched exactly, unknown keys skipped, a key repeated in text is "duplicate field
// `k`", missing keys take defaults in declared order) or an array (fields by position; a short array fills the
// tail with defaults or fails "invalid length n, expected struct Name with N elements"; a long one fails with
// "trailing characters" from text and "invalid length n, expected fewer elements in array" from a value).
// Writers keep declared order; to_json gives a generic value, whose keys are sorted, with each 32-bit float as the
// 64-bit float of its own shortest text (json::f32_value). Absent optional values are written as null.
//
// Field types: std::string, bool, uint8/16/32/64_t, int32/64_t, double, float, record::Size (an unsigned size,
// "usize" in errors; std::size_t itself is uint64_t here and reads as "u64"), std::optional<T>, std::vector<T>,
// records declared with GC_RECORD and gc::json::Value (free-form, kept as it is).
//
// Secrets: a token or password field takes the codec record::SecretText (GC_FIELD_CODEC(token, "token",
// record::SecretText)). While a record with such a field is read, no error quotes a text value: `string "..."`
// becomes "a string", whichever field the text was found in.
//
// Custom rules: a field can name its own codec, a struct with four static functions:
//   static Result<void> read(json::TextReader&, T&);        // from text; errors via TextReader::error/invalid_type
//   static Result<void> read(const json::Value&, T&);       // from a generic value; errors via record::invalid_type
//   static void write(json::TextWriter&, const T&);
//   static json::Value to_value(const T&);
//   static bool is_absent(const T&);                        // optional; used by omit_when_absent()
// and is declared with GC_FIELD_CODEC(member, "key", MyCodec); a codec used in a header lives in a named
// namespace. omit_when_absent() leaves the key out of every written form while the value is absent
// (std::optional, or a codec with is_absent).

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.hpp"
#include "base/json_text_reader.hpp"
#include "base/json_text_writer.hpp"
#include "base/result.hpp"

namespace gc::record {

using json::TextReader;
using json::TextWriter;
using json::Value;

inline constexpr std::size_t kMaxFields = 128;

// ---- Errors for values read from a generic value (no place) -------------------------------------------------------

// "null", "boolean `true`", "integer `5`", "floating point `2.0`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe(const Value& v);
// "invalid type: {describe(v)}, expected {expected}".
[[nodiscard]] Error invalid_type(const Value& v, std::string_view expected);

// ---- Shared conversions ---------------------------------------------------------------------------------------

[[nodiscard]] Result<std::uint64_t> read_unsigned(TextReader& r, std::uint64_t max, std::string_view expected);
[[nodiscard]] Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view expected);
[[nodiscard]] Result<std::int64_t> read_signed(TextReader& r, std::int64_t min, std::int64_t max,
                                               std::string_view expected);
[[nodiscard]] Result<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max,
                                               std::string_view expected);
[[nodiscard]] Result<double> read_f64(TextReader& r);
[[nodiscard]] Result<double> read_f64(const Value& v);
[[nodiscard]] Result<float> read_f32(TextReader& r);
[[nodiscard]] Result<float> read_f32(const Value& v);

// ---- Codecs -------------------------------------------------------------------------------------------------------

template <class T>
struct Codec;  // one per field type; a type without one cannot be a field

template <>
struct Codec<std::string> {
  static Result<void> read(TextReader& r, std::string& out);
  static Result<void> read(const Value& v, std::string& out);
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static Value to_value(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static Result<void> read(TextReader& r, bool& out);
  static Result<void> read(const Value& v, bool& out);
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static Value to_value(bool v) { return v; }
};

template <>
struct Codec<double> {
  static Result<void> read(TextReader& r, double& out);
  static Result<void> read(const Value& v, double& out);
  static void write(TextWriter& w, double v) { w.f64(v); }
  static Value to_value(double v) { return v; }
};

template <>
struct Codec<float> {
  static Result<void> read(TextReader& r, float& out);
  static Result<void> read(const Value& v, float& out);
  static void write(TextWriter& w, float v) { w.f32(v); }
  // Its own shortest form: 0.1f is written 0.1, not 0.10000000149011612.
  static Value to_value(float v) { return json::f32_value(v); }
};

template <>
struct Codec<Value> {
  static Result<void> read(TextReader& r, Value& out);
  static Result<void> read(const Value& v, Value& out);
  static void write(TextWriter& w, const Value& v) { w.value(v); }
  static Value to_value(const Value& v) { return v; }
};

namespace detail {
inline constexpr char kU8[] = "u8";
inline constexpr char kU16[] = "u16";
inline constexpr char kU32[] = "u32";
inline constexpr char kU64[] = "u64";
inline constexpr char kUsize[] = "usize";
inline constexpr char kI32[] = "i32";
inline constexpr char kI64[] = "i64";
}  // namespace detail

template <class T, const char* Name, class Limit = T>
struct UnsignedCodec {
  static Result<void> read(TextReader& r, T& out) {
    out = static_cast<T>(GC_TRY(read_unsigned(r, std::numeric_limits<Limit>::max(), Name)));
    return {};
  }
  static Result<void> read(const Value& v, T& out) {
    out = static_cast<T>(GC_TRY(read_unsigned(v, std::numeric_limits<Limit>::max(), Name)));
    return {};
  }
  static void write(TextWriter& w, T v) { w.u64(static_cast<std::uint64_t>(v)); }
  static Value to_value(T v) { return static_cast<std::uint64_t>(v); }
};

template <class T, const char* Name>
struct SignedCodec {
  static Result<void> read(TextReader& r, T& out) {
    out = static_cast<T>(GC_TRY(read_signed(r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), Name)));
    return {};
  }
  static Result<void> read(const Value& v, T& out) {
    out = static_cast<T>(GC_TRY(read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), Name)));
    return {};
  }
  static void write(TextWriter& w, T v) { w.i64(v); }
  static Value to_value(T v) { return static_cast<std::int64_t>(v); }
};

template <>
struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t, detail::kU8> {};
template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t, detail::kU16> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t, detail::kU32> {};
template <>
struct Codec<unsigned long> : UnsignedCodec<unsigned long, detail::kU64> {};
template <>
struct Codec<unsigned long long> : UnsignedCodec<unsigned long long, detail::kU64> {};
template <>
struct Codec<std::int32_t> : SignedCodec<std::int32_t, detail::kI32> {};
template <>
struct Codec<long> : SignedCodec<long, detail::kI64> {};
template <>
struct Codec<long long> : SignedCodec<long long, detail::kI64> {};

// An unsigned size field. A distinct type, so that its errors name "usize" without a codec to remember.
struct Size {
  std::size_t value = 0;
  constexpr Size() = default;
  constexpr Size(std::size_t v) : value(v) {}                   // NOLINT: a size reads and assigns like one
  constexpr operator std::size_t() const { return value; }      // NOLINT
};

template <>
struct Codec<Size> : UnsignedCodec<Size, detail::kUsize, std::size_t> {};

// A text field that holds a secret (token, password, webhook address): read and written as text; a record with
// one never quotes a text value in its reader errors.
struct SecretText : Codec<std::string> {
  static constexpr bool secret = true;
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<void> read(TextReader& r, std::optional<T>& out) {
    if (GC_TRY(r.peek_kind()) == json::Kind::null) {
      out.reset();
      return r.read_null();
    }
    out.emplace();
    return Codec<T>::read(r, *out);
  }
  static Result<void> read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    out.emplace();
    return Codec<T>::read(v, *out);
  }
  static void write(TextWriter& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(nullptr); }
  static bool is_absent(const std::optional<T>& v) { return !v.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static Result<void> read(TextReader& r, std::vector<T>& out) {
    out.clear();
    GC_TRY_VOID(r.begin_array());
    bool first = true;
    while (GC_TRY(r.has_next_element(first))) {
      T item{};
      GC_TRY_VOID(Codec<T>::read(r, item));
      out.push_back(std::move(item));
    }
    return r.end_array();
  }
  static Result<void> read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    const auto& items = v.get_ref<const Value::array_t&>();
    out.clear();
    out.reserve(items.size());
    for (const Value& item : items) {
      T x{};
      GC_TRY_VOID(Codec<T>::read(item, x));
      out.push_back(std::move(x));
    }
    return {};
  }
  static void write(TextWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
  static Value to_value(const std::vector<T>& v) {
    Value out = Value::array();
    auto& items = out.get_ref<Value::array_t&>();
    items.reserve(v.size());
    for (const auto& item : v) items.push_back(Codec<T>::to_value(item));
    return out;
  }
};

// ---- Record descriptors -------------------------------------------------------------------------------------------

// One field, its operations erased to plain functions so that the loops over fields are compiled once.
struct FieldDesc {
  std::string_view key;
  Result<void> (*read_text)(TextReader&, void* rec) = nullptr;
  Result<void> (*read_value)(const Value&, void* rec) = nullptr;
  void (*write_text)(TextWriter&, const void* rec) = nullptr;
  Value (*to_value)(const void* rec) = nullptr;
  void (*set_default)(void* rec) = nullptr;        // the field's own default, when it has one
  void (*set_absent)(void* rec) = nullptr;         // optional fields: make the value absent
  bool (*omit_if_absent)(const void* rec) = nullptr;  // set by omit_when_absent()
  bool required = false;                           // set by required(): no default of any kind
  bool secret = false;                             // the field's codec is SecretText
};

struct RecordDesc {
  std::string_view name;      // "ObsConfig"
  std::string_view expected;  // "struct ObsConfig"
  const FieldDesc* fields;
  std::size_t count;
  bool record_default;  // missing fields keep the default-constructed record's value
  bool redacts;         // some field is secret: reader errors never quote a text value
};

[[nodiscard]] constexpr bool any_secret(const FieldDesc* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (fields[i].secret) return true;
  }
  return false;
}

namespace detail {

template <class M>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using type = T;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class C>
concept secret_codec = requires { requires C::secret; };

template <class C, class T>
concept has_is_absent = requires(const T& v) {
  { C::is_absent(v) } -> std::convertible_to<bool>;
};

[[nodiscard]] Result<void> read_record(TextReader& r, void* rec, const RecordDesc& d);
[[nodiscard]] Result<void> read_record(const Value& v, void* rec, const RecordDesc& d);
void write_record(TextWriter& w, const void* rec, const RecordDesc& d);
[[nodiscard]] Value record_to_value(const void* rec, const RecordDesc& d);

}  // namespace detail

void gc_record_desc() = delete;  // ADL finds each record's own, declared by GC_RECORD beside the record

template <class T>
concept Record = requires { { gc_record_desc(static_cast<const T*>(nullptr)) } -> std::same_as<const RecordDesc&>; };

template <Record T>
const RecordDesc& desc_of() {
  return gc_record_desc(static_cast<const T*>(nullptr));
}

template <Record T>
struct Codec<T> {
  static Result<void> read(TextReader& r, T& out) {
    out = T{};
    return detail::read_record(r, &out, desc_of<T>());
  }
  static Result<void> read(const Value& v, T& out) {
    out = T{};
    return detail::read_record(v, &out, desc_of<T>());
  }
  static void write(TextWriter& w, const T& v) { detail::write_record(w, &v, desc_of<T>()); }
  static Value to_value(const T& v) { return detail::record_to_value(&v, desc_of<T>()); }
};

// Builds one FieldDesc; see GC_FIELD.
template <auto Member, class C = Codec<typename detail::member_traits<decltype(Member)>::type>>
class Field {
  using R = typename detail::member_traits<decltype(Member)>::record;
  using T = typename detail::member_traits<decltype(Member)>::type;

 public:
  constexpr explicit Field(std::string_view key) {
    desc_.key = key;
    desc_.read_text = &read_text;
    desc_.read_value = &read_value;
    desc_.write_text = &write_text;
    desc_.to_value = &to_value;
    if constexpr (detail::is_optional<T>::value) desc_.set_absent = &set_absent;
    desc_.secret = detail::secret_codec<C>;
  }

  // The key must be present (or, in the array form, the element), whatever defaults the record has.
  [[nodiscard]] constexpr Field required() const {
    Field f = *this;
    f.desc_.required = true;
    return f;
  }

  // The value a missing key (or a missing tail element) takes: `make` is a lambda without captures returning it.
  template <class F>
  [[nodiscard]] constexpr Field or_default(F) const {
    static_assert(std::is_default_constructible_v<F>, "or_default takes a lambda without captures");
    Field f = *this;
    f.desc_.set_default = [](void* rec) { static_cast<R*>(rec)->*Member = F{}(); };
    return f;
  }

  // Leaves the key out of written forms while the value is absent.
  [[nodiscard]] constexpr Field omit_when_absent() const {
    static_assert(detail::has_is_absent<C, T>, "omit_when_absent needs an optional field or a codec with is_absent");
    Field f = *this;
    f.desc_.omit_if_absent = [](const void* rec) -> bool { return C::is_absent(static_cast<const R*>(rec)->*Member); };
    return f;
  }

  constexpr operator FieldDesc() const { return desc_; }  // NOLINT: used in the declaration table

 private:
  static Result<void> read_text(TextReader& r, void* rec) { return C::read(r, static_cast<R*>(rec)->*Member); }
  static Result<void> read_value(const Value& v, void* rec) { return C::read(v, static_cast<R*>(rec)->*Member); }
  static void write_text(TextWriter& w, const void* rec) { C::write(w, static_cast<const R*>(rec)->*Member); }
  static Value to_value(const void* rec) { return C::to_value(static_cast<const R*>(rec)->*Member); }
  static void set_absent(void* rec) { (static_cast<R*>(rec)->*Member).reset(); }

  FieldDesc desc_{};
};

// ---- Operations on any readable type ------------------------------------------------------------------------------

template <class T>
[[nodiscard]] std::string write_pretty(const T& v) {
  TextWriter w(TextWriter::Style::pretty);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
[[nodiscard]] std::string write_compact(const T& v) {
  TextWriter w(TextWriter::Style::compact);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
[[nodiscard]] Value to_json(const T& v) {
  return Codec<T>::to_value(v);
}

template <class T>
[[nodiscard]] Result<T> from_text(std::string_view text) {
  TextReader r(text);
  T out{};
  GC_TRY_VOID(Codec<T>::read(r, out));
  GC_TRY_VOID(r.finish());
  return out;
}

template <class T>
[[nodiscard]] Result<T> from_json(const Value& v) {
  T out{};
  GC_TRY_VOID(Codec<T>::read(v, out));
  return out;
}

// For a value that stays owned by the caller (dashboard arguments); reads the same way as from_json.
template <class T>
[[nodiscard]] Result<T> from_json_ref(const Value& v) {
  return from_json<T>(v);
}

}  // namespace gc::record

// Declares the record descriptor of Type; the trailing arguments are GC_FIELD(...) entries in declared order.
#define GC_RECORD(Type, Name, ...) GC_RECORD_IMPL_(Type, Name, false, __VA_ARGS__)
// The same with a record-wide default: a missing field keeps the value of a default-constructed Type.
#define GC_RECORD_WITH_DEFAULTS(Type, Name, ...) GC_RECORD_IMPL_(Type, Name, true, __VA_ARGS__)

#define GC_RECORD_IMPL_(Type, Name, Defaults, ...)                                                   \
  [[maybe_unused]] inline const ::gc::record::RecordDesc& gc_record_desc(const Type*) {              \
    using Self [[maybe_unused]] = Type;                                                              \
    static constexpr ::gc::record::FieldDesc fields[] = {__VA_ARGS__};                               \
    static_assert(std::size(fields) <= ::gc::record::kMaxFields, "too many fields in one record");   \
    static constexpr ::gc::record::RecordDesc desc{Name, "struct " Name, fields, std::size(fields), Defaults, \
                                                   ::gc::record::any_secret(fields, std::size(fields))};     \
    return desc;                                                                                     \
  }

// A field whose key is the member's name / a given key / with its own codec.
#define GC_FIELD(member) ::gc::record::Field<&Self::member>(#member)
#define GC_FIELD_AS(member, key) ::gc::record::Field<&Self::member>(key)
#define GC_FIELD_CODEC(member, key, codec) ::gc::record::Field<&Self::member, codec>(key)

// Named operations built from the record's name in snake case; Type may also be a list of records.
#define GC_RECORD_OPERATIONS(Type, snake)                                                                      \
  [[nodiscard]] inline std::string write_##snake##_pretty(const Type& v) { return ::gc::record::write_pretty(v); } \
  [[nodiscard]] inline std::string write_##snake##_compact(const Type& v) {                                     \
    return ::gc::record::write_compact(v);                                                                      \
  }                                                                                                             \
  [[nodiscard]] inline ::gc::json::Value snake##_to_json(const Type& v) { return ::gc::record::to_json(v); }     \
  [[nodiscard]] inline ::gc::Result<Type> snake##_from_text(std::string_view text) {                            \
    return ::gc::record::from_text<Type>(text);                                                                 \
  }                                                                                                             \
  [[nodiscard]] inline ::gc::Result<Type> snake##_from_json(const ::gc::json::Value& v) {                       \
    return ::gc::record::from_json<Type>(v);                                                                    \
  }                                                                                                             \
  [[nodiscard]] inline ::gc::Result<Type> snake##_from_json_ref(const ::gc::json::Value& v) {                   \
    return ::gc::record::from_json_ref<Type>(v);                                                                \
  }
