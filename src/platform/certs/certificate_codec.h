#pragma once
// Certificates in the forms the stores and files use, with OpenSSL kept out of the header:
// certificates travel as DER bytes in std::string.

#include <string>
#include <string_view>
#include <vector>

namespace veq {

// The DER form of every certificate in `bytes`: one DER certificate, a DER PKCS #7 bundle, or
// PEM text with certificate and PKCS #7 blocks (other blocks are skipped). Empty when nothing
// in it reads as a certificate.
std::vector<std::string> ReadCertificates(std::string_view bytes);

// The certificate as a PEM block.
std::string CertificateToPem(std::string_view der);
// The issuer's common name (UTF-8); empty when it has none or `der` is no certificate.
std::string IssuerCommonName(std::string_view der);
// The SHA-256 digest of the certificate as 64 lower-case hexadecimal digits.
std::string CertificateFingerprint(std::string_view der);

}  // namespace veq
