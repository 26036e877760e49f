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
#include "platform/certs/trust_log.h"
#include "tests/platform/certs/nss_test_tools.h"
#include "tests/support/await_file.h"
#include "tests/support/recording_log.h"
#include "tests/support/temp_dir.h"

namespace veq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCertSelfHost = "local.example.test";

std::string ReadWhole(const std::string& path) {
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
  std::string Calls() const { return ReadWhole(dir_.Path() + "calls"); }

  test::TempDir dir_;
  std::shared_ptr<test::FakeTrustStore> store_ = std::make_shared<test::FakeTrustStore>();
};

TEST_F(CertUtilsTest, FirstExportMakesAVerifiableChainForTheSelfHost) {
  TCertUtils::ExportCertificates(kCertSelfHost);

  const std::vector<std::string> root = ReadCertificates(ReadWhole(Local(kPersonalCaFileName)));
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(ReadWhole(Local(kPersonalCaFileName)), root[0]);  // DER, not PEM
  EXPECT_EQ(IssuerCommonName(root[0]), "Velmora Personal CA");

  const std::string keyFile = ReadWhole(Local(kSelfKeyFileName));
  const auto self = ReadKeyAndCertificate(keyFile);
  ASSERT_TRUE(self);
  EXPECT_EQ(keyFile, self->PrivateKeyPem + self->CertificatePem);  // key block, then certificate
  EXPECT_EQ(ReadWhole(Local(kSelfCertificateFileName)), self->CertificatePem);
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
  TCertUtils::ExportCertificates(kCertSelfHost);
  for (const std::string_view name :
       {kPersonalCaFileName, kSelfCertificateFileName, kSelfKeyFileName}) {
    TFileUtils::WriteAllTextAtomic(Local(name), "edited " + std::string(name));
  }
  fs::remove_all(Local("authority"));
  TCertUtils::ExportCertificates(kCertSelfHost);
  for (const std::string_view name :
       {kPersonalCaFileName, kSelfCertificateFileName, kSelfKeyFileName}) {
    EXPECT_EQ(ReadWhole(Local(name)), "edited " + std::string(name));
  }
  EXPECT_FALSE(fs::exists(Local("authority")));
}

TEST_F(CertUtilsTest, MissingFilesComeBackUnderTheSameRoot) {
  TCertUtils::ExportCertificates(kCertSelfHost);
  const std::string root = ReadWhole(Local(kPersonalCaFileName));
  const std::string key = ReadWhole(Local(kSelfKeyFileName));

  // The certificate alone: taken from the key file, which stays.
  fs::remove(Local(kSelfCertificateFileName));
  TCertUtils::ExportCertificates(kCertSelfHost);
  EXPECT_EQ(ReadWhole(Local(kSelfKeyFileName)), key);
  EXPECT_EQ(ReadWhole(Local(kSelfCertificateFileName)), ReadKeyAndCertificate(key)->CertificatePem);

  // The key file: a new key, so the certificate beside it is new too, signed by the same root.
  fs::remove(Local(kSelfKeyFileName));
  TCertUtils::ExportCertificates(kCertSelfHost);
  const auto self = ReadKeyAndCertificate(ReadWhole(Local(kSelfKeyFileName)));
  ASSERT_TRUE(self);
  EXPECT_NE(self->PrivateKeyPem, ReadKeyAndCertificate(key)->PrivateKeyPem);
  EXPECT_EQ(ReadWhole(Local(kSelfCertificateFileName)), self->CertificatePem);
  EXPECT_EQ(ReadWhole(Local(kPersonalCaFileName)), root);

  // The root file: written again from the kept root.
  fs::remove(Local(kPersonalCaFileName));
  TCertUtils::ExportCertificates(kCertSelfHost);
  EXPECT_EQ(ReadWhole(Local(kPersonalCaFileName)), root);

  // The root's key lost with a file missing: a new root, and everything under it.
  fs::remove_all(Local("authority"));
  fs::remove(Local(kSelfCertificateFileName));
  TCertUtils::ExportCertificates(kCertSelfHost);
  EXPECT_NE(ReadWhole(Local(kPersonalCaFileName)), root);
  TFileUtils::WriteAllTextAtomic(Local("root.pem"),
                                 CertificateToPem(ReadWhole(Local(kPersonalCaFileName))));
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
  const TTrustRemoval raised = TCertUtils::RemoveCertificateInWindowsStorage("Tessaline 3");
  EXPECT_FALSE(raised.Removed);
  EXPECT_EQ(raised.Left,
            std::vector<std::string>{"the system store, whose removal failed: store exploded"});
  store_->fail = false;
  store_->answer = true;
  EXPECT_TRUE(TCertUtils::RemoveCertificateInWindowsStorage("Tessaline 3").Removed);
  EXPECT_EQ(store_->removed.back(), "Tessaline 3");
}

TEST_F(CertUtilsTest, CertutilGetsOneArgumentPerPartAndTheCertificateOnItsInput) {
  UseFakeCertutil();
  const std::string profile = dir_.Path() + "profile \"quoted\" and blank ";
  fs::create_directories(profile);
  const std::string cert = dir_.Path() + "root ca.crt";
  std::ofstream(cert) << "CERT";
  const std::string pwfile = Paths().AppDir + "nss/pwfile";
  const std::string cwd = "cwd=" + fs::canonical(profile).string();

  const struct {
    int version;
    std::string calls;
  } cases[] = {
      {9, cwd + "\narg=-A\narg=-t\narg=TCu\narg=-n\narg=My Root\narg=-d\narg=sql:.\narg=-f\narg=" +
              pwfile + "\nstdin=CERT\n"},
      {8, cwd + "\narg=-A\narg=-t\narg=TCu\narg=-n\narg=My Root\narg=-d\narg=dbm:.\nstdin=CERT\n"},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    fs::remove(dir_.Path() + "calls");
    TCertUtils::InstallCertificate(test::OpenedNss(profile, c.version), cert, "My Root");
    EXPECT_EQ(Calls(), c.calls);
  }
  fs::remove(dir_.Path() + "calls");
  std::vector<std::string> names{"left over"};
  EXPECT_EQ(TCertUtils::ListCertificates(test::OpenedNss(profile, 9), names),
            TToolOutcome::Succeeded);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(Calls(), cwd + "\narg=-L\narg=-d\narg=sql:.\nstdin=\n");
}

// certutil works in the folder that was opened, with a private umask, as the user the caller
// names, and only when that user owns the folder: never as root in a user's folder, never as one
// user in another's.
TEST_F(CertUtilsTest, CertutilRunsOnlyAsTheOwnerOfTheOpenedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  fs::permissions(dir_.Path(), fs::perms(0755));
  const std::string script = dir_.Path() + "whoami-certutil";
  std::ofstream(script)
      << "#!/bin/sh\necho \"$(id -u):$(id -g):$(id -G):$(umask):$(pwd -P)   CT,,\"\n";
  fs::permissions(script, fs::perms(0755));
  TCertUtils::SetCertutilPath(script);
  const std::string db = dir_.Path() + "home/user/.pki/nssdb";
  fs::create_directories(db);
  ASSERT_EQ(::chown(db.c_str(), 4242, 4243), 0);
  test::OpenedNss opened(db, 9);
  // The path now names another folder: certutil still works in the opened one.
  fs::rename(dir_.Path() + "home/user/.pki", dir_.Path() + "moved");
  fs::create_directories(db);
  const std::string real = fs::canonical(dir_.Path() + "moved/nssdb").string();

  const struct {
    const char* name;
    TRunAs owner;
    TToolOutcome outcome;
    std::vector<std::string> names;
  } cases[] = {
      {"its owner",
       {4242, 4243, std::nullopt, {}},
       TToolOutcome::Succeeded,
       {"4242:4243:4243:0077:" + real}},
      {"root", {0, 0, std::nullopt, {}}, TToolOutcome::Failed, {}},
      {"another user", {4244, 4244, std::nullopt, {}}, TToolOutcome::Failed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened.Nss().Owner = c.owner;
    std::vector<std::string> names;
    EXPECT_EQ(TCertUtils::ListCertificates(opened, names), c.outcome);
    EXPECT_EQ(names, c.names);
  }
}

TEST_F(CertUtilsTest, CreatedDatabasesAreTheirOwnersAndPrivate) {
  if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
  const bool root = geteuid() == 0;
  fs::permissions(dir_.Path(), fs::perms(0755));
  const uid_t uid = root ? 4242 : geteuid();
  const gid_t gid = root ? 4243 : getegid();
  const std::string db = dir_.Path() + "nssdb";
  fs::create_directories(db);
  ASSERT_EQ(::chown(db.c_str(), uid, gid), 0);

  const mode_t umask = ::umask(027);  // the service's
  EXPECT_EQ(TCertUtils::CreateDatabase(test::OpenedNss(db, 9)), TToolOutcome::Succeeded);
  ::umask(umask);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(db)) {
    files.push_back(entry.path().filename().string());
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid) << entry.path();
    EXPECT_EQ(info.st_gid, gid) << entry.path();
    EXPECT_EQ(info.st_mode & 07777, 0600u) << entry.path();
  }
  EXPECT_THAT(files, ::testing::IsSupersetOf({"cert9.db", "key4.db"}));
  EXPECT_EQ(test::Nicknames(db, 9), std::vector<std::string>{"Certificate Nickname"});
  EXPECT_EQ(TCertUtils::CreateDatabase(test::OpenedNss(db, 8)), TToolOutcome::Failed);
}

// A certutil and an update command that mark their run with a folder, certutil one per database
// folder and the update command one for the store: a run that finds its mark made records the
// overlap. Runs in other database folders, and the store's, may go on meanwhile.
TEST_F(CertUtilsTest, NoTwoRunsMeetInOneDatabaseOrInTheStore) {
  const std::string tool = dir_.Path() + "tool";
  std::ofstream(tool)
      << "#!/bin/sh\n"
         "dir=\"$(dirname \"$0\")\"\n"
         "case \"$1\" in -*) mark=\"$dir/running$(pwd -P | tr / _)\" ;;\n"
         "  *) mark=\"$dir/running-update\" ;; esac\n"
         "mkdir \"$mark\" 2>/dev/null || echo \"overlap $mark\" >> \"$dir/overlaps\"\n"
         "echo run >> \"$dir/runs\"\n"
         "i=0; while [ $i -lt 300 ]; do i=$((i + 1)); done\n"
         "rmdir \"$mark\" 2>/dev/null\n"
         "exit 0\n";
  fs::permissions(tool, fs::perms(0755));
  TCertUtils::SetCertutilPath(tool);
  TCertUtils::SetSystemTrustStore(
      std::make_shared<TLocalCaFolderStore>(dir_.Path() + "store", std::vector<std::string>{tool}));
  const std::string dbs[] = {dir_.Path() + "db1", dir_.Path() + "db2"};
  for (const std::string& db : dbs) fs::create_directories(db);
  // A root of its own per thread: one already in the store would run no update.
  constexpr int kThreads = 8;
  std::vector<std::string> certs;
  for (int i = 0; i < kThreads; ++i) {
    certs.push_back(dir_.Path() + "root" + std::to_string(i) + ".der");
    test::WriteRootCertificate(certs.back(), "Root " + std::to_string(i));
  }

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([db = dbs[i % 2], cert = certs[i]] {
      const test::OpenedNss nss(db, 9);
      std::vector<std::string> names;
      TCertUtils::ListCertificates(nss, names);
      TCertUtils::InstallCertificate(nss, cert, "Root");
      TCertUtils::ImportCertificateToWindowsStorage(cert);
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string runs = ReadWhole(dir_.Path() + "runs");
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 3 * kThreads);
  EXPECT_EQ(ReadWhole(dir_.Path() + "overlaps"), "");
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
  std::vector<std::string> names;
  EXPECT_EQ(TCertUtils::ListCertificates(test::OpenedNss(dir_.Path() + "db", 8), names),
            TToolOutcome::Succeeded);
  EXPECT_EQ(names, (std::vector<std::string>{"Certificate Nickname", "Velmora Personal CA",
                                             "Old/Velmora Personal CA", "a  b", " x"}));
  std::vector<TNssCertificate> listed;
  EXPECT_EQ(TCertUtils::ListCertificates(test::OpenedNss(dir_.Path() + "db", 8), listed),
            TToolOutcome::Succeeded);
  std::vector<std::string> trusts;
  for (const TNssCertificate& certificate : listed) trusts.push_back(certificate.Trust);
  EXPECT_EQ(trusts, (std::vector<std::string>{"Trust", "CT,,", "CT,,", "c", "leading"}));
}

TEST(CertificateTrustTest, OnlyTheCFlagOfTheSslFieldMakesAServersAuthority) {
  const struct {
    const char* trust;
    bool servers;
  } cases[] = {
      {"CT,,", true},   {"C,,", true},    {"CTu,Cu,Cu", true}, {",,", false},  {"", false},
      {"T,C,C", false}, {"p,p,p", false}, {",C,", false},      {"P,,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trust);
    EXPECT_EQ(TCertUtils::TrustsServers(c.trust), c.servers);
  }
}

TEST_F(CertUtilsTest, MissingCertutilListsNothingAndAddsNothing) {
  TCertUtils::SetCertutilPath(dir_.Path() + "no-certutil");
  fs::create_directories(dir_.Path() + "db");
  std::ofstream(dir_.Path() + "cert.crt") << "CERT";
  const test::OpenedNss db(dir_.Path() + "db", 9);
  std::vector<std::string> names;
  EXPECT_EQ(TCertUtils::ListCertificates(db, names), TToolOutcome::Failed);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(TCertUtils::InstallCertificate(db, dir_.Path() + "cert.crt", "Root"),
            TToolOutcome::Failed);
  EXPECT_EQ(TCertUtils::DeleteCertificate(db, "Root"), TToolOutcome::Failed);
}

// A certutil that hangs (a FIFO for a database, or stopped by the user it runs as) is killed at
// the time limit with a log line, and a stop ends it and refuses the next run.
TEST_F(CertUtilsTest, ACertutilThatNeverEndsIsKilledAtTheTimeLimit) {
  const std::string script = dir_.Path() + "hanging-certutil";
  std::ofstream(script) << "#!/bin/sh\necho up > \"$(dirname \"$0\")/up\"\nexec sleep 1000\n";
  fs::permissions(script, fs::perms(0755));
  TCertUtils::SetCertutilPath(script);
  TCertUtils::SetCertutilTimeLimit(std::chrono::milliseconds(300));
  const auto log = std::make_shared<test::RecordingLog>();
  TTrustLog::Set(log);
  fs::create_directories(dir_.Path() + "db");
  const test::OpenedNss db(dir_.Path() + "db", 9);

  std::vector<std::string> names;
  EXPECT_EQ(TCertUtils::ListCertificates(db, names), TToolOutcome::TimedOut);
  ASSERT_EQ(log->Lines().size(), 1u);
  EXPECT_THAT(log->Lines()[0], ::testing::HasSubstr("certutil -L in " + dir_.Path() + "db"));
  EXPECT_THAT(log->Lines()[0], ::testing::HasSubstr("killed after 300 ms"));

  TCertUtils::SetCertutilTimeLimit(std::chrono::hours(1));
  fs::remove(dir_.Path() + "up");
  std::jthread stop([&] {
    test::AwaitFile(dir_.Path() + "up");
    TProcessUtils::CancelToolRuns();
  });
  EXPECT_EQ(TCertUtils::DeleteCertificate(db, "Root"), TToolOutcome::Cancelled);
  stop.join();
  EXPECT_EQ(TCertUtils::ListCertificates(db, names), TToolOutcome::Cancelled);
  TProcessUtils::AllowToolRuns();
  TTrustLog::Set(nullptr);
  TCertUtils::SetCertutilTimeLimit({});
}

TEST_F(CertUtilsTest, RemovalTakesTheNameAndItsSlashFormsOnly) {
  const struct {
    const char* nickname;
    bool taken;
  } cases[] = {
      {"Velmora Personal CA", true},     {"velmora personal ca", true},
      {"Old/Velmora Personal CA", true}, {"a/b/VELMORA PERSONAL CA", true},
      {"My Velmora Personal CA", false}, {"old/velmora personal ca 2", false},
      {"/Velmora Personal CA", true},    {"Velmora Personal", false},
      {"xVelmora Personal CA", false},   {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nickname);
    EXPECT_EQ(TCertUtils::RemovalTakes(c.nickname, "Velmora Personal CA"), c.taken);
  }
}

TEST_F(CertUtilsTest, RealDatabasesTakeAndLoseCertificates) {
  if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
  for (const int version : {8, 9}) {
    SCOPED_TRACE(version);
    const std::string db = dir_.Path() + "db" + std::to_string(version);
    test::MakeNssDatabase(db, version);
    const test::OpenedNss nss(db, version);
    for (const char* name : {"Velmora Personal CA", "Old/Velmora Personal CA"}) {
      const std::string file = dir_.Path() + "cert.der";
      test::WriteRootCertificate(file, name);
      EXPECT_EQ(TCertUtils::InstallCertificate(nss, file, name), TToolOutcome::Succeeded);
    }
    EXPECT_EQ(test::Nicknames(db, version),
              (std::vector<std::string>{"Certificate Nickname", "Old/Velmora Personal CA",
                                        "Velmora Personal CA"}))
        << test::ListNss(db, version);
    EXPECT_EQ(TCertUtils::DeleteCertificate(nss, "Old/Velmora Personal CA"),
              TToolOutcome::Succeeded);
    EXPECT_EQ(test::Nicknames(db, version),
              (std::vector<std::string>{"Certificate Nickname", "Velmora Personal CA"}));
  }
}

}  // namespace
}  // namespace veq
