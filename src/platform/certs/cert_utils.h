#pragma once
// The system's certificate files and the stores they go into: writes the root and self-host
// certificate files into the data folder's local folder, adds and removes certificates in the
// system trust store, and creates, lists, adds to and removes from the NSS databases of browsers
// that keep their own store (Debian's certutil, run as the database folder's owner with a private
// umask in the folder the caller opened, one run at a time in a folder, each killed at a time
// limit). The desktop program uses it too.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/system/process_utils.h"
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

// An NSS database folder that the caller holds open, as certutil works on it: the database's
// version (8: cert8.db, 9: cert9.db), the user certutil runs as there, who must own the folder
// (whatever certutil writes stays theirs), and a name for the log.
struct TNssFolder {
  int Fd = -1;
  int Version = 0;
  TRunAs Owner;
  std::string Name;
};

// A certificate of an NSS database as certutil lists it.
struct TNssCertificate {
  std::string Nickname;
  std::string Trust;
};

// How a certutil run ended. Cancelled: refused or ended by a stop (TProcessUtils::CancelToolRuns);
// whoever runs more should end their work.
enum class TToolOutcome { Succeeded, Failed, TimedOut, Cancelled };

// The outcome of a tool's run (TProcessUtils::RunTool); a kill at the time limit is logged as
// "<what> was killed after <limit> ms", one before the program started (its user stopped it) as
// such. Both count as TimedOut.
TToolOutcome ToolOutcome(const TProcessResult& result, std::string_view what, int limitMs);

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
  // The files, each checked as above, in one change of the store (one run of its update).
  static bool ImportCertificateToWindowsStorage(const std::vector<std::string>& certPaths);
  // Removes the system store's certificates issued by `certName` and says where one is still
  // trusted (a store that raised counts as that place). Never raises.
  static TTrustRemoval RemoveCertificateInWindowsStorage(const std::string& certName);
  // The same for several names, in one change of the store.
  static TTrustRemoval RemoveCertificateInWindowsStorage(const std::vector<std::string>& names);

  // NSS databases: each call is one certutil run in the folder, and fails without one for a
  // folder that is not the owner's, that a group or others may write, holding a database file
  // that is such or a link (logged once), or a version other than 8 and 9. A run longer than the
  // time limit (20 s) is killed, with a log line. The listing is every nickname, in its order.
  static TToolOutcome ListCertificates(const TNssFolder& db, std::vector<std::string>& names);
  // The same with each certificate's trust as certutil shows it ("CT,C,C"; ",," for none).
  static TToolOutcome ListCertificates(const TNssFolder& db,
                                       std::vector<TNssCertificate>& certificates);
  // Whether the trust certutil shows makes a certificate an authority for TLS servers.
  static bool TrustsServers(std::string_view trust);
  // Adds the certificate file (opened here: the owner may have no right to read it) as a
  // trusted root named `certName`.
  static TToolOutcome InstallCertificate(const TNssFolder& db, const std::string& certPath,
                                         const std::string& certName);
  // Whether the database holds a private key (certutil -K), a certificate's or one of its own;
  // `held` stays true unless the run said there is none.
  static TToolOutcome HoldsKeys(const TNssFolder& db, bool& held);
  static TToolOutcome DeleteCertificate(const TNssFolder& db, const std::string& nickname);
  // An empty SQL database (cert9.db, empty password), private to the owner (files 0600).
  static TToolOutcome CreateDatabase(const TNssFolder& db);
  // Whether removing `certName` takes `nickname`: the same name, or one ending in "/" + it,
  // ignoring case.
  static bool RemovalTakes(std::string_view nickname, std::string_view certName);

  // Test seams: another certutil program, another time limit, another system store; empty /
  // zero / nullptr restore Debian's certutil, 20 s and the local CA folder.
  static void SetCertutilPath(const std::string& path);
  static void SetCertutilTimeLimit(std::chrono::milliseconds limit);
  // What certutil's child calls just before it starts the program (TToolOptions::BeforeExec), as
  // a user who stops it there; nullptr: nothing.
  static void SetCertutilBeforeExec(TBeforeExec beforeExec);
  static void SetSystemTrustStore(std::shared_ptr<ISystemTrustStore> store);
};

}  // namespace veq
