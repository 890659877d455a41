#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]), strictly as semver 2.0.0 writes them.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::platform::shell {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // without the "-"; empty when there is none
  std::string build;  // without the "+"; empty when there is none

  [[nodiscard]] static Result<SemVer> parse(std::string_view text);
  [[nodiscard]] std::string to_string() const;

  // Precedence: build metadata is ignored; a pre-release ranks below its release.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

}  // namespace gc::platform::shell
