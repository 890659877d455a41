#pragma once
// The handshake hook of a client that trusts one certificate by its own check instead of the trust store: libcurl
// hands over its OpenSSL context before the handshake, and the server's leaf certificate is judged there, so a
// refused server never sees the request (its headers may carry a password).
//
// libcurl runs on the system's shared OpenSSL while the program links its own copy: the context is touched only
// through functions of the shared libraries, opened on first use.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace gc::http {

struct CertificateCheckHook {
  const std::function<bool(std::string_view der)>* check = nullptr;
  const std::string* signature_algorithms = nullptr;  // OpenSSL list form; empty: the library's default
};

// Fails when the shared OpenSSL cannot be opened: the request must not go out unchecked.
[[nodiscard]] Result<void> prepare_certificate_check();

// The CURLOPT_SSL_CTX_FUNCTION callback; its data is a CertificateCheckHook.
int install_certificate_check(void* curl, void* ssl_ctx, void* hook);

}  // namespace gc::http
