/*
 * Puts a caller's own check in place of OpenSSL's chain verification for a libcurl transfer.
 * prepare_certificate_check opens the shared libraries and reports failure as a message;
 * install_certificate_check sets up the context, and judge_certificate then runs during the
 * handshake. The hook travels as a raw pointer, so it and what it points to must outlive the
 * handshake.
 */
#include "platform/http/pinned_tls.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>

#include "platform/ondemand/on_demand_library.hpp"

namespace gc::http {
namespace {

// Each list feeds both the struct's slots and their binding, so a further function is added here
// alone.
#define GC_LIBSSL_FUNCTIONS(X) X(SSL_CTX_set_cert_verify_callback) X(SSL_CTX_ctrl)
#define GC_LIBCRYPTO_FUNCTIONS(X) X(X509_STORE_CTX_get0_cert) X(X509_STORE_CTX_set_error) X(i2d_X509)

struct LibSsl {
  GC_LIBSSL_FUNCTIONS(GC_ON_DEMAND_SLOT)
};
struct LibCrypto {
  GC_LIBCRYPTO_FUNCTIONS(GC_ON_DEMAND_SLOT)
};

// The static keeps the first outcome, so a failed opening is not tried again.
const Result<const LibSsl*>& libssl() {
  static const auto loaded = platform::open_on_demand<LibSsl>("libssl.so.3", GC_ON_DEMAND_BIND_ALL(LibSsl, GC_LIBSSL_FUNCTIONS));
  return loaded;
}
const Result<const LibCrypto*>& libcrypto() {
  static const auto loaded =
      platform::open_on_demand<LibCrypto>("libcrypto.so.3", GC_ON_DEMAND_BIND_ALL(LibCrypto, GC_LIBCRYPTO_FUNCTIONS));
  return loaded;
}

// Replaces the chain verification of the handshake: the leaf certificate alone is judged.
int judge_certificate(X509_STORE_CTX* store, void* arg) {
  const auto* hook = static_cast<const CertificateCheckHook*>(arg);
  // Dereferenced unchecked because install_certificate_check registers this callback only once
  // libcrypto is open.
  const LibCrypto* crypto = *libcrypto();
  X509* leaf = crypto->X509_STORE_CTX_get0_cert(store);
  bool accepted = false;
  if (leaf && hook && hook->check && *hook->check) {
    // With a null output i2d_X509 only returns the length. The second call advances the pointer it
    // is given, hence the separate `out`.
    const int length = crypto->i2d_X509(leaf, nullptr);
    if (length > 0) {
      std::string der(static_cast<std::size_t>(length), '\0');
      auto* out = reinterpret_cast<unsigned char*>(der.data());
      if (crypto->i2d_X509(leaf, &out) == length) accepted = (*hook->check)(der);
    }
  }
  if (!accepted) crypto->X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return accepted ? 1 : 0;
}

}  // namespace

Result<void> prepare_certificate_check() {
  if (!libssl()) return fail(libssl().error().message);
  if (!libcrypto()) return fail(libcrypto().error().message);
  return {};
}

int install_certificate_check(void*, void* ssl_ctx, void* hook) {
  // Any result other than CURLE_OK makes libcurl abandon the transfer.
  if (!libssl() || !libcrypto()) return CURLE_SSL_CERTPROBLEM;
  const LibSsl* ssl = *libssl();
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  const auto* h = static_cast<const CertificateCheckHook*>(hook);
  if (h && h->signature_algorithms && !h->signature_algorithms->empty()) {
    // SSL_CTX_set1_sigalgs_list is a macro over SSL_CTX_ctrl.
    if (ssl->SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SIGALGS_LIST, 0, const_cast<char*>(h->signature_algorithms->c_str())) != 1)
      return CURLE_SSL_CIPHER;
  }
  ssl->SSL_CTX_set_cert_verify_callback(ctx, judge_certificate, hook);
  return CURLE_OK;
}

}  // namespace gc::http
