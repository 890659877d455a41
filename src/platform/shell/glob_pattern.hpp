#pragma once
// Glob patterns over labels and paths, matched case-sensitively, compiled once.
//   *      any run of characters except "/"
//   **     any run of characters, "/" included
//   ?      one character except "/"
//   [abc] [a-z] [!abc]   one character of (or not of) the set
//   \c     the character c itself
// Matching runs the pattern as a set of positions over the text, so its time is the text's length times the
// pattern's, whatever the number of stars (no backtracking).

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gc::platform::shell {

class GlobPattern {
 public:
  [[nodiscard]] static Result<GlobPattern> compile(std::string_view pattern);
  [[nodiscard]] bool matches(std::string_view text) const;
  [[nodiscard]] const std::string& text() const { return text_; }

 private:
  // One position of the pattern: a step that takes one character, or a star that takes any number.
  struct Step {
    enum Kind { literal, star, globstar, any, set } kind;
    char ch = 0;
    std::string chars;  // a set's single members
    std::vector<std::pair<char, char>> ranges;
    bool negated = false;
    [[nodiscard]] bool takes(char c) const;
  };

  std::string text_;
  std::string literal_;  // the pattern with its escapes resolved, for patterns without wildcards
  std::vector<Step> steps_;
  bool plain_ = true;  // no wildcard: an exact comparison
};

}  // namespace gc::platform::shell
