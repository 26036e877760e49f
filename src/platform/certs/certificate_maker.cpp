#include "platform/certs/certificate_maker.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

#include "platform/certs/certificate_exception.h"

namespace veq {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)>;
using BignumPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

constexpr long kValidityDays = 3650;
constexpr long kBackdateSeconds = 24 * 60 * 60;  // clocks a little behind still accept it

[[noreturn]] void Fail(const std::string& what) {
  ERR_clear_error();
  throw ECertificateException("Cannot make the certificate: " + what);
}

// The host goes into extension texts, so only host-name characters are allowed.
void CheckHostName(const std::string& host) {
  const bool valid = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
  });
  if (!valid) Fail("invalid host name \"" + host + "\"");
}

KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  if (!key) Fail("no key");
  return key;
}

BioPtr MemoryBio(std::string_view text) {
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
  if (!bio) Fail("out of memory");
  return bio;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

X509Ptr NewCertificate(EVP_PKEY* key, const std::string& commonName) {
  X509Ptr cert(X509_new(), &X509_free);
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) Fail("out of memory");
  // A random positive 127-bit serial number.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) Fail("no random numbers");
  serial[0] &= 0x7F;
  const BignumPtr number(BN_bin2bn(serial, sizeof serial, nullptr), &BN_free);
  if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get()))) {
    Fail("no serial number");
  }
  if (!X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) ||
      !X509_time_adj_ex(X509_getm_notAfter(cert.get()), kValidityDays, 0, nullptr)) {
    Fail("no validity");
  }
  X509_NAME* subject = X509_get_subject_name(cert.get());
  if (X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                                 0) != 1 ||
      X509_set_pubkey(cert.get(), key) != 1) {
    Fail("no subject");
  }
  return cert;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  const ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()),
                               &X509_EXTENSION_free);
  if (!extension || X509_add_ext(cert, extension.get(), -1) != 1) {
    Fail(std::string("no extension ") + OBJ_nid2sn(nid));
  }
}

TKeyAndCertificate Encode(EVP_PKEY* key, X509* cert) {
  const BioPtr keyBio(BIO_new(BIO_s_mem()), &BIO_free);
  const BioPtr certBio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!keyBio || !certBio ||
      PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_X509(certBio.get(), cert) != 1) {
    Fail("cannot write PEM");
  }
  return {BioText(keyBio.get()), BioText(certBio.get())};
}

KeyPtr ReadKey(std::string_view pem) {
  const BioPtr bio = MemoryBio(pem);
  return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
}

X509Ptr ReadCertificate(std::string_view pem) {
  const BioPtr bio = MemoryBio(pem);
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free);
}

}  // namespace

TKeyAndCertificate MakeRootCertificate(const std::string& commonName,
                                       const std::string& permittedHost) {
  CheckHostName(permittedHost);
  const KeyPtr key = NewKey();
  const X509Ptr cert = NewCertificate(key.get(), commonName);
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1) Fail("no issuer");
  AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  // Should the key ever leak, it can vouch for nothing but the self host.
  AddExtension(
      cert.get(), cert.get(), NID_name_constraints,
      "critical,permitted;DNS:" + permittedHost + ",excluded;IP:0.0.0.0/0.0.0.0,excluded;IP:::/::");
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) Fail("cannot sign");
  return Encode(key.get(), cert.get());
}

TKeyAndCertificate MakeServerCertificate(const std::string& host,
                                         const TKeyAndCertificate& issuer) {
  CheckHostName(host);
  const KeyPtr issuerKey = ReadKey(issuer.PrivateKeyPem);
  const X509Ptr issuerCert = ReadCertificate(issuer.CertificatePem);
  if (!issuerKey || !issuerCert) Fail("the issuer cannot be read");
  const KeyPtr key = NewKey();
  const X509Ptr cert = NewCertificate(key.get(), host);
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get())) != 1) {
    Fail("no issuer");
  }
  AddExtension(cert.get(), issuerCert.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), issuerCert.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), issuerCert.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), issuerCert.get(), NID_subject_alt_name, "DNS:" + host);
  AddExtension(cert.get(), issuerCert.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), issuerCert.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(cert.get(), issuerKey.get(), EVP_sha256()) <= 0) Fail("cannot sign");
  return Encode(key.get(), cert.get());
}

std::optional<TKeyAndCertificate> ReadKeyAndCertificate(std::string_view pem) {
  const KeyPtr key = ReadKey(pem);
  const X509Ptr cert = ReadCertificate(pem);
  if (!key || !cert || X509_check_private_key(cert.get(), key.get()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return Encode(key.get(), cert.get());
}

}  // namespace veq
