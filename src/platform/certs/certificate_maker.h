#pragma once
// Makes the system's own certificates on the machine, so that no private key travels with the
// program: a root that may vouch only for the self host's name, and the self host's server
// certificate under it. Keys are P-256; keys (PKCS #8) and certificates travel as PEM text.
// Failures raise ECertificateException.

#include <optional>
#include <string>
#include <string_view>

namespace veq {

struct TKeyAndCertificate {
  std::string PrivateKeyPem;
  std::string CertificatePem;
  // The key block followed by the certificate block, as one file holds them.
  std::string Combined() const { return PrivateKeyPem + CertificatePem; }
};

// A new self-signed root named `commonName` whose certificates may name `permittedHost` (and
// the names below it) only: no other host name and no IP address.
TKeyAndCertificate MakeRootCertificate(const std::string& commonName,
                                       const std::string& permittedHost);
// A new server certificate for `host`, signed by `issuer`.
TKeyAndCertificate MakeServerCertificate(const std::string& host, const TKeyAndCertificate& issuer);
// The key and certificate blocks of `pem` read back; nullopt when either is missing or the two
// do not belong together.
std::optional<TKeyAndCertificate> ReadKeyAndCertificate(std::string_view pem);

}  // namespace veq
