#pragma once
// Keys and certificates made at test time: a test certificate authority and the server
// certificates it signs (or that sign themselves), for the loopback TLS servers of the tests.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veq::test {

struct TestKeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct TestCertFree {
  void operator()(X509* p) const { X509_free(p); }
};
using TestKey = std::unique_ptr<EVP_PKEY, TestKeyFree>;
using TestCert = std::unique_ptr<X509, TestCertFree>;

// An ECDSA P-256 key; throws std::runtime_error.
TestKey NewTestKey();

// A certificate for `key` named `commonName`, signed by `issuer` (itself when null) with
// `issuerKey`, with the extensions (NID and configuration text), valid from `notBefore` to
// `notAfter` seconds from now.
TestCert NewTestCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     const std::vector<std::pair<int, const char*>>& extensions, long serial,
                     long notBefore = -3600, long notAfter = 86400);

// The extensions of a test certificate authority.
std::vector<std::pair<int, const char*>> TestCaExtensions();

// Writes the certificate as PEM; throws std::runtime_error.
void WritePemCert(const std::string& path, X509* cert);
// Writes the key as unencrypted PEM; throws std::runtime_error.
void WritePemKey(const std::string& path, EVP_PKEY* key);

}  // namespace veq::test
