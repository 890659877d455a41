#include "platform/shell/glob_pattern.hpp"

namespace gc::platform::shell {

Result<GlobPattern> GlobPattern::compile(std::string_view p) {
  GlobPattern g;
  g.text_ = std::string(p);
  auto add_literal = [&](char c) {
    if (g.tokens_.empty() || g.tokens_.back().kind != Token::literal) g.tokens_.push_back({Token::literal, {}, {}});
    g.tokens_.back().chars += c;
  };
  for (std::size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      if (i + 1 == p.size()) return fail("pattern " + g.text_ + " ends with an escape");
      add_literal(p[++i]);
    } else if (c == '*') {
      g.plain_ = false;
      bool double_star = i + 1 < p.size() && p[i + 1] == '*';
      if (double_star) ++i;
      g.tokens_.push_back({double_star ? Token::globstar : Token::star, {}, {}});
    } else if (c == '?') {
      g.plain_ = false;
      g.tokens_.push_back({Token::any, {}, {}});
    } else if (c == '[') {
      g.plain_ = false;
      Token t{Token::set, {}, {}};
      std::size_t j = i + 1;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        t.negated = true;
        ++j;
      }
      bool closed = false;
      for (bool first = true; j < p.size(); ++j, first = false) {
        if (p[j] == ']' && !first) {
          closed = true;
          break;
        }
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          t.ranges.emplace_back(p[j], p[j + 2]);
          j += 2;
        } else {
          t.chars += p[j];
        }
      }
      if (!closed) return fail("pattern " + g.text_ + " has an unclosed [");
      g.tokens_.push_back(std::move(t));
      i = j;
    } else {
      add_literal(c);
    }
  }
  if (g.plain_)
    for (const auto& t : g.tokens_) g.literal_ += t.chars;
  return g;
}

bool GlobPattern::matches(std::string_view text) const {
  if (plain_) return text == literal_;
  return match_from(0, text);
}

bool GlobPattern::match_from(std::size_t ti, std::string_view s) const {
  for (; ti < tokens_.size(); ++ti) {
    const Token& t = tokens_[ti];
    switch (t.kind) {
      case Token::literal:
        if (!s.starts_with(t.chars)) return false;
        s.remove_prefix(t.chars.size());
        break;
      case Token::any:
        if (s.empty() || s[0] == '/') return false;
        s.remove_prefix(1);
        break;
      case Token::set: {
        if (s.empty()) return false;
        char c = s[0];
        bool in = t.chars.find(c) != std::string::npos;
        for (auto [lo, hi] : t.ranges) in = in || (c >= lo && c <= hi);
        if (in == t.negated) return false;
        s.remove_prefix(1);
        break;
      }
      case Token::star:
      case Token::globstar:
        for (std::size_t n = 0;; ++n) {
          if (match_from(ti + 1, s.substr(n))) return true;
          if (n == s.size() || (t.kind == Token::star && s[n] == '/')) return false;
        }
    }
  }
  return s.empty();
}

}  // namespace gc::platform::shell
