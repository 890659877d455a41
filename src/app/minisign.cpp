/*
 * Checks a download against one public key in two Ed25519 steps: first the file signature over the
 * data or its hash, then the global signature over that file signature and the trusted comment.
 * Keys and signatures arrive as text or as Base64 of that text; both are brought to lines, and the
 * binary fields are then read at fixed offsets after a size check. Success requires both
 * signatures to hold.
 */
#include "app/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace gc::app {
namespace {

constexpr std::string_view kNotMinisign = "the update signature is not in minisign's format";
constexpr std::string_view kOtherKey = "the update is signed with another key";
constexpr std::string_view kMismatch = "the update signature does not match the download";
constexpr std::string_view kCommentAltered = "the trusted comment of the update signature was altered";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The views point into `text`, so its storage must outlive them. Trailing empty lines are dropped
// but inner ones count: "a\r\nb\n\n" gives "a" and "b", while "a\n\nb" gives three lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// `sig` must point to 64 readable bytes. Ed25519 does its own hashing, so no digest is named and
// the message goes in with a single call. A failed setup gives false, just like a mismatch.
bool ed25519_verify(const MinisignPublicKey& key, const std::uint8_t* sig, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Returns the 64 raw bytes, or an empty string on failure, which a real digest can never be.
std::string blake2b512(std::string_view data) {
  std::string out(64, '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, EVP_blake2b512(),
                 nullptr) != 1 ||
      len != 64)
    return {};
  return out;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return fail("not Base64");
  // Checked here because EVP_DecodeBlock tolerates white space around the text, which would upset
  // the length arithmetic below.
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              c == '=';
    if (!ok) return fail("not Base64");
  }
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return fail("not Base64");
  // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" yields 3 bytes, and taking off 2
  // leaves the single byte "A".
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = split_lines(text);
  if (!lines.empty() && lines.front().starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return fail("the update public key is not a minisign public key");
  auto raw = decode_base64(lines.front());
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which gives the offsets
  // 2 and 10 below.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail("the update public key is not a minisign public key");
  MinisignPublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

// Two layers are decoded: the outer Base64 gives the file's text, whose key line is Base64 again.
Result<MinisignPublicKey> parse_minisign_public_key_base64(std::string_view base64) {
  auto text = decode_base64(base64);
  if (!text) return fail("the update public key is not a minisign public key");
  return parse_minisign_public_key(*text);
}

Result<void> verify_minisign(const MinisignPublicKey& key, std::string_view signature, std::string_view data) {
  std::string decoded;
  // Without the comment prefix the input is taken as Base64 of the whole text. Line breaks and
  // spaces go first, since decode_base64 refuses them. `decoded` lives outside this block because
  // `signature` and the views in `lines` point into it.
  if (!signature.starts_with(kUntrustedPrefix)) {
    std::string compact;
    for (char c : signature)
      if (c != '\n' && c != '\r' && c != ' ') compact += c;
    auto text = decode_base64(compact);
    if (!text) return fail(std::string(kNotMinisign));
    decoded = std::move(*text);
    signature = decoded;
  }
  auto lines = split_lines(signature);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return fail(std::string(kNotMinisign));
  auto sig = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature; the global
  // signature is 64 bytes with no header.
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return fail(std::string(kNotMinisign));
  const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return fail(std::string(kNotMinisign));
  // The id only picks the clearer error text; whether the key really made the signature is decided
  // by the verification below.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const std::uint8_t*>(sig->data() + 2)))
    return fail(std::string(kOtherKey));

  const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(sig->data() + 10);
  std::string digest;
  std::string_view message = data;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (digest.empty()) return fail(std::string(kMismatch));
    message = digest;
  }
  if (!ed25519_verify(key, sig_bytes, message)) return fail(std::string(kMismatch));

  // The global signature covers the file signature and the trusted comment after its prefix.
  std::string covered(sig->data() + 10, 64);
  covered += lines[2].substr(kTrustedPrefix.size());
  if (!ed25519_verify(key, reinterpret_cast<const std::uint8_t*>(global->data()), covered))
    return fail(std::string(kCommentAltered));
  return {};
}

}  // namespace gc::app
