/*
 * Creates a temporary directory of EC keys and X.509 certificates for TLS tests, once per process.
 * The first call of test_pki builds a static PkiHolder, whose constructor makes two CAs, two
 * server certificates signed by the first CA and two self-signed ones, then writes them as PEM
 * files. Tests get file paths rather than OpenSSL objects, which are freed when the constructor
 * ends. The CA keys are never written, so nothing more can be signed with them later. The
 * directory is removed when the holder is destroyed at normal exit.
 */
#include "peers/test_pki.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace gc::peers {
namespace {

struct KeyDel {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDel {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDel>;
using Cert = std::unique_ptr<X509, CertDel>;

// Prints the oldest entry in OpenSSL's error queue, the one nearest the root cause. As it never
// returns, callers need no failure path of their own.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "test PKI: %s failed: %s\n", what, ERR_error_string(ERR_get_error(), nullptr));
  std::abort();
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) die("EC key generation");
  return key;
}

// The context tells OpenSSL where to look: "hash" is computed from the public key of cert, and
// "keyid" is taken from the issuer's subject key identifier. The key must therefore be set on cert
// before this call. X509_add_ext stores a copy, so ext is freed here.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext || !X509_add_ext(cert, ext, -1)) die("certificate extension");
  X509_EXTENSION_free(ext);
}

// issuer == nullptr: self-signed.
Cert new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key, bool is_ca,
              const char* alt_names) {
  Cert cert(X509_new());
  if (!cert) die("X509_new");
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  std::uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial);
  // Dropping the top bit keeps the serial within 63 bits, so its signed DER form fits in eight
  // bytes without a leading zero.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), serial >> 1);
  // Starting an hour in the past tolerates small clock differences; the end is 7 * 24 * 3600 =
  // 604800 seconds ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("glowcast tests"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate is its own issuer, so its subject name must be complete before the
  // next line copies it.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Comes first because a self-signed leaf is its own signer: the authority key identifier added
  // below is looked up in this extension.
  add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (is_ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyAgreement");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // alt_names must be non-null for a leaf. CA callers can pass nullptr because they take the
    // other branch.
    add_ext(cert.get(), signer, NID_subject_alt_name, alt_names);
  }
  // The signature covers all the fields and extensions, so any change to the certificate has to
  // come before it.
  if (!X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256())) die("X509_sign");
  return cert;
}

void write_cert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || !PEM_write_X509(f, cert)) die("writing a certificate");
  std::fclose(f);
}

// The null cipher writes the key unencrypted, so loading it takes no passphrase.
void write_key(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f || !PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr)) die("writing a key");
  std::fclose(f);
}

struct PkiHolder {
  TestPki pki;
  PkiHolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "glowcast-pki-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (!::mkdtemp(pattern.data())) die("mkdtemp");
    pki.dir = pattern;
    auto in_dir = [&](const char* name) { return pki.dir + "/" + name; };

    Key ca_key = new_key();
    Cert ca = new_cert(ca_key.get(), "glowcast test CA", nullptr, nullptr, true, nullptr);
    // Signs none of the certificates below, so a client that trusts this CA alone rejects the
    // server certificate.
    Key other_key = new_key();
    Cert other = new_cert(other_key.get(), "glowcast other CA", nullptr, nullptr, true, nullptr);
    Key server_key = new_key();
    Cert server = new_cert(server_key.get(), "localhost", ca.get(), ca_key.get(), false,
                           "DNS:localhost,IP:127.0.0.1");
    // Chains to the same CA as the server certificate, which leaves the host name as the reason
    // for a client of localhost to reject it.
    Key wrong_key = new_key();
    Cert wrong = new_cert(wrong_key.get(), "wrong-host.invalid", ca.get(), ca_key.get(), false,
                          "DNS:wrong-host.invalid");

    Key self_key = new_key();
    Cert self = new_cert(self_key.get(), "127.0.0.1", nullptr, nullptr, false, "IP:127.0.0.1");
    // Has the same name and address as the first self-signed certificate but another key, so a
    // name check cannot tell the two apart.
    Key other_self_key = new_key();
    Cert other_self = new_cert(other_self_key.get(), "127.0.0.1", nullptr, nullptr, false, "IP:127.0.0.1");

    pki.ca_file = in_dir("ca.pem");
    pki.other_ca_file = in_dir("other-ca.pem");
    pki.server_cert = in_dir("server-cert.pem");
    pki.server_key = in_dir("server-key.pem");
    pki.wrong_host_cert = in_dir("wrong-host-cert.pem");
    pki.wrong_host_key = in_dir("wrong-host-key.pem");
    write_cert(pki.ca_file, ca.get());
    write_cert(pki.other_ca_file, other.get());
    write_cert(pki.server_cert, server.get());
    write_key(pki.server_key, server_key.get());
    write_cert(pki.wrong_host_cert, wrong.get());
    write_key(pki.wrong_host_key, wrong_key.get());
    pki.self_signed_cert = in_dir("self-signed-cert.pem");
    pki.self_signed_key = in_dir("self-signed-key.pem");
    pki.other_self_signed_cert = in_dir("other-self-signed-cert.pem");
    pki.other_self_signed_key = in_dir("other-self-signed-key.pem");
    write_cert(pki.self_signed_cert, self.get());
    write_key(pki.self_signed_key, self_key.get());
    write_cert(pki.other_self_signed_cert, other_self.get());
    write_key(pki.other_self_signed_key, other_self_key.get());
  }
  ~PkiHolder() {
    std::error_code ec;
    std::filesystem::remove_all(pki.dir, ec);
  }
};

}  // namespace

// The local static is built on the first call, even when threads race for it, and the reference
// stays valid until static destruction.
const TestPki& test_pki() {
  static PkiHolder holder;
  return holder.pki;
}

std::vector<std::string> tls_args(const std::string& cert, const std::string& key) {
  return {"--tls-cert", cert, "--tls-key", key};
}

}  // namespace gc::peers
