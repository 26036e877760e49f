#pragma once
// The system's certificate files and the stores they go into: writes the root and self-host
// certificate files into the data folder's local folder, adds and removes certificates in the
// system trust store, and creates, lists, adds to and removes from the NSS databases of browsers
// that keep their own store (Debian's certutil, run as the database folder's owner with a private
// umask, one run at a time in the process). The desktop program uses it too.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system/spawn.h"
#include "platform/certs/certificate_exception.h"
#include "platform/certs/system_trust_store.h"

namespace veq {

// The files in the data folder's local folder.
inline constexpr std::string_view kPersonalCaFileName = "VelmoraPersonalCA.crt";
inline constexpr std::string_view kSelfCertificateFileName = "VEQSelf.crt";
inline constexpr std::string_view kSelfKeyFileName = "VEQSelf.pem";
// The root-only folder beside them that holds the root's key.
inline constexpr std::string_view kAuthorityFolderName = "authority";
// The root certificate's name, in its subject and in the stores.
inline constexpr std::string_view kPersonalCaName = "Velmora Personal CA";

class TCertUtils {
 public:
  // Writes each of the three files that does not exist yet: the root (DER), the self host's
  // certificate (PEM) and its key followed by the certificate (PEM, 0600). They are made on the
  // machine for `selfHost`; the root's key stays in a root-only folder beside them, to sign a
  // self-host certificate again when those files go missing. Existing files stay, except that
  // a new root or a new self-host key brings the files that depend on it. Raises on failure.
  static void ExportCertificates(const std::string& selfHost);

  // Adds the certificate file to the system trust store: raises "Certificate file not found: "
  // + path for a missing file, "Certificate file is empty" for an empty one; answers whether
  // the store took it. Other failures raise "Unexpected error importing certificate: " + text.
  static bool ImportCertificateToWindowsStorage(const std::string& certPath);
  // Removes the system store's certificates issued by `certName`; true when one went. Never
  // raises.
  static bool RemoveCertificateInWindowsStorage(const std::string& certName);

  // NSS databases, addressed by folder and version (8: cert8.db, 9: cert9.db). The listing is
  // empty when certutil cannot run.
  static std::vector<std::string> GetInstalledCertificates(const std::string& storageDir,
                                                           int dbVersion);
  static bool IsCertificateInStorage(const std::string& storageDir, const std::string& certName,
                                     int dbVersion);
  // Adds the certificate as a trusted root; a failure goes unnoticed.
  static void InstallCertificate(const std::string& storageDir, const std::string& certPath,
                                 int dbVersion, const std::string& certName);
  // Removes every certificate named `certName` or ending in "/" + `certName`, ignoring case.
  static void RemoveCertificate(const std::string& storageDir, const std::string& certName,
                                int dbVersion);
  // An empty SQL database (cert9.db, empty password) in `storageDir`, made with the folder and
  // its missing parents as `owner` (its umask is replaced by a private one: folders 0700, files
  // 0600), so that everything new is theirs. A folder that ends up held by someone else gets no
  // database. True when the database exists afterwards.
  static bool CreateDatabase(const std::string& storageDir, TRunAs owner);

  // Test seams: another certutil program, another system store; empty / nullptr restore
  // Debian's certutil and the local CA folder.
  static void SetCertutilPath(const std::string& path);
  static void SetSystemTrustStore(std::shared_ptr<ISystemTrustStore> store);
};

}  // namespace veq
