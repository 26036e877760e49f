#include "platform/browsers/browser_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "foundation/files/paths.h"
#include "platform/certs/cert_utils.h"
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

void Touch(const std::string& path, const std::string& content = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << content;
}

TEST(BrowserStorageTest, DatabaseVersionFollowsTheFileName) {
  const struct {
    const char* path;
    int version;
  } cases[] = {
      {"/home/a/.mozilla/firefox/p/cert9.db", 9},
      {"/home/a/.waterfox/p/cert8.db", 8},
      {"cert9.db", 9},
      {"/home/a/.opera/opcacrt6.dat", 0},
      {"/home/a/p/Cert9.db", 0},
      {"/home/a/p/cert9.db-journal", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetDBVersion(c.path), c.version);
  }
}

class BrowserUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TVEQPath::Initialize(dir_.Path() + "data/", dir_.Path() + "app/");
    Touch(Paths().AppDir + "nss/pwfile", "\n");
    users_ = dir_.Path() + "home";
    fs::create_directories(users_);
    TBrowserUtils::SetUsersDir(users_);
    // Never the machine's store, whatever a test forgets.
    TCertUtils::SetSystemTrustStore(std::make_shared<test::FakeTrustStore>());
  }
  void TearDown() override {
    TBrowserUtils::SetUsersDir({});
    TCertUtils::SetSystemTrustStore(nullptr);
    TCertUtils::SetCertutilPath({});
  }

  const TBrowserWithStorage& Browser(const std::string& processName) const {
    for (const TBrowserWithStorage& browser : GetBrowsersWithStorage()) {
      if (browser.ProcessName == processName) return browser;
    }
    throw std::runtime_error("no browser " + processName);
  }

  // A certutil that appends its arguments to "calls" and lists nothing.
  void UseFakeCertutil() {
    const std::string script = dir_.Path() + "certutil";
    std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\n";
    fs::permissions(script, fs::perms(0755));
    TCertUtils::SetCertutilPath(script);
  }
  std::string Calls() const { return ReadAll(dir_.Path() + "calls"); }

  test::TempDir dir_;
  std::string users_;
};

TEST_F(BrowserUtilsTest, StorageFilesAreFoundAtAnyDepthInEveryHome) {
  Touch(users_ + "/alice/.mozilla/firefox/a.default/cert9.db");
  Touch(users_ + "/alice/.mozilla/firefox/a.default/cert8.db");
  Touch(users_ + "/alice/.mozilla/firefox/deep/er/b/cert9.db");
  Touch(users_ + "/alice/.mozilla/firefox/a.default/key4.db");
  Touch(users_ + "/bob/.mozilla/firefox/p/cert9.db");
  Touch(users_ + "/bob/.opera/opcacrt6.dat");
  Touch(users_ + "/carol/Mozilla/firefox/p/cert9.db");  // not a search path
  Touch(users_ + "/a-file-not-a-home");

  std::vector<std::string> firefox = FindStorageFiles(Browser("firefox"));
  std::sort(firefox.begin(), firefox.end());
  EXPECT_EQ(firefox, (std::vector<std::string>{
                         users_ + "/alice/.mozilla/firefox/a.default/cert8.db",
                         users_ + "/alice/.mozilla/firefox/a.default/cert9.db",
                         users_ + "/alice/.mozilla/firefox/deep/er/b/cert9.db",
                         users_ + "/bob/.mozilla/firefox/p/cert9.db",
                     }));
  EXPECT_EQ(FindStorageFiles(Browser("opera")),
            std::vector<std::string>{users_ + "/bob/.opera/opcacrt6.dat"});
  EXPECT_TRUE(FindStorageFiles(Browser("chromium")).empty());

  TBrowserUtils::SetUsersDir(dir_.Path() + "no-homes");
  EXPECT_TRUE(FindStorageFiles(Browser("firefox")).empty());
}

TEST_F(BrowserUtilsTest, MissingCertificateFileTouchesNoStore) {
  auto store = std::make_shared<test::FakeTrustStore>();
  TCertUtils::SetSystemTrustStore(store);
  UseFakeCertutil();
  Touch(users_ + "/alice/.pki/nssdb/cert9.db");

  EXPECT_FALSE(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "missing.crt", "Root"));
  EXPECT_FALSE(TBrowserUtils::InstallProxyCertificate());  // nothing exported yet
  EXPECT_FALSE(TBrowserUtils::InstallNFCertificate());
  EXPECT_TRUE(store->added.empty());
  EXPECT_EQ(Calls(), "");

  // An empty file: the system store refuses it before anything else happens.
  Touch(dir_.Path() + "empty.crt", "");
  EXPECT_FALSE(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "empty.crt", "Root"));
  EXPECT_EQ(Calls(), "");
}

TEST_F(BrowserUtilsTest, InstallIsNoSuccessWhenTheSystemStoreRefused) {
  auto store = std::make_shared<test::FakeTrustStore>();
  store->answer = false;
  TCertUtils::SetSystemTrustStore(store);
  UseFakeCertutil();
  const std::string db = users_ + "/alice/.pki/nssdb";
  Touch(db + "/cert9.db");
  Touch(dir_.Path() + "root.crt", "CERT");

  EXPECT_FALSE(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "root.crt", "Root"));
  EXPECT_EQ(store->added, std::vector<std::string>{"CERT"});
  // The browsers still get it.
  EXPECT_EQ(Calls(), "-L -d sql:" + db + "\n-A -t TCu -n Root -d sql:" + db + " -f pwfile\n");

  store->answer = true;
  EXPECT_TRUE(TBrowserUtils::InstallSingleCertificate(dir_.Path() + "root.crt", "Root"));
}

// Real databases made by certutil in homes owned by other users (when the test runs as root).
class BrowserDatabasesTest : public BrowserUtilsTest {
 protected:
  struct Database {
    std::string folder;
    int version;
  };

  void SetUp() override {
    if (!test::HaveCertutil()) GTEST_SKIP() << "certutil (libnss3-tools) is not installed";
    BrowserUtilsTest::SetUp();
    // Other users must reach their homes, the nss folder and the certutil program.
    fs::permissions(dir_.Path(), fs::perms(0755));
    const std::string alice = users_ + "/alice";
    const std::string bob = users_ + "/bob";
    const std::string profile = alice + "/.mozilla/firefox/we\"ird profile.default";
    test::MakeNssDatabase(alice + "/.pki/nssdb", 9);
    // The SQL database first: beside an old one, certutil -N would try to upgrade it.
    test::MakeNssDatabase(profile, 9);
    test::MakeNssDatabase(profile, 8);
    Touch(alice + "/.opera/opcacrt6.dat", "opera's own");
    test::MakeNssDatabase(bob + "/.waterfox/old.default", 8);
    databases_ = {{alice + "/.pki/nssdb", 9},
                  {profile, 8},
                  {profile, 9},
                  {bob + "/.waterfox/old.default", 8}};
    if (geteuid() == 0) {
      ChownTree(alice, 4242, 4242);
      ChownTree(bob, 4243, 4243);
    }

    store_ = std::make_unique<TLocalCaFolderStore>(
        dir_.Path() + "store",
        std::vector<std::string>{"/bin/sh", "-c", "echo >> " + dir_.Path() + "updates"});
    TCertUtils::SetSystemTrustStore(
        std::shared_ptr<ISystemTrustStore>(store_.get(), [](ISystemTrustStore*) {}));
  }

  static void ChownTree(const std::string& root, uid_t uid, gid_t gid) {
    ASSERT_EQ(::lchown(root.c_str(), uid, gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
    }
  }

  // Every file under the homes with its owner.
  std::map<std::string, std::pair<uid_t, gid_t>> Owners() const {
    std::map<std::string, std::pair<uid_t, gid_t>> owners;
    for (const auto& entry : fs::recursive_directory_iterator(users_)) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      owners[entry.path().string()] = {info.st_uid, info.st_gid};
    }
    return owners;
  }

  std::vector<std::string> Names(const Database& db) const {
    std::vector<std::string> names = TCertUtils::GetInstalledCertificates(db.folder, db.version);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_.Path() + "store", error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::string Certificate(const std::string& name) {
    const std::string path = dir_.Path() + name + ".der";
    test::WriteRootCertificate(path, name);
    return path;
  }

  std::vector<Database> databases_;
  std::unique_ptr<TLocalCaFolderStore> store_;
};

TEST_F(BrowserDatabasesTest, ProxyCertificateGoesIntoEveryDatabaseAndComesOutAgain) {
  TCertUtils::ExportCertificates(kSelfHost);
  const auto ownersBefore = Owners();

  EXPECT_TRUE(TBrowserUtils::InstallProxyCertificate());
  EXPECT_TRUE(TBrowserUtils::InstallProxyCertificate());  // already there: no second copy
  for (const Database& db : databases_) {
    SCOPED_TRACE(db.folder + " " + std::to_string(db.version));
    EXPECT_EQ(Names(db), (std::vector<std::string>{"Certificate Nickname", "Velmora Personal CA"}));
  }
  EXPECT_EQ(Owners(), ownersBefore);  // no file added, none changed hands
  EXPECT_FALSE(fs::exists(users_ + "/bob/.waterfox/old.default/cert9.db"));
  EXPECT_EQ(ReadAll(users_ + "/alice/.opera/opcacrt6.dat"), "opera's own");
  EXPECT_EQ(StoreFiles().size(), 1u);

  const std::string old = Certificate("Old/Velmora Personal CA");
  const std::string mine = Certificate("My Velmora Personal CA");
  const std::string kit = Certificate("Tessaline 4");
  for (const Database& db : databases_) {
    TCertUtils::InstallCertificate(db.folder, old, db.version, "Old/Velmora Personal CA");
    TCertUtils::InstallCertificate(db.folder, mine, db.version, "My Velmora Personal CA");
    TCertUtils::InstallCertificate(db.folder, kit, db.version, "Tessaline 4");
  }
  ASSERT_TRUE(TCertUtils::ImportCertificateToWindowsStorage(kit));

  TBrowserUtils::RemoveAllCertificates();
  for (const Database& db : databases_) {
    SCOPED_TRACE(db.folder + " " + std::to_string(db.version));
    EXPECT_EQ(Names(db),
              (std::vector<std::string>{"Certificate Nickname", "My Velmora Personal CA"}));
  }
  EXPECT_TRUE(StoreFiles().empty());
  EXPECT_EQ(Owners(), ownersBefore);
}

TEST_F(BrowserDatabasesTest, LegacyCertificateLeavesTheBrowsersWhenTheSystemStoreHadIt) {
  const std::string legacy = Certificate("Tessaline 3");
  for (const Database& db : databases_) {
    TCertUtils::InstallCertificate(db.folder, legacy, db.version, "Tessaline 3");
  }
  TBrowserUtils::RemoveLegacyCertificate();  // not in the system store: browsers untouched
  for (const Database& db : databases_) {
    EXPECT_EQ(Names(db), (std::vector<std::string>{"Certificate Nickname", "Tessaline 3"}));
  }

  ASSERT_TRUE(TCertUtils::ImportCertificateToWindowsStorage(legacy));
  TBrowserUtils::RemoveLegacyCertificate();
  for (const Database& db : databases_) {
    EXPECT_EQ(Names(db), std::vector<std::string>{"Certificate Nickname"});
  }
  EXPECT_TRUE(StoreFiles().empty());
}

}  // namespace
}  // namespace veq
