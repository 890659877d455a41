#pragma once
// Glob patterns over labels and paths, matched case-sensitively, compiled once.
//   *      any run of characters except "/"
//   **     any run of characters, "/" included
//   ?      one character except "/"
//   [abc] [a-z] [!abc]   one character of (or not of) the set
//   \c     the character c itself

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
  struct Token {
    enum Kind { literal, star, globstar, any, set } kind;
    std::string chars;  // literal text, or the set's members (ranges expanded as pairs "a-z" kept in `ranges`)
    std::vector<std::pair<char, char>> ranges;
    bool negated = false;
  };
  bool match_from(std::size_t token, std::string_view text) const;

  std::string text_;
  std::string literal_;  // the pattern with its escapes resolved, for patterns without wildcards
  std::vector<Token> tokens_;
  bool plain_ = true;  // no wildcard: an exact comparison
};

}  // namespace gc::platform::shell
