// The install and uninstall steps over the real layers in a temporary data folder and system
// root: the kit's driver on its scripted library, systemctl a script that records its calls and
// reports the service stopped, the task units, the trust store and the homes in the root.

#include "core/install/install_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/install/hosts_file.h"
#include "foundation/exceptions.h"
#include "foundation/settings/reg_utils.h"
#include "foundation/system/process_utils.h"
#include "foundation/system/scheduled_tasks.h"
#include "foundation/system/system_folders.h"
#include "platform/certs/browser_policies.h"
#include "platform/certs/cert_utils.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_maker.h"
#include "tests/core/driver/driver_test_env.h"
#include "tests/platform/certs/nss_test_tools.h"
#include "tests/support/file_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_seam.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHostsBefore =
    "127.0.0.1\tlocalhost\n# keep me\n::1 localhost ip6-localhost\n";

std::string LogText() { return test::ReadFile(Paths().LogsDir + "install.log"); }

class InstallStepsTest : public ::testing::Test {
 protected:
  InstallStepsTest() {
    fs::create_directories(dir_.Path() + "bin");
    test::WriteFile(dir_.Path() + "bin/systemctl",
                    "#!/bin/sh\necho \"$*\" >> " + Calls() +
                        "\ncase \"$*\" in *show*) printf "
                        "'LoadState=loaded\\nActiveState=inactive\\nMainPID=0\\n';; esac\n");
    ::chmod((dir_.Path() + "bin/systemctl").c_str(), 0755);
    fs::create_directories(Units());
    fs::create_directories(root_ + "/etc");
    test::WriteFile(HostsFilePath(), kHostsBefore);
  }

  // The machine's trust store under the system root, holding a certificate of the machine's own
  // as every machine does (the bundle is made anew without ours at the uninstall), with HTTPS
  // filtering on.
  void UseMachineStoreWithHttpsOn() {
    TCertUtils::SetSystemTrustStore(nullptr);
    test::WriteFile(Paths().SettingsFile, R"({"App": {"HTTPSFiltering": true}})");
    test::WriteFile(root_ + "/usr/share/ca-certificates/machine.crt",
                    MakeRootCertificate("Machine Root", "example.test").CertificatePem);
    test::WriteFile(root_ + "/etc/ca-certificates.conf", "machine.crt\n");
  }
  // A home of its own user (when the test runs as root), who reaches it and the nss folder.
  std::string UserHome(const std::string& name, uid_t uid) {
    fs::permissions(dir_.Path(), fs::perms(0755));
    fs::permissions(env_.Dir(), fs::perms(0755));
    test::WriteFile(Paths().AppDir + "nss/pwfile", "\n");
    const std::string home = Paths().UsersDir + "/" + name;
    fs::create_directories(home);
    if (::geteuid() == 0 && ::chown(home.c_str(), uid, uid) != 0) {
      throw std::runtime_error("cannot give " + home + " to its user");
    }
    return home;
  }

  std::string Calls() const { return dir_.Path() + "systemctl-calls"; }
  std::string Units() const { return root_ + "/etc/systemd/system/"; }
  std::string DriverFile() const { return env_.StateFolder() + "/drivers/velmora.sys"; }

  test::TempDir dir_;
  std::string root_ = dir_.Path() + "root";
  test::ScopedEnv systemRoot_{"TESSALINE_SYSTEM_ROOT", root_.c_str()};
  test::ScopedEnv path_{"PATH", (dir_.Path() + "bin:" + std::getenv("PATH")).c_str()};
  test::DriverTestEnv env_{test::KitLibraries::Scripted};  // the layout, with the root
  std::shared_ptr<ITaskScheduler> scheduler_ =
      MakeSystemdTaskScheduler(Units(), [](const std::vector<std::string>&) { return true; });
  test::ScopedSeam<std::shared_ptr<ITaskScheduler>> tasks_{&SetTaskScheduler, scheduler_};
};

TEST_F(InstallStepsTest, FailedStepsAreLoggedAndNeverRaised) {
  struct OwnError : CustomVeqException {
    using CustomVeqException::CustomVeqException;
    const char* ClassName() const noexcept override { return "EOwnError"; }
  };
  const struct {
    const char* name;
    TInstallStep step;
    const char* line;  // nullptr: none
  } cases[] = {
      {"Fine", [] {}, nullptr},
      {"Own", [] { throw OwnError("bad own"); }, "[Install] Own failed: EOwnError: bad own"},
      {"Base", [] { throw CustomVeqException("bad base"); },
       "[Install] Base failed: CustomVeqException: bad base"},
      {"Std", [] { throw std::runtime_error("bad std"); },
       "[Install] Std failed: Exception: bad std"},
      {"Other", [] { throw 42; }, "[Install] Other failed: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Paths().LogsDir);
    RunInstallStep(c.name, c.step);
    const std::string log = LogText();
    if (c.line == nullptr) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log.substr(24), std::string(c.line) + "\r\n");
    }
  }
}

TEST_F(InstallStepsTest, TwoInstallsThenAnUninstall) {
  test::WriteFile(Paths().SettingsFile, "{}");
  ::chmod(Paths().SettingsFile.c_str(), 0644);
  test::WriteFile(Units() + "tessaline.service", "[Unit]\n");
  const std::string hosts = HostsFilePath();

  RunInstallSteps();
  EXPECT_EQ(test::ReadFile(hosts), std::string(kHostsBefore) + SelfHostLine() + "\n");
  // A line the user adds after ours; then the second install changes nothing the first set up.
  const std::string hostsText = std::string(kHostsBefore) + SelfHostLine() + "\n10.1.1.1 nas\n";
  test::WriteFile(hosts, hostsText);
  const auto hostsTime = fs::last_write_time(hosts) - std::chrono::hours(1);
  fs::last_write_time(hosts, hostsTime);
  const std::vector<std::string> keyFiles = {Paths().LocalDir + "VEQSelf.crt",
                                             Paths().LocalDir + "VEQSelf.pem",
                                             Paths().LocalDir + "VelmoraPersonalCA.crt"};
  std::vector<std::string> keys;
  for (const std::string& file : keyFiles) keys.push_back(test::ReadFile(file));
  RunInstallSteps();
  EXPECT_EQ(test::ReadFile(hosts), hostsText);
  EXPECT_EQ(fs::last_write_time(hosts), hostsTime) << "the hosts file is not written again";
  for (std::size_t i = 0; i < keyFiles.size(); ++i) {
    EXPECT_EQ(test::ReadFile(keyFiles[i]), keys[i]) << keyFiles[i];
  }
  EXPECT_EQ(fs::status(Paths().SettingsFile).permissions(), fs::perms(0640)) << "narrowed";
  EXPECT_TRUE(fs::exists(DriverFile()));
  EXPECT_NE(test::ReadFile(env_.StateFolder() + "/drivers/velmora.json").find("\"state\":4"),
            std::string::npos)
      << "installed and running";
  EXPECT_TRUE(fs::exists(Paths().LocalDir + "VEQSelf.crt"));
  EXPECT_EQ(fs::status(Paths().LocalDir + "VEQSelf.pem").permissions(), fs::perms(0600));
  EXPECT_EQ(LogText().find("failed"), std::string::npos) << LogText();

  ASSERT_TRUE(scheduler_->Register(UpdaterTaskDefinition()));
  ASSERT_TRUE(fs::exists(Units() + "tessaline-updater.timer"));
  EXPECT_TRUE(RunUninstallSteps());
  EXPECT_EQ(test::ReadFile(hosts), std::string(kHostsBefore) + "10.1.1.1 nas\n");
  EXPECT_FALSE(fs::exists(DriverFile()));
  EXPECT_FALSE(fs::exists(Units() + "tessaline.service")) << "the stopped service is deleted";
  EXPECT_NE(test::ReadFile(Calls()).find("stop tessaline.service"), std::string::npos);
  EXPECT_FALSE(fs::exists(Units() + "tessaline-updater.timer"));
  EXPECT_EQ(LogText().find("failed"), std::string::npos) << LogText();
}

// The kit writes its root at its first start: before, only the system's own root goes in. The
// uninstall takes it out of every store and policy again and deletes every key.
TEST_F(InstallStepsTest, WithHttpsFilteringOnTheRootsGoInAndTheUninstallLeavesNothingTrusted) {
  if (!fs::exists("/usr/sbin/update-ca-certificates") || !test::HaveCertutil()) {
    GTEST_SKIP() << "update-ca-certificates and certutil are needed";
  }
  test::ScopedEnv temp("TMPDIR", dir_.Path().c_str());
  UseMachineStoreWithHttpsOn();
  const std::string alice = UserHome("alice", 4242);

  RunInstallSteps();
  EXPECT_EQ(LogText().find("failed"), std::string::npos) << LogText();
  const std::string bundle = test::ReadFile(root_ + "/etc/ssl/certs/ca-certificates.crt");
  const std::string own =
      CertificateToPem(test::ReadFile(Paths().LocalDir + "VelmoraPersonalCA.crt"));
  EXPECT_THAT(bundle, ::testing::HasSubstr(own));
  EXPECT_THAT(test::ListNss(alice + "/.local/share/pki/nssdb", 9),
              ::testing::HasSubstr("Velmora Personal CA"));
  const TBrowserPolicyFiles policies = MachineBrowserPolicyFiles();
  EXPECT_THAT(test::ReadFile(policies.Firefox), ::testing::HasSubstr("ca-certificates"));
  EXPECT_TRUE(fs::exists(policies.Chromium));

  // A store fed by the update command's hooks, as Java's is, and the keys the kit made.
  const std::string hookInput = dir_.Path() + "hook-input";
  test::WriteFile(root_ + "/etc/ca-certificates/update.d/keystore",
                  "#!/bin/sh\ncat >> " + hookInput + "\n");
  fs::permissions(root_ + "/etc/ca-certificates/update.d/keystore", fs::perms(0755));
  test::WriteFile(env_.StateFolder() + "/ssl/Tessaline 4.key", "key");
  fs::create_directories(SystemFolders().AutostartDir);
  TRegUtils::RunAtAStartup(true);
  const std::string autostart = SystemFolders().AutostartDir + "tessaline.desktop";
  ASSERT_TRUE(fs::exists(autostart));

  EXPECT_TRUE(RunUninstallSteps());
  EXPECT_EQ(LogText().find("failed"), std::string::npos) << LogText();
  const std::string after = test::ReadFile(root_ + "/etc/ssl/certs/ca-certificates.crt");
  EXPECT_THAT(after, ::testing::Not(::testing::HasSubstr(own)));
  EXPECT_THAT(after, ::testing::HasSubstr("-----BEGIN CERTIFICATE-----"));
  EXPECT_THAT(test::ReadFile(hookInput), ::testing::StartsWith("-" + root_ + "/etc/ssl/certs/"));
  for (const auto& entry : fs::directory_iterator(root_ + "/etc/ssl/certs")) {
    EXPECT_TRUE(fs::exists(entry.path())) << entry.path() << " leads nowhere";
  }
  EXPECT_THAT(test::ListNss(alice + "/.local/share/pki/nssdb", 9),
              ::testing::Not(::testing::HasSubstr("Velmora Personal CA")));
  EXPECT_FALSE(fs::exists(policies.Firefox));
  EXPECT_FALSE(fs::exists(policies.Chromium));
  for (const std::string& key : {Paths().LocalDir + "authority", Paths().LocalDir + "VEQSelf.pem",
                                 env_.StateFolder() + "/ssl"}) {
    EXPECT_FALSE(fs::exists(key)) << key;
  }
  EXPECT_FALSE(fs::exists(autostart));
}

// update-ca-certificates failing at the uninstall: the root leaves the bundle all the same. A
// hook that fails as well may leave it in the stores it feeds: the uninstall fails, naming them.
TEST_F(InstallStepsTest, AnUninstallWhoseUpdateFailsStillUntrustsTheRootOrSaysWhatIsLeft) {
  if (!fs::exists("/usr/sbin/update-ca-certificates")) {
    GTEST_SKIP() << "update-ca-certificates is needed";
  }
  test::ScopedEnv temp("TMPDIR", dir_.Path().c_str());
  UseMachineStoreWithHttpsOn();
  const std::string bundle = root_ + "/etc/ssl/certs/ca-certificates.crt";
  const std::string update = dir_.Path() + "bin/update-ca-certificates";
  const std::string hook = root_ + "/etc/ca-certificates/update.d/keystore";
  for (const bool hookFails : {false, true}) {
    SCOPED_TRACE(hookFails ? "a hook fails too" : "the update alone fails");
    fs::remove(update);
    fs::remove(hook);
    fs::remove_all(Paths().LogsDir);
    RunInstallSteps();
    ASSERT_EQ(LogText().find("failed"), std::string::npos) << LogText();
    const std::string own =
        CertificateToPem(test::ReadFile(Paths().LocalDir + "VelmoraPersonalCA.crt"));
    ASSERT_THAT(test::ReadFile(bundle), ::testing::HasSubstr(own));

    test::WriteFile(update, "#!/bin/sh\nexit 1\n");
    fs::permissions(update, fs::perms(0755));
    if (hookFails) {
      test::WriteFile(hook, "#!/bin/sh\ncat >/dev/null\nexit 1\n");
      fs::permissions(hook, fs::perms(0755));
    }
    EXPECT_EQ(RunUninstallSteps(), !hookFails);
    EXPECT_THAT(test::ReadFile(bundle), ::testing::Not(::testing::HasSubstr(own)));
    const std::string failure =
        "[Install] Remove certificates failed: ECertificateException: Still trusted: Velmora "
        "Personal CA in the stores fed by " +
        hook + ", which failed\r\n";
    EXPECT_EQ(LogText().find("failed") == std::string::npos, !hookFails) << LogText();
    if (hookFails) {
      EXPECT_THAT(LogText(), ::testing::EndsWith(failure));
      // Once the hook works, the next uninstall gives it the removal's lines, and only then
      // succeeds; after that it has nothing more to tell it.
      const std::string hookInput = dir_.Path() + "hook-input";
      test::WriteFile(hook, "#!/bin/sh\ncat >> " + hookInput + "\n");
      fs::permissions(hook, fs::perms(0755));
      EXPECT_TRUE(RunUninstallSteps()) << LogText();
      EXPECT_THAT(test::ReadFile(hookInput),
                  ::testing::StartsWith("-" + root_ + "/etc/ssl/certs/"));
      fs::remove(hookInput);
      EXPECT_TRUE(RunUninstallSteps());
      EXPECT_FALSE(fs::exists(hookInput));
    }
  }
}

// A user who makes the database the install made in their home unwritable, and one who stops
// their own processes while the uninstall runs, keep the roots in their own databases only: the
// uninstall succeeds and names those databases in install.log, and no place every user trusts
// holds a root.
TEST_F(InstallStepsTest, RootsLeftInUsersOwnDatabasesAreNamedButFailNothing) {
  if (!fs::exists("/usr/sbin/update-ca-certificates") || !test::HaveCertutil()) {
    GTEST_SKIP() << "update-ca-certificates and certutil are needed";
  }
  if (::geteuid() != 0) GTEST_SKIP() << "homes of other users need root";
  test::ScopedEnv temp("TMPDIR", dir_.Path().c_str());
  UseMachineStoreWithHttpsOn();
  constexpr uid_t kBob = 4243;
  const std::string alice = UserHome("alice", 4242);
  const std::string bob = UserHome("bob", kBob);
  RunInstallSteps();
  ASSERT_EQ(LogText().find("failed"), std::string::npos) << LogText();
  const std::string own =
      CertificateToPem(test::ReadFile(Paths().LocalDir + "VelmoraPersonalCA.crt"));

  const std::string aliceDb = alice + "/.local/share/pki/nssdb";
  for (const auto& entry : fs::directory_iterator(aliceDb)) {
    fs::permissions(entry.path(), fs::perms(0400));
  }
  fs::permissions(aliceDb, fs::perms(0500));
  // Bob stops each of his certutil runs.
  const std::string certutil = dir_.Path() + "certutil";
  test::WriteFile(certutil, "#!/bin/sh\n[ \"$(id -u)\" = " + std::to_string(kBob) +
                                " ] && kill -STOP $$\nexec " + test::kCertutil + " \"$@\"\n");
  fs::permissions(certutil, fs::perms(0755));
  TCertUtils::SetCertutilPath(certutil);
  TCertUtils::SetCertutilTimeLimit(std::chrono::seconds(2));
  const bool done = RunUninstallSteps();
  TCertUtils::SetCertutilTimeLimit({});
  TCertUtils::SetCertutilPath({});

  EXPECT_TRUE(done) << LogText();
  const std::string kept = "[Install] Remove certificates, in a user's own database: ";
  EXPECT_THAT(LogText(), ::testing::HasSubstr(kept + "Velmora Personal CA stays trusted in " +
                                              aliceDb + "/cert9.db, the user's own database"));
  // The command in the log takes the root out, as alice, once her database is writable again.
  const std::string command = "certutil -D -d 'sql:" + aliceDb + "' -n 'Velmora Personal CA'";
  EXPECT_THAT(LogText(), ::testing::HasSubstr(": " + command + "\r\n"));
  fs::permissions(aliceDb, fs::perms(0700));
  for (const auto& entry : fs::directory_iterator(aliceDb)) {
    fs::permissions(entry.path(), fs::perms(0600));
  }
  TRunAs asAlice;
  asAlice.Uid = 4242;
  asAlice.Gid = 4242;
  const TProcessResult removed =
      TProcessUtils::ExecuteAndCapture({"bash", "-c", command}, {}, 30000, asAlice);
  EXPECT_EQ(removed.ExitCode, 0) << removed.Output;
  EXPECT_THAT(TProcessUtils::ExecuteAndCapture({test::kCertutil, "-L", "-d", "sql:" + aliceDb}, {},
                                               30000, asAlice)
                  .Output,
              ::testing::Not(::testing::HasSubstr("Velmora Personal CA")));
  EXPECT_THAT(LogText(), ::testing::HasSubstr(kept + bob +
                                              "/.local/share/pki/nssdb/cert9.db, which could "
                                              "not be read\r\n"));
  EXPECT_THAT(test::ReadFile(root_ + "/etc/ssl/certs/ca-certificates.crt"),
              ::testing::Not(::testing::HasSubstr(own)));
  EXPECT_TRUE(fs::is_empty(root_ + "/usr/local/share/ca-certificates/tessaline"));
  const TBrowserPolicyFiles policies = MachineBrowserPolicyFiles();
  EXPECT_FALSE(fs::exists(policies.Firefox));
  EXPECT_FALSE(fs::exists(policies.Chromium));
}

TEST_F(InstallStepsTest, WithHttpsFilteringOffNoStoreIsTouched) {
  test::WriteFile(Paths().SettingsFile, R"({"App": {"HTTPSFiltering": false}})");
  fs::create_directories(Paths().UsersDir + "/alice");
  RunInstallSteps();
  EXPECT_TRUE(fs::exists(Paths().LocalDir + "VelmoraPersonalCA.crt"));
  EXPECT_FALSE(fs::exists(root_ + "/usr/local/share/ca-certificates"));
  EXPECT_FALSE(fs::exists(Paths().UsersDir + "/alice/.local"));
}

TEST_F(InstallStepsTest, AFailingStepIsLoggedAndTheRestRuns) {
  const std::string hosts = HostsFilePath();
  fs::remove(hosts);
  fs::create_directories(hosts);  // the hosts file cannot be read
  test::WriteFile(Units() + "tessaline.service", "[Unit]\n");

  RunInstallSteps();
  std::string log = LogText();
  EXPECT_NE(log.find(" [Install] Driver failed: VeqOSException: Cannot read " + hosts),
            std::string::npos)
      << log;
  EXPECT_TRUE(fs::exists(Paths().LocalDir + "VEQSelf.crt")) << "the certificates still export";

  EXPECT_FALSE(RunUninstallSteps());
  log = LogText();
  EXPECT_NE(log.find(" [Install] Remove driver failed: VeqOSException: Cannot read " + hosts),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(Units() + "tessaline.service")) << "the service is still deleted";
}

}  // namespace
}  // namespace veq
