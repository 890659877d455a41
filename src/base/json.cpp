/*
 * Converts JSON text to generic values and back, and fixes the one spelling of floats and strings
 * that the writer and the error messages share. A float is first printed by std::to_chars in
 * scientific form, then laid out again from its bare digits and exponent. A string is copied in
 * runs that break only at a byte needing an escape or a replacement. Parsing drives a TextReader
 * through read_value() and then finish(), because the first stops right after the value.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/json_text_reader.hpp"
#include "base/json_text_writer.hpp"
#include "base/utf8_sequence.hpp"

namespace gc::json {
namespace {

// Lays out the shortest digits that std::to_chars found in scientific form ("-1.25e-07").
void lay_out_float(std::string& out, const char* sci, const char* sci_end) {
  const char* p = sci;
  if (*p == '-') out.push_back(*p++);
  char digits[32];
  std::size_t n = 0;
  for (; p < sci_end && *p != 'e'; ++p) {
    // Room is ample: the shortest form of a double has at most 17 significant digits.
    if (*p != '.') digits[n++] = *p;
  }
  int exp = 0;
  // std::from_chars accepts a minus sign but not a plus sign, so a plus is stepped over first.
  std::from_chars(p + 1 + (p[1] == '+'), sci_end, exp);
  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      const std::size_t whole = static_cast<std::size_t>(exp) + 1;
      // Zeros fill the places between the last digit and the point: 1.5e+02 has digits 15 and
      // whole = 3, which gives 150.0.
      for (std::size_t i = 0; i < whole; ++i) out.push_back(i < n ? digits[i] : '0');
      out.push_back('.');
      if (n > whole) {
        out.append(digits + whole, n - whole);
      } else {
        out.push_back('0');
      }
    } else {
      out += "0.";
      // For 1e-05 this adds four zeros, giving 0.00001.
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  // Outside the positional range the exponent loses its padding: 1.25e-07 becomes 1.25e-7.
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits + 1, n - 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, std::abs(exp));
  out.append(buf, r.ptr);
}

// Shortest digits of the value's own width (float or double), laid out as above; "null" when not finite.
template <class Float>
void append_float(std::string& out, Float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  lay_out_float(out, buf, r.ptr);
}

bool needs_care(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

}  // namespace

void append_f64(std::string& out, double v) { append_float(out, v); }

void append_f32(std::string& out, float v) { append_float(out, v); }

double f32_value(float v) {
  if (!std::isfinite(v)) return static_cast<double>(v);
  char buf[40];
  const auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  double wide = 0;
  std::from_chars(buf, written.ptr, wide, std::chars_format::scientific);
  return wide;
}

std::string format_f64(double v) {
  std::string out;
  append_f64(out, v);
  return out;
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* e = p + text.size();
  const auto* run = p;
  while (p < e) {
    const unsigned char c = *p;
    if (!needs_care(c)) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      // A valid sequence stays in the current run and is copied with it later. An invalid one
      // falls through to the switch, where only its first byte is replaced, and scanning resumes
      // at the byte after it.
      if (const auto seq = utf8::sequence_at(p, e); seq.valid) {
        p += seq.length;
        continue;
      }
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out += "\xEF\xBF\xBD";  // U+FFFD for a byte that starts no valid UTF-8 sequence
        }
    }
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  out.push_back('"');
}

Result<Value> json_from_text(std::string_view text) {
  TextReader reader(text);
  Value v = GC_TRY(reader.read_value());
  // Without this, text such as "1 2" would be accepted as 1.
  GC_TRY_VOID(reader.finish());
  return v;
}

std::string write_json_pretty(const Value& value) {
  TextWriter w(TextWriter::Style::pretty);
  w.value(value);
  return w.take();
}

std::string write_json_compact(const Value& value) {
  TextWriter w(TextWriter::Style::compact);
  w.value(value);
  return w.take();
}

}  // namespace gc::json
