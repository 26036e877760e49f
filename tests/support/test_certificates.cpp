/*
 * Builds keys and X.509 certificates in memory with OpenSSL and writes them as PEM files. A key
 * comes first, then a certificate over it; an authority's certificate and key then serve as the
 * issuer of further ones. A failure in a checked step becomes an exception naming that step.
 */
#include "tests/support/test_certificates.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace veq::test {
namespace {

void CheckCertificate(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what + " failed");
}

}  // namespace

TestKey NewTestKey() {
  TestKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  CheckCertificate(key != nullptr, "key generation");
  return key;
}

TestCert NewTestCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     const std::vector<std::pair<int, const char*>>& extensions, long serial,
                     long notBefore, long notAfter) {
  TestCert cert(X509_new());
  CheckCertificate(cert != nullptr, "X509_new");
  X509* x = cert.get();
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(x), notAfter);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // A null issuer reuses the subject name, so the name must be filled in before this.
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Extension values are worked out from this context: "hash" digests the subject's public key, so
  // the key must already be set.
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : x, x, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    CheckCertificate(ext != nullptr, "certificate extension");
    // The certificate takes a copy, so the extension is still freed here.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field above. The result is the
  // signature's length, or 0 on failure.
  CheckCertificate(X509_sign(x, issuerKey, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

std::vector<std::pair<int, const char*>> TestCaExtensions() {
  return {{NID_basic_constraints, "critical,CA:TRUE"},
          {NID_key_usage, "critical,keyCertSign,cRLSign"},
          {NID_subject_key_identifier, "hash"}};
}

void WritePemCert(const std::string& path, X509* cert) {
  FILE* out = std::fopen(path.c_str(), "w");
  CheckCertificate(out != nullptr, "writing a certificate file");
  // The result is kept so that the file is closed before a failure throws.
  const bool ok = PEM_write_X509(out, cert) == 1;
  std::fclose(out);
  CheckCertificate(ok, "PEM_write_X509");
}

void WritePemKey(const std::string& path, EVP_PKEY* key) {
  FILE* out = std::fopen(path.c_str(), "w");
  CheckCertificate(out != nullptr, "writing a key file");
  const bool ok = PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(out);
  CheckCertificate(ok, "PEM_write_PrivateKey");
}

}  // namespace veq::test
