#pragma once
// A throw-away certificate authority for TLS tests, made fresh in each test process (so nothing expires), in a
// temporary folder that is removed when the process ends. Keys are EC P-256, certificates valid for a week.

#include <string>
#include <vector>

namespace gc::peers {

struct TestPki {
  std::string dir;
  std::string ca_file;          // the test CA's certificate (PEM): what clients are told to trust
  std::string server_cert;      // for "localhost" and 127.0.0.1, issued by the test CA
  std::string server_key;
  std::string other_ca_file;    // a second CA that issued nothing used here
  std::string wrong_host_cert;  // issued by the test CA, but for "wrong-host.invalid" only
  std::string wrong_host_key;
  // Two self-signed certificates for 127.0.0.1 that no authority vouches for (a local service's own), with keys.
  std::string self_signed_cert;
  std::string self_signed_key;
  std::string other_self_signed_cert;
  std::string other_self_signed_key;
};

// Made on first use; aborts the test process when OpenSSL cannot make it.
[[nodiscard]] const TestPki& test_pki();

// {"--tls-cert", cert, "--tls-key", key} for a peer's command line.
[[nodiscard]] std::vector<std::string> tls_args(const std::string& cert, const std::string& key);

}  // namespace gc::peers
