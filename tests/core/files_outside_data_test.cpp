// Every file the service writes outside its data folder, written under the service's umask (027)
// and, for root, a group of its own: the autostart entry, the updater's units, the hosts file,
// the trust store with what update-ca-certificates makes of it, and a user's browser database.
// Each gets the mode and owner its place expects.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "core/adapters/redirector_hosts.h"
#include "core/install/hosts_file.h"
#include "foundation/files/paths.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/system/scheduled_tasks.h"
#include "foundation/system/spawn.h"
#include "platform/browsers/browser_utils.h"
#include "platform/certs/cert_utils.h"
#include "tests/platform/certs/nss_test_tools.h"
#include "tests/support/file_io.h"
#include "tests/support/memory_registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/service_identity.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

// Mode (none for a link) and owner, as "0644 0:0".
std::string Attributes(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  const std::string owner = std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
  if (S_ISLNK(info.st_mode)) return "link " + owner;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
  return std::string(mode) + " " + owner;
}

// The owner of system files: root's for root; a test that is not root keeps its own.
std::string SystemOwner() {
  return ::geteuid() == 0 ? "0:0" : std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
}

class FilesOutsideDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/update-ca-certificates") || !test::HaveCertutil()) {
      GTEST_SKIP() << "update-ca-certificates and certutil are needed";
    }
    // A user must reach their home, the nss folder and the certificate tools.
    fs::permissions(dir_.Path(), fs::perms(0755));
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    test::WriteFile(Paths().AppDir + "nss/pwfile", "\n");
    for (const std::string& folder :
         {root_ + "/etc/xdg/autostart", root_ + "/etc/systemd/system", Paths().UsersDir}) {
      fs::create_directories(folder);
    }
    // Narrowed before, as the service's umask made it.
    test::WriteFile(HostsFilePath(), "127.0.0.1 localhost\n");
    ::chmod(HostsFilePath().c_str(), 0640);
    fs::create_directories(alice_);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(alice_.c_str(), 4242, 4242), 0);
    }
    TCertUtils::SetSystemTrustStore(nullptr);  // the machine's, under the system root
  }
  void TearDown() override { TCertUtils::SetSystemTrustStore(nullptr); }

  test::TempDir dir_;
  std::string root_ = dir_.Path() + "root";
  test::ScopedEnv systemRoot_{"TESSALINE_SYSTEM_ROOT", root_.c_str()};
  test::ScopedEnv temp_{"TMPDIR", dir_.Path().c_str()};
  test::ScopedMemoryRegistry registry_;
  test::ScopedSeam<std::shared_ptr<ITaskScheduler>> tasks_{
      &SetTaskScheduler,
      MakeSystemdTaskScheduler(root_ + "/etc/systemd/system/",
                               [](const std::vector<std::string>&) { return true; })};
  std::string alice_ = root_ + "/home/alice";
};

TEST_F(FilesOutsideDataTest, EachGetsTheModeAndOwnerOfItsPlace) {
  {
    test::ScopedServiceIdentity service;
    TRegUtils::RunAtAStartup(true);
    EnsureUpdaterTask();
    AddSelfHostLine(HostsFilePath());
    TCertUtils::ExportCertificates(std::string(kSelfHost));
    ASSERT_TRUE(TBrowserUtils::InstallProxyCertificate());
    TBrowserUtils::AwaitNewDatabasesPass();
  }

  const std::string system = SystemOwner();
  struct stat home {};
  ASSERT_EQ(::stat(alice_.c_str(), &home), 0);
  // The user's own group, whatever the home's: an account's primary group, else "nogroup".
  const std::string user =
      std::to_string(home.st_uid) + ":" + std::to_string(UserIdentity(home.st_uid).Gid);
  std::map<std::string, std::string> expected = {
      {"/etc/xdg/autostart/tessaline.desktop", "0644 " + system},
      {"/etc/systemd/system/tessaline-updater.service", "0644 " + system},
      {"/etc/systemd/system/tessaline-updater.timer", "0644 " + system},
      {"/etc/hosts", "0644 " + system},
      {"/etc/ssl/certs/ca-certificates.crt", "0644 " + system},
      {"/home/alice/.local", "0700 " + user},
      {"/home/alice/.local/share", "0700 " + user},
      {"/home/alice/.local/share/pki", "0700 " + user},
      {"/home/alice/.local/share/pki/nssdb", "0700 " + user},
      {"/home/alice/.local/share/pki/nssdb/cert9.db", "0600 " + user},
      {"/home/alice/.local/share/pki/nssdb/key4.db", "0600 " + user},
  };
  // The trust store's folders and files, and every link update-ca-certificates made.
  for (const char* top : {"/usr", "/etc/ssl"}) {
    expected[top] = "0755 " + system;
    for (const auto& entry : fs::recursive_directory_iterator(root_ + top)) {
      const std::string path = entry.path().string().substr(root_.size());
      if (entry.is_symlink()) {
        expected[path] = "link " + system;
      } else {
        expected[path] = (entry.is_directory() ? "0755 " : "0644 ") + system;
      }
    }
  }
  std::size_t links = 0;
  for (const auto& [path, attributes] : expected) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Attributes(root_ + path), attributes);
    links += attributes.starts_with("link") ? 1 : 0;
  }
  EXPECT_GE(links, 2u) << "the certificate's link and its hash link";
  EXPECT_NE(test::ReadFile(root_ + "/etc/ssl/certs/ca-certificates.crt").find("BEGIN CERTIFICATE"),
            std::string::npos);
}

}  // namespace
}  // namespace veq
