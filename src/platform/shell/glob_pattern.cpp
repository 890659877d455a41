/*
 * Compiles a glob into a list of steps and matches text by tracking the possible step positions
 * together. compile turns each literal, wildcard or set into one step and also collects the
 * literal characters, so that a pattern without wildcards is matched by plain comparison. For
 * other patterns, matches moves a set of active positions forward one character at a time, asking
 * Step::takes whether a step accepts it.
 */
#include "platform/shell/glob_pattern.hpp"

namespace gc::platform::shell {

Result<GlobPattern> GlobPattern::compile(std::string_view p) {
  GlobPattern g;
  g.text_ = std::string(p);
  auto add_literal = [&](char c) {
    g.steps_.push_back(Step{Step::literal, c, {}, {}, false});
    g.literal_ += c;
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
      g.steps_.push_back(Step{double_star ? Step::globstar : Step::star, 0, {}, {}, false});
    } else if (c == '?') {
      g.plain_ = false;
      g.steps_.push_back(Step{Step::any, 0, {}, {}, false});
    } else if (c == '[') {
      g.plain_ = false;
      Step t{Step::set, 0, {}, {}, false};
      std::size_t j = i + 1;
      if (j < p.size() && (p[j] == '!' || p[j] == '^')) {
        t.negated = true;
        ++j;
      }
      bool closed = false;
      // A ] in first place, after any negation sign, is a member and does not close the set: []a]
      // holds ] and a.
      for (bool first = true; j < p.size(); ++j, first = false) {
        if (p[j] == ']' && !first) {
          closed = true;
          break;
        }
        // A - just before the closing ] is a plain member: [a-] holds a and -, while [a-c] becomes
        // one range.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          t.ranges.emplace_back(p[j], p[j + 2]);
          j += 2;
        } else {
          t.chars += p[j];
        }
      }
      if (!closed) return fail("pattern " + g.text_ + " has an unclosed [");
      g.steps_.push_back(std::move(t));
      i = j;
    } else {
      add_literal(c);
    }
  }
  return g;
}

bool GlobPattern::Step::takes(char c) const {
  switch (kind) {
    case literal: return c == ch;
    case any:
    case star: return c != '/';
    case globstar: return true;
    case set: {
      bool in = chars.find(c) != std::string::npos;
      for (auto [lo, hi] : ranges) in = in || (c >= lo && c <= hi);
      return in != negated;
    }
  }
  return false;
}

bool GlobPattern::matches(std::string_view text) const {
  if (plain_) return text == literal_;
  // active[i]: the text read so far can end with the first i steps matched. A star at i also lets position i + 1
  // be active at once (it may match nothing).
  const std::size_t n = steps_.size();
  std::vector<char> active(n + 1, 0), next(n + 1, 0);
  auto close_over_stars = [&](std::vector<char>& set) {
    // Ascending order lets one pass cross several stars in a row, since a position set here is
    // looked at next.
    for (std::size_t i = 0; i < n; ++i)
      if (set[i] && (steps_[i].kind == Step::star || steps_[i].kind == Step::globstar)) set[i + 1] = 1;
  };
  active[0] = 1;
  close_over_stars(active);
  for (const char c : text) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!active[i] || !steps_[i].takes(c)) continue;
      const bool star = steps_[i].kind == Step::star || steps_[i].kind == Step::globstar;
      // A star stays active to take more; other steps hand on to the next position. For a* over
      // ab, the a activates position 1, closing over the star adds 2, and the b keeps both, so the
      // text matches.
      next[star ? i : i + 1] = 1;
      any = true;
    }
    if (!any) return false;
    close_over_stars(next);
    active.swap(next);
  }
  return active[n] != 0;
}

}  // namespace gc::platform::shell
