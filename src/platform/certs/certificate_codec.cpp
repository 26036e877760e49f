#include "platform/certs/certificate_codec.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>

namespace veq {
namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
using Pkcs7Ptr = std::unique_ptr<PKCS7, decltype(&PKCS7_free)>;

constexpr std::string_view kPemMarker = "-----BEGIN ";

// Failed reads leave entries in the thread's OpenSSL error queue, where a later TLS call on the
// same thread would find them: every public routine leaves the queue empty.
struct ErrorQueueCleaner {
  ~ErrorQueueCleaner() { ERR_clear_error(); }
};

X509Ptr ParseDer(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())), &X509_free);
  // Trailing bytes mean this was not one certificate.
  if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) cert.reset();
  return cert;
}

std::string ToDer(X509* cert) {
  unsigned char* out = nullptr;
  const int length = i2d_X509(cert, &out);
  if (length <= 0) return {};
  std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(length));
  OPENSSL_free(out);
  return der;
}

void AppendBundle(std::string_view der, std::vector<std::string>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const Pkcs7Ptr bundle(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())), &PKCS7_free);
  if (!bundle || OBJ_obj2nid(bundle->type) != NID_pkcs7_signed || bundle->d.sign == nullptr) {
    return;
  }
  STACK_OF(X509)* certs = bundle->d.sign->cert;
  for (int i = 0; certs != nullptr && i < sk_X509_num(certs); ++i) {
    std::string one = ToDer(sk_X509_value(certs, i));
    if (!one.empty()) out.push_back(std::move(one));
  }
}

void AppendPemBlocks(std::string_view text, std::vector<std::string>& out) {
  const BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), &BIO_free);
  if (!bio) return;
  while (true) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) break;
    const std::string_view kind(name);
    const std::string_view der(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    if (kind == "CERTIFICATE" || kind == "X509 CERTIFICATE") {
      if (ParseDer(der)) out.emplace_back(der);
    } else if (kind == "PKCS7") {
      AppendBundle(der, out);
    }
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
  }
}

}  // namespace

std::vector<std::string> ReadCertificates(std::string_view bytes) {
  const ErrorQueueCleaner cleaner;
  std::vector<std::string> result;
  if (bytes.find(kPemMarker) != std::string_view::npos) {
    AppendPemBlocks(bytes, result);
  } else if (ParseDer(bytes)) {
    result.emplace_back(bytes);
  } else {
    AppendBundle(bytes, result);
  }
  return result;
}

std::string CertificateToPem(std::string_view der) {
  const ErrorQueueCleaner cleaner;
  const X509Ptr cert = ParseDer(der);
  const BioPtr bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!cert || !bio || PEM_write_bio_X509(bio.get(), cert.get()) != 1) return {};
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string IssuerCommonName(std::string_view der) {
  const ErrorQueueCleaner cleaner;
  const X509Ptr cert = ParseDer(der);
  if (!cert) return {};
  X509_NAME* issuer = X509_get_issuer_name(cert.get());
  const int index = X509_NAME_get_index_by_NID(issuer, NID_commonName, -1);
  if (index < 0) return {};
  unsigned char* utf8 = nullptr;
  const int length =
      ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(issuer, index)));
  if (length < 0) return {};
  std::string name(reinterpret_cast<char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

std::string CertificateFingerprint(std::string_view der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(der.data(), der.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex.append(pair);
  }
  return hex;
}

}  // namespace veq
