/*
 * Parses JSON text in one forward pass, with p_ as the only position and errors returned as
 * results that carry their line and column. Each public read looks at the next byte through
 * peek_kind(), then consumes the value or returns invalid_type(). Containers are driven by the
 * caller in the order begin, has_next, item, end; read_value_into() does this recursively and
 * skip_value() with its own stack. Strings without escapes are views into the text, while those
 * with escapes are built in scratch_, which later strings reuse. The begin calls take from
 * remaining_depth_ and the end calls give back.
 */
#include "base/json_text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "base/utf8_sequence.hpp"

namespace gc::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a float literal that std::from_chars called out of range is too large (as opposed to too small, which
// reads as zero). Decides by the decimal exponent of its first significant digit.
bool literal_overflows(const char* s, const char* e) {
  // The first significant digit's exponent is its distance from the point: 2 for 123, -3 for
  // 0.001. Adding the written exponent gives the true magnitude.
  if (s < e && *s == '-') ++s;
  long long first = 0;
  bool found = false;
  const char* q = s;
  while (q < e && is_digit(*q)) ++q;
  for (const char* d = s; d < q; ++d) {
    if (*d != '0') {
      first = (q - d) - 1;
      found = true;
      break;
    }
  }
  if (q < e && *q == '.') {
    const char* f = ++q;
    while (q < e && is_digit(*q)) {
      if (!found && *q != '0') {
        first = -(q - f) - 1;
        found = true;
      }
      ++q;
    }
  }
  // All digits are zero, so the value is zero whatever the exponent says.
  if (!found) return false;
  long long exp = 0;
  bool negative_exp = false;
  if (q < e && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < e && (*q == '+' || *q == '-')) negative_exp = *q++ == '-';
    // The cap keeps a very long exponent from overflowing the sum.
    for (; q < e; ++q) exp = std::min<long long>(exp * 10 + (*q - '0'), 1'000'000'000);
  }
  // Comparing with zero is enough, since a literal that is out of range for a double lies far from
  // 1: 1e400 gives 400, and 0.001e-400 gives -403.
  return first + (negative_exp ? -exp : exp) > 0;
}

}  // namespace

std::string describe_number(const Number& n) {
  switch (n.cls) {
    case Number::Class::unsigned_int:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Class::signed_int:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Class::floating:
      break;
  }
  // format_f64() always leaves a point or an exponent in a finite value, so a float can't be
  // mistaken for an integer: 1e2 is shown as 100.0.
  return "floating point `" + format_f64(n.f) + "`";
}

// Finds the place by scanning from the start of the text, so the reader keeps no line count while
// it parses. `at` is one past the byte to name, which makes the difference a column counted from
// 1. For "[x", naming the x means at = begin_ + 2 and column 2.
Error TextReader::error_at(const char* at, std::string_view message) const {
  long line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  std::string text(message);
  text += " at line ";
  text += std::to_string(line);
  text += " column ";
  text += std::to_string(at - line_start);
  return Error(std::move(text));
}

Error TextReader::error(std::string_view message) const { return error_at(p_, message); }

Error TextReader::peek_error(std::string_view message) const {
  // Steps over the unread byte so that the place names it. At the end of the text there is no such
  // byte, and the place stays at the last one.
  return error_at(p_ < end_ ? p_ + 1 : p_, message);
}

void TextReader::skip_whitespace() {
  while (p_ < end_ && is_space(*p_)) ++p_;
}

// Decides by the first byte alone and leaves p_ on it. The rest of the value is checked only by
// the read that follows, so a lone minus sign counts as a number here and fails in parse_number().
Result<Kind> TextReader::peek_kind() {
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing a value"));
  switch (*p_) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '"':
      return Kind::string;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    case '-':
      return Kind::number;
    default:
      if (is_digit(*p_)) return Kind::number;
      return std::unexpected(peek_error("expected value"));
  }
}

// Matches what is left of a literal after its first byte. It doesn't look beyond the literal: for
// "nullx" it succeeds, and the x is refused by whatever reads next, such as finish().
Result<void> TextReader::read_ident(std::string_view rest) {
  for (char c : rest) {
    if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
    // The byte is consumed even when it doesn't match, so that error() points at it.
    if (*p_++ != c) return std::unexpected(error("expected ident"));
  }
  return {};
}

Result<void> TextReader::read_null() {
  Kind k = GC_TRY(peek_kind());
  if (k != Kind::null) return std::unexpected(invalid_type("null"));
  ++p_;
  return read_ident("ull");
}

Result<bool> TextReader::read_bool(std::string_view expected) {
  Kind k = GC_TRY(peek_kind());
  if (k != Kind::boolean) return std::unexpected(invalid_type(expected));
  if (*p_++ == 't') {
    GC_TRY_VOID(read_ident("rue"));
    return true;
  }
  GC_TRY_VOID(read_ident("alse"));
  return false;
}

Result<Number> TextReader::read_number(std::string_view expected) {
  Kind k = GC_TRY(peek_kind());
  if (k != Kind::number) return std::unexpected(invalid_type(expected));
  return parse_number();
}

// Needs p_ on a minus sign or a digit, which peek_kind() has established. First it walks the
// literal to check the grammar and find its end, then it converts: integers by hand while they fit
// 64 bits, everything else through std::from_chars over the whole literal.
Result<Number> TextReader::parse_number() {
  const char* start = p_;
  const bool negative = *p_ == '-';
  if (negative) ++p_;
  if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
  const char* digits = p_;
  if (*p_ == '0') {
    ++p_;
    // A zero may not be followed by another digit, so 012 is refused while 0, 0.5 and 0e1 pass.
    if (p_ < end_ && is_digit(*p_)) return std::unexpected(peek_error("invalid number"));
  } else if (is_digit(*p_)) {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    // Consumed first so that error() names the offending byte.
    ++p_;
    return std::unexpected(error("invalid number"));
  }
  const char* digits_end = p_;
  bool is_float = false;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    is_float = true;
    if (p_ == end_) return std::unexpected(peek_error("EOF while parsing a value"));
    if (!is_digit(*p_)) return std::unexpected(peek_error("invalid number"));
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    is_float = true;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return std::unexpected(error("EOF while parsing a value"));
    if (!is_digit(*p_)) {
      ++p_;
      return std::unexpected(error("invalid number"));
    }
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }

  Number n;
  if (!is_float) {
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char* d = digits; d < digits_end; ++d) {
      const std::uint64_t digit = static_cast<std::uint64_t>(*d - '0');
      // Tests before multiplying, because unsigned arithmetic would wrap silently. With value
      // 1844674407370955161, a next digit of 5 still fits and gives UINT64_MAX, while 6 sets
      // overflow.
      if (value > (UINT64_MAX - digit) / 10) {
        overflow = true;
        break;
      }
      value = value * 10 + digit;
    }
    if (!overflow) {
      if (!negative) {
        n.cls = Number::Class::unsigned_int;
        n.u = value;
        return n;
      }
      // A negative integer below INT64_MIN passes both tests here and is converted as a float
      // further down.
      if (value != 0 && value <= (std::uint64_t{1} << 63)) {
        n.cls = Number::Class::signed_int;
        // The magnitude 2^63 has no positive std::int64_t to negate, so it is mapped directly.
        n.i = value == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(value);
        return n;
      }
      if (value == 0) {
        // "-0" keeps its sign as a float.
        n.cls = Number::Class::floating;
        n.f = -0.0;
        return n;
      }
    }
  }
  n.cls = Number::Class::floating;
  auto [end, ec] = std::from_chars(start, p_, n.f);
  // std::from_chars reports overflow and underflow with the same code and leaves n.f untouched, so
  // the literal itself has to tell them apart. 1e400 is an error; 1e-400 becomes zero with its
  // sign kept.
  if (ec == std::errc::result_out_of_range) {
    if (literal_overflows(start, p_)) return std::unexpected(error("number out of range"));
    n.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != p_) {
    return std::unexpected(error("invalid number"));
  }
  return n;
}

Result<void> TextReader::check_utf8() {
  const auto seq = utf8::sequence_at(reinterpret_cast<const unsigned char*>(p_),
                                     reinterpret_cast<const unsigned char*>(end_));
  // An error's place is just past the byte that broke the sequence.
  p_ += seq.length;
  if (!seq.valid) return std::unexpected(error("invalid unicode code point"));
  return {};
}

Result<std::uint32_t> TextReader::read_hex4() {
  // Fewer than four bytes can't hold the digits and a closing quotation mark, so the string is
  // reported as unfinished and the place is the end of the text.
  if (end_ - p_ < 4) {
    p_ = end_;
    return std::unexpected(error("EOF while parsing a string"));
  }
  std::uint32_t n = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    // A bad digit gives -1 and only clears `ok`. All four bytes are consumed before the error is
    // made, so its place is the fourth digit position.
    const int h = hex_value(p_[k]);
    ok = ok && h >= 0;
    n = (n << 4) | static_cast<std::uint32_t>(h & 0xF);
  }
  p_ += 4;
  if (!ok) return std::unexpected(error("invalid escape"));
  return n;
}

// Called with p_ just past the backslash. Appends the decoded bytes to scratch_, which
// read_string_body() has already prepared.
Result<void> TextReader::read_escape() {
  if (p_ == end_) return std::unexpected(error("EOF while parsing a string"));
  const char c = *p_++;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      scratch_.push_back(c);
      return {};
    case 'b':
      scratch_.push_back('\b');
      return {};
    case 'f':
      scratch_.push_back('\f');
      return {};
    case 'n':
      scratch_.push_back('\n');
      return {};
    case 'r':
      scratch_.push_back('\r');
      return {};
    case 't':
      scratch_.push_back('\t');
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(error("invalid escape"));
  }
  std::uint32_t n = GC_TRY(read_hex4());
  // A low surrogate is valid only as the second half of a pair, which is read below.
  if (n >= 0xDC00 && n <= 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
  if (n >= 0xD800 && n <= 0xDBFF) {
    for (char want : {'\\', 'u'}) {
      if (p_ == end_) return std::unexpected(error("EOF while parsing a string"));
      if (*p_++ != want) return std::unexpected(error("unexpected end of hex escape"));
    }
    const std::uint32_t low = GC_TRY(read_hex4());
    if (low < 0xDC00 || low > 0xDFFF) return std::unexpected(error("lone leading surrogate in hex escape"));
    n = 0x10000 + ((n - 0xD800) << 10) + (low - 0xDC00);
  }
  utf8::append(scratch_, n);
  return {};
}

// Starts just past the opening quotation mark and ends just past the closing one. `start` marks
// the first byte not yet copied. Until a backslash appears nothing is copied and the result points
// into the text; after that, the result points into scratch_ and is lost when another string with
// escapes is read.
Result<std::string_view> TextReader::read_string_body() {
  const char* start = p_;
  bool copied = false;
  for (;;) {
    if (p_ == end_) return std::unexpected(error("EOF while parsing a string"));
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      std::string_view out(start, static_cast<std::size_t>(p_ - start));
      if (copied) {
        // Adds the plain bytes that follow the last escape.
        scratch_.append(out);
        out = scratch_;
      }
      ++p_;
      return out;
    }
    if (c == '\\') {
      if (!copied) {
        // Cleared once for each string, at its first escape, since later escapes add to the same
        // buffer.
        scratch_.clear();
        copied = true;
      }
      scratch_.append(start, p_);
      ++p_;
      GC_TRY_VOID(read_escape());
      // The next plain run begins after the escape, so the escape's own bytes are never copied.
      start = p_;
    } else if (c < 0x20) {
      ++p_;
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    } else if (c >= 0x80) {
      GC_TRY_VOID(check_utf8());
    } else {
      ++p_;
    }
  }
}

Result<std::string_view> TextReader::read_string(std::string_view expected) {
  Kind k = GC_TRY(peek_kind());
  if (k != Kind::string) return std::unexpected(invalid_type(expected));
  ++p_;
  return read_string_body();
}

Result<void> TextReader::begin_array() {
  Kind k = GC_TRY(peek_kind());
  if (k != Kind::array) return std::unexpected(invalid_type("a sequence"));
  // The counter starts at 128, so 127 containers can be open and the next one brings it to 0. The
  // bracket is still unread at that point, which lets peek_error() name it.
  if (--remaining_depth_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
  ++p_;
  return {};
}

// Leaves p_ at the next element, or on the closing bracket for end_array() to consume. The caller
// owns `first` and must keep one for each open array; it waives the comma before the first element
// only.
Result<bool> TextReader::has_next_element(bool& first) {
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing a list"));
  if (*p_ == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*p_ != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++p_;
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing a value"));
  // Caught here because peek_kind() would report the bracket as "expected value".
  if (*p_ == ']') return std::unexpected(peek_error("trailing comma"));
  return true;
}

Result<void> TextReader::end_array() {
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing a list"));
  if (*p_ == ']') {
    ++p_;
    // Gives the level back, so the limit counts nesting and not the number of arrays in the text.
    ++remaining_depth_;
    return {};
  }
  if (*p_ != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++p_;
  skip_whitespace();
  // Both outcomes are errors, and the byte after the comma chooses the message. If one element of
  // [1,2] has been read, the place is the 2 at column 4.
  if (p_ < end_ && *p_ == ']') return std::unexpected(peek_error("trailing comma"));
  return std::unexpected(peek_error("trailing characters"));
}

Result<void> TextReader::begin_object() {
  Kind k = GC_TRY(peek_kind());
  if (k != Kind::object) return std::unexpected(invalid_type("a map"));
  if (--remaining_depth_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
  ++p_;
  return {};
}

// Returns true only with p_ on a quotation mark, which is what lets read_key() step over that byte
// unchecked. A closing brace is left for end_object().
Result<bool> TextReader::has_next_key(bool& first) {
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing an object"));
  if (*p_ == '}') return false;
  if (first) {
    first = false;
    if (*p_ == '"') return true;
    return std::unexpected(peek_error("key must be a string"));
  }
  if (*p_ != ',') return std::unexpected(peek_error("expected `,` or `}`"));
  ++p_;
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing a value"));
  if (*p_ == '"') return true;
  if (*p_ == '}') return std::unexpected(peek_error("trailing comma"));
  return std::unexpected(peek_error("key must be a string"));
}

// The key may live in scratch_, so a caller that needs it after reading the member's value must
// copy it first.
Result<std::string_view> TextReader::read_key() {
  ++p_;  // the opening quotation mark that has_next_key() saw
  return read_string_body();
}

Result<void> TextReader::read_colon() {
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing an object"));
  if (*p_ != ':') return std::unexpected(peek_error("expected `:`"));
  ++p_;
  return {};
}

Result<void> TextReader::end_object() {
  skip_whitespace();
  if (p_ == end_) return std::unexpected(peek_error("EOF while parsing an object"));
  if (*p_ == '}') {
    ++p_;
    ++remaining_depth_;
    return {};
  }
  if (*p_ == ',') return std::unexpected(peek_error("trailing comma"));
  return std::unexpected(peek_error("trailing characters"));
}

// Fills `out` in place. The recursion is bounded by the depth limit in begin_array() and
// begin_object(). After an error `out` may be partly filled; read_value() then drops it.
Result<void> TextReader::read_value_into(Value& out) {
  Kind k = GC_TRY(peek_kind());
  switch (k) {
    case Kind::null:
      GC_TRY_VOID(read_null());
      out = nullptr;
      return {};
    case Kind::boolean:
      out = GC_TRY(read_bool());
      return {};
    case Kind::number: {
      const Number n = GC_TRY(parse_number());
      if (n.cls == Number::Class::unsigned_int) {
        out = n.u;
      } else if (n.cls == Number::Class::signed_int) {
        out = n.i;
      } else {
        out = n.f;
      }
      return {};
    }
    case Kind::string:
      out = std::string(GC_TRY(read_string()));
      return {};
    case Kind::array: {
      GC_TRY_VOID(begin_array());
      out = Value::array();
      auto& items = out.get_ref<Value::array_t&>();
      bool first = true;
      while (GC_TRY(has_next_element(first))) {
        items.emplace_back();
        // The reference stays good during the recursion because `items` grows only between
        // elements.
        GC_TRY_VOID(read_value_into(items.back()));
      }
      return end_array();
    }
    case Kind::object: {
      GC_TRY_VOID(begin_object());
      out = Value::object();
      auto& members = out.get_ref<Value::object_t&>();
      bool first = true;
      while (GC_TRY(has_next_key(first))) {
        // The view is copied into the map's own key before the value is read, since strings in
        // that value may overwrite scratch_.
        const std::string_view key = GC_TRY(read_key());
        // A repeated key keeps its last value.
        Value& slot = members[std::string(key)];
        GC_TRY_VOID(read_colon());
        GC_TRY_VOID(read_value_into(slot));
      }
      return end_object();
    }
  }
  return {};
}

Result<Value> TextReader::read_value() {
  Value v;
  GC_TRY_VOID(read_value_into(v));
  return v;
}

// The outer loop reads one value or opens one container. The inner loop then asks the innermost
// container for more, closing finished ones, until another value is due or the stack is empty.
// Scalars go through the ordinary reads, so malformed text fails here too.
Result<void> TextReader::skip_value() {
  // Iterative, with an explicit stack. A frame is '[' or '{' before its first item and ']' or '}' after it.
  skip_stack_.clear();
  for (;;) {
    Kind k = GC_TRY(peek_kind());
    switch (k) {
      case Kind::null:
        GC_TRY_VOID(read_null());
        break;
      case Kind::boolean:
        GC_TRY_VOID(read_bool());
        break;
      case Kind::number:
        GC_TRY_VOID(parse_number());
        break;
      case Kind::string:
        GC_TRY_VOID(read_string());
        break;
      case Kind::array:
      case Kind::object:
        // Skipped values obey the same nesting limit as read ones: one text never reads through one path and
        // fails through another.
        if (remaining_depth_ - static_cast<int>(skip_stack_.size()) <= 1) {
          return std::unexpected(peek_error("recursion limit exceeded"));
        }
        skip_stack_.push_back(k == Kind::array ? '[' : '{');
        ++p_;
        break;
    }
    for (;;) {
      if (skip_stack_.empty()) return {};
      char& top = skip_stack_.back();
      if (top == '[' || top == ']') {
        // `first` is rebuilt from the frame on each round, and the frame is marked as started
        // before the call, because has_next_element() changes only this local copy.
        bool first = top == '[';
        top = ']';
        if (GC_TRY(has_next_element(first))) break;
      } else {
        bool first = top == '{';
        top = '}';
        if (GC_TRY(has_next_key(first))) {
          GC_TRY_VOID(read_key());
          GC_TRY_VOID(read_colon());
          break;
        }
      }
      ++p_;  // the closing bracket that has_next_* saw
      skip_stack_.pop_back();
    }
  }
}

Result<void> TextReader::finish() {
  skip_whitespace();
  if (p_ != end_) return std::unexpected(peek_error("trailing characters"));
  return {};
}

// Consumes a scalar so that the place is its last byte. An array or object is only named, and p_
// stays on its opening bracket.
Error TextReader::invalid_type(std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return kind.error();
  std::string unexpected;
  switch (*kind) {
    case Kind::null: {
      ++p_;
      if (auto r = read_ident("ull"); !r) return r.error();
      unexpected = "null";
      break;
    }
    case Kind::boolean: {
      const bool value = *p_++ == 't';
      if (auto r = read_ident(value ? "rue" : "alse"); !r) return r.error();
      unexpected = value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::number: {
      auto n = parse_number();
      if (!n) return n.error();
      unexpected = describe_number(*n);
      break;
    }
    case Kind::string: {
      ++p_;
      auto s = read_string_body();
      if (!s) return s.error();
      // The view may point into scratch_, so it is put into the message before anything else is
      // read.
      unexpected = describe_string(*s);
      break;
    }
    case Kind::array:
      unexpected = "sequence";
      break;
    case Kind::object:
      unexpected = "map";
      break;
  }
  std::string message = "invalid type: ";
  message += unexpected;
  message += ", expected ";
  message += expected;
  return error(message);
}

namespace {
// A count and not a flag, so that the end of an inner scope doesn't lift the redaction of an outer
// one.
thread_local int redacting = 0;
}  // namespace

RedactTextValues::RedactTextValues() { ++redacting; }
RedactTextValues::~RedactTextValues() { --redacting; }

std::string describe_string(std::string_view s) {
  // Returns before any byte of the text reaches the message.
  if (redacting > 0) return "a string";
  std::string out = "string \"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace gc::json
