/*
 * Reads, writes and orders semantic versions. Parsing cuts off the build part at the first plus
 * sign, then the pre-release at the first hyphen, and takes the rest as three numbers. Comparison
 * relies on what parsing refuses: pre-release identifiers are not empty and numeric ones have no
 * leading zeros. A SemVer whose fields are filled in by hand has not passed these checks.
 */
#include "platform/shell/semver.hpp"

#include <charconv>
#include <vector>

namespace gc::platform::shell {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits only, no leading zero unless it is "0".
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  // A number too large for 64 bits comes back as an error, so 18446744073709551616 is refused and
  // does not wrap to 0.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    // Empty parts are kept so that callers can refuse them: "1..2" gives "1", "" and "2", and an
    // empty text gives one empty part.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool valid_identifiers(std::string_view s, bool numeric_rules) {
  for (auto id : split_dots(s)) {
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      all_digits = all_digits && is_digit(c);
    }
    // With numeric_rules on, as for a pre-release, "01" is refused but "01a" passes; as build
    // metadata both pass.
    if (numeric_rules && all_digits && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

bool all_digits(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  auto bad = [&] { return fail("invalid semantic version: " + std::string(text)); };
  SemVer v;
  std::string_view core = text;
  // The plus sign is looked for first because build metadata may hold hyphens: "1.0.0+a-b" has the
  // build "a-b" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
    if (!valid_identifiers(v.build, false)) return bad();
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (!valid_identifiers(v.pre, true)) return bad();
  }
  auto parts = split_dots(core);
  if (parts.size() != 3) return bad();
  if (!parse_number(parts[0], v.major) || !parse_number(parts[1], v.minor) || !parse_number(parts[2], v.patch))
    return bad();
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

std::strong_ordering SemVer::operator<=>(const SemVer& o) const {
  if (auto c = major <=> o.major; c != 0) return c;
  if (auto c = minor <=> o.minor; c != 0) return c;
  if (auto c = patch <=> o.patch; c != 0) return c;
  // True orders above false: 1.0.0 against 1.0.0-rc compares true with false and gives greater.
  // Two releases compare equal here, whatever their build.
  if (pre.empty() || o.pre.empty()) return pre.empty() <=> o.pre.empty();  // a pre-release ranks lower
  auto a = split_dots(pre), b = split_dots(o.pre);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool an = all_digits(a[i]), bn = all_digits(b[i]);
    // "9" against "10" is decided by length, 1 against 2, where plain text order would put "10"
    // first. No conversion means no overflow on long identifiers.
    if (an && bn) {
      // Numeric identifiers have no leading zeros, so length then text orders them.
      if (auto c = a[i].size() <=> b[i].size(); c != 0) return c;
      if (auto c = a[i].compare(b[i]) <=> 0; c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier ranks below one with letters or hyphens, so 1.0.0-2 comes before
      // 1.0.0-beta.
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // The shared identifiers are equal, so the longer list ranks higher: "alpha" against "alpha.1"
  // compares 1 with 2 and gives less.
  return a.size() <=> b.size();
}

}  // namespace gc::platform::shell
