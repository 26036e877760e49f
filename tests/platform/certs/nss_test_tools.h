#pragma once
// Tools of the certificate tests: NSS databases made with Debian's certutil, certificate files
// of any name, and a system store that records what it is asked.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/files/unique_fd.h"
#include "foundation/system/process_utils.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_maker.h"
#include "platform/certs/system_trust_store.h"

namespace veq::test {

inline constexpr const char* kCertutil = "/usr/bin/certutil";

inline bool HaveCertutil() { return ::access(kCertutil, X_OK) == 0; }

// An empty database of the version (8 or 9) in `folder`, which is created when missing.
inline void MakeNssDatabase(const std::string& folder, int version) {
  std::filesystem::create_directories(folder);
  const std::string database = (version == 9 ? "sql:" : "dbm:") + folder;
  const TProcessResult made = TProcessUtils::ExecuteAndCapture(
      {kCertutil, "-N", "--empty-password", "-d", database}, {}, 30000);
  if (made.ExitCode != 0) throw std::runtime_error("certutil -N failed: " + made.Output);
}

// Every nickname of the database as certutil itself lists it, run as the caller.
inline std::string ListNss(const std::string& folder, int version) {
  const std::string database = (version == 9 ? "sql:" : "dbm:") + folder;
  return TProcessUtils::ExecuteAndCapture({kCertutil, "-L", "-d", database}, {}, 30000).Output;
}

// A database folder held open as the service holds one, with its owner as certutil's user.
class OpenedNss {
 public:
  OpenedNss(const std::string& folder, int version) : fd_(folder, O_RDONLY | O_DIRECTORY) {
    struct stat info {};
    if (!fd_.Valid() || ::fstat(fd_.Get(), &info) != 0) {
      throw std::runtime_error("cannot open " + folder);
    }
    nss_ = {fd_.Get(), version, {info.st_uid, info.st_gid, std::nullopt, {}}, folder};
  }
  operator const TNssFolder&() const { return nss_; }
  TNssFolder& Nss() { return nss_; }

 private:
  TUniqueFd fd_;
  TNssFolder nss_;
};

// Every nickname of the database as TCertUtils lists it (its owner runs certutil), sorted.
inline std::vector<std::string> Nicknames(const std::string& folder, int version) {
  std::vector<std::string> names;
  TCertUtils::ListCertificates(OpenedNss(folder, version), names);
  std::sort(names.begin(), names.end());
  return names;
}

// Each nickname of the database with its trust as certutil shows it (",," for none), listed by
// its owner.
inline std::map<std::string, std::string> Trusts(const std::string& folder, int version) {
  std::vector<TNssCertificate> certificates;
  TCertUtils::ListCertificates(OpenedNss(folder, version), certificates);
  std::map<std::string, std::string> trusts;
  for (const TNssCertificate& certificate : certificates) {
    if (certificate.Nickname != "Certificate Nickname") {
      trusts[certificate.Nickname] = certificate.Trust;
    }
  }
  return trusts;
}

// certutil run by the database's owner in its folder: what a user or their browser does there.
inline TProcessResult CertutilAsOwner(const std::string& folder, int version,
                                      std::vector<std::string> arguments, int input = -1) {
  const OpenedNss nss(folder, version);
  arguments.insert(arguments.begin(), kCertutil);
  arguments.insert(arguments.end(), {"-d", version == 9 ? "sql:." : "dbm:."});
  TToolOptions options;
  options.WorkingDirFd = static_cast<const TNssFolder&>(nss).Fd;
  options.RunAs = static_cast<const TNssFolder&>(nss).Owner;
  options.InputFd = input;
  options.TimeoutMs = 30000;
  return TProcessUtils::RunTool(arguments, options);
}

// A new root certificate named `commonName`, written to `path` as DER.
inline void WriteRootCertificate(const std::string& path, const std::string& commonName) {
  const TKeyAndCertificate root = MakeRootCertificate(commonName, "example.test");
  std::ofstream(path, std::ios::binary) << ReadCertificates(root.CertificatePem).at(0);
}

// A system store that records what it is given and answers as told.
class FakeTrustStore : public ISystemTrustStore {
 public:
  bool AddCertificate(std::string_view bytes) override {
    added.emplace_back(bytes);
    if (fail) throw std::runtime_error("store exploded");
    return answer;
  }
  TTrustRemoval RemoveCertificatesIssuedBy(const std::vector<std::string>& names) override {
    removed.insert(removed.end(), names.begin(), names.end());
    ++removals;
    if (fail) throw std::runtime_error("store exploded");
    TTrustRemoval removal{answer, {}};
    for (const std::string& name : names) {
      for (const std::string& place : left) removal.Left.push_back(name + " in " + place);
    }
    return removal;
  }

  std::vector<std::string> added;
  std::vector<std::string> removed;
  int removals = 0;  // changes of the store
  bool answer = true;
  bool fail = false;
  std::vector<std::string> left;  // where the removal says a certificate of each name stays
};

}  // namespace veq::test
