#pragma once
// Detached signatures in minisign's format, checked against one public key: Ed25519 over the file itself ("Ed",
// the legacy form) or over its BLAKE2b-512 hash ("ED", prehashed), plus the global signature over the signature and
// its trusted comment, so the comment cannot be swapped either.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::app {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a .pub file (an "untrusted comment:" line, then the key line), or the key line alone.
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// Base64 of a whole .pub file, as the application context holds it.
[[nodiscard]] Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64);

// `signature` is the text of a .minisig file (four lines), or the Base64 of that text as update feeds carry it.
// Success: the signature was made for `data` by `key` and its trusted comment is intact. Errors are the user's
// text: "the update signature is not in minisign's format", "the update is signed with another key", "the update
// signature does not match the download", "the trusted comment of the update signature was altered".
[[nodiscard]] Result<void> verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                                           std::string_view data);

// Base64 decoding (standard alphabet, padding required); nothing for text that is not Base64.
[[nodiscard]] Result<std::string> decode_base64(std::string_view text);

}  // namespace gc::app
