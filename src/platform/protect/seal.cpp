/*
 * Seals and opens byte strings with AES-256-GCM through OpenSSL. Sealing lays out magic, nonce,
 * ciphertext and tag in one buffer and encrypts straight into it; opening finds the same parts by
 * their fixed sizes. Both feed the magic in as authenticated data before the body, and the two
 * sequences have to stay in step or existing data no longer opens.
 */
#include <algorithm>
#include <memory>

#include <openssl/evp.h>

#include "platform/protect/data_protection.hpp"

namespace gc::platform {

namespace {

constexpr std::string_view kMagic = "GCP1";
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

Result<std::string> seal_with_key(const DataKey& key, std::string_view plain, RandomSource& random) {
  // OpenSSL takes lengths as int. The 64 spare bytes more than cover the 32 added around the text,
  // so the whole sealed size fits as well: 5 bytes of text become 4 + 12 + 5 + 16 = 37.
  if (plain.size() > static_cast<size_t>(INT32_MAX) - 64) return fail("the data is too large to protect");
  std::string out(kMagic.size() + kNonceSize + plain.size() + kTagSize, '\0');
  out.replace(0, kMagic.size(), kMagic);
  unsigned char* nonce = bytes_of(out) + kMagic.size();
  // A fresh nonce for each call matters because GCM loses its protection when one key meets the
  // same nonce twice.
  random.fill(std::span(nonce, kNonceSize));
  unsigned char* body = nonce + kNonceSize;

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The cipher is chosen first without key or nonce so that the nonce length can be set before the
  // nonce is given. The update with a null output adds the magic as authenticated data. GCM does
  // not pad, so the tag goes exactly plain.size() bytes into the body.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes_of(kMagic), static_cast<int>(kMagic.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &len, bytes_of(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) != 1) {
    return fail("the data could not be protected");
  }
  return out;
}

Result<std::string> open_with_key(const DataKey& key, std::string_view sealed) {
  static constexpr std::string_view kRefused = "the protected data could not be unlocked for this user";
  // The size check also keeps the subtraction for body_size from wrapping below zero; 32 bytes is
  // the smallest form, with an empty body.
  if (sealed.size() < kMagic.size() + kNonceSize + kTagSize || !sealed.starts_with(kMagic)) return fail(std::string(kRefused));
  const unsigned char* nonce = bytes_of(sealed) + kMagic.size();
  const unsigned char* body = nonce + kNonceSize;
  const size_t body_size = sealed.size() - kMagic.size() - kNonceSize - kTagSize;
  if (body_size > static_cast<size_t>(INT32_MAX)) return fail(std::string(kRefused));
  std::string plain(body_size, '\0');
  unsigned char tag[kTagSize];
  // Copied out because the control call takes a non-const pointer and the input is read-only.
  std::copy_n(body + body_size, kTagSize, tag);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The tag has to be set before the final step, which is where it is compared. Until that
  // succeeds the decrypted bytes are unverified, so `plain` is returned only afterwards.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes_of(kMagic), static_cast<int>(kMagic.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes_of(plain), &len, body, static_cast<int>(body_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes_of(plain) + len, &len) != 1) {
    return fail(std::string(kRefused));
  }
  return plain;
}

}  // namespace gc::platform
