/*
 * Finds single fields in JSON text by searching for the quoted key, and builds new hub frames from
 * what it finds. json_field_text locates where a value begins and the typed readers decode from
 * there. The two parse functions clip, clamp or replace what those readers return, then write a
 * frame from scratch through append_json_quoted, so fields they do not name never reach the
 * output. frame_kind works differently: it walks the outer object key by key, so a nested "t" is
 * not mistaken for the frame's own. Nothing is kept between calls.
 */
#include "server/json_text.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "base/ascii_case.hpp"
#include "base/white_space.hpp"
#include "server/text.hpp"

namespace gc::server {

namespace {

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Longest run of leading ASCII digits; false when empty or the value does not fit 64 bits.
bool leading_digits_u64(std::string_view raw, std::uint64_t& out) {
  std::size_t n = 0;
  while (n < raw.size() && raw[n] >= '0' && raw[n] <= '9') ++n;
  // A sign is not a digit, so "-5" ends here; a caller that accepts negatives strips the minus
  // first. "12.9" gives 12.
  if (n == 0) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto d = static_cast<std::uint64_t>(raw[i] - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With v at
    // 1844674407370955161 a last digit 5 still fits (18446744073709551615), while a 6 lowers the
    // limit to 1844674407370955160 and is refused. `out` is left untouched on failure.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// Exact, case-sensitive match; callers fold the case of the value first.
bool in_set(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

}  // namespace

// The result is a view into `text`, so it lives no longer than the caller's buffer. It runs to the
// end of the text rather than the end of the value, so each reader decides where its value stops.
std::optional<std::string_view> json_field_text(std::string_view text, std::string_view key) {
  std::string pattern;
  pattern.reserve(key.size() + 2);
  // The quotes belong to the search pattern, so looking for "rr" does not stop at "rrDelta".
  pattern.push_back('"');
  pattern.append(key);
  pattern.push_back('"');
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + pattern.size());
  if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
  } else {
    rest = unicode::trim_start(rest);
    // Only the first occurrence is considered. An empty view still counts as found, but the
    // string, number and boolean readers all turn it into none.
    if (rest.empty() || rest.front() != ':') return std::string_view{};
    rest.remove_prefix(1);
  }
  return unicode::trim_start(rest);
}

namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// From the opening quote at `i`: the index just past the closing quote (npos when there is none), and whether an
// escape occurred.
std::size_t skip_string(std::string_view s, std::size_t i, bool& escaped) {
  escaped = false;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      escaped = true;
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// From the first character of a value: the index just past it, or npos for text that ends inside it.
std::size_t skip_value(std::string_view s, std::size_t i) {
  // Precondition: i is inside the text, because s[i] is read at once. `escaped` is only needed to
  // call skip_string; its value is ignored here.
  bool escaped = false;
  if (s[i] == '"') return skip_string(s, i, escaped);
  if (s[i] != '{' && s[i] != '[') {
    while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !json_space(s[i])) ++i;
    // A number or word that runs to the end of the text gives s.size(), not npos; frame_kind then
    // finds no comma there and gives up.
    return i;
  }
  std::size_t depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      // Strings are skipped whole so that brackets inside them do not change the depth.
      i = skip_string(s, i, escaped);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    // The first character is an opening bracket, so depth is at least 1 before a closing one is
    // met and cannot wrap below zero. Only nesting is counted; the two kinds of bracket are not
    // matched against each other.
    if ((c == '}' || c == ']') && --depth == 0) return i + 1;
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

// The result points into the argument, which must outlive it. In {"a":[1,2],"t":"x"} the first
// pass skips the array and the comma, and the second returns x. Text after the value of "t" is not
// examined.
std::string_view frame_kind(std::string_view s) {
  std::size_t i = 0;
  auto space = [&] {
    while (i < s.size() && json_space(s[i])) ++i;
  };
  space();
  if (i >= s.size() || s[i] != '{') return {};
  ++i;
  while (true) {
    space();
    if (i >= s.size() || s[i] != '"') return {};
    bool escaped = false;
    const std::size_t key_end = skip_string(s, i, escaped);
    if (key_end == std::string_view::npos) return {};
    // The comparison includes the quotes, and a key spelled with an escape does not count as "t".
    const bool is_t = !escaped && s.substr(i, key_end - i) == R"("t")";
    i = key_end;
    space();
    if (i >= s.size() || s[i] != ':') return {};
    ++i;
    space();
    if (i >= s.size()) return {};
    if (is_t) {
      // The first top-level "t" decides: if it is not a string the answer is empty, with no search
      // for a later one.
      if (s[i] != '"') return {};
      const std::size_t end = skip_string(s, i, escaped);
      if (end == std::string_view::npos || escaped) return {};
      // `end` is past the closing quote, so two is taken off for the quotes: for "abc", end - i is
      // 5 and the length is 3.
      return s.substr(i + 1, end - i - 2);
    }
    i = skip_value(s, i);
    if (i == std::string_view::npos) return {};
    space();
    if (i >= s.size() || s[i] != ',') return {};
    ++i;
  }
}

// Decodes until the closing quote and returns there; text that runs out first gives none. One bad
// escape, raw control character or undecodable byte sequence refuses the whole value, so no partly
// decoded string is returned.
std::optional<std::string> json_text_string(std::string_view text, std::string_view key) {
  const auto raw = json_field_text(text, key);
  if (!raw || raw->empty() || raw->front() != '"') return std::nullopt;
  const std::string_view s = raw->substr(1);
  std::string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char ch = s[pos];
    if (ch == '"') return out;
    if (ch == '\\') {
      if (pos + 1 >= s.size()) return std::nullopt;
      const char esc = s[pos + 1];
      pos += 2;
      switch (esc) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (pos + 4 > s.size()) return std::nullopt;
          char32_t cp = 0;
          for (std::size_t i = 0; i < 4; ++i) {
            const int h = hex_value(s[pos + i]);
            if (h < 0) return std::nullopt;
            // Each digit adds four bits: 00e9 builds up to 0xe9, which is appended as two UTF-8
            // bytes.
            cp = (cp << 4) | static_cast<char32_t>(h);
          }
          // Surrogates are not scalar values and have no UTF-8 form. Escaped pairs are not joined,
          // so a character beyond U+FFFF is accepted only as raw UTF-8.
          if (cp >= 0xd800 && cp <= 0xdfff) return std::nullopt;
          append_utf8(out, cp);
          pos += 4;
          break;
        }
        default: return std::nullopt;
      }
      continue;
    }
    char32_t c = 0;
    const std::size_t n = decode_utf8_at(s, pos, c);
    if (n == 0) return std::nullopt;
    // Applies to raw characters only: control characters, DEL and the range 0x80 to 0x9f. The same
    // characters written as escapes are decoded above and can appear in the result.
    if (c <= 0x1f || (c >= 0x7f && c <= 0x9f)) return std::nullopt;
    out.append(s.substr(pos, n));
    pos += n;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> json_text_u64(std::string_view text, std::string_view key) {
  const auto raw = json_field_text(text, key);
  if (!raw) return std::nullopt;
  std::uint64_t v = 0;
  if (!leading_digits_u64(*raw, v)) return std::nullopt;
  return v;
}

// Compares prefixes because the raw text continues past the value to the end of the body.
std::optional<bool> json_text_bool(std::string_view text) {
  const auto raw = json_field_text(text, "is_playing");
  if (!raw) return std::nullopt;
  if (raw->starts_with("true")) return true;
  if (raw->starts_with("false")) return false;
  return std::nullopt;
}

// A missing key, a value of another type and a malformed string all come back as empty, so callers
// cannot tell them apart. The cut is computed in bytes from a count of scalar values, so a
// multi-byte character is not split.
std::string json_text_clipped(std::string_view text, std::string_view key, std::size_t n) {
  auto s = json_text_string(text, key);
  if (!s) return {};
  s->resize(utf8_prefix_bytes(*s, n));
  return std::move(*s);
}

void append_json_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (b < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xf]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_quoted(out, text);
  return out;
}

// A missing "t" compares unequal to the word, so it is refused like a wrong one. An idle report
// yields the fixed frame without reading further fields. A track needs a title that is not blank;
// its other fields fall back to empty, 0 or false.
std::optional<std::string> parse_trackglow_post(std::string_view body) {
  if (json_text_string(body, "t") != "nowplaying") return std::nullopt;
  const auto kind = json_text_string(body, "kind");
  if (!kind) return std::nullopt;
  if (*kind == "idle") return std::string(kIdleNowplayingFrame);
  if (*kind != "track") return std::nullopt;

  const std::string title = json_text_clipped(body, "title", 240);
  if (unicode::is_blank(title)) return std::nullopt;
  // An address with another scheme is dropped and the track kept without art. The test is
  // case-sensitive.
  std::string art_url = json_text_clipped(body, "art_url", 2048);
  if (!(art_url.starts_with("http://") || art_url.starts_with("https://") || art_url.starts_with("data:image/")))
    art_url.clear();
  const std::string artist = json_text_clipped(body, "artist", 240);
  const std::string album = json_text_clipped(body, "album", 240);
  // One day in milliseconds, the ceiling for both times. They are capped separately and not
  // compared with each other.
  constexpr std::uint64_t kDay = 86'400'000;
  const std::uint64_t duration = std::min(json_text_u64(body, "duration_ms").value_or(0), kDay);
  const std::uint64_t progress = std::min(json_text_u64(body, "progress_ms").value_or(0), kDay);
  const bool playing = json_text_bool(body).value_or(false);

  std::string out = R"({"t":"nowplaying","kind":"track","source":"trackglow","title":)";
  append_json_quoted(out, title);
  out.append(R"(,"artist":)");
  append_json_quoted(out, artist);
  out.append(R"(,"album":)");
  append_json_quoted(out, album);
  out.append(R"(,"art_url":)");
  append_json_quoted(out, art_url);
  out.append(R"(,"duration_ms":)").append(std::to_string(duration));
  out.append(R"(,"progress_ms":)").append(std::to_string(progress));
  out.append(R"(,"is_playing":)").append(playing ? "true" : "false");
  out.push_back('}');
  return out;
}

// Accepts two spellings of "t" but writes only "valorant_rr". Player and rr are required; the
// other fields have fallbacks.
std::optional<std::string> parse_valorant_rr(std::string_view body, std::uint64_t now_ms) {
  const auto t = json_text_string(body, "t");
  if (t != "valorant" && t != "valorant_rr") return std::nullopt;
  const std::string player = json_text_clipped(body, "player", 32);
  if (unicode::is_blank(player)) return std::nullopt;
  const std::string tag = json_text_clipped(body, "tag", 16);
  std::string rank = json_text_clipped(body, "rank", 48);
  if (unicode::is_blank(rank)) rank = "Unranked";
  // A missing, negative or non-numeric rr rejects the report, while a number above 100 is lowered
  // to 100.
  const auto rr_raw = json_text_u64(body, "rr");
  if (!rr_raw) return std::nullopt;
  const std::uint64_t rr = std::min<std::uint64_t>(*rr_raw, 100);

  std::int64_t delta = 0;
  if (const auto raw = json_field_text(body, "rrDelta")) {
    std::string_view digits = *raw;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    std::uint64_t v = 0;
    // The bound keeps both the cast and the negation within the signed range. "-18" gives -18 and
    // 250 is clamped to 100, but a number too large for the type leaves the delta at 0.
    if (leading_digits_u64(digits, v) && v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      delta = static_cast<std::int64_t>(v);
      if (negative) delta = -delta;
    }
    delta = std::clamp<std::int64_t>(delta, -100, 100);
  }

  // Case is folded before the lookup, so "win" is accepted as WIN; an unknown or missing word
  // becomes PLAYING.
  std::string result = ascii_upper(json_text_clipped(body, "result", 12));
  if (!in_set(result, {"PLAYING", "LOSS", "DRAW", "IDLE", "WIN"})) result = "PLAYING";
  std::string status = ascii_lower(json_text_clipped(body, "status", 12));
  if (!in_set(status, {"live", "offline", "error", "updating"})) status = "updating";

  std::uint64_t updated = json_text_u64(body, "updatedAt").value_or(now_ms);
  // Values below 10^12 are taken as seconds: 1700000000 becomes 1700000000000. The product stays
  // below 10^15, so it cannot overflow. The now_ms fallback passes through the same test.
  if (updated < 1'000'000'000'000ULL) updated *= 1000;

  std::string source = json_text_clipped(body, "source", 32);
  if (unicode::is_blank(source)) source = "local companion";

  std::string out = R"({"t":"valorant_rr","player":)";
  append_json_quoted(out, player);
  out.append(R"(,"tag":)");
  append_json_quoted(out, tag);
  out.append(R"(,"rank":)");
  append_json_quoted(out, rank);
  out.append(R"(,"rr":)").append(std::to_string(rr));
  out.append(R"(,"rrDelta":)").append(std::to_string(delta));
  out.append(R"(,"result":)");
  append_json_quoted(out, result);
  out.append(R"(,"status":)");
  append_json_quoted(out, status);
  out.append(R"(,"source":)");
  append_json_quoted(out, source);
  out.append(R"(,"updatedAt":)").append(std::to_string(updated));
  out.push_back('}');
  return out;
}

}  // namespace gc::server
