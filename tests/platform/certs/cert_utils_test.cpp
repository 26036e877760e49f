#include "platform/certs/cert_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/files/file_utils.h"
#include "foundation/files/paths.h"
#include "platform/certs/certificate_codec.h"
#include "platform/certs/certificate_maker.h"
#include "tests/platform/certs/nss_test_tools.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSelfHost = "local.example.test";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::perms Mode(const std::string& path) { return fs::status(path).permissions(); }

// A data folder and a program folder with the nss folder and its password file.
class CertUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    fs::create_directories(Paths().AppDir + "nss");
    std::ofstream(Paths().AppDir + "nss/pwfile") << "\n";
    TCertUtils::SetSystemTrustStore(store_);
  }
  void TearDown() override {
    TCertUtils::SetSystemTrustStore(nullptr);
    TCertUtils::SetCertutilPath({});
  }

  std::string Local(std::string_view name) const { return Paths().LocalDir + std::string(name); }

  TProcessResult OpenSsl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return TProcessUtils::ExecuteAndCapture(argv, Paths().LocalDir, 30000);
  }

  // A certutil that logs its working folder, arguments and standard input to "calls" and
  // answers a listing with the content of "listing".
  void UseFakeCertutil(const std::string& listing = {}) {
    const std::string script = dir_.Path() + "certutil";
    std::ofstream(script) << "#!/bin/sh\n"
                             "log=\"$(dirname \"$0\")/calls\"\n"
                             "{ echo \"cwd=$(pwd -P)\"; for a in \"$@\"; do echo \"arg=$a\"; done;"
                             " echo \"stdin=$(cat)\"; } >> \"$log\"\n"
                             "[ \"$1\" = -L ] && cat \"$(dirname \"$0\")/listing\"\n"
                             "exit 0\n";
    fs::permissions(script, fs::perms(0755));
    std::ofstream(dir_.Path() + "listing", std::ios::binary) << listing;
    TCertUtils::SetCertutilPath(script);
  }
  std::string Calls() const { return ReadAll(dir_.Path() + "calls"); }

  test::TempDir dir_;
  std::shared_ptr<test::FakeTrustStore> store_ = std::make_shared<test::FakeTrustStore>();
};

TEST_F(CertUtilsTest, FirstExportMakesAVerifiableChainForTheSelfHost) {
  TCertUtils::ExportCertificates(kSelfHost);

  const std::vector<std::string> root = ReadCertificates(ReadAll(Local(kPersonalCaFileName)));
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(ReadAll(Local(kPersonalCaFileName)), root[0]);  // DER, not PEM
  EXPECT_EQ(IssuerCommonName(root[0]), "Velmora Personal CA");

  const std::string keyFile = ReadAll(Local(kSelfKeyFileName));
  const auto self = ReadKeyAndCertificate(keyFile);
  ASSERT_TRUE(self);
  EXPECT_EQ(keyFile, self->PrivateKeyPem + self->CertificatePem);  // key block, then certificate
  EXPECT_EQ(ReadAll(Local(kSelfCertificateFileName)), self->CertificatePem);
  EXPECT_EQ(Mode(Local(kSelfKeyFileName)), fs::perms(0600));
  EXPECT_EQ(Mode(Local("authority")), fs::perms(0700));
  EXPECT_EQ(Mode(Local("authority/VelmoraPersonalCA.pem")), fs::perms(0600));

  TFileUtils::WriteAllTextAtomic(Local("root.pem"), CertificateToPem(root[0]));
  const TProcessResult verify = OpenSsl(
      {"verify", "-x509_strict", "-CAfile", "root.pem", std::string(kSelfCertificateFileName)});
  EXPECT_EQ(verify.ExitCode, 0) << verify.Output;
  const TProcessResult constraints =
      OpenSsl({"x509", "-inform", "DER", "-in", std::string(kPersonalCaFileName), "-noout", "-ext",
               "nameConstraints"});
  EXPECT_NE(constraints.Output.find("DNS:local.example.test"), std::string::npos)
      << constraints.Output;
}

TEST_F(CertUtilsTest, SecondExportWritesNothing) {
  TCertUtils::ExportCertificates(kSelfHost);
  for (const std::string_view name :
       {kPersonalCaFileName, kSelfCertificateFileName, kSelfKeyFileName}) {
    TFileUtils::WriteAllTextAtomic(Local(name), "edited " + std::string(name));
  }
  fs::remove_all(Local("authority"));
  TCertUtils::ExportCertificates(kSelfHost);
  for (const std::string_view name :
       {kPersonalCaFileName, kSelfCertificateFileName, kSelfKeyFileName}) {
    EXPECT_EQ(ReadAll(Local(name)), "edited " + std::string(name));
  }
  EXPECT_FALSE(fs::exists(Local("authority")));
}

TEST_F(CertUtilsTest, MissingFilesComeBackUnderTheSameRoot) {
  TCertUtils::ExportCertificates(kSelfHost);
  const std::string root = ReadAll(Local(kPersonalCaFileName));
  const std::string key = ReadAll(Local(kSelfKeyFileName));

  // The certificate alone: taken from the key file, which stays.
  fs::remove(Local(kSelfCertificateFileName));
  TCertUtils::ExportCertificates(kSelfHost);
  EXPECT_EQ(ReadAll(Local(kSelfKeyFileName)), key);
  EXPECT_EQ(ReadAll(Local(kSelfCertificateFileName)), ReadKeyAndCertificate(key)->CertificatePem);

  // The key file: a new key, so the certificate beside it is new too, signed by the same root.
  fs::remove(Local(kSelfKeyFileName));
  TCertUtils::ExportCertificates(kSelfHost);
  const auto self = ReadKeyAndCertificate(ReadAll(Local(kSelfKeyFileName)));
  ASSERT_TRUE(self);
  EXPECT_NE(self->PrivateKeyPem, ReadKeyAndCertificate(key)->PrivateKeyPem);
  EXPECT_EQ(ReadAll(Local(kSelfCertificateFileName)), self->CertificatePem);
  EXPECT_EQ(ReadAll(Local(kPersonalCaFileName)), root);

  // The root file: written again from the kept root.
  fs::remove(Local(kPersonalCaFileName));
  TCertUtils::ExportCertificates(kSelfHost);
  EXPECT_EQ(ReadAll(Local(kPersonalCaFileName)), root);

  // The root's key lost with a file missing: a new root, and everything under it.
  fs::remove_all(Local("authority"));
  fs::remove(Local(kSelfCertificateFileName));
  TCertUtils::ExportCertificates(kSelfHost);
  EXPECT_NE(ReadAll(Local(kPersonalCaFileName)), root);
  TFileUtils::WriteAllTextAtomic(Local("root.pem"),
                                 CertificateToPem(ReadAll(Local(kPersonalCaFileName))));
  EXPECT_EQ(
      OpenSsl({"verify", "-CAfile", "root.pem", std::string(kSelfCertificateFileName)}).ExitCode,
      0);
}

TEST_F(CertUtilsTest, SystemStoreImportChecksTheFileFirst) {
  const struct {
    const char* name;
    const char* content;  // nullptr: no file
    const char* raised;   // nullptr: no exception
  } cases[] = {
      {"missing file", nullptr, "Certificate file not found: "},
      {"empty file", "", "Certificate file is empty"},
      {"a certificate", "bytes", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_->added.clear();
    const std::string path = dir_.Path() + "cert.cer";
    fs::remove(path);
    if (c.content != nullptr) std::ofstream(path) << c.content;
    if (c.raised == nullptr) {
      EXPECT_TRUE(TCertUtils::ImportCertificateToWindowsStorage(path));
      EXPECT_EQ(store_->added, std::vector<std::string>{c.content});
      continue;
    }
    try {
      TCertUtils::ImportCertificateToWindowsStorage(path);
      ADD_FAILURE() << "no exception";
    } catch (const ECertificateException& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.raised, 0), 0u) << e.what();
      EXPECT_EQ(e.ErrorCode(), 0);
    }
    EXPECT_TRUE(store_->added.empty());
  }
  EXPECT_THROW(
      {
        try {
          TCertUtils::ImportCertificateToWindowsStorage(dir_.Path());  // a folder
        } catch (const ECertificateException& e) {
          EXPECT_EQ(std::string(e.what()).rfind("Unexpected error importing certificate: ", 0), 0u);
          throw;
        }
      },
      ECertificateException);

  store_->answer = false;
  EXPECT_FALSE(TCertUtils::ImportCertificateToWindowsStorage(dir_.Path() + "cert.cer"));
  store_->fail = true;
  EXPECT_THROW(TCertUtils::ImportCertificateToWindowsStorage(dir_.Path() + "cert.cer"),
               ECertificateException);
  EXPECT_FALSE(TCertUtils::RemoveCertificateInWindowsStorage("Tessaline 3"));
  store_->fail = false;
  store_->answer = true;
  EXPECT_TRUE(TCertUtils::RemoveCertificateInWindowsStorage("Tessaline 3"));
  EXPECT_EQ(store_->removed.back(), "Tessaline 3");
}

TEST_F(CertUtilsTest, CertutilGetsOneArgumentPerPartAndTheCertificateOnItsInput) {
  UseFakeCertutil();
  const std::string profile = dir_.Path() + "profile \"quoted\" and blank ";
  fs::create_directories(profile);
  const std::string cert = dir_.Path() + "root ca.crt";
  std::ofstream(cert) << "CERT";
  const std::string nss = fs::canonical(Paths().AppDir + "nss").string();

  const struct {
    int version;
    std::string calls;
  } cases[] = {
      {9, "cwd=" + nss + "\narg=-A\narg=-t\narg=TCu\narg=-n\narg=My Root\narg=-d\narg=sql:" +
              profile + "\narg=-f\narg=pwfile\nstdin=CERT\n"},
      {8, "cwd=" + nss + "\narg=-A\narg=-t\narg=TCu\narg=-n\narg=My Root\narg=-d\narg=dbm:" +
              profile + "\nstdin=CERT\n"},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    fs::remove(dir_.Path() + "calls");
    TCertUtils::InstallCertificate(profile, cert, c.version, "My Root");
    EXPECT_EQ(Calls(), c.calls);
  }
  fs::remove(dir_.Path() + "calls");
  EXPECT_TRUE(TCertUtils::GetInstalledCertificates(profile, 9).empty());
  EXPECT_EQ(Calls(), "cwd=" + nss + "\narg=-L\narg=-d\narg=sql:" + profile + "\nstdin=\n");
}

// With a private umask: whatever it adds to the database is the owner's alone.
TEST_F(CertUtilsTest, CertutilRunsAsTheDatabaseFoldersOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  fs::permissions(dir_.Path(), fs::perms(0755));
  const std::string script = dir_.Path() + "whoami-certutil";
  std::ofstream(script) << "#!/bin/sh\necho \"$(id -u):$(id -g):$(id -G):$(umask)   CT,,\"\n";
  fs::permissions(script, fs::perms(0755));
  TCertUtils::SetCertutilPath(script);
  const std::string db = dir_.Path() + "home/user/.pki/nssdb";
  fs::create_directories(db);
  ASSERT_EQ(::chown(db.c_str(), 4242, 4243), 0);
  EXPECT_EQ(TCertUtils::GetInstalledCertificates(db, 9),
            std::vector<std::string>{"4242:4243:4243:0077"});
}

TEST_F(CertUtilsTest, CreatedDatabasesAreTheirOwnersAndPrivate) {
  if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
  const bool root = geteuid() == 0;
  fs::permissions(dir_.Path(), fs::perms(0755));
  const TRunAs owner =
      root ? TRunAs{4242, 4243, std::nullopt} : TRunAs{geteuid(), getegid(), std::nullopt};
  const std::string home = dir_.Path() + "home";
  fs::create_directories(home);
  ASSERT_EQ(::chown(home.c_str(), owner.Uid, owner.Gid), 0);
  const std::string db = home + "/.local/share/pki/nssdb";

  const mode_t umask = ::umask(027);  // the service's
  EXPECT_TRUE(TCertUtils::CreateDatabase(db, owner));
  ::umask(umask);
  const auto attributes = [](const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + " " +
           std::to_string(info.st_mode & 07777);
  };
  const std::string theirs = std::to_string(owner.Uid) + ":" + std::to_string(owner.Gid) + " ";
  for (const char* folder :
       {"/.local", "/.local/share", "/.local/share/pki", "/.local/share/pki/nssdb"}) {
    EXPECT_EQ(attributes(home + folder), theirs + std::to_string(0700)) << folder;
  }
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(db)) {
    files.push_back(entry.path().filename().string());
    EXPECT_EQ(attributes(entry.path().string()), theirs + std::to_string(0600)) << entry.path();
  }
  EXPECT_THAT(files, ::testing::IsSupersetOf({"cert9.db", "key4.db"}));
  EXPECT_EQ(TCertUtils::GetInstalledCertificates(db, 9),
            std::vector<std::string>{"Certificate Nickname"});

  // A database that exists is left alone.
  const auto before = fs::last_write_time(db + "/cert9.db");
  EXPECT_TRUE(TCertUtils::CreateDatabase(db, owner));
  EXPECT_EQ(fs::last_write_time(db + "/cert9.db"), before);

  if (!root) return;
  // A folder someone else holds gets none.
  const std::string other = home + "/other";
  fs::create_directories(other);
  ASSERT_EQ(::chown(other.c_str(), 4244, 4244), 0);
  EXPECT_FALSE(TCertUtils::CreateDatabase(other, owner));
  EXPECT_FALSE(fs::exists(other + "/cert9.db"));
}

// A certutil and an update command that mark their run with a folder: a run that finds the mark
// of another records the overlap.
TEST_F(CertUtilsTest, CertificateToolsNeverRunAtOnce) {
  const std::string tool = dir_.Path() + "tool";
  std::ofstream(tool) << "#!/bin/sh\n"
                         "dir=\"$(dirname \"$0\")\"\n"
                         "mkdir \"$dir/running\" 2>/dev/null || echo overlap >> \"$dir/overlaps\"\n"
                         "echo run >> \"$dir/runs\"\n"
                         "i=0; while [ $i -lt 300 ]; do i=$((i + 1)); done\n"
                         "rmdir \"$dir/running\" 2>/dev/null\n"
                         "exit 0\n";
  fs::permissions(tool, fs::perms(0755));
  TCertUtils::SetCertutilPath(tool);
  TCertUtils::SetSystemTrustStore(
      std::make_shared<TLocalCaFolderStore>(dir_.Path() + "store", std::vector<std::string>{tool}));
  const std::string db = dir_.Path() + "db";
  fs::create_directories(db);
  const std::string cert = dir_.Path() + "root.der";
  test::WriteRootCertificate(cert, "Root");

  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      TCertUtils::GetInstalledCertificates(db, 9);
      TCertUtils::InstallCertificate(db, cert, 9, "Root");
      TCertUtils::ImportCertificateToWindowsStorage(cert);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string runs = ReadAll(dir_.Path() + "runs");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 3 * kThreads);
  EXPECT_EQ(ReadAll(dir_.Path() + "overlaps"), "");
}

TEST_F(CertUtilsTest, ListingKeepsTheTextBeforeThreeBlanks) {
  UseFakeCertutil(
      "\r\n"
      "Certificate Nickname                                         Trust Attributes\r\n"
      "                                                             SSL,S/MIME,JAR/XPI\r\n"
      "\r\n"
      "Velmora Personal CA                                          CT,,\r\n"
      "Old/Velmora Personal CA                                      CT,,\n"
      "a  b   c\n"
      "no blanks\n"
      " x   leading blank\n");
  fs::create_directories(dir_.Path() + "db");
  EXPECT_EQ(TCertUtils::GetInstalledCertificates(dir_.Path() + "db", 9),
            (std::vector<std::string>{"Certificate Nickname", "Velmora Personal CA",
                                      "Old/Velmora Personal CA", "a  b", " x"}));
  EXPECT_TRUE(TCertUtils::IsCertificateInStorage(dir_.Path() + "db", "velmora personal ca", 8));
  EXPECT_FALSE(TCertUtils::IsCertificateInStorage(dir_.Path() + "db", "Velmora", 8));
  EXPECT_TRUE(TCertUtils::GetInstalledCertificates(dir_.Path() + "no-such-folder", 9).empty());
}

TEST_F(CertUtilsTest, MissingCertutilListsNothingAndAddsNothing) {
  TCertUtils::SetCertutilPath(dir_.Path() + "no-certutil");
  fs::create_directories(dir_.Path() + "db");
  std::ofstream(dir_.Path() + "cert.crt") << "CERT";
  EXPECT_TRUE(TCertUtils::GetInstalledCertificates(dir_.Path() + "db", 9).empty());
  TCertUtils::InstallCertificate(dir_.Path() + "db", dir_.Path() + "cert.crt", 9, "Root");
  TCertUtils::RemoveCertificate(dir_.Path() + "db", "Root", 9);
  EXPECT_FALSE(TCertUtils::IsCertificateInStorage(dir_.Path() + "db", "Root", 9));
}

TEST_F(CertUtilsTest, RealDatabasesLoseTheNameAndItsSlashFormsOnly) {
  if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
  for (const int version : {8, 9}) {
    SCOPED_TRACE(version);
    const std::string db = dir_.Path() + "db" + std::to_string(version);
    test::MakeNssDatabase(db, version);
    for (const char* name : {"Velmora Personal CA", "Old/Velmora Personal CA",
                             "My Velmora Personal CA", "old/velmora personal ca 2"}) {
      const std::string file = dir_.Path() + "cert.der";
      test::WriteRootCertificate(file, name);
      TCertUtils::InstallCertificate(db, file, version, name);
    }
    ASSERT_EQ(TCertUtils::GetInstalledCertificates(db, version).size(), 5u)
        << test::ListNss(db, version);
    TCertUtils::RemoveCertificate(db, "velmora personal ca", version);
    std::vector<std::string> left = TCertUtils::GetInstalledCertificates(db, version);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Certificate Nickname", "My Velmora Personal CA",
                                              "old/velmora personal ca 2"}));
  }
}

}  // namespace
}  // namespace veq
