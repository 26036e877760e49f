#pragma once
// The machine's store of trusted root certificates, as the certificate helpers use it. On
// Debian it is a folder of our own under the local CA folder, made effective by
// update-ca-certificates; that one store stands for both of the system stores ("Root" and "CA")
// the certificate helpers know. Only the certificates in our folder are ever removed.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/certs/browser_policies.h"

namespace veq {

// What a removal did: whether a certificate went, and each place that still trusts one of the
// names afterwards, with the name, in words ("Velmora Personal CA in
// /etc/ssl/certs/ca-certificates.crt"); none when nothing is left.
struct TTrustRemoval {
  bool Removed = false;
  std::vector<std::string> Left;
};

class ISystemTrustStore {
 public:
  virtual ~ISystemTrustStore() = default;
  // Adds the certificates in `bytes` (DER, PEM or PKCS #7; several PEM blocks in a row), an
  // equal certificate replacing itself, in one change of the store; true when at least one went
  // in and the store was refreshed.
  virtual bool AddCertificate(std::string_view bytes) = 0;
  // Removes every certificate whose issuer common name equals one of `names` without regard to
  // case, in one change of the store, then looks for one of those names wherever it reaches.
  virtual TTrustRemoval RemoveCertificatesIssuedBy(const std::vector<std::string>& names) = 0;
};

// What the store changes beyond its folder; an empty path is left out. `CertsFolder` holds the
// links the update command makes to each trusted file ("<name>.pem") and the hash links to
// those. The update command tells the stores its hooks feed (Java's keystore) of added
// certificates, but of a deleted file nothing: the store tells them itself, with the lines the
// command would have passed ("-<link>"). `PendingRemovals` records the lines not every hook
// took: each later removal gives them to the hooks again, until all of them succeed on them; a
// line whose link is back (the certificate trusted again) is dropped.
struct TTrustStoreReach {
  std::string CertsFolder;
  std::string HooksFolder;
  TBrowserPolicyFiles Policies;
  std::string PendingRemovals;
};

// Each certificate is a PEM file named after its SHA-256 fingerprint, a system file (0644 in a
// 0755 folder, owned by root) as the system's trusted certificates are; after a change the update
// command runs, as root with the umask of system files, and must end with 0 within its time limit
// (60 s; killed after it, with a log line). A certificate that is in place already, linked where
// the reach has a certificates folder, changes nothing and runs nothing: a restart costs no
// update. A file written for a run that failed is taken out again, so that the next addition
// tries again. A removal takes the certificates out of the bundle itself, whatever the command
// did, and then counts as left a file of a name still in the folder, a certificate of a name
// still in the bundle, a browser policy that still trusts a certificate of a name, and a hook
// that failed on this removal's lines or earlier ones (named with the names this removal took,
// or all the names asked for when it took none). After every addition and removal the browsers'
// policies name the folder's certificates. However many certificates change, the update command
// and its hooks run once.
// Changes and runs are one at a time (certificate_tool_lock.h). The folder, the command, the
// limit and the reach are parameters so that tests use their own.
class TLocalCaFolderStore : public ISystemTrustStore {
 public:
  static constexpr std::string_view kDefaultFolder = "/usr/local/share/ca-certificates/tessaline/";

  // A `timeLimitMs` of 0 is the 60 s.
  explicit TLocalCaFolderStore(std::string folder = std::string(kDefaultFolder),
                               std::vector<std::string> updateCommand = {"update-ca-certificates"},
                               int timeLimitMs = 0, TTrustStoreReach reach = {});

  bool AddCertificate(std::string_view bytes) override;
  TTrustRemoval RemoveCertificatesIssuedBy(const std::vector<std::string>& names) override;

 private:
  bool Refresh() const;
  bool InPlace(const std::string& file, const std::string& pem) const;
  // Takes out the links to the removed files; under the tools' lock. Answers the hooks' lines.
  std::string Unlink(const std::vector<std::string>& removedFiles) const;
  // Gives the lines, with those still pending, to the hooks and keeps the record; answers the
  // hooks that failed.
  std::vector<std::string> FeedHooks(std::string lines) const;
  std::vector<std::string> RunHooks(const std::string& lines) const;
  void DropFromBundle(const std::vector<std::string>& pems) const;
  // The folder's files and the bundle's certificates issued by `name`.
  std::vector<std::string> HoldersOf(std::string_view name) const;
  void ApplyPolicies() const;

  std::string folder_;
  std::vector<std::string> updateCommand_;
  int timeLimitMs_;
  TTrustStoreReach reach_;
};

// The machine's store, with the links and hooks of /etc/ssl/certs and the browsers' policies.
// Under SystemRoot() its folder and every folder update-ca-certificates reads and writes lie in
// that tree, and nothing outside it changes.
std::shared_ptr<ISystemTrustStore> MakeMachineTrustStore();

}  // namespace veq
