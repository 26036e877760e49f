#pragma once
// The machine's store of trusted root certificates, as the certificate helpers use it. On
// Debian it is a folder of our own under the local CA folder, made effective by
// update-ca-certificates; that one store stands for both of the system stores ("Root" and "CA")
// the certificate helpers know. Only the certificates in our folder are ever removed.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veq {

class ISystemTrustStore {
 public:
  virtual ~ISystemTrustStore() = default;
  // Adds the certificates in `bytes` (DER, PEM or PKCS #7), an equal certificate replacing
  // itself; true when at least one went in and the store was refreshed.
  virtual bool AddCertificate(std::string_view bytes) = 0;
  // Removes every certificate whose issuer common name equals `name` without regard to case;
  // true when one was removed and the store was refreshed.
  virtual bool RemoveCertificatesIssuedBy(std::string_view name) = 0;
};

// Each certificate is a PEM file named after its SHA-256 fingerprint, a system file (0644 in a
// 0755 folder, owned by root) as the system's trusted certificates are; after a change the update
// command runs, as root with the umask of system files, and must end with 0 within its time limit
// (60 s; killed after it, with a log line). Changes and runs are one at a time
// (certificate_tool_lock.h). The folder, the command and the limit are parameters so that tests
// use their own.
class TLocalCaFolderStore : public ISystemTrustStore {
 public:
  static constexpr std::string_view kDefaultFolder = "/usr/local/share/ca-certificates/tessaline/";

  // A `timeLimitMs` of 0 is the 60 s.
  explicit TLocalCaFolderStore(std::string folder = std::string(kDefaultFolder),
                               std::vector<std::string> updateCommand = {"update-ca-certificates"},
                               int timeLimitMs = 0);

  bool AddCertificate(std::string_view bytes) override;
  bool RemoveCertificatesIssuedBy(std::string_view name) override;

 private:
  bool Refresh() const;

  std::string folder_;
  std::vector<std::string> updateCommand_;
  int timeLimitMs_;
};

// The machine's store. Under SystemRoot() its folder and every folder
// update-ca-certificates reads and writes lie in that tree, and nothing outside it changes.
std::shared_ptr<ISystemTrustStore> MakeMachineTrustStore();

}  // namespace veq
