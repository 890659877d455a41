#pragma once
// The browser sign-ins' proof key (RFC 7636, method S256) and their random state values.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/random.hpp"

namespace gc::platform {

// `bytes` random bytes, Base64url without padding (64 bytes give the 86-character verifier).
[[nodiscard]] std::string random_url_token(RandomSource& random, std::size_t bytes);
// SHA-256 of the verifier's text, Base64url without padding (43 characters).
[[nodiscard]] std::string pkce_challenge(std::string_view verifier);

}  // namespace gc::platform
