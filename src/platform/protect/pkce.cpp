/*
 * Makes URL-safe text for sign-ins, from random bytes or from the hash of a verifier.
 */
#include "platform/protect/pkce.hpp"

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "base/base64.hpp"

namespace gc::platform {

std::string random_url_token(RandomSource& random, std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  random.fill(raw);
  return base64url_encode_no_padding(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  // The 32 raw digest bytes are encoded, not their hex text, which would give a different and
  // longer challenge.
  return base64url_encode_no_padding(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace gc::platform
